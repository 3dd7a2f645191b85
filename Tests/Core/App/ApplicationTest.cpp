#include "Core/App/Application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "Core/App/CApplication.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CString.h"
#include "Platform/FloatControl.h"
#include "Support/TestSupport.h"

using namespace brv;

// The rows are the stored texts the settings file may hold and the real each one reads as;
// validity and value come apart, since the factor that start-up keeps is only taken from a
// valid, positive text (see readUiScale).
TEST(Application, UiScaleTextsParseByTheirFixedGrammarInBothWidths)
{
    struct Case
    {
        const char16_t* text;
        bool valid;
        double value;
    };
    const Case cases[] = {
        {u"1.25", true, 1.25},
        {u"1,5", true, 1.5},
        {u"2", true, 2.0},
        {u"0.75", true, 0.75},
        {u"-2", true, -2.0},
        {u"-0.5", true, -0.5},
        {u"", true, 0.0},
        {u"0", true, 0.0},
        {u".5", true, 0.5},
        {u"3.", true, 3.0},
        {u"007,250", true, 7.25},
        {u"1.2.3", false, 0.0},
        {u"1,2.3", false, 0.0},
        {u"1.0x", false, 0.0},
        {u" 1", false, 0.0},
        {u"1 ", false, 0.0},
        {u"1-", false, 0.0},
        {u"--1", false, 0.0},
        {u"+1", false, 0.0},
        {u"1e2", false, 0.0},
        {u"1\u00B75", false, 0.0},     // a middle dot is no separator
        {u"1\u0662", false, 0.0},      // nor is an Arabic-Indic digit a digit
    };
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            std::u16string units(c.text);
            bool fitsBytes = true;
            for (char16_t u : units)
                fitsBytes = fitsBytes && u < 0x100;
            if (!wide && !fitsBytes)
                continue;
            CString text = pwtest::make(wide, units);
            SCOPED_TRACE(pwtest::show(text));
            const double untouched = 42.0;
            double value = untouched;
            EXPECT_EQ(parseUiScaleText(text, &value), c.valid);
            EXPECT_EQ(value, c.valid ? c.value : untouched);
        }
    }
}

TEST(Application, UiScaleFractionsAreDigitsOverAPowerOfTen)
{
    // The fraction digits form one number divided by a power of ten, not a sum of tenths that
    // drifts in the last place: adding tenths digit by digit gives 1.7000000000000002 for
    // "1.7", and a last place off for the long run of threes.
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        {"1.333333333333333", 1.333333333333333},
        {"1.7", 1.7},
        {"0.1", 0.1},
        {"2.25", 2.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 0.0;
        ASSERT_TRUE(parseUiScaleText(CString(c.text), &value));
        EXPECT_EQ(value, c.value);
    }
}

namespace {

// Records the rounding mode in force when the application's finalisation logs its line,
// which happens inside the holder's guarded scope.
class RoundingAtLine : public CDebugLogHook
{
public:
    explicit RoundingAtLine(const char* line) : wanted(line), previous(debugLogHook) { debugLogHook = this; }
    ~RoundingAtLine() override { debugLogHook = previous; }
    void logLine(const CString& line) override
    {
        if (pwtest::str(line) == wanted) {
            ++seen;
            rounding = readMxcsr() & kMxcsrRoundingField;
        }
    }

    std::string wanted;
    int seen = 0;
    uint32_t rounding = 0xFFFFFFFF;

private:
    CDebugLogHook* previous;
};

} // namespace

TEST(CStartupHolder, DeletingItFinalisesTheApplicationUnderTheGuardAndClearsIt)
{
    const uint32_t original = readMxcsr();
    const uint32_t hostWord = (original & ~kMxcsrRoundingField) | kMxcsrRoundTowardZero;

    ASSERT_EQ(g_application, nullptr);
    g_application = new CApplication();
    CStartupHolder* holder = new CStartupHolder();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->outcome, CStartupHolder::kFailed) << "a failure until start-up says otherwise";
    holder->outcome = CStartupHolder::kSucceeded;

    RoundingAtLine watch("Finalizing application...");
    writeMxcsr(hostWord);
    delete holder;
    const uint32_t after = readMxcsr();
    writeMxcsr(original);

    EXPECT_EQ(watch.seen, 1);
    EXPECT_EQ(watch.rounding, kMxcsrRoundNearest);
    EXPECT_EQ(after & ~kMxcsrExceptionFlags, hostWord & ~kMxcsrExceptionFlags);
    EXPECT_EQ(g_application, nullptr);
}

TEST(CStartupHolder, WithoutAnApplicationDeletingItFinalisesNothing)
{
    ASSERT_EQ(g_application, nullptr);
    RoundingAtLine watch("Finalizing application...");
    delete new CStartupHolder();
    EXPECT_EQ(watch.seen, 0);
}
