#include "Core/Base/CFpuGuard.h"

#include "Platform/FloatControl.h"

namespace brv {

namespace {

// The bits the guard examines: all six exception masks and the rounding mode.
constexpr uint32_t kExaminedBits = kMxcsrInvalidMask | kMxcsrDenormalMask | kMxcsrDivideByZeroMask |
                                   kMxcsrOverflowMask | kMxcsrUnderflowMask | kMxcsrInexactMask |
                                   kMxcsrRoundingField;
constexpr uint32_t kWantedState = kMxcsrInvalidMask | kMxcsrDenormalMask | kMxcsrDivideByZeroMask |
                                  kMxcsrOverflowMask | kMxcsrUnderflowMask | kMxcsrInexactMask |
                                  kMxcsrRoundNearest;

// The bits it writes and restores. The denormal mask is examined but never written: the
// framework has always set the word through a setter that ignores that bit on x86-64, so a
// denormal mask the host cleared stays clear, as do its flush-to-zero and
// denormals-are-zero choices.
constexpr uint32_t kWrittenBits = kExaminedBits & ~kMxcsrDenormalMask;
constexpr uint32_t kWrittenState = kWantedState & ~kMxcsrDenormalMask;

} // namespace

CFpuGuard::CFpuGuard()
    : savedWord(readMxcsr())
{
    if ((savedWord & kExaminedBits) != kWantedState) {
        writeMxcsr((savedWord & ~kWrittenBits) | kWrittenState);
        changed = true;
    }
}

CFpuGuard::~CFpuGuard()
{
    if (changed)
        writeMxcsr((readMxcsr() & ~kWrittenBits) | (savedWord & kWrittenBits));
}

} // namespace brv
