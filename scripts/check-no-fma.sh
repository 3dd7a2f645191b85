#!/bin/sh
# Fails when one of the object files given holds a fused multiply-add instruction (vfmadd,
# vfmsub, vfnmadd, vfnmsub): the kernels' level builds must round every product on its own.
# A disassembly without a divide is not the kernels' and fails too, so the check cannot pass
# on the wrong input.
[ "$#" -gt 0 ] || { echo "no object files given"; exit 1; }
text=$(objdump -d --no-show-raw-insn "$@") || exit 1
echo "$text" | grep -q vdivpd || { echo "no divide found: not the kernels' objects"; exit 1; }
if echo "$text" | grep -E 'vfn?m(add|sub)'; then
    echo "fused multiply-add instructions found"
    exit 1
fi
echo "no fused multiply-add in $#" object file"(s)"
