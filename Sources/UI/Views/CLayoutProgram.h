#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

/// The codes of the layout language: postfix programs over 32-bit floats, run on the value
/// table's stack. kCodeConstant and kCodeValue take the next code as their operand (an index
/// into the table's constant pool, a value id); the others stand alone. Codes above
/// kCodeValue are read past and do nothing.
enum ELayoutCode : uint16_t
{
    kCodeConstant = 0,      // pushes the pool entry named by the operand
    kCodeDivide = 1,        // a, b -> a / b
    kCodeSafeDivide = 2,    // a, b, c -> a / b when |b| > 1e-4, else c
    kCodeHalve = 3,         // a -> a × 0.5
    kCodeFloor = 4,         // a -> the largest integer not above a
    kCodeMax = 5,           // a, b -> the larger
    kCodeMaxOfN = 6,        // x1 … xn, n -> the largest item (from -1e20); n 0 gives 0
    kCodeMin = 7,           // a, b -> the smaller
    kCodeClamp = 8,         // a, low, high -> high wins when low > high
    kCodeSubtract = 9,      // a, b -> a − b
    kCodeMultiply = 10,     // a, b -> a × b
    kCodeAdd = 11,          // a, b -> a + b
    kCodeRound = 12,        // a -> nearest integer, halves away from zero
    kCodeValue = 13,        // pushes the current number of the value named by the operand
};

/// A layout program under construction: a buffer of codes with room for 12 inside it. The
/// layout passes write programs into such buffers and hand them to the value table, which
/// copies them; a buffer is therefore always scratch. Growth goes twice plus one.
///
/// Owned by whoever builds with it; user-interface thread only.
class CLayoutProgram : public CPooled
{
public:
    static constexpr int kInlineCodes = 12;

    CLayoutProgram() = default;

    int count() const { return codes.count(); }
    bool isEmpty() const { return codes.isEmpty(); }
    const uint16_t* data() const { return codes.data(); }
    uint16_t operator[](int index) const { return codes[index]; }

    /// Empties the program, keeping its storage.
    void clear() { codes.resize(0); }
    /// Appends one code.
    void push(uint16_t code) { codes.append(code); }
    /// Appends a code with its operand (kCodeConstant with a pool index, kCodeValue with an id).
    void push(uint16_t code, int32_t operand)
    {
        codes.append(code);
        codes.append(static_cast<uint16_t>(operand));
    }
    /// Appends every code of other.
    void append(const CLayoutProgram& other);
    /// Becomes a copy of other's codes.
    void assign(const CLayoutProgram& other);
    /// Grows the room to at least n codes.
    bool reserve(int n) { return codes.reserve(n); }
    /// Frees heap storage and empties the program.
    void release() { codes.destroy(); }

private:
    CSmallArray<uint16_t, kInlineCodes> codes;

    CLayoutProgram(const CLayoutProgram&) = delete;
    CLayoutProgram& operator=(const CLayoutProgram&) = delete;
};

} // namespace brv
