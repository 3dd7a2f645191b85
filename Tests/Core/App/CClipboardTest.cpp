/*
 * Checks that text put on the clipboard comes back unit for unit, and what a paste gives when
 * there is little or nothing to give. Text goes in through setText() or straight through the
 * platform call, and is read back with getText() or with held(), which bypasses CClipboard so that
 * a fault in one direction cannot hide one in the other. The clipboard is shared by the whole
 * process, so each test first puts it into the state it needs.
 */
#include "Core/App/CClipboard.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Clipboard.h"
#include "Support/TestSupport.h"

using namespace brv;

// These tests run on the headless backend: no display is ever set in the test programs.

namespace {

// What the clipboard itself holds, read past CClipboard: "none" or the units.
std::u16string held(bool* hasText)
{
    std::u16string units;
    *hasText = clipboardReadText(
        [](void* context, const char16_t* text, int32_t count) {
            // The length comes from count, so a zero unit inside the text would be kept here.
            static_cast<std::u16string*>(context)->assign(text, static_cast<size_t>(count));
        },
        &units);
    return units;
}

} // namespace

TEST(CClipboard, CopiedTextPastesBackAsUtf16)
{
    struct Case { const char* what; CString text; std::u16string units; };
    const Case cases[] = {
        {"ASCII", CString("Gain [BR] 3 dB"), u"Gain [BR] 3 dB"},
        {"an 8-bit byte is the ISO 8859-1 character", pwtest::make8("caf\xE9"), u"caf\u00E9"},
        {"UTF-8 bytes in an 8-bit string are not decoded", pwtest::make8("\xC3\xA9"), u"\u00C3\u00A9"},
        {"UTF-16 as it is, a pair included", pwtest::make16(u"\u20AC \U0001D11E"), u"\u20AC \U0001D11E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        headlessClipboardClear();
        CClipboard::setText(c.text);
        bool hasText = false;
        EXPECT_EQ(held(&hasText), c.units);
        EXPECT_TRUE(hasText);

        CString pasted("previous content");
        CClipboard::getText(pasted);
        EXPECT_TRUE(pasted.isWide());
        EXPECT_EQ(pwtest::unitsOf(pasted), c.units);
        EXPECT_EQ(pasted.unitAt(pasted.length()), 0u) << "terminated";
    }
}

TEST(CClipboard, CopyingAnEmptyStringLeavesAnEmptyTextAsTheOnlyContent)
{
    // The old text is there to be replaced: a setText() that ignored empty strings would leave it
    // behind.
    CClipboard::setText(CString("old"));
    CClipboard::setText(CString::emptyString);
    bool hasText = false;
    EXPECT_EQ(held(&hasText), u"");
    EXPECT_TRUE(hasText) << "a text, not nothing";
}

TEST(CClipboard, PasteGivesAnEmptyStringWhenTheClipboardHoldsNoText)
{
    struct Case { const char* what; void (*fill)(); };
    const Case cases[] = {
        {"nothing", &headlessClipboardClear},
        {"only a bitmap", &headlessClipboardPutNonText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CClipboard::setText(CString("text first"));
        c.fill();
        CString pasted("previous content");
        CClipboard::getText(pasted);
        EXPECT_TRUE(pasted.isEmpty());
    }
}

TEST(CClipboard, PasteStopsAtTheFirstZeroUnit)
{
    // Written with an explicit count of 4, so the zero and the c after it really are on the
    // clipboard.
    const char16_t units[] = {u'a', u'b', 0, u'c'};
    ASSERT_TRUE(clipboardWriteText(units, 4));
    CString pasted;
    CClipboard::getText(pasted);
    EXPECT_EQ(pwtest::show(pasted), "16:ab");
}

TEST(CClipboard, ALongTextRoundTrips)
{
    std::u16string units;
    // Runs from 0x20 to 0x13A7, so no zero unit cuts the paste short and no surrogate appears.
    for (int i = 0; i < 5000; ++i)
        units.push_back(static_cast<char16_t>(0x20 + i % 0x7000));
    CClipboard::setText(pwtest::make16(units));
    CString pasted;
    CClipboard::getText(pasted);
    EXPECT_EQ(pwtest::unitsOf(pasted), units);
}
