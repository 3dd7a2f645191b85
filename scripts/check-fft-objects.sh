#!/bin/sh
# Fails when an FFT build's objects hold an instruction above the build's processor level or a
# weak code symbol (which the linker could pick for another build's callers), or when the
# objects given are not that build's. Usage: check-fft-objects.sh generic|shared|ssse3|ssse3movbe
# objects...
build=$1
shift
[ "$#" -gt 0 ] || { echo "no object files given"; exit 1; }

sse3='addsubp[sd]|hadd[ps][sd]|hsub[ps][sd]|movddup|movshdup|movsldup|lddqu|fisttp|monitor|mwait'
ssse3='pshufb|palignr|phadd[wd]|phsub[wd]|pabs[bwd]|psign[bwd]|pmulhrsw|pmaddubsw'
sse41='blendv?p[sd]|pblend|dpp[sd]|insertps|extractps|pextr[bdq]|pinsr[bdq]|pmovsx|pmovzx|ptest|round[ps][sd]'
sse41="$sse41|pmins[bd]|pminu[wd]|pmaxs[bd]|pmaxu[wd]|pmulld|pmuldq|pcmpeqq|packusdw|movntdqa|mpsadbw|phminposuw"
sse42='pcmpgtq|crc32|pcmp[ei]str[im]|popcnt'
case $build in
    generic) marker='_ZN3brv10fftgeneric'; forbidden="$sse3|$ssse3|$sse41|$sse42|movbe" ;;
    shared) marker='_ZN3brv'; forbidden="$sse3|$ssse3|$sse41|$sse42|movbe" ;;
    ssse3) marker='_ZN3brv5ssse3'; forbidden="$sse41|$sse42|movbe" ;;
    ssse3movbe) marker='_ZN3brv10ssse3movbe'; forbidden="$sse41|$sse42" ;;
    *) echo "unknown build $build"; exit 1 ;;
esac

for object in "$@"; do
    nm --defined-only "$object" | grep -qE " [TDRB] $marker" || { echo "$object: not a $build object"; exit 1; }
done
text=$(objdump -d --no-show-raw-insn "$@") || exit 1
# The mnemonic follows the address's colon and a tab; VEX and EVEX forms begin with v.
found=$(echo "$text" | grep -E ":	($forbidden|v[a-z])" | head -20)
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
