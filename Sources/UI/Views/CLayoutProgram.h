#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"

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

/// A layout program: a buffer of codes with room for 12 inside it, beyond that a block of
/// the framework allocator whose room grows twice plus one. The layout passes write programs
/// into such buffers and hand them to the value table, which keeps its own copy in the same
/// form (a program of 12 codes or fewer lives inside the value's cell).
///
/// Owned by whoever builds with it; user-interface thread only. It never moves: the codes
/// may point into the buffer itself.
class CLayoutProgram : public CPooled
{
public:
    static constexpr int kInlineCodes = 12;

    CLayoutProgram() = default;
    ~CLayoutProgram() { release(); }

    int count() const { return codeCount; }
    int capacity() const { return codeCapacity; }
    bool isEmpty() const { return codeCount == 0; }
    bool isInline() const { return codes == inlineCodes; }
    const uint16_t* data() const { return codes; }
    uint16_t operator[](int index) const { return codes[index]; }

    /// Empties the program, keeping its storage.
    void clear() { codeCount = 0; }
    /// Appends one code (nothing when no room can be had).
    void push(uint16_t code)
    {
        if (codeCount == codeCapacity && !reserve(codeCount + 1))
            return;
        codes[codeCount++] = code;
    }
    /// Appends a code with its operand (kCodeConstant with a pool index, kCodeValue with an id).
    void push(uint16_t code, int32_t operand)
    {
        if (codeCount + 2 > codeCapacity && !reserve(codeCount + 2))
            return;
        codes[codeCount++] = code;
        codes[codeCount++] = static_cast<uint16_t>(operand);
    }
    /// Appends every code of other.
    void append(const CLayoutProgram& other);
    /// Becomes a copy of other's codes.
    void assign(const CLayoutProgram& other);
    /// Becomes a copy of other's codes in as little room as serves: inside the buffer when
    /// they fit, else in a block that holds them (a larger block already held is kept). False,
    /// with the program unchanged, when no room can be had.
    bool assignCompact(const CLayoutProgram& other);
    /// Grows the room to at least n codes. False, with nothing changed, when it cannot.
    bool reserve(int n);
    /// Frees heap storage and empties the program; its room is the inside one again.
    void release();

private:
    uint16_t inlineCodes[kInlineCodes] = {};
    uint16_t* codes = inlineCodes;
    int32_t codeCount = 0;
    int32_t codeCapacity = kInlineCodes;

    CLayoutProgram(const CLayoutProgram&) = delete;
    CLayoutProgram& operator=(const CLayoutProgram&) = delete;
};

} // namespace brv
