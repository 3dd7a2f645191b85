#!/bin/sh
# Fails when an FFT build's objects hold an instruction above the build's processor level or a
# weak code symbol (which the linker could pick for another build's callers), or when the
# objects given are not that build's. Usage:
# check-fft-objects.sh generic|shared|ssse3|ssse3movbe|sse41|avx objects...
build=$1
shift
[ "$#" -gt 0 ] || { echo "no object files given"; exit 1; }

sse3='addsubp[sd]|hadd[ps][sd]|hsub[ps][sd]|movddup|movshdup|movsldup|lddqu|fisttp|monitor|mwait'
ssse3='pshufb|palignr|phadd[wd]|phsub[wd]|pabs[bwd]|psign[bwd]|pmulhrsw|pmaddubsw'
sse41='blendv?p[sd]|pblend|dpp[sd]|insertps|extractps|pextr[bdq]|pinsr[bdq]|pmovsx|pmovzx|ptest|round[ps][sd]'
sse41="$sse41|pmins[bd]|pminu[wd]|pmaxs[bd]|pmaxu[wd]|pmulld|pmuldq|pcmpeqq|packusdw|movntdqa|mpsadbw|phminposuw"
sse42='pcmpgtq|crc32|pcmp[ei]str[im]|popcnt'
# Below level 5 every VEX or EVEX form (they begin with v) is above the level. Level 5 may use
# AVX: then fused multiply-adds, AVX2 (integer work on 256-bit registers, permutes across
# lanes, broadcasts from a register, gathers, variable shifts, masked integer moves) and
# anything touching the AVX-512 registers are.
vex='v[a-z]'
fma='vf[n]?m(add|sub|addsub|subadd)[0-9]{3}[ps][sd]'
avx2='vpbroadcast|vperm2i128|vinserti128|vextracti128|vperm[qd]|vpermp[sd]|v?p?gather|vpmaskmov|vps[lr][la]v|vpblendd'
avx2="$avx2|vbroadcasts[sd][ 	]+%xmm"
# Integer instructions on 256-bit registers are AVX2, except these few of AVX itself.
avx1ymm='vpermilp[sd]|vperm2f128|vptest'
avx512='%zmm|%k[0-7]|\{%k|vpternlog|vpermt2|vpermi2|valign[dq]|vextract[fi](32|64)x|vinsert[fi](32|64)x'
case $build in
    generic) marker='_ZN3brv10fftgeneric'; forbidden="$sse3|$ssse3|$sse41|$sse42|movbe" ;;
    shared) marker='_ZN3brv'; forbidden="$sse3|$ssse3|$sse41|$sse42|movbe" ;;
    ssse3) marker='_ZN3brv5ssse3'; forbidden="$sse41|$sse42|movbe" ;;
    ssse3movbe) marker='_ZN3brv10ssse3movbe'; forbidden="$sse41|$sse42" ;;
    sse41) marker='_ZN3brv5sse41'; forbidden="$sse42|movbe" ;;
    avx) marker='_ZN3brv3avx'; forbidden="movbe|$fma|$avx2|$avx512"; vex='' ;;
    *) echo "unknown build $build"; exit 1 ;;
esac

for object in "$@"; do
    nm --defined-only "$object" | grep -qE " [TDRB] $marker" || { echo "$object: not a $build object"; exit 1; }
done
text=$(objdump -d --no-show-raw-insn "$@") || exit 1
# The mnemonic follows the address's colon and a tab.
[ -n "$vex" ] && forbidden="$forbidden|$vex"
found=$(echo "$text" | grep -E ":	($forbidden)" | head -20)
if [ "$build" = avx ] && [ -z "$found" ]; then
    found=$(echo "$text" | grep -E ":	vp[a-z0-9]+[ 	][^#]*%ymm" | grep -vE ":	($avx1ymm)[ 	]" | head -20)
fi
if [ -n "$found" ]; then
    echo "$found"
    echo "instructions above the $build level found"
    exit 1
fi
weak=$(nm --defined-only "$@" | grep -E ' [Ww] ' | head -20)
if [ -n "$weak" ] && [ "$build" != shared ]; then
    echo "$weak"
    echo "weak code symbols in the $build build: the linker may merge them with another level's"
    exit 1
fi
echo "the $# $build object(s) stay at their level"
