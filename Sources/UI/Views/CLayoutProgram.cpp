/*
 * Storage for a growing run of 16-bit codes that starts in an inside buffer and moves to the heap
 * when it outgrows it. Both copying routes overwrite from the start: assign goes through append
 * and reserve, whose growth leaves spare room, while assignCompact allocates the exact count.
 * Whether codes points at inlineCodes decides if there is a block to free, so codes and
 * codeCapacity must change together.
 */
#include "UI/Views/CLayoutProgram.h"

#include <cstring>

namespace brv {
namespace {

// Programs are counted in 16-bit codes; far beyond anything a layout pass writes.
constexpr int kMostCodes = 0x3FFFFFFF;

} // namespace

bool CLayoutProgram::reserve(int n)
{
    if (n <= codeCapacity)
        return true;
    if (n > kMostCodes)
        return false;
    int grown = codeCapacity;
    // Room for 26 codes goes 12, 25, 51; the halving test keeps 2 * grown + 1 within kMostCodes.
    while (grown < n)
        grown = grown > kMostCodes / 2 ? kMostCodes : 2 * grown + 1;
    void* block = isInline() ? allocateBlock(sizeof(uint16_t) * static_cast<size_t>(grown))
                             : reallocateBlock(codes, sizeof(uint16_t) * static_cast<size_t>(grown));
    if (block == nullptr)
        return false;
    if (isInline() && codeCount > 0)
        std::memcpy(block, inlineCodes, sizeof(uint16_t) * static_cast<size_t>(codeCount));
    codes = static_cast<uint16_t*>(block);
    codeCapacity = grown;
    return true;
}

void CLayoutProgram::release()
{
    if (!isInline())
        freeBlock(codes);
    codes = inlineCodes;
    codeCount = 0;
    codeCapacity = kInlineCodes;
}

void CLayoutProgram::append(const CLayoutProgram& other)
{
    const int n = other.codeCount;
    if (n == 0 || !reserve(codeCount + n))
        return;
    // other may be this program: its codes are read from where they now are.
    std::memmove(codes + codeCount, other.codes, sizeof(uint16_t) * static_cast<size_t>(n));
    codeCount += n;
}

void CLayoutProgram::assign(const CLayoutProgram& other)
{
    if (&other == this)
        return;
    codeCount = 0;
    append(other);
}

bool CLayoutProgram::assignCompact(const CLayoutProgram& other)
{
    if (&other == this)
        return true;
    const int n = other.codeCount;
    if (n <= kInlineCodes) {
        release();
    } else if (n > codeCapacity) {
        // Allocating before release keeps the old codes intact when this fails.
        void* block = allocateBlock(sizeof(uint16_t) * static_cast<size_t>(n));
        if (block == nullptr)
            return false;
        release();
        codes = static_cast<uint16_t*>(block);
        codeCapacity = n;
    }
    std::memcpy(codes, other.codes, sizeof(uint16_t) * static_cast<size_t>(n));
    codeCount = n;
    return true;
}

} // namespace brv
