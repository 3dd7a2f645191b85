// Editing on the paragraph model: caret moves, deletion, the clipboard and undo, on the
// synthetic font (every glyph advances 6; lines 12 high) and the in-memory clipboard.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/App/CClipboard.h"
#include "Core/Support/TreeTestSupport.h"
#include "Platform/Clipboard.h"
#include "Support/RootTree.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/TextTestFonts.h"

using namespace brv;

namespace {

using Texts = std::vector<std::string>;

class WrapperEditingTest : public ::testing::Test
{
protected:
    WrapperEditingTest()
    {
        EXPECT_EQ(wrapper.setFontObject(fonts.get()), nullptr);
        wrapper.alignment = CTextWrapper::kAlignLeft;
        wrapper.setWidth(300);
        headlessClipboardClear();
    }
    ~WrapperEditingTest() override { headlessClipboardClear(); }

    /// The paragraphs' texts.
    Texts texts()
    {
        Texts out;
        for (int32_t i = 0; i < wrapper.paragraphCount(); ++i)
            out.push_back(pwtest::str(wrapper.getParagraph(i)->text));
        return out;
    }
    /// A text of paragraphs texts with the caret at (paragraph, index).
    void start(const Texts& paragraphs, int32_t paragraph, int32_t index)
    {
        wrapper.clear();
        for (const std::string& text : paragraphs)
            wrapper.addParagraph(CString(text.c_str()));
        wrapper.placeAtIndex(paragraph, index, wrapper.caret, false, true, false);
        wrapper.collapseSelection(false);
    }
    /// A special key (marked), with modifiers; whether it finished editing.
    bool key(int32_t code, bool ctrl = false, bool shift = false)
    {
        bool done = false;
        wrapper.onKey(code, ctrl, shift, done, false);
        return done;
    }
    void type(const char* text)
    {
        for (const char* c = text; *c != 0; ++c) {
            bool done = false;
            wrapper.onKey(static_cast<unsigned char>(*c), false, false, done, true);
        }
    }
    int32_t caretParagraph() { return wrapper.paragraphOf(wrapper.caret); }
    static std::string clipboard()
    {
        CString text;
        CClipboard::getText(text);
        return pwtest::str(text);
    }
    static void setClipboard(const std::string& text) { CClipboard::setText(CString(text.c_str())); }

    pwtest::RootTree shared;
    treetest::SharedRootScope scope{shared.root};
    std::unique_ptr<CFontObject> fonts{texttest::makeFontObject()};
    CTextWrapper wrapper{nullptr};
};

TEST_F(WrapperEditingTest, WordMovesStopAtBlanksAndParagraphEnds)
{
    start({"hello world"}, 0, 0);
    const int32_t right[] = {5, 11, 11};
    for (int32_t expected : right) {
        key(CTextWrapper::kKeyRight, true);
        EXPECT_EQ(wrapper.caret.charIndex, expected);
    }
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 66.0);
    const int32_t left[] = {6, 0};
    for (int32_t expected : left) {
        key(CTextWrapper::kKeyLeft, true);
        EXPECT_EQ(wrapper.caret.charIndex, expected);
    }
    // Ctrl+Backspace and Ctrl+Delete remove the same stretches.
    start({"hello world"}, 0, 11);
    key(CTextWrapper::kKeyBackspace, true);
    EXPECT_EQ(texts(), (Texts{"hello "}));
    start({"hello world"}, 0, 0);
    key(CTextWrapper::kKeyDelete, true);
    EXPECT_EQ(texts(), (Texts{" world"}));
}

TEST_F(WrapperEditingTest, TheCaretStepsOverTagsButDeletionCountsCharacters)
{
    start({"[B]x"}, 0, 4);
    EXPECT_EQ(wrapper.caret.charIndex, 4);
    key(CTextWrapper::kKeyLeft);
    EXPECT_EQ(wrapper.caret.charIndex, 3);
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 0.0);
    key(CTextWrapper::kKeyLeft);
    EXPECT_EQ(wrapper.caret.charIndex, 3) << "the tag makes no run to stop on";
    key(CTextWrapper::kKeyBackspace);
    EXPECT_EQ(texts(), (Texts{"[Bx"}));
}

TEST_F(WrapperEditingTest, BackspaceAndDeleteJoinParagraphsExceptAtTheTextsEnds)
{
    struct Case
    {
        const char* what;
        int32_t code;
        int32_t paragraph;
        int32_t index;
        Texts after;
        int32_t caretParagraph;
        int32_t caretIndex;
    };
    const Case cases[] = {
        {"Backspace at 0 joins", CTextWrapper::kKeyBackspace, 1, 0, {"abcd"}, 0, 2},
        {"Delete at the end joins", CTextWrapper::kKeyDelete, 0, 2, {"abcd"}, 0, 2},
        {"Backspace at the start", CTextWrapper::kKeyBackspace, 0, 0, {"ab", "cd"}, 0, 0},
        {"Delete at the end of the last", CTextWrapper::kKeyDelete, 1, 2, {"ab", "cd"}, 1, 2},
        {"Backspace inside", CTextWrapper::kKeyBackspace, 1, 1, {"ab", "d"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start({"ab", "cd"}, c.paragraph, c.index);
        key(c.code);
        EXPECT_EQ(texts(), c.after);
        EXPECT_EQ(caretParagraph(), c.caretParagraph);
        EXPECT_EQ(wrapper.caret.charIndex, c.caretIndex);
    }
}

TEST_F(WrapperEditingTest, EnterSplitsCtrlEnterBreaksTabInsertsBlanks)
{
    start({"abcd"}, 0, 2);
    key(CTextWrapper::kKeyEnter);
    EXPECT_EQ(texts(), (Texts{"ab", "cd"}));
    EXPECT_EQ(caretParagraph(), 1);
    EXPECT_EQ(wrapper.caret.charIndex, 0);
    key(CTextWrapper::kKeyEnter, true);
    EXPECT_EQ(texts(), (Texts{"ab", "\ncd"}));
    EXPECT_EQ(wrapper.caret.charIndex, 1);
    EXPECT_EQ(wrapper.getParagraph(1)->lines.size(), 2u);
    key(CTextWrapper::kKeyTab, true);
    EXPECT_EQ(texts(), (Texts{"ab", "\n    cd"}));
    EXPECT_TRUE(key(CTextWrapper::kKeyEscape));
    EXPECT_TRUE(wrapper.isCancelled);
}

TEST_F(WrapperEditingTest, VerticalMovesKeepTheColumnAndStopAtTheEnds)
{
    start({"abcdef", "ab", "abcdef"}, 0, 4);
    key(CTextWrapper::kKeyDown);
    EXPECT_EQ(caretParagraph(), 1);
    EXPECT_EQ(wrapper.caret.charIndex, 2) << "the short line's end";
    key(CTextWrapper::kKeyDown);
    EXPECT_EQ(wrapper.caret.charIndex, 4) << "the column of the first line again";
    key(CTextWrapper::kKeyDown);
    EXPECT_EQ(caretParagraph(), 2);
    EXPECT_EQ(wrapper.caret.charIndex, 6) << "Down on the last line: its end";
    key(CTextWrapper::kKeyPageUp);
    EXPECT_EQ(caretParagraph(), 0);
    key(CTextWrapper::kKeyUp);
    EXPECT_EQ(wrapper.caret.charIndex, 0) << "Up on the first line: its start";
    key(CTextWrapper::kKeyEnd, true);
    EXPECT_EQ(caretParagraph(), 2);
    EXPECT_EQ(wrapper.caret.charIndex, 6);
}

TEST_F(WrapperEditingTest, ShiftExtendsTheSelectionWhoseRectanglesFollowTheLines)
{
    start({"abcdef", "ab", "abcdef"}, 0, 4);
    key(CTextWrapper::kKeyRight, false, true);
    EXPECT_EQ(wrapper.selectionAnchor.charIndex, 4);
    EXPECT_EQ(wrapper.selectionEnd.charIndex, 5);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].x, 24.0);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].width, 7.0);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[1].height, 0.0);
    key(CTextWrapper::kKeyDown, false, true);
    key(CTextWrapper::kKeyDown, false, true);
    // First line from x 24 to the width, the middle paragraph's band, the last line to x 30.
    const CRealRect& first = wrapper.selectionRects[0];
    const CRealRect& middle = wrapper.selectionRects[1];
    const CRealRect& last = wrapper.selectionRects[2];
    EXPECT_DOUBLE_EQ(first.x, 24.0);
    EXPECT_DOUBLE_EQ(first.width, 276.0);
    EXPECT_DOUBLE_EQ(middle.y, 12.0);
    EXPECT_DOUBLE_EQ(middle.height, wrapper.getParagraph(2)->lines[0]->top - 12.0);
    EXPECT_DOUBLE_EQ(last.width, 31.0);
    // A plain move collapses it; a read-only wrapper shows none.
    key(CTextWrapper::kKeyLeft);
    EXPECT_TRUE(wrapper.isSelectionEmpty());
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].width, 0.0);
}

// A wrapped edit box 60 wide (ten characters a line) holding a word longer than a line: it is
// broken inside, after the tenth character, and the caret, the selection and the pointer
// treat the break as a place between two characters, shown at the end of the first line or
// the start of the second.
TEST_F(WrapperEditingTest, AWordBrokenAcrossLinesIsEditedCharacterByCharacter)
{
    wrapper.setWrapped(true);
    wrapper.setWidth(60);
    start({"abcdefghijklmnop"}, 0, 9);
    const CTextParagraph* paragraph = wrapper.getParagraph(0);
    ASSERT_EQ(paragraph->lines.size(), 2u);
    const double top1 = paragraph->lines[0]->top;
    const double top2 = paragraph->lines[1]->top;
    EXPECT_EQ(paragraph->lines[1]->firstChar, 10);

    // Right from before the tenth character: after it, which is where the second line starts.
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 54.0);
    key(CTextWrapper::kKeyRight);
    EXPECT_EQ(wrapper.caret.charIndex, 10);
    EXPECT_DOUBLE_EQ(wrapper.caret.lineTop, top2);
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 0.0);
    key(CTextWrapper::kKeyRight);
    EXPECT_EQ(wrapper.caret.charIndex, 11);
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 6.0);
    // Left steps back one character at a time, over the break to the first line.
    key(CTextWrapper::kKeyLeft);
    key(CTextWrapper::kKeyLeft);
    EXPECT_EQ(wrapper.caret.charIndex, 9);
    EXPECT_DOUBLE_EQ(wrapper.caret.lineTop, top1);
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 54.0);

    // End puts the caret at the first line's end: after its last character, on that line.
    key(CTextWrapper::kKeyEnd);
    EXPECT_EQ(wrapper.caret.charIndex, 10);
    EXPECT_DOUBLE_EQ(wrapper.caret.lineTop, top1);
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 60.0);
    // Typing there inserts after the tenth character; the word breaks anew.
    type("X");
    EXPECT_EQ(texts(), (Texts{"abcdefghijXklmnop"}));
    EXPECT_EQ(wrapper.caret.charIndex, 11);
    EXPECT_DOUBLE_EQ(wrapper.caret.lineTop, top2);
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 6.0);
    key(CTextWrapper::kKeyBackspace);
    EXPECT_EQ(texts(), (Texts{"abcdefghijklmnop"}));
    EXPECT_EQ(wrapper.caret.charIndex, 10);
    // Home on the second line: its first character.
    key(CTextWrapper::kKeyRight);
    key(CTextWrapper::kKeyHome);
    EXPECT_EQ(wrapper.caret.charIndex, 10);
    EXPECT_DOUBLE_EQ(wrapper.caret.lineTop, top2);
    // Up and Down keep the column across the break.
    key(CTextWrapper::kKeyRight);
    key(CTextWrapper::kKeyRight);
    key(CTextWrapper::kKeyUp);
    EXPECT_EQ(wrapper.caret.charIndex, 2);
    key(CTextWrapper::kKeyDown);
    EXPECT_EQ(wrapper.caret.charIndex, 12);

    // A click finds the character under the pointer on either line; one past the first
    // line's end, its end.
    wrapper.mousePressAt(14.0, top2 + 5.0, false);
    EXPECT_EQ(wrapper.caret.charIndex, 12);
    EXPECT_DOUBLE_EQ(wrapper.caret.lineTop, top2);
    wrapper.mousePressAt(59.0, top1 + 5.0, false);
    EXPECT_EQ(wrapper.caret.charIndex, 10);
    EXPECT_DOUBLE_EQ(wrapper.caret.lineTop, top1);
    EXPECT_DOUBLE_EQ(wrapper.caret.x, 60.0);
    wrapper.mousePressAt(50.0, top1 + 5.0, false);
    EXPECT_EQ(wrapper.caret.charIndex, 8);

    // A selection across the break: from the first line's 48 to its end, and the second
    // line's start to 6; it copies the characters on both sides, none lost or doubled.
    key(CTextWrapper::kKeyRight, false, true);
    key(CTextWrapper::kKeyRight, false, true);
    key(CTextWrapper::kKeyRight, false, true);
    EXPECT_EQ(wrapper.selectionAnchor.charIndex, 8);
    EXPECT_EQ(wrapper.selectionEnd.charIndex, 11);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].x, 48.0);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].y, top1);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[0].width, 12.0);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[2].x, 0.0);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[2].y, top2);
    EXPECT_DOUBLE_EQ(wrapper.selectionRects[2].width, 7.0);
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "ijk");
    // A drag from the second line back onto the first selects what lies between.
    wrapper.mousePressAt(26.0, top2 + 5.0, false);
    wrapper.mouseMoveAt(40.0, top1 + 5.0, true);
    EXPECT_EQ(wrapper.selectionAnchor.charIndex, 14);
    EXPECT_EQ(wrapper.selectionEnd.charIndex, 7);
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "hijklmn");
    key(CTextWrapper::kKeyDelete);
    EXPECT_EQ(texts(), (Texts{"abcdefgop"}));
    EXPECT_EQ(wrapper.getParagraph(0)->lines.size(), 1u);
}

TEST_F(WrapperEditingTest, SelectAllLeavesTheCaretAtTheEndOfTheFirstLine)
{
    start({"abc", "de"}, 1, 1);
    key(CTextWrapper::kKeySelectAll);
    EXPECT_EQ(caretParagraph(), 0);
    EXPECT_EQ(wrapper.caret.charIndex, 3);
    EXPECT_EQ(wrapper.selectionAnchor.charIndex, 0);
    EXPECT_EQ(wrapper.paragraphOf(wrapper.selectionEnd), 1);
    EXPECT_EQ(wrapper.selectionEnd.charIndex, 2);
    type("x");
    EXPECT_EQ(texts(), (Texts{"x"})) << "typing replaces the selection";
}

TEST_F(WrapperEditingTest, PasteSplitsAtLineFeedsDropsEmptyPiecesAndConvertsBreaks)
{
    struct Case
    {
        const char* what;
        std::string clip;
        Texts after;
        int32_t caretParagraph;
        int32_t caretIndex;
    };
    const Case cases[] = {
        {"CR LF pairs", "one\r\n\r\ntwo\r\n", {"one", "", "two"}, 2, 3},
        {"bare line feeds", "one\n\ntwo\n", {"one", "two"}, 1, 3},
        {"a break tag", "a[BR]b", {"a\nb"}, 0, 3},
        {"empty", "", {""}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start({""}, 0, 0);
        setClipboard(c.clip);
        key(CTextWrapper::kKeyPaste);
        EXPECT_EQ(texts(), c.after);
        EXPECT_EQ(caretParagraph(), c.caretParagraph);
        EXPECT_EQ(wrapper.caret.charIndex, c.caretIndex);
    }
    // Into the middle of a paragraph: its tail follows the last piece.
    start({"[ab]"}, 0, 2);
    setClipboard("1\n2\n3");
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), (Texts{"[a1", "2", "3b]"}));
    EXPECT_EQ(caretParagraph(), 2);
    EXPECT_EQ(wrapper.caret.charIndex, 1);
}

TEST_F(WrapperEditingTest, PasteTakesOnlyAcceptedCharactersAndTheRoomLeft)
{
    wrapper.setAcceptChars(CString("abcd"));
    start({""}, 0, 0);
    setClipboard("ab\r\ncd!");
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), (Texts{"abcd"})) << "without the line feed the lines run together";
    type("e");
    EXPECT_EQ(texts(), (Texts{"abcd"})) << "a refused character is dropped";

    wrapper.setAcceptChars(CString());
    wrapper.maxParagraphLength = 5;
    start({"abcd"}, 0, 4);
    setClipboard("xyz");
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), (Texts{"abcdx"}));
    type("q");
    EXPECT_EQ(texts(), (Texts{"abcdx"}));
    // Several lines: each piece gets what its paragraph has room for.
    start({"ab"}, 0, 1);
    setClipboard("1234567\n1234567");
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(texts(), (Texts{"a123", "1234b"})) << "the first with the tail still in it";
}

TEST_F(WrapperEditingTest, CopyAcrossParagraphsWritesBreakTagsAndCrLf)
{
    start({"a\nb", "c"}, 0, 0);
    wrapper.placeAtIndex(1, 1, wrapper.selectionEnd, false, false, false);
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "a[BR]b\r\nc");
    // Within one paragraph the stored line feed stays.
    start({"a\nb", "c"}, 0, 0);
    wrapper.placeAtIndex(0, 3, wrapper.selectionEnd, false, false, false);
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "a\nb");
    // Cut takes it away; an empty selection copies nothing.
    key(CTextWrapper::kKeyCut);
    EXPECT_EQ(texts(), (Texts{"", "c"}));
    setClipboard("kept");
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard(), "kept");
}

TEST_F(WrapperEditingTest, UndoKeepsTheCurrentTextSoThatRedoBringsItBack)
{
    start({""}, 0, 0);
    type("ab cd");
    EXPECT_EQ(texts(), (Texts{"ab cd"}));
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), (Texts{"ab"}));
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), (Texts{"ab"})) << "nothing older was kept";
    key(CTextWrapper::kKeyRedo);
    EXPECT_EQ(texts(), (Texts{"ab cd"}));
    EXPECT_EQ(wrapper.caret.charIndex, 5);
    key(CTextWrapper::kKeyRedo);
    EXPECT_EQ(texts(), (Texts{"ab cd"}));

    // After an undo, typing makes the newer snapshots stale: redo does nothing.
    key(CTextWrapper::kKeyUndo);
    type("x");
    key(CTextWrapper::kKeyRedo);
    EXPECT_EQ(texts(), (Texts{"abx"}));
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(texts(), (Texts{"ab"}));
}

TEST_F(WrapperEditingTest, AtMostAHundredSnapshotsAreKeptTheOldestDropped)
{
    start({""}, 0, 0);
    for (int i = 0; i < 130; ++i)
        type(i < 26 ? std::string(1, static_cast<char>('a' + i)).append(" ").c_str() : "z ");
    ASSERT_EQ(wrapper.undoStates.size(), static_cast<size_t>(CTextWrapper::kMaxUndoStates));
    EXPECT_EQ(wrapper.undoIndex, CTextWrapper::kMaxUndoStates - 1);
    // The snapshots of the first 30 blanks went; the oldest kept is the one before the 31st.
    EXPECT_EQ(wrapper.undoStates.front()->texts[0].length(), 61);
    // The first undo keeps the current text, which drops one more of the oldest.
    for (int i = 0; i < 200; ++i)
        key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(wrapper.getParagraph(0)->text.length(), 63);
}

TEST_F(WrapperEditingTest, UnmarkedCodesOfTheSpecialRangeAreTypedCharacters)
{
    start({"ab"}, 0, 1);
    for (int32_t code : {CTextWrapper::kKeyLeft, CTextWrapper::kKeyUndo, CTextWrapper::kKeyPaste}) {
        bool done = false;
        wrapper.onKey(code, false, false, done, true);
    }
    const CString& text = wrapper.getParagraph(0)->text;
    ASSERT_EQ(text.length(), 5);
    EXPECT_EQ(text.unitAt(1), static_cast<uint32_t>(CTextWrapper::kKeyLeft));
    EXPECT_EQ(text.unitAt(2), static_cast<uint32_t>(CTextWrapper::kKeyUndo));
    EXPECT_EQ(text.unitAt(3), static_cast<uint32_t>(CTextWrapper::kKeyPaste));
    // An ideograph above the range is a character too.
    bool done = false;
    wrapper.onKey(0x8A9E, false, false, done, true);
    EXPECT_EQ(wrapper.getParagraph(0)->text.unitAt(4), 0x8A9Eu);
}

TEST_F(WrapperEditingTest, AReadOnlyWrapperOrACaretWithoutALineTakesNoKeys)
{
    start({"ab"}, 0, 1);
    wrapper.isReadOnly = true;
    type("x");
    key(CTextWrapper::kKeyBackspace);
    EXPECT_EQ(texts(), (Texts{"ab"}));
    wrapper.isReadOnly = false;
    wrapper.loseFocus();
    EXPECT_DOUBLE_EQ(wrapper.caret.lineTop, -1.0);
    wrapper.addParagraph(CString("cd"));
    type("x");
    EXPECT_EQ(texts(), (Texts{"ab", "cd"}));
}

TEST_F(WrapperEditingTest, AMebibytePasteOfManyLinesAndItsRemovalStayLinear)
{
    // 262,144 lines of four bytes: a change per line would be quadratic and not end.
    std::string big;
    big.reserve(1 << 20);
    while (big.size() < (1u << 20))
        big += "abc\n";
    start({"x"}, 0, 1);
    setClipboard(big);
    key(CTextWrapper::kKeyPaste);
    ASSERT_EQ(wrapper.paragraphCount(), 262144);
    EXPECT_EQ(pwtest::str(wrapper.getParagraph(0)->text), "xabc");
    EXPECT_EQ(pwtest::str(wrapper.getParagraph(262143)->text), "abc");
    EXPECT_EQ(caretParagraph(), 262143);
    key(CTextWrapper::kKeySelectAll);
    key(CTextWrapper::kKeyDelete);
    EXPECT_EQ(texts(), (Texts{""}));
    key(CTextWrapper::kKeyUndo);
    EXPECT_EQ(wrapper.paragraphCount(), 262144);
    // Copied whole, joined by CR LF.
    key(CTextWrapper::kKeySelectAll);
    key(CTextWrapper::kKeyCopy);
    EXPECT_EQ(clipboard().size(), 4u + 5u * 262143u) << "\"xabc\", then CR LF and \"abc\" for each other line";

    // One line of a mebibyte.
    start({""}, 0, 0);
    setClipboard(std::string(1 << 20, 'w'));
    key(CTextWrapper::kKeyPaste);
    EXPECT_EQ(wrapper.getParagraph(0)->text.length(), 1 << 20);
    EXPECT_EQ(wrapper.caret.charIndex, 1 << 20);
}

TEST_F(WrapperEditingTest, BlinkingWaitsOneTickAfterAKey)
{
    start({"ab"}, 0, 1);
    wrapper.gainFocus(false, false);
    EXPECT_TRUE(wrapper.caretVisible);
    wrapper.blinkCaret();
    EXPECT_TRUE(wrapper.caretVisible) << "held after the focus";
    wrapper.blinkCaret();
    EXPECT_FALSE(wrapper.caretVisible);
    key(CTextWrapper::kKeyRight);
    EXPECT_TRUE(wrapper.caretVisible);
    wrapper.blinkCaret();
    EXPECT_TRUE(wrapper.caretVisible);
    wrapper.loseFocus();
    EXPECT_FALSE(wrapper.caretVisible);
    EXPECT_TRUE(wrapper.isSelectionEmpty());
}

TEST_F(WrapperEditingTest, PointerPlacesTheCaretDragsTheSelectionAndSkipsRules)
{
    start({"abcdef", "[IMG=is.button#HR:Action]", "[N/A]off"}, 0, 0);
    wrapper.isHoverable = true;
    wrapper.isSelectable = true;
    wrapper.mousePressAt(14.0, 5.0, false);
    EXPECT_EQ(wrapper.caret.charIndex, 2);
    wrapper.mouseMoveAt(33.0, 5.0, true);
    EXPECT_EQ(wrapper.selectionEnd.charIndex, 6) << "past the middle of the last glyph";
    EXPECT_EQ(wrapper.caret.charIndex, 2) << "a drag leaves the caret";
    EXPECT_EQ(wrapper.hoveredParagraph, 0);
    const double disabledY = wrapper.getParagraph(2)->lines[0]->top + 1.0;
    wrapper.mouseMoveAt(10.0, disabledY, false);
    EXPECT_EQ(wrapper.hoveredParagraph, -1);
    EXPECT_TRUE(wrapper.isBlankAt(0.0, disabledY));
    EXPECT_TRUE(wrapper.isBlankAt(0.0, -3.0));
    EXPECT_EQ(wrapper.selectParagraph(0), 1);
    EXPECT_EQ(wrapper.selectParagraph(2), 0) << "disabled: the selection stays";
    EXPECT_EQ(wrapper.selectedParagraph, 0);
}

TEST_F(WrapperEditingTest, ASelectAllOnFocusHoldsUntilTheFirstClickEnds)
{
    start({"abc", "def"}, 0, 0);
    wrapper.gainFocus(true, true);
    ASSERT_TRUE(wrapper.keepAllSelected);
    const int32_t end = wrapper.selectionEnd.charIndex;
    wrapper.mouseMoveAt(3.0, 1.0, true);
    EXPECT_EQ(wrapper.selectionEnd.charIndex, end) << "a drag leaves the selection";
    EXPECT_EQ(wrapper.paragraphOf(wrapper.selectionEnd), 1);
    wrapper.mousePressAt(3.0, 1.0, false);
    EXPECT_FALSE(wrapper.isSelectionEmpty()) << "a press selects all again";
    wrapper.selectParagraphAt(3.0, 1.0);
    EXPECT_FALSE(wrapper.keepAllSelected);
    EXPECT_FALSE(wrapper.isSelectionEmpty());
    wrapper.mousePressAt(2.0, 1.0, false);
    EXPECT_TRUE(wrapper.isSelectionEmpty()) << "now a click places the caret";
    EXPECT_EQ(wrapper.caret.charIndex, 0) << "left of the first glyph's middle";
}

} // namespace
