/*
 * Checks that a failed soft assert returns early and logs once per site, and that live counts
 * follow construction, copying and destruction. Two small helpers hold one assert site each, and
 * the test calls them with good and bad input while a capture collects the log. The counter tests
 * look a class up by its name string.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Base/CLiveCount.h"
#include "Core/Base/SoftAssert.h"
#include "Core/Objects/CObject.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// A caller's slip (a negative count) gets -1 instead of a crash.
int32_t halfOf(int32_t count)
{
    BRV_SOFT_ASSERT_RETURN(count >= 0, -1);
    return count / 2;
}

void clearIt(int32_t* target)
{
    // With no second argument the macro simply returns, which keeps the write below from going
    // through null.
    BRV_SOFT_ASSERT_RETURN(target != nullptr);
    *target = 0;
}

struct CountedTag
{
    static const char* className() { return "SoftAssertTest.Counted"; }
};

void collectLine(const char* text, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

} // namespace

TEST(SoftAssert, LogsOnceAndReturnsTheHarmlessValue)
{
    pwtest::LogCapture log;
    EXPECT_EQ(halfOf(8), 4);
    EXPECT_TRUE(log.lines.empty()) << "a holding condition logs nothing";

    // The site remembers its failure between calls, so this must be the first negative count
    // halfOf gets in the process.
    EXPECT_EQ(halfOf(-3), -1);
    EXPECT_EQ(halfOf(-5), -1) << "every failure returns the harmless value";
    ASSERT_EQ(log.lines.size(), 1u) << "but only the first one logs";
    // The searched text stops at the colon, so whatever follows the path is not checked.
    EXPECT_NE(log.lines[0].find("Soft assert failed: count >= 0 (Tests/Core/Base/SoftAssertTest.cpp:"),
              std::string::npos)
        << log.lines[0];
    EXPECT_EQ(halfOf(9), 4) << "the function works on after a failure";

    clearIt(nullptr);
    int32_t value = 5;
    clearIt(&value);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(log.lines.size(), 2u) << "each site logs its own first failure";
    EXPECT_NE(log.lines[1].find("target != nullptr"), std::string::npos) << log.lines[1];
}

TEST(CLiveCount, CountsInstancesAndCopiesAndReportsOnlyClassesWithLiveOnes)
{
    std::vector<std::string> lines;
    const char* name = CountedTag::className();
    EXPECT_EQ(CLiveCount::liveCount(name), 0);
    {
        CLiveCounted<CountedTag> one;
        CLiveCounted<CountedTag> copy(one);
        EXPECT_EQ(CLiveCount::liveCount(name), 2);
        CLiveCount::reportLiveObjects(&collectLine, &lines);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "SoftAssertTest.Counted: 2 live"), lines.end());
    }
    EXPECT_EQ(CLiveCount::liveCount(name), 0);
    lines.clear();
    CLiveCount::reportLiveObjects(&collectLine, &lines);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "SoftAssertTest.Counted: 2 live"), lines.end());
    // The search above would miss a line with another count, so here no line may name the class at
    // all.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("SoftAssertTest.Counted"), std::string::npos) << line;
}

#if BRV_DEBUG_GUARDS
// The count the library checks at unload (Tests/Host) follows every object.
TEST(CLiveCount, DebugBuildsCountEveryObject)
{
    // Other objects may be alive already, so only the change against this count matters.
    const int32_t before = CLiveCount::liveCount("CObject");
    CObject* object = new CObject();
    EXPECT_EQ(CLiveCount::liveCount("CObject"), before + 1);
    delete object;
    EXPECT_EQ(CLiveCount::liveCount("CObject"), before);
}
#endif
