#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "Core/Base/CFpuGuard.h"
#include "Platform/FloatControl.h"
#include "Support/FloatTestSupport.h"

using namespace brv;
using pwtest::kAllMasks;
using pwtest::roundingSeenInArithmetic;

namespace {

// The processor's state after reset, and what Linux gives every thread.
constexpr uint32_t kDefaultWord = 0x1F80u;
static_assert(kDefaultWord == (kAllMasks | kMxcsrRoundNearest));
// Sticky exception flags (bits 0 to 5 of the register).
constexpr uint32_t kInvalidFlag = 1u << 0;
constexpr uint32_t kUnderflowFlag = 1u << 4;
constexpr uint32_t kInexactFlag = 1u << 5;

// A register the guard reads and writes instead of the processor's, so that words with
// exceptions unmasked can be tried without trapping the test program, and every write is
// seen even when it would not change the value.
struct FakeRegister
{
    uint32_t word = 0;
    int writes = 0;
};
FakeRegister g_fake;

uint32_t fakeRead()
{
    return g_fake.word;
}

void fakeWrite(uint32_t value)
{
    g_fake.word = value;
    ++g_fake.writes;
}

const CMxcsrAccess kFakeAccess = {fakeRead, fakeWrite};

class FakeRegisterScope
{
public:
    explicit FakeRegisterScope(uint32_t word) : previous(setMxcsrAccess(&kFakeAccess)) { g_fake = FakeRegister{word, 0}; }
    ~FakeRegisterScope() { setMxcsrAccess(previous); }

private:
    const CMxcsrAccess* previous;
};

template <typename T>
concept HeapAllocatable = requires { new T; };

} // namespace

static_assert(!std::is_copy_constructible_v<CFpuGuard> && !std::is_copy_assignable_v<CFpuGuard>);
static_assert(!HeapAllocatable<CFpuGuard>, "the guard lives on the stack only");

TEST(CFpuGuard, HostRoundingTowardsZeroBecomesNearestInsideAndComesBackAfter)
{
    const uint32_t original = readMxcsr();
    const uint32_t hostWord = (original & ~kMxcsrRoundingField) | kMxcsrRoundTowardZero;
    writeMxcsr(hostWord);

    uint32_t insideWord = 0;
    uint32_t insideRounding = 0;
    {
        CFpuGuard guard;
        insideWord = readMxcsr();
        insideRounding = roundingSeenInArithmetic();
    }
    const uint32_t afterWord = readMxcsr();
    const uint32_t afterRounding = roundingSeenInArithmetic();
    writeMxcsr(original);

    EXPECT_EQ(insideRounding, kMxcsrRoundNearest);
    EXPECT_EQ(insideWord & kMxcsrRoundingField, kMxcsrRoundNearest);
    EXPECT_EQ(afterRounding, kMxcsrRoundTowardZero);
    EXPECT_EQ(afterWord & ~kMxcsrExceptionFlags, hostWord & ~kMxcsrExceptionFlags);
}

// Rows pick words that differ from the wanted state in one respect each; the denormal mask,
// flush-to-zero, denormals-are-zero and the exception flags are never the guard's to change.
TEST(CFpuGuard, SetsMasksAndNearestOnlyWhenNeededAndRestoresTheHostsWord)
{
    struct Case
    {
        const char* what;
        uint32_t host;
        uint32_t inside;
        int writesOnEntry;
    };
    const Case cases[] = {
        {"already right", kDefaultWord, kDefaultWord, 0},
        {"already right with flush-to-zero and denormals-are-zero",
         kDefaultWord | kMxcsrFlushToZero | kMxcsrDenormalsAreZero, kDefaultWord | kMxcsrFlushToZero | kMxcsrDenormalsAreZero, 0},
        {"already right with raised exception flags", kDefaultWord | kMxcsrExceptionFlags,
         kDefaultWord | kMxcsrExceptionFlags, 0},
        {"rounding towards zero", kAllMasks | kMxcsrRoundTowardZero, kDefaultWord, 1},
        {"rounding down", kAllMasks | kMxcsrRoundDown, kDefaultWord, 1},
        {"rounding up", kAllMasks | kMxcsrRoundUp, kDefaultWord, 1},
        {"invalid operation unmasked", kAllMasks & ~kMxcsrInvalidMask, kDefaultWord, 1},
        {"division by zero unmasked", kAllMasks & ~kMxcsrDivideByZeroMask, kDefaultWord, 1},
        {"overflow unmasked", kAllMasks & ~kMxcsrOverflowMask, kDefaultWord, 1},
        {"underflow unmasked", kAllMasks & ~kMxcsrUnderflowMask, kDefaultWord, 1},
        {"inexact unmasked", kAllMasks & ~kMxcsrInexactMask, kDefaultWord, 1},
        {"only the denormal mask clear: acts, but leaves it clear", kAllMasks & ~kMxcsrDenormalMask,
         kAllMasks & ~kMxcsrDenormalMask, 1},
        {"nothing masked, rounding up", kMxcsrRoundUp, kAllMasks & ~kMxcsrDenormalMask, 1},
        {"towards zero with flush-to-zero, denormals-are-zero and a flag",
         kAllMasks | kMxcsrRoundTowardZero | kMxcsrFlushToZero | kMxcsrDenormalsAreZero | kInvalidFlag,
         kDefaultWord | kMxcsrFlushToZero | kMxcsrDenormalsAreZero | kInvalidFlag, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRegisterScope scope(c.host);
        uint32_t inside = 0;
        int writesInside = 0;
        {
            CFpuGuard guard;
            inside = g_fake.word;
            writesInside = g_fake.writes;
        }
        EXPECT_EQ(inside, c.inside);
        EXPECT_EQ(writesInside, c.writesOnEntry);
        EXPECT_EQ(g_fake.writes, 2 * c.writesOnEntry) << "a guard that acted restores once, else never";
        EXPECT_EQ(g_fake.word, c.host);
    }
}

// Exception flags raised inside the scope are status, not control: the restore keeps them,
// and puts back only the masks and the rounding mode.
TEST(CFpuGuard, RestoreKeepsFlagsRaisedInsideTheScope)
{
    FakeRegisterScope scope(kAllMasks | kMxcsrRoundUp);
    {
        CFpuGuard guard;
        g_fake.word |= kUnderflowFlag | kInexactFlag;   // raised by the work inside
    }
    EXPECT_EQ(g_fake.word, kAllMasks | kMxcsrRoundUp | kUnderflowFlag | kInexactFlag);
}

TEST(CFpuGuard, NestedGuardsActOnlyWhereTheWordIsWrong)
{
    FakeRegisterScope scope(kAllMasks | kMxcsrRoundTowardZero);
    {
        CFpuGuard outer;
        EXPECT_EQ(g_fake.word, kDefaultWord);
        EXPECT_EQ(g_fake.writes, 1);
        {
            CFpuGuard inner;
            EXPECT_EQ(g_fake.writes, 1) << "the inner guard finds the word right";
        }
        EXPECT_EQ(g_fake.word, kDefaultWord);
        EXPECT_EQ(g_fake.writes, 1);

        // Work inside the outer scope changes the rounding; a guard taken then repairs it and
        // gives that state back, and the outer guard still ends with the host's word.
        g_fake.word = kAllMasks | kMxcsrRoundUp;
        {
            CFpuGuard inner;
            EXPECT_EQ(g_fake.word, kDefaultWord);
        }
        EXPECT_EQ(g_fake.word, kAllMasks | kMxcsrRoundUp);
        EXPECT_EQ(g_fake.writes, 3);
    }
    EXPECT_EQ(g_fake.word, kAllMasks | kMxcsrRoundTowardZero);
    EXPECT_EQ(g_fake.writes, 4);
}

TEST(CFpuGuard, LeavesTheProcessorsRightWordAsItIs)
{
    const uint32_t original = readMxcsr();
    const uint32_t right = (original & ~(kAllMasks | kMxcsrRoundingField)) | kAllMasks | kMxcsrRoundNearest;
    writeMxcsr(right);
    uint32_t inside = 0;
    {
        CFpuGuard guard;
        inside = readMxcsr();
    }
    const uint32_t after = readMxcsr();
    writeMxcsr(original);
    EXPECT_EQ(inside & ~kMxcsrExceptionFlags, right & ~kMxcsrExceptionFlags);
    EXPECT_EQ(after & ~kMxcsrExceptionFlags, right & ~kMxcsrExceptionFlags);
}
