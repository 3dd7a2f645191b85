/*
 * Checks that a control word written through writeMxcsr governs real arithmetic, and that an
 * installed access table takes the place of the processor's register. Both tests change state that
 * outlives them, so each saves the old value and restores it. Comparisons of the processor's word
 * leave out the exception flags, which ordinary arithmetic may set between a write and a read.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/FloatControl.h"
#include "Support/FloatTestSupport.h"

using namespace brv;

using pwtest::roundingSeenInArithmetic;

TEST(FloatControl, WrittenRoundingModeGovernsArithmeticAndReadsBack)
{
    const uint32_t original = readMxcsr();
    struct Case
    {
        const char* what;
        uint32_t rounding;
    };
    const Case cases[] = {
        {"to nearest", kMxcsrRoundNearest},
        {"down", kMxcsrRoundDown},
        {"up", kMxcsrRoundUp},
        {"towards zero", kMxcsrRoundTowardZero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the rounding field alone, so that the exception masks and other control bits
        // stay as they were.
        const uint32_t word = (original & ~kMxcsrRoundingField) | c.rounding;
        writeMxcsr(word);
        const uint32_t readBack = readMxcsr();
        const uint32_t seen = roundingSeenInArithmetic();
        // Restored before the expectations, so that the test framework does not run under the
        // altered rounding.
        writeMxcsr(original);
        EXPECT_EQ(readBack & ~kMxcsrExceptionFlags, word & ~kMxcsrExceptionFlags);
        EXPECT_EQ(seen, c.rounding);
    }
    EXPECT_EQ(readMxcsr() & ~kMxcsrExceptionFlags, original & ~kMxcsrExceptionFlags);
}

namespace {

uint32_t g_register = 0;
int g_writes = 0;

uint32_t fakeRead()
{
    return g_register;
}

void fakeWrite(uint32_t value)
{
    g_register = value;
    ++g_writes;
}

const CMxcsrAccess kFakeAccess = {fakeRead, fakeWrite};

} // namespace

TEST(FloatControl, InstalledAccessTakesReadsAndWritesUntilPutBack)
{
    const uint32_t processorWord = readMxcsr();
    g_register = kMxcsrRoundUp | kMxcsrFlushToZero;
    g_writes = 0;

    const CMxcsrAccess* previous = setMxcsrAccess(&kFakeAccess);
    const uint32_t seenByRead = readMxcsr();
    writeMxcsr(kMxcsrRoundDown);
    EXPECT_EQ(setMxcsrAccess(previous), &kFakeAccess);

    EXPECT_EQ(seenByRead, kMxcsrRoundUp | kMxcsrFlushToZero);
    EXPECT_EQ(g_register, kMxcsrRoundDown);
    EXPECT_EQ(g_writes, 1);
    EXPECT_EQ(readMxcsr() & ~kMxcsrExceptionFlags, processorWord & ~kMxcsrExceptionFlags)
        << "the processor's register must not have been written";
}
