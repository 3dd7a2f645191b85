/*
 * Checks that stripNAMark takes a leading "[N/A]" off when its flag is true and, when false, puts
 * one on unless the text already starts with it, keeping UTF-16 text wide.
 */
#include <gtest/gtest.h>

#include "Support/TestSupport.h"
#include "UI/Params/NAMark.h"

using brv::CString;

namespace {

TEST(NAMark, IsTakenOffOrPutOnOnlyAtTheStart)
{
    struct Case { const char* text; const char* stripped; const char* marked; };
    // The match is exact: lower case, an unclosed bracket or a mark further in counts as plain
    // text, so marking still prepends.
    const Case cases[] = {
        {"[N/A]Main;1", "Main;1", "[N/A]Main;1"},
        {"Main", "Main", "[N/A]Main"},
        {"[N/A]", "", "[N/A]"},
        {"", "", "[N/A]"},
        {"[n/a]x", "[n/a]x", "[N/A][n/a]x"},
        {"x[N/A]", "x[N/A]", "[N/A]x[N/A]"},
        {"[N/A", "[N/A", "[N/A][N/A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pwtest::str(brv::stripNAMark(CString(c.text), true)), c.stripped);
        EXPECT_EQ(pwtest::str(brv::stripNAMark(CString(c.text), false)), c.marked);
    }
}

TEST(NAMark, AUtf16TextStaysUtf16)
{
    CString wide("[N/A]Kan\xe4l");
    ASSERT_TRUE(wide.widen());
    const CString stripped = brv::stripNAMark(wide, true);
    EXPECT_TRUE(stripped.isWide());
    // Ten units less the mark's five; the \xe4 counts as one.
    EXPECT_EQ(stripped.length(), 5);
    CString plain("Side");
    ASSERT_TRUE(plain.widen());
    const CString marked = brv::stripNAMark(plain, false);
    EXPECT_TRUE(marked.isWide());
    // Five units of mark plus four of text.
    EXPECT_EQ(marked.length(), 9);
    EXPECT_EQ(marked.unitAt(0), static_cast<uint32_t>('['));
}

} // namespace
