// The text view's focus cycle and keys, its "copy", "paste" and "cursor-timer" events, and
// the caret and selection overlays, in the view tests' tree with the synthetic fonts (glyphs:
// a 4-pixel bar in a 6-pixel cell; lines 12 high) and the in-memory clipboard.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Core/App/CClipboard.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/EventTestTypes.h"
#include "Other/Graphics/GraphicTestSupport.h"
#include "Platform/Clipboard.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/TextTestFonts.h"
#include "UI/Views/ViewTestTypes.h"
#include "UI/Windows/CUIClock.h"
#include "UI/Windows/CWindowProc.h"

using namespace brv;
using viewtest::ViewTree;

namespace {

// Colours are written as red, green, blue from the high byte down, the form in which pixel()
// returns them.
constexpr uint32_t kText = 0x777777;
constexpr uint32_t kBlack = 0;

void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"ui:textview", &CTextView::create, &CTextView::buildHandlerMap},
            {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;   // registered by another test of the program already
    });
}

/// A window 256 × 128 with the text colour "Text", the synthetic fonts at "shared::font" and a
/// probe "ui.p" that listens to the text view's reports.
class KeyboardTest : public ::testing::Test
{
protected:
    // The types come before any object that is made by name, and the palette is installed before
    // the root view names it.
    KeyboardTest() : tree(256, 128)
    {
        registerTypes();
        viewtest::installPalette(tree.shared.root, "Plain",
                                 viewtest::makePalette({{"Text", kText}, {"Default", 0x666666}}));
        EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Plain"), true), nullptr);
        treetest::attach(tree.shared.root, texttest::makeFontObject(), "font");
        // The window is named by its full name, as a renderer names itself to its root view.
        EXPECT_EQ(tree.root->setAttrText(CString("window"), tree.renderer->fullName, true), nullptr);
        probe = tree.tree.probe("p");
        // The clipboard outlives a single test, so it is emptied before and after each one; text
        // left by one test would otherwise reach the next.
        headlessClipboardClear();
        EXPECT_EQ(tile.resize(128, 128), nullptr);
    }
    ~KeyboardTest() override { headlessClipboardClear(); }

    /// An editable text view "t" under the root with the document's usual set-up and extra.
    CTextView* make(const std::string& extra, const char* name = "t")
    {
        CAttrMap attributes;
        const std::string all = "placement=window-overlay;width=128;height=40;font-name=shared::font;"
                                "text-alignment=left;text-color=Text;is-read-only=false;selected-paragraph=-1;" +
                                extra;
        // extra is added after the usual settings, in one string.
        viewtest::addAttributes(attributes, all);
        CObject* created = nullptr;
        std::vector<std::string> lines = pwtest::takeLines(tree.root->createChild(
            &created, CString("ui:textview"), CString(name), false, nullptr, &attributes));
        // Any error line fails the test with its text, which says more than the null view that
        // follows.
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
        tree.layout();
        auto* view = dynamic_cast<CTextView*>(created);
        if (view != nullptr) {
            // One probe hears every view of a test: "ping" counts the changes and "ping-attrs"
            // keeps the reports with their attributes. Both add up over all views, so tests with
            // several views compare against an earlier count.
            probe->listenObject(view->fullName, CString("text-changed"), CString("ping"));
            probe->listenObject(view->fullName, CString("editbox-text-changed"), CString("ping-attrs"));
        }
        return view;
    }
    static void focus(CTextView* view, bool tab = false)
    {
        CAttrMap attributes;
        // Without Tab the attribute is left out entirely and not set to 0.
        if (tab)
            attributes.findOrInsertValue("is-tab").setInt(1);
        EXPECT_EQ(view->onFocus(attributes), nullptr);
    }
    /// A "key-press" as the window host sends it: special keys marked.
    static void key(CTextView* view, int32_t code, bool ctrl = false, bool shift = false)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("is-ctrl").setInt(ctrl ? 1 : 0);
        attributes.findOrInsertValue("is-shift").setInt(shift ? 1 : 0);
        attributes.findOrInsertValue("keycode").setInt(code);
        // The mark tells a special key from a typed character with the same code. This helper
        // therefore cannot type a character at or above that limit; such a test has to build its
        // own attributes.
        if (code >= CTextWrapper::kFirstSpecialKey)
            attributes.findOrInsertValue(CWindowProc::kSpecialKeyAttr).setInt(1);
        EXPECT_EQ(view->onKeyPress(attributes), nullptr);
    }
    static void type(CTextView* view, const char* text)
    {
        // Sends one key per byte, so text must be plain ASCII: a character of several UTF-8 bytes
        // would arrive as several keys.
        for (const char* c = text; *c != 0; ++c)
            key(view, static_cast<unsigned char>(*c));
    }
    static std::vector<std::string> texts(CTextView* view)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < view->wrapper->paragraphCount(); ++i)
            out.push_back(pwtest::str(view->wrapper->getParagraph(i)->text));
        return out;
    }
    static void setClipboard(const char* text) { CClipboard::setText(CString(text)); }
    static std::string clipboard()
    {
        CString text;
        CClipboard::getText(text);
        return pwtest::str(text);
    }
    /// The "editbox-text-changed" reports so far, and how many "text-changed".
    std::vector<std::map<std::string, std::string>> reports()
    {
        std::vector<std::map<std::string, std::string>> out;
        for (const eventtest::Call& call : probe->calls())
            if (call.handler == "ping-attrs")
                out.push_back(call.attributes);
        return out;
    }
    size_t textChanges()
    {
        size_t count = 0;
        for (const eventtest::Call& call : probe->calls())
            count += call.handler == "ping" ? 1 : 0;
        return count;
    }
    void paint(CTextView* view)
    {
        // Starts from black, so any pixel that is not black afterwards was drawn by this view. The
        // size assumes rows of exactly 128 pixels of 4 bytes.
        std::memset(tile.pixels, 0, 128 * 128 * 4);
        CView& c = *view;
        // Sets by hand what a view needs for drawing: one tile at the window's origin, with the
        // clip covering all of it. Only the left half of the window fits into the tile.
        c.drawTarget = &tile;
        c.drawTile[0] = 0;
        c.drawTile[1] = 0;
        c.drawTileOrigin[0] = 0;
        c.drawTileOrigin[1] = 0;
        c.drawClip = CPixelRect{0, 0, 128, 128};
        c.isDisabledForDraw = view->isDisabled();
        view->draw();
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        // The bytes lie in memory as blue, green, red, and the fourth is ignored. A pixel with
        // p[2] = 0x77 and zeros elsewhere gives 0x770000.
        const uint8_t* p = tile.pixels + y * tile.stride + x * 4;
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }

    ViewTree tree;
    eventtest::CProbe* probe = nullptr;
    CLinearBitmap tile;
};

TEST_F(KeyboardTest, EscapePutsTheFocusTextBackAndReportsItCancelled)
{
    // The user's texts come back as they were: no number parsing, no reference expansion.
    const char* const originals[] = {"old", "007", "{*/ui.p x}", "0x10"};
    int n = 0;
    for (const char* original : originals) {
        SCOPED_TRACE(original);
        // The earlier views stay in the tree, so each round needs a name of its own.
        const std::string name = "t" + std::to_string(n++);
        CTextView* view = make("", name.c_str());
        ASSERT_NE(view, nullptr);
        // The text is set through the wrapper, since an attribute string such as "title=007" could
        // be taken for something other than plain text.
        ASSERT_TRUE(view->wrapper->changeParagraphText(0, CString(original)));
        const size_t before = reports().size();
        const size_t changesBefore = textChanges();
        // The focus remembers the text that Escape puts back, so the original has to be in place
        // before it.
        focus(view);
        // Moves the caret behind the original, so the typed letters end up after it.
        key(view, CTextWrapper::kKeyEnd);
        type(view, "xy");
        EXPECT_EQ(texts(view), (std::vector<std::string>{std::string(original) + "xy"}));
        key(view, CTextWrapper::kKeyEscape);
        auto* window = dynamic_cast<CWindowRenderer*>(view->getWindowRenderer());
        ASSERT_NE(window, nullptr);
        // Escape leaves no grace period running, so the blur that follows counts at once.
        EXPECT_DOUBLE_EQ(window->focusGraceDeadline, 0.0);
        // The test delivers the blur itself. Text, title and report are checked after it, and
        // exactly one report may have been added.
        EXPECT_EQ(view->onBlur(), nullptr);
        EXPECT_EQ(texts(view), (std::vector<std::string>{original}));
        EXPECT_EQ(pwtest::str(view->getAttrString(CString("title"))), original);
        EXPECT_EQ(textChanges(), changesBefore) << "a cancelled edit changed nothing";
        const auto all = reports();
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back().at("text"), original);
        EXPECT_EQ(all.back().at("is-cancelled"), "1");
    }
}

TEST_F(KeyboardTest, EnterWithAcceptEnterEndsEditingAndReportsEveryParagraph)
{
    CTextView* view = make("is-accept-enter=true;title=ab");
    ASSERT_NE(view, nullptr);
    focus(view);
    key(view, CTextWrapper::kKeyEnd);
    // The line break in the clipboard splits the paragraph at the caret: "ab" takes the "1", and
    // the "2" becomes a paragraph of its own.
    setClipboard("1\r\n2");
    key(view, CTextWrapper::kKeyPaste);
    key(view, CTextWrapper::kKeyEnter);
    EXPECT_EQ(texts(view), (std::vector<std::string>{"ab1", "2"})) << "Enter split nothing";
    EXPECT_EQ(view->onBlur(), nullptr);
    // The paste and the key count as one edit, reported once when the focus leaves.
    EXPECT_EQ(textChanges(), 1u);
    ASSERT_EQ(reports().size(), 1u);
    // Paragraphs are joined with a plain "\n" in the report, whereas the clipboard uses "\r\n".
    EXPECT_EQ(reports()[0].at("text"), "ab1\n2") << "the whole text, not paragraph 0";
    EXPECT_EQ(reports()[0].at("is-cancelled"), "0");

    // The focus text covers every paragraph too: Escape brings both lines back. (The blur
    // forgot the caret: this focus comes by Tab, whose select-all places it.)
    focus(view, true);
    key(view, CTextWrapper::kKeySelectAll);
    // The letter replaces the selection across both paragraphs, which leaves a single one.
    type(view, "z");
    EXPECT_EQ(texts(view), (std::vector<std::string>{"z"}));
    key(view, CTextWrapper::kKeyEscape);
    EXPECT_EQ(view->onBlur(), nullptr);
    // The remembered text comes back as one paragraph with the break inside it, so the list has
    // one entry and not two.
    EXPECT_EQ(texts(view), (std::vector<std::string>{"ab1\n2"}));
    EXPECT_EQ(reports().back().at("text"), "ab1\n2");
}

TEST_F(KeyboardTest, WithoutAcceptEnterEnterSplitsAndAnUnmarkedCodeIsTyped)
{
    CTextView* view = make("title=abcd");
    ASSERT_NE(view, nullptr);
    focus(view);
    // A focus without Tab selects nothing and leaves the caret at the start. Two steps right put
    // it between "b" and "c", where Enter splits.
    key(view, CTextWrapper::kKeyRight);
    key(view, CTextWrapper::kKeyRight);
    key(view, CTextWrapper::kKeyEnter);
    EXPECT_EQ(texts(view), (std::vector<std::string>{"ab", "cd"}));
    // U+7F06 typed is an ideograph, not Enter.
    CAttrMap typed;
    // The same code as Enter but without the special-key mark, so it is inserted at the caret,
    // which the split left at the start of paragraph 1.
    typed.findOrInsertValue("keycode").setInt(CTextWrapper::kKeyEnter);
    EXPECT_EQ(view->onKeyPress(typed), nullptr);
    EXPECT_EQ(view->wrapper->paragraphCount(), 2);
    EXPECT_EQ(view->wrapper->getParagraph(1)->text.unitAt(0), static_cast<uint32_t>(CTextWrapper::kKeyEnter));
}

TEST_F(KeyboardTest, FocusByTabSelectsAllWithoutKeepingItSelected)
{
    CTextView* view = make("title=abc");
    ASSERT_NE(view, nullptr);
    focus(view, true);
    EXPECT_FALSE(view->wrapper->isSelectionEmpty());
    // Tab selects the text once. Only "is-select-all-on-focus", tested next, also sets the flag
    // that keeps everything selected.
    EXPECT_FALSE(view->wrapper->keepAllSelected);
    EXPECT_TRUE(view->hasFocus);
    EXPECT_EQ(view->onBlur(), nullptr);
    EXPECT_FALSE(view->hasFocus);

    CTextView* all = make("title=abc;is-select-all-on-focus=true", "u");
    ASSERT_NE(all, nullptr);
    focus(all);
    EXPECT_FALSE(all->wrapper->isSelectionEmpty());
    EXPECT_TRUE(all->wrapper->keepAllSelected);
    EXPECT_EQ(all->onBlur(), nullptr);

    // Read-only: no selection, but the text is still reported.
    CTextView* label = make("title=abc;is-read-only=true", "v");
    ASSERT_NE(label, nullptr);
    // The two views above have reported already, so only the difference counts.
    const size_t before = reports().size();
    focus(label, true);
    type(label, "x");
    EXPECT_TRUE(label->wrapper->isSelectionEmpty());
    EXPECT_EQ(label->onBlur(), nullptr);
    EXPECT_EQ(texts(label), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(reports().size(), before + 1);
}

TEST_F(KeyboardTest, TheCursorTimerBlinksTheCaretWhileTheViewHasTheFocus)
{
    // The window's cursor timer, as the document places it beside the renderer.
    CObject* renderer = tree.tree.add("test:probe", "window-renderer", tree.root);
    // Probes are enough here, since all the test needs is an object at the expected place that can
    // send "tick". They are made before the focus, when the view begins to listen.
    CObject* timer = tree.tree.add("test:probe", "cursor-timer", renderer);
    CTextView* view = make("title=abc");
    ASSERT_NE(view, nullptr);
    focus(view);
    EXPECT_TRUE(view->wrapper->caretVisible);
    // The focus holds the caret for one tick: the first tick uses up the hold, the second hides
    // the caret and the third shows it again.
    EXPECT_EQ(timer->sendEvent(CString("tick")), nullptr);
    EXPECT_TRUE(view->wrapper->caretVisible) << "held one tick";
    EXPECT_EQ(timer->sendEvent(CString("tick")), nullptr);
    EXPECT_FALSE(view->wrapper->caretVisible);
    EXPECT_EQ(timer->sendEvent(CString("tick")), nullptr);
    EXPECT_TRUE(view->wrapper->caretVisible);
    EXPECT_EQ(view->onBlur(), nullptr);
    EXPECT_EQ(timer->sendEvent(CString("tick")), nullptr);
    // Even when called directly without the focus, the handler must return no error.
    EXPECT_EQ(view->onCursorTimer(), nullptr);
    // Used as a marker: a tick that still reached the view would use up the hold and clear it.
    view->wrapper->blinkHold = true;
    EXPECT_EQ(timer->sendEvent(CString("tick")), nullptr);
    EXPECT_TRUE(view->wrapper->blinkHold) << "no longer listened to";
}

TEST_F(KeyboardTest, CopyAndPasteEventsTakeTheWholeText)
{
    CTextView* view = make("title=a");
    ASSERT_NE(view, nullptr);
    // "[BR]" is ordinary text when it arrives this way. The copy keeps it as it stands and puts
    // "\r\n" only between the two paragraphs.
    view->wrapper->addParagraph(CString("b[BR]c"));
    EXPECT_EQ(view->runEvent(CString("copy")), nullptr);
    EXPECT_EQ(clipboard(), "a\r\nb[BR]c");
    // The event copies everything without leaving a selection behind.
    EXPECT_TRUE(view->wrapper->isSelectionEmpty());

    setClipboard("x\r\ny");
    const size_t snapshots = view->wrapper->undoStates.size();
    EXPECT_EQ(view->runEvent(CString("paste")), nullptr);
    EXPECT_EQ(texts(view), (std::vector<std::string>{"x", "y"}));
    // Replacing the whole text is one undo step, however many paragraphs go or come.
    EXPECT_EQ(view->wrapper->undoStates.size(), snapshots + 1);
    EXPECT_EQ(textChanges(), 1u);

    headlessClipboardClear();
    EXPECT_EQ(view->runEvent(CString("paste")), nullptr);
    // Pasting from an empty clipboard empties the view, and an empty text still has one paragraph.
    EXPECT_EQ(texts(view), (std::vector<std::string>{""}));
    EXPECT_EQ(textChanges(), 2u);

    // "copy" of an empty text leaves the clipboard alone.
    setClipboard("kept");
    // The view is still empty from the paste above.
    EXPECT_EQ(view->runEvent(CString("copy")), nullptr);
    EXPECT_EQ(clipboard(), "kept");
}

TEST_F(KeyboardTest, TheOnScreenKeyboardIsUsedOnlyWhenAllowedAndShown)
{
    CObject* created = nullptr;
    // Made before any view takes the focus, because that is when the view looks the settings up.
    ASSERT_EQ(tree.tree.ui->createChild(&created, CString("ui:global-settings"), CString("global-settings"), false,
                                        nullptr, nullptr),
              nullptr);
    auto* settings = dynamic_cast<CGlobalSettings*>(created);
    ASSERT_NE(settings, nullptr);
    struct Case
    {
        const char* allowed;
        const char* shown;
        bool used;
    };
    // Both settings have to be true; each remaining row switches off one of them.
    const Case cases[] = {{"true", "true", true}, {"true", "false", false}, {"false", "true", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.allowed) + c.shown);
        ASSERT_EQ(settings->setAttrText(CString("show-virtual-keyboard"), CString(c.shown), true), nullptr);
        const std::string name = "k" + std::to_string(n++);
        CTextView* view = make(std::string("title=a;is-virtual-keyboard-allowed=") + c.allowed, name.c_str());
        ASSERT_NE(view, nullptr);
        auto* window = dynamic_cast<CWindowRenderer*>(view->getWindowRenderer());
        ASSERT_NE(window, nullptr);
        // All rounds share one window. Without the reset, the deadline from the first case would
        // still stand when the later ones expect 0.
        window->focusGraceDeadline = 0.0;
        focus(view);
        EXPECT_EQ(view->virtualKeyboardPending, c.used);
        // The comparison is exact, so the clock must give the same time here as it did during the
        // focus.
        if (c.used)
            EXPECT_DOUBLE_EQ(window->focusGraceDeadline, CUIClock::now() + CTextView::kFocusGraceSeconds);
        else
            EXPECT_DOUBLE_EQ(window->focusGraceDeadline, 0.0);
        // Blur closes the keyboard the focus opened (here a stand-in popup), and only then.
        CObject* popup = tree.tree.add("ui:view", (name + "-popup").c_str(), tree.tree.ui);
        // The popup is set by hand in every round, including those whose focus opened no keyboard.
        // Those must keep it, which shows that blur closes only a keyboard.
        view->popupName = popup->fullName;
        view->isPopupOpen = true;
        EXPECT_EQ(view->onBlur(), nullptr);
        EXPECT_EQ(view->popupName.isEmpty(), c.used);
    }
}

TEST_F(KeyboardTest, WithoutTheGlobalSettingsTheKeyboardIsNotUsed)
{
    CTextView* view = make("title=a;is-virtual-keyboard-allowed=true");
    ASSERT_NE(view, nullptr);
    std::vector<std::string> logged;
    {
        // The capture covers the focus alone, and its lines are copied out before it ends with the
        // block.
        pwtest::LogCapture capture;
        focus(view);
        logged = capture.lines;
    }
    EXPECT_FALSE(view->virtualKeyboardPending);
    bool missingLogged = false;
    // Looks through every line, since the focus may log other things too.
    for (const std::string& line : logged)
        missingLogged = missingLogged || line.find("global-settings") != std::string::npos;
    EXPECT_TRUE(missingLogged) << testing::PrintToString(logged);
    EXPECT_EQ(view->onBlur(), nullptr);
}

TEST_F(KeyboardTest, TheCaretAndTheSelectionAreHighlightedWhereTheyAre)
{
    CTextView* view = make("title=abcdef");
    ASSERT_NE(view, nullptr);
    focus(view);
    // The first step puts the caret at x 6; the second, with Shift, selects glyph 1 and moves the
    // caret to x 12.
    key(view, CTextWrapper::kKeyRight);
    key(view, CTextWrapper::kKeyRight, false, true);
    tree.layout();
    // Selected: glyph 1 (x 6 … 12, the last column included); caret after it at x 12, 2 wide.
    EXPECT_DOUBLE_EQ(view->selectionRects[0].x, 6.0);
    // 12 - 6 is 6, and the included last column makes it 7.
    EXPECT_DOUBLE_EQ(view->selectionRects[0].width, 7.0);
    paint(view);
    // x 13 lies both under the caret (12 and 13) and in the bar of glyph 2, so it is kept to
    // compare with the bare glyph later.
    const uint32_t caretOverGlyph = pixel(13, 5);
    EXPECT_NE(pixel(10, 5), kBlack) << "the blank column of a selected glyph cell";
    // x 16 and x 4 are blank columns of unselected cells, the same place in the cell as x 10, so
    // only the selection can tell them apart.
    EXPECT_EQ(pixel(16, 5), kBlack);
    EXPECT_EQ(pixel(4, 5), kBlack);
    // Blurred: neither caret nor selection.
    EXPECT_EQ(view->onBlur(), nullptr);
    // Laid out again before painting, so that the picture shows the state after the blur.
    tree.layout();
    paint(view);
    EXPECT_EQ(pixel(10, 5), kBlack);
    const uint32_t glyph = pixel(13, 5);
    EXPECT_NE(glyph, kBlack);
    EXPECT_NE(caretOverGlyph, glyph) << "the caret lightens the glyph under it";
    EXPECT_EQ(pixel(2, 5), glyph) << "unselected text keeps its colour";
}

} // namespace
