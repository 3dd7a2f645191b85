#!/bin/bash
# Runs benchmark programs of a build (make bench), saying first which and about how long.
#
#   scripts/run-benchmarks.sh BUILD NAME...     (NAME: a program of BUILD/Bench, "FftBench")
#
# Colour codes go to a terminal only: Google Benchmark's "auto" looks at $TERM, not at
# where its output goes. Debian's libbenchmark is built with its own assertions on, so every
# run would say "Library was built as DEBUG. Timings may be affected."; that speaks of the
# benchmark library's bookkeeping, not of the code measured, which is this project's Release
# build. The line is left out and the truth said once instead.
set -u -o pipefail

build=$1
shift

# Seconds each program ran on an 8-core x86-64 (2.6 GHz) shared with other builds, for the
# estimate said up front; a program not listed counts as a minute.
seconds_of() {
    case $1 in
    BitmapBench) echo 16 ;;
    CAllocatorBench) echo 5 ;;
    CAudioParamCollectorBench) echo 15 ;;
    CAudioRebuildBench) echo 22 ;;
    CAudioSchedulerBench) echo 18 ;;
    CAudioTerminalBench) echo 6 ;;
    ConvolutionBench) echo 8 ;;
    EditorCostBench) echo 75 ;;
    EnvelopeUtilityModulesBench) echo 55 ;;
    FftBench) echo 660 ;;
    FilterGenBench) echo 15 ;;
    FilterModulesBench) echo 8 ;;
    GraphicSetsBench) echo 2 ;;
    OversamplingBench) echo 13 ;;
    ParamInterfaceBench) echo 5 ;;
    ProductGraphBench) echo 32 ;;
    PwhostRenderBench) echo 20 ;;
    QWELTKernelBench) echo 185 ;;
    ResumeBench) echo 10 ;;
    RateChangersBench) echo 6 ;;
    RoutingLevelModulesBench) echo 39 ;;
    X11PumpBench) echo 5 ;;
    *) echo 60 ;;
    esac
}

about() {
    if [ "$1" -lt 90 ]; then echo "about $1 s"; else echo "about $((($1 + 30) / 60)) min"; fi
}

total=0
for name in "$@"; do total=$((total + $(seconds_of "$name"))); done
echo "Running $# benchmark program(s) of $build/Bench, $(about $total) in all: $*"
[ $# -gt 1 ] && echo "(make bench BENCH=ProductGraph runs one program)"
echo "The code measured is the Release build; Google Benchmark is Debian's libbenchmark, built with its"
echo "own assertions on, whose 'Library was built as DEBUG' line is left out."

color=false
[ -t 1 ] && color=true
status=0
for name in "$@"; do
    echo
    echo "== $name ($(about "$(seconds_of "$name")"))"
    { "$build/Bench/$name" --benchmark_color=$color 2>&1 1>&3 3>&- |
          sed -u '/Library was built as DEBUG/d' >&2; } 3>&1 || status=1
done
exit $status
