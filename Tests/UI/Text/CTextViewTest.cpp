// The text view in the view tests' tree: its attributes, its area updates and compact size,
// and its drawing pixel for pixel on 128 × 128 tiles, with the synthetic fonts (glyphs: a
// 4 × 9 bar standing on the baseline, advance 6; ascent 9, descent 3).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/GraphicTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/TextTestFonts.h"
#include "UI/Views/ViewTestTypes.h"

using namespace brv;
using viewtest::ViewTree;

namespace {

// Drives a text view through its attributes and its wrapper inside a small window tree, then
// checks the wrapper's state, the view's attributes or the pixels it draws. The fixture supplies
// palette, font and images; make() builds a view from an attribute string and lays the tree out,
// and paint() draws it into one tile that pixel() and litRows() read back. The colours all differ,
// so a pixel tells which palette entry was used. The row overlays are refreshed in a step of their
// own: setting hoveredParagraph alone does not change what is painted.
constexpr uint32_t kPanel = 0x111111;
constexpr uint32_t kText = 0x777777;
constexpr uint32_t kColor1 = 0x00AA00;
constexpr uint32_t kColor2 = 0x0000BB;
constexpr uint32_t kSelectText = 0xCC0000;
constexpr uint32_t kSelectRow = 0x303030;
constexpr uint32_t kHoverRow = 0x404040;
constexpr uint32_t kAction = 0xDD00DD;
constexpr uint32_t kAction1 = 0x00EEEE;
// The value of a cleared tile pixel once pixel() has dropped the fourth byte, so it reads as
// "nothing drawn here". No palette entry of the fixture is black, which keeps the two cases apart.
constexpr uint32_t kBlack = 0;

// The fixture's constructor calls this for every test, while the creators need registering only
// once in the process, hence the once flag. An error that comes back belongs to the caller and is
// deleted here.
void registerTextView()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (CErrorChain* error = CObject::registerCreator(CString("ui:textview"), &CTextView::create,
                                                          &CTextView::buildHandlerMap))
            delete error;
        if (CErrorChain* error = CObject::registerCreator(CString("ui:value-list-manual"), &CValueList::create,
                                                          &CValueList::buildHandlerMap))
            delete error;
    });
}

/// A window 512 × 256 with the colours above, the synthetic fonts at "shared::font" and an
/// image set "shared::icons" whose image 0 has two 8 × 5 layers (colour numbers 0 and 1,
/// the second in the right half only).
class TextViewTest : public ::testing::Test
{
protected:
    TextViewTest() : tree(512, 256)
    {
        registerTextView();
        // Views name these colours without the Panel part: text-color1=C1 is expected to draw with
        // PanelC1. An image state is looked up as written, so Action and Action[1] stand in the
        // palette under their full names.
        viewtest::installPalette(tree.shared.root, "Military",
                                 viewtest::makePalette({{"Panel", kPanel},
                                                        {"PanelText", kText},
                                                        {"PanelC1", kColor1},
                                                        {"PanelC2", kColor2},
                                                        {"PanelSel", kSelectText},
                                                        {"PanelRow", kSelectRow},
                                                        {"PanelHover", kHoverRow},
                                                        {"Action", kAction},
                                                        {"Action[1]", kAction1},
                                                        {"Default", 0x666666}}));
        EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Military"), true), nullptr);
        treetest::attach(tree.shared.root, texttest::makeFontObject(), "font");
        auto* icons = treetest::attach(tree.shared.root, new CImageSetObject(), "icons");
        icons->imageSet = new CImageSet();
        CImage* icon = texttest::makeImage(8, 5);
        // Offset 4 and width 4 make this layer cover columns 4 to 7 of the image, so one row of
        // pixels shows both colour numbers side by side.
        CImageLayer* second = texttest::makeLayer(4, 5, 0.0, true);
        second->offsetX = 4;
        second->colorSlot = 1;
        icon->layers.append(second);
        EXPECT_TRUE(icons->imageSet->setImage(0, icon));
        EXPECT_EQ(tile.resize(128, 128), nullptr);
    }

    /// A text view under the root with the document's usual set-up and extra.
    CTextView* make(const std::string& extra, const char* name = "t")
    {
        CAttrMap attributes;
        // The usual attributes come first and extra last, so a name repeated in extra overwrites
        // the value given here: height=256 replaces height=40.
        const std::string all = "placement=window-overlay;width=128;height=40;font-name=shared::font;"
                                "text-alignment=left;text-color=Text;text-color1=C1;text-color2=C2;"
                                "is-read-only=true;selected-paragraph=-1;disabled-paragraph-opacity=0.33;" +
                                extra;
        size_t start = 0;
        while (start < all.size()) {
            // Pairs end at a semicolon, so a value cannot contain one. The last pair may lack it:
            // end then becomes the string's size, start goes one past it and the loop stops.
            size_t end = all.find(';', start);
            if (end == std::string::npos)
                end = all.size();
            const std::string pair = all.substr(start, end - start);
            // Only the first equals sign divides name from value, so title=a[IMG=icons:Action]
            // keeps the second one in its value. A piece without any, such as the empty one left
            // by an empty extra, is skipped.
            const size_t eq = pair.find('=');
            if (eq != std::string::npos)
                attributes.findOrInsertValue(pair.substr(0, eq).c_str())
                    .setText(CString(pair.substr(eq + 1).c_str()));
            start = end + 1;
        }
        CObject* created = nullptr;
        // Creation reports trouble through the returned error, which is turned into text lines
        // here so that a failing test prints them.
        std::vector<std::string> lines = pwtest::takeLines(tree.root->createChild(
            &created, CString("ui:textview"), CString(name), false, nullptr, &attributes));
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
        // Sizes and places come from the layout pass, so it runs before the view is handed to a
        // test that reads or paints them.
        tree.layout();
        // Null when nothing was created or the object has another type, so the tests assert the
        // result before using it.
        return dynamic_cast<CTextView*>(created);
    }

    /// Draws view into tile (column, row), cleared first, as the window's tile pass does.
    void paint(CTextView* view, int32_t column = 0, int32_t row = 0)
    {
        // Clears 128 × 128 × 4 = 65536 bytes in one block, which counts on tile rows that follow
        // each other without padding.
        std::memset(tile.pixels, 0, 128 * 128 * 4);
        // The drawing state lives in the CView base and is filled by hand, since no window pass
        // runs here. The tile origin is in window pixels, so column 1 begins at x 128, while the
        // clip is relative to the tile and stays 0 to 128.
        CView& c = *view;
        c.drawTarget = &tile;
        c.drawTile[0] = column;
        c.drawTile[1] = row;
        c.drawTileOrigin[0] = 128 * column;
        c.drawTileOrigin[1] = 128 * row;
        c.drawClip = CPixelRect{0, 0, 128, 128};
        // Read anew at every paint, so a test that disables the view needs only another paint() to
        // see the effect.
        c.isDisabledForDraw = view->isDisabled();
        view->draw();
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        // A pixel is stored as blue, green, red and a fourth byte that is ignored: the bytes BB 00
        // 00 read as 0x0000BB.
        const uint8_t* p = tile.pixels + y * tile.stride + x * 4;
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    /// The lit rows of column x.
    std::vector<int32_t> litRows(int32_t x) const
    {
        // Any colour but black counts, so this checks the shape of what was drawn and not its
        // colour. The rows come in ascending order and can be compared directly with span().
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < 128; ++y)
            if (pixel(x, y) != kBlack)
                rows.push_back(y);
        return rows;
    }

    ViewTree tree;
    CLinearBitmap tile;
};

// Both ends are included: span(3, 7) gives 3, 4, 5, 6, 7. The result is empty when last is below
// first.
std::vector<int32_t> span(int32_t first, int32_t last)
{
    std::vector<int32_t> v;
    for (int32_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

TEST_F(TextViewTest, InitReadsTheSetUpAndBuildsTheWrapper)
{
    CTextView* view = make("title=ab;is-editbox-on-dblclick=true;is-editbox-on-singleclick=true;"
                           "is-editbox-on-click=true;max-paragraph-length=3;is-password=true;"
                           "active-paragraph-prefix=> ");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->wrapper, nullptr);
    EXPECT_TRUE(view->isEditBoxOnDblClick);
    EXPECT_FALSE(view->isEditBoxOnSingleClick) << "double click editing forces the others off";
    EXPECT_FALSE(view->isEditBoxOnClick);
    EXPECT_EQ(view->wrapper->maxParagraphLength, 3);
    EXPECT_TRUE(view->wrapper->isPassword);
    EXPECT_TRUE(view->wrapper->isReadOnly);
    EXPECT_EQ(view->wrapper->activePrefix, CString("> "));
    EXPECT_EQ(view->disabledParagraphOpacity, 0.33);
    // The slots are a run counted from mainDrawSlot, so the test fixes their distances and not
    // their absolute numbers: the text shares the main slot, the caret takes the next, the third
    // selection slot is 6 further on.
    EXPECT_EQ(view->textDrawSlot, view->mainDrawSlot);
    EXPECT_EQ(view->caretDrawSlot, view->mainDrawSlot + 1);
    EXPECT_EQ(view->selectionDrawSlots[2], view->mainDrawSlot + 6);
    EXPECT_EQ(view->selectionRects, view->wrapper->selectionRects);
    EXPECT_EQ(view->wrapper->fontAscent, 9.0);
    // Two characters fit the limit of 3, and password mode leaves the stored text as it is.
    EXPECT_EQ(view->wrapper->getParagraph(0)->text, CString("ab"));
    EXPECT_TRUE(view->tabGroupPath.isEmpty()) << "in no group";
    CTextView* grouped = make("title=x;tab-group=a.b.c;value-list-manual-tag=ui:value-list-manual", "grouped");
    ASSERT_NE(grouped, nullptr);
    // The dots of the group name become double dashes, so a.b.c turns into one path part, a--b--c,
    // instead of three.
    EXPECT_EQ(pwtest::str(grouped->tabGroupPath), ".tab-group-value-list-a--b--c");
}

TEST_F(TextViewTest, AttributesConfigureTheWrapper)
{
    // The scale is set before the view is made, so lengths given in attributes reach the wrapper
    // multiplied: 2 becomes 3 and 10 becomes 15.
    gfxtest::UiScale scale(1.5);
    CTextView* view = make("title=x");
    ASSERT_NE(view, nullptr);
    auto set = [&](const char* name, const char* value) {
        return pwtest::takeLines(view->setAttrText(CString(name), CString(value), true));
    };
    EXPECT_TRUE(set("line-height-modifier", "2").empty());
    EXPECT_EQ(view->wrapper->lineHeightModifier, 3.0);
    EXPECT_TRUE(set("paragraph-spacing", "10").empty());
    EXPECT_EQ(view->wrapper->paragraphSpacing, 15.0);

    struct Case { const char* value; int32_t alignment; };
    // The match is exact. A capital letter or a leading space makes the name unknown, which gives
    // 0, the same as center.
    for (const Case& c : {Case{"left", 1}, Case{"right", 2}, Case{"justify", 3}, Case{"center", 0},
                          Case{"Left", 0}, Case{" left", 0}}) {
        EXPECT_TRUE(set("text-alignment", c.value).empty());
        EXPECT_EQ(view->wrapper->alignment, c.alignment) << c.value;
    }
    // The list ends with top once more to show that an unknown name before it does not keep a
    // later valid one from taking effect.
    for (const Case& c : {Case{"top", 1}, Case{"middle", 0}, Case{"Top", 0}, Case{"top", 1}}) {
        EXPECT_TRUE(set("text-alignment-v", c.value).empty());
        EXPECT_EQ(view->wrapper->alignmentV, c.alignment) << c.value;
    }
    EXPECT_TRUE(set("is-text-wrapped", "true").empty());
    EXPECT_TRUE(view->isTextWrapped);
    EXPECT_TRUE(view->wrapper->isWrapped);
    EXPECT_TRUE(set("is-paragraph-selectable", "true").empty());
    EXPECT_TRUE(view->wrapper->isSelectable);

    // A missing font is reported once; the font in use stays.
    const std::vector<std::string> first = set("font-name", "x");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], "Font 'x' not found.");
    EXPECT_TRUE(set("font-name", "x").empty());
    // The ascent is scaled and then rounded: 9 × 1.5 = 13.5 becomes 14. That it still holds after
    // the failed change shows that the earlier font was not dropped.
    EXPECT_EQ(view->wrapper->fontAscent, std::round(9 * 1.5));
    const std::vector<std::string> empty = set("font-name", "");
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(empty[0], "Attribute 'font-name' is empty");
}

TEST_F(TextViewTest, TitleReplacesTheTextUnlessFocusedOrAlreadyShown)
{
    CTextView* view = make("title=one");
    ASSERT_NE(view, nullptr);
    CTextWrapper& w = *view->wrapper;
    // Both [BR] and the newline break lines inside one paragraph, giving three lines and no new
    // paragraph, while titleText keeps the text as it was given.
    EXPECT_EQ(view->setAttrText(CString("title"), CString("two[BR]lines\nhere"), true), nullptr);
    EXPECT_EQ(w.paragraphCount(), 1);
    EXPECT_EQ(w.getParagraph(0)->lines.size(), 3u);
    EXPECT_EQ(view->titleText, CString("two[BR]lines\nhere"));

    view->hasFocus = true;
    // The refusal is silent: the call returns no error, so a caller learns of it only from the
    // unchanged text.
    EXPECT_EQ(view->setAttrText(CString("title"), CString("ignored"), true), nullptr);
    EXPECT_EQ(w.getParagraph(0)->text, CString("two[BR]lines\nhere"));
    view->hasFocus = false;

    // The same text again: nothing while one paragraph shows it, a reset when several do.
    w.addParagraph(CString("extra"));
    EXPECT_EQ(view->setAttrText(CString("title"), CString("x"), true), nullptr);
    w.addParagraph(CString("y"));
    // x is already the title here, so this call can only have an effect because the wrapper holds
    // two paragraphs.
    EXPECT_EQ(view->setAttrText(CString("title"), CString("x"), true), nullptr);
    EXPECT_EQ(w.paragraphCount(), 1) << "a list of several is replaced by the single title";
    EXPECT_EQ(view->setAttrText(CString("title"), CString("[N/A]x"), true), nullptr);
    EXPECT_TRUE(w.getParagraph(0)->isDisabled);
}

// A new title moves the caret to the same index of the new text (or its end) and leaves the
// overlay as the new layout has it, the caret shown or hidden; the rows painted right after
// the change, before any layout pass, are those of the new text.
TEST_F(TextViewTest, ATitleChangePlacesTheCaretAndRefreshesTheOverlay)
{
    struct Case
    {
        bool shown;
        const char* title;
        double x;           // the caret's place: 6 pixels a glyph, left aligned
    };
    // The caret at index 4 stays there: past the first line's end in "ab[BR]z", before "e"
    // in "abcdef[BR]z".
    const Case cases[] = {{false, "ab", 12.0}, {true, "ab", 12.0}, {false, "abcdef", 24.0}, {true, "abcdef", 24.0}};
    int32_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.shown ? " shown" : " hidden"));
        const std::string name = "t" + std::to_string(made++);
        CTextView* view = make("title=abcd;is-paragraph-selectable=true;paragraph-select-color=Row", name.c_str());
        ASSERT_NE(view, nullptr);
        CTextWrapper& w = *view->wrapper;
        w.placeAtIndex(0, 4, w.caret, false, true, false);
        ASSERT_EQ(w.caret.x, 24.0);
        w.caretVisible = c.shown;
        w.selectParagraph(0);
        // The overlay is brought up to date before the title changes, so whatever differs in the
        // second paint comes from the title change itself.
        view->updateOverlaySlots();
        paint(view);
        // Lines are 12 high: row 5 lies in the first (0 to 11) and row 18 in the second (12 to
        // 23). Column 100 is right of all glyphs and so shows the row fill alone.
        ASSERT_EQ(pixel(100, 5), kSelectRow);
        ASSERT_EQ(pixel(100, 18), kBlack);

        // The same paragraph, two lines high now.
        std::string title = std::string(c.title) + "[BR]z";
        ASSERT_EQ(view->setAttrText(CString("title"), CString(title.c_str()), true), nullptr);
        EXPECT_EQ(w.caret.charIndex, 4);
        EXPECT_EQ(w.caret.x, c.x);
        EXPECT_EQ(w.caret.preferredX, c.x);
        EXPECT_EQ(w.caret.lineTop, 0.0);
        paint(view);
        EXPECT_EQ(pixel(100, 18), kSelectRow) << "the selected row covers both lines";
    }
}

// A caret refresh redraws where the caret was and where it goes, whether it shows or not; a
// view wholly dirty already needs neither.
TEST_F(TextViewTest, ACaretRefreshRedrawsTheCaretsOldAndNewPlaces)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        CTextView* view = make("title=abcd", shown ? "shown" : "hidden");
        ASSERT_NE(view, nullptr);
        CTextWrapper& w = *view->wrapper;
        w.placeAtIndex(0, 4, w.caret, false, true, false);
        w.caretVisible = shown;
        w.setParagraphText(0, CString("ab"));
        w.update();
        // The dirty rectangles include the view's own position, which is subtracted below to get
        // places relative to the view.
        const double ox = view->area->totalRect.x;
        const double oy = view->area->totalRect.y;
        // The text change has already marked the view, so both marks are cleared here. What
        // dirtyRects holds afterwards comes from refreshCaret() alone.
        view->isWholeDirty = false;
        view->dirtyRects.resize(0);
        w.refreshCaret();
        EXPECT_EQ(w.caret.x, 12.0);
        std::vector<std::pair<double, double>> places;
        for (int32_t i = 0; i < view->dirtyRects.count(); ++i) {
            const CRealRect& r = view->dirtyRects[i];
            EXPECT_EQ(r.y, oy);
            EXPECT_EQ(r.width, 2.0);
            EXPECT_EQ(r.height, 12.0);
            // Neighbouring rectangles at the same x count as one place, so the test does not
            // depend on how often a place is reported, only on the order: the old place at 24,
            // then the new one at 12.
            if (places.empty() || places.back().first != r.x - ox)
                places.emplace_back(r.x - ox, r.y - oy);
        }
        EXPECT_EQ(places, (std::vector<std::pair<double, double>>{{24.0, 0.0}, {12.0, 0.0}}));
        EXPECT_FALSE(view->isWholeDirty);

        w.setParagraphText(0, CString("abcd"));
        w.update();
        view->invalidate();
        const int32_t held = view->dirtyRects.count();
        w.refreshCaret();
        EXPECT_EQ(view->dirtyRects.count(), held) << "wholly dirty: no more rectangles";
        // The caret stays at 12 although abcd is long enough again for its first place at 24.
        EXPECT_EQ(w.caret.x, 12.0);
    }
}

// An overlay slot follows every change of its rectangle, to and from no size, also when only
// its size changes: the hovered row over the selected one comes and goes.
TEST_F(TextViewTest, OverlaySlotsFollowTheirRectanglesToAndFromNoSize)
{
    CTextView* view = make("title=a;is-paragraph-selectable=true;paragraph-hover-color=Hover;"
                           "paragraph-select-color=Row");
    ASSERT_NE(view, nullptr);
    CTextWrapper& w = *view->wrapper;
    w.addParagraph(CString("b"));
    w.selectParagraph(1);
    struct Step
    {
        int32_t hovered;
        uint32_t first;     // the first row's colour
        uint32_t second;
    };
    // The hover rectangle loses its size in two ways: by hovering paragraph 1, which is selected
    // and keeps the selection colour, and by -1, which hovers nothing. The return to 0 in between
    // checks that the slot comes back after having had no size.
    for (const Step& step : {Step{0, kHoverRow, kSelectRow}, Step{1, kBlack, kSelectRow},
                             Step{0, kHoverRow, kSelectRow}, Step{-1, kBlack, kSelectRow}}) {
        SCOPED_TRACE(step.hovered);
        w.hoveredParagraph = step.hovered;
        view->updateOverlaySlots();
        paint(view);
        EXPECT_EQ(pixel(100, 5), step.first);
        EXPECT_EQ(pixel(100, 18), step.second);
    }
    // The selection moves to the first row, under the hovered one: the hover slot keeps its
    // place but loses its size.
    w.hoveredParagraph = 0;
    view->updateOverlaySlots();
    w.selectParagraph(0);
    view->updateOverlaySlots();
    paint(view);
    EXPECT_EQ(pixel(100, 5), kSelectRow);
    // The selection has left the second row and the hover was not on it, so nothing may remain
    // painted there.
    EXPECT_EQ(pixel(100, 18), kBlack);
}

TEST_F(TextViewTest, ValidatingTheSelectionKeepsItOnAnEnabledParagraph)
{
    CTextView* view = make("title=a;is-paragraph-selectable=true");
    ASSERT_NE(view, nullptr);
    CTextWrapper& w = *view->wrapper;
    w.addParagraph(CString("b"));
    w.addParagraph(CString("[N/A]c"));
    EXPECT_EQ(w.selectedParagraph, -1);
    EXPECT_EQ(view->validateSelectedParagraph(false), nullptr);
    EXPECT_EQ(w.selectedParagraph, 0) << "nothing selected: the first";
    // Past the end: the last paragraph.
    w.setParagraphText(2, CString("c"));
    // Index 7 is brought down to 2, the last of three paragraphs. That one can be selected now
    // because its text was just set again without the [N/A] mark.
    w.selectedParagraph = 7;
    EXPECT_EQ(view->validateSelectedParagraph(true), nullptr);
    EXPECT_EQ(w.selectedParagraph, 2);
    // A selection that became disabled is dropped.
    w.selectedParagraph = 1;
    w.changeParagraphText(1, CString("[N/A]b"));
    // The result is -1 although paragraphs 0 and 2 are still enabled: a selection that became
    // disabled does not move to a neighbour.
    EXPECT_EQ(view->validateSelectedParagraph(true), nullptr);
    EXPECT_EQ(w.selectedParagraph, -1);
    // Not selectable: nothing is selected, however often it runs.
    EXPECT_EQ(view->setAttrText(CString("is-paragraph-selectable"), CString("false"), true), nullptr);
    // The same -1 led to the selection of paragraph 0 at the start of the test; here it has to
    // stay, because the view is no longer selectable.
    EXPECT_EQ(view->validateSelectedParagraph(true), nullptr);
    EXPECT_EQ(w.selectedParagraph, -1);
}

TEST_F(TextViewTest, AutoHeightFollowsTheTextUpToTheLimit)
{
    struct Case { double modifier; double height; };
    // The text height is 12 plus the modifier, and 0.3 is added on top: 38 gives 50.3. A text of
    // 105 exceeds the limit of 100 and is still shown whole, while one of 110 is cut to 100, so
    // the limit has some tolerance that ends between the two.
    for (const Case& c : {Case{38, 50.3}, Case{93, 105.3}, Case{98, 100}}) {
        SCOPED_TRACE(c.modifier);
        const std::string name = "t" + std::to_string(static_cast<int>(c.modifier));
        CTextView* view = make("title=x;max-text-height=100;line-height-modifier=" + std::to_string(c.modifier),
                               name.c_str());
        ASSERT_NE(view, nullptr);
        EXPECT_DOUBLE_EQ(view->getAttrReal(CString("height")), c.height);
    }
}

TEST_F(TextViewTest, CompactSizeIsTheTextSizeWithCaretRoomWhenEditable)
{
    CTextView* editable = make("title=abcdefghijklmnopqrst;is-read-only=false;line-height-modifier=1");
    ASSERT_NE(editable, nullptr);
    // 20 glyphs × 6 = 120, plus 2 for the caret because the view is editable. The height is the
    // line of 12 plus the modifier of 1.
    EXPECT_EQ(editable->getAttrReal(CString("compact-width")), 122.0);
    EXPECT_EQ(editable->getAttrReal(CString("compact-height")), 13.0);
}

// The compact size follows every text, also after the view's attribute set lost the entries
// the view keeps between texts: the sizes are written anew.
TEST_F(TextViewTest, TheCompactSizeFollowsTheTextAfterItsEntriesWent)
{
    CTextView* view = make("title=abc;line-height-modifier=1");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getAttrReal(CString("compact-width")), 18.0);
    struct Step
    {
        const char* title;
        std::vector<const char*> removed;
        double width;
    };
    // wxyz is as wide as abcd, 24, and its step removes "compact-width" first: a view that wrote
    // only changed sizes would leave the entry missing. The height is 13 in all steps, so removing
    // "compact-height" tests the same thing there.
    const Step steps[] = {{"abcd", {}, 24.0},
                          {"wxyz", {"compact-width"}, 24.0},
                          {"ab", {}, 12.0},
                          {"abcdef", {"compact-width", "compact-height"}, 36.0},
                          {"xy", {"compact-height"}, 12.0}};
    int32_t spares = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        for (const char* name : step.removed) {
            CAttrMap::Node* entry = view->attributes.find(name);
            ASSERT_NE(entry, view->attributes.end()) << name;
            view->attributes.erase(entry);
            // An entry of another name may take the storage of the removed one.
            const std::string spare = "spare-" + std::to_string(spares++);
            ASSERT_EQ(view->setAttrText(CString(spare.c_str()), CString(), true), nullptr);
        }
        ASSERT_EQ(view->setAttrText(CString("title"), CString(step.title), true), nullptr);
        for (const char* name : {"compact-width", "compact-height"})
            ASSERT_NE(view->attributes.find(name), view->attributes.end()) << name;
        EXPECT_EQ(view->getAttrReal(CString("compact-width")), step.width);
        EXPECT_EQ(view->getAttrReal(CString("compact-height")), 13.0);
    }
}

TEST_F(TextViewTest, RunsDrawInTheirColourSlots)
{
    // The tags take no width, so the four glyphs stand at 0, 6, 12 and 18. [C2] is nested in [C1],
    // and after both are closed d returns to the base colour.
    CTextView* view = make("title=a[C1]b[C2]c[/C2][/C1]d");
    ASSERT_NE(view, nullptr);
    paint(view);
    // Each glyph: a 4-wide bar, rows 0 … 8 (ascent 9 from the line top), 6 apart.
    EXPECT_EQ(pixel(0, 0), kText);
    EXPECT_EQ(pixel(3, 8), kText);
    EXPECT_EQ(pixel(4, 0), kBlack);
    EXPECT_EQ(pixel(0, 9), kBlack);
    EXPECT_EQ(pixel(6, 0), kColor1);
    EXPECT_EQ(pixel(12, 0), kColor2);
    EXPECT_EQ(pixel(18, 0), kText);
}

TEST_F(TextViewTest, TheSelectedParagraphTakesTheSelectTextColourAndItsRow)
{
    CTextView* view = make("title=ab;is-paragraph-selectable=true;selected-paragraph=0;"
                           "paragraph-select-text-color=Sel");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->wrapper->selectedParagraph, 0);
    paint(view);
    EXPECT_EQ(pixel(0, 0), kSelectText);
    EXPECT_EQ(pixel(6, 0), kSelectText);
    // Columns 4 and 5 are the gap between the bars of a and b, so a pixel there can show only the
    // row fill.
    EXPECT_EQ(pixel(4, 0), kBlack) << "no row without paragraph-select-color";

    EXPECT_EQ(view->setAttrText(CString("paragraph-select-color"), CString("Row"), true), nullptr);
    paint(view);
    EXPECT_EQ(pixel(4, 0), kSelectRow);
    EXPECT_EQ(pixel(127, 11), kSelectRow) << "the row spans the view's width and the paragraph's band";
    EXPECT_EQ(pixel(0, 12), kBlack);
    // The glyph keeps its colour after the row colour is set, which shows that the row is painted
    // beneath the text.
    EXPECT_EQ(pixel(0, 0), kSelectText);

    // A disabled view paints no selected row.
    view->CViewBasePlacement::isDisabled = true;
    paint(view);
    EXPECT_NE(pixel(4, 0), kSelectRow);
    view->CViewBasePlacement::isDisabled = false;
}

TEST_F(TextViewTest, ImagesWithAStateTakeThePaletteColoursOfTheirLayers)
{
    // The image follows a directly, so its left edge is at x 6 and its second layer begins at x
    // 10.
    CTextView* view = make("title=a[IMG=icons:Action]");
    ASSERT_NE(view, nullptr);
    paint(view);
    // The image: 8 × 5 centred on the raise (7): offset -(7 + 5) / 2 + 9 = 3 below the top.
    EXPECT_EQ(litRows(6), span(3, 7));
    EXPECT_EQ(pixel(6, 3), kAction) << "colour number 0: Action";
    EXPECT_EQ(pixel(10, 3), kAction1) << "colour number 1: Action[1]";
    EXPECT_EQ(pixel(0, 0), kText);
}

TEST_F(TextViewTest, DisabledAndEditedParagraphsDrawDimmedOrNotAtAll)
{
    CTextView* view = make("title=[N/A]a");
    ASSERT_NE(view, nullptr);
    paint(view);
    const uint32_t dimmed = pixel(0, 0);
    const int green = static_cast<int>(dimmed >> 8 & 0xFF);
    // 0x77 is 119, and 119 × 0.33 is about 39 over the black tile; the margin of 2 leaves room for
    // rounding in the blend.
    EXPECT_NEAR(green, 0x77 * 0.33, 2.0) << std::hex << dimmed;

    view->disabledParagraphOpacity = 0.0;
    paint(view);
    EXPECT_EQ(pixel(0, 0), kBlack);

    // The opacity is still 0, so the text has to become an enabled paragraph first. Otherwise it
    // would stay invisible for that reason and the edit check below would prove nothing.
    EXPECT_EQ(view->setAttrText(CString("title"), CString("b"), true), nullptr);
    view->editingParagraph = 0;
    paint(view);
    EXPECT_EQ(pixel(0, 0), kBlack) << "the paragraph under the edit box";
    view->editingParagraph = -1;
    paint(view);
    EXPECT_EQ(pixel(0, 0), kText);
}

TEST_F(TextViewTest, CentredTextIsDrawnWholeAcrossATileEdge)
{
    // Three lines of 12, centred in 256: tops 110, 122, 134; the middle one crosses row 128.
    CTextView* view = make("title=a[BR]b[BR]c;height=256;text-alignment-v=center");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->wrapper->getParagraph(0)->lines[1]->top, 122.0);
    paint(view, 0, 1);
    // A bar fills the first 9 rows of its line. The middle one covers 122 to 130, of which 128 to
    // 130 fall in this tile as rows 0 to 2; the last covers 134 to 142, which are rows 6 to 14
    // here.
    EXPECT_EQ(litRows(0), (std::vector<int32_t>{0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    paint(view, 0, 0);
    EXPECT_EQ(litRows(0), (std::vector<int32_t>{110, 111, 112, 113, 114, 115, 116, 117, 118, 122, 123, 124, 125, 126,
                                               127}));
}

TEST_F(TextViewTest, RunsLeftOfThePaintedTileAreSkippedOneByOne)
{
    // The usual width of 128 would end exactly where the second tile begins, so the view is
    // widened to reach into it.
    CTextView* view = make("title=abcdefghijklmnopqrstuvwxyz;width=300");
    ASSERT_NE(view, nullptr);
    // Tile column 1 starts at window x 128: 'v' (21 × 6 = 126) reaches into it by 2 columns.
    paint(view, 1, 0);
    EXPECT_EQ(pixel(0, 0), kText);
    EXPECT_EQ(pixel(1, 0), kText);
    EXPECT_EQ(pixel(2, 0), kBlack);
    EXPECT_EQ(pixel(4, 0), kText) << "'w' at 132";
}

} // namespace

namespace {

TEST_F(TextViewTest, AScrollableViewKeepsItsRatiosAndOffsetsInsideItsText)
{
    // Text 80 high in a clip 40 high.
    CTextView* view = make("title=a;is-scrollable=true;line-height-modifier=68;offset-y=0.7");
    ASSERT_NE(view, nullptr);
    // 40 visible of 80 gives a ratio of 0.5. The offset may be at most 1 - 0.5 = 0.5, so the 0.7
    // asked for is reduced to that.
    EXPECT_DOUBLE_EQ(view->getAttrReal(CString("ratio-y")), 0.5);
    EXPECT_DOUBLE_EQ(view->getAttrReal(CString("offset-y")), 0.5);
    EXPECT_DOUBLE_EQ(view->getAttrReal(CString("ratio-x")), 1.0);

    // A text that fits: ratios of 1, offsets back to 0.
    EXPECT_EQ(view->setAttrText(CString("line-height-modifier"), CString("0"), true), nullptr);
    EXPECT_EQ(view->setAttrText(CString("title"), CString("b"), true), nullptr);
    tree.layout();
    EXPECT_DOUBLE_EQ(view->getAttrReal(CString("ratio-y")), 1.0);
    EXPECT_DOUBLE_EQ(view->getAttrReal(CString("offset-y")), 0.0);
}

TEST_F(TextViewTest, DuringTheFirstSecondTheSelectedParagraphIsScrolledToTheMiddle)
{
    CTextView* view = make("title=p0;is-scrollable=true;is-paragraph-selectable=true");
    ASSERT_NE(view, nullptr);
    // Ten paragraphs of 12 make a text 120 high, three times the 40 that are visible.
    for (int i = 1; i < 10; ++i)
        view->wrapper->addParagraph(CString("p"));
    view->wrapper->selectParagraph(5);
    tree.layout();
    ASSERT_EQ(view->afterLayout(), nullptr);
    tree.layout();
    const double ratio = view->getAttrReal(CString("ratio-y"));
    // Ratios and offsets are fractions of the text height. Centring paragraph 5 puts the visible
    // part at 46 to 86, with 14 above and 14 below its band, so the offset is 46 / 120.
    EXPECT_NEAR(ratio, 40.0 / 120.0, 1e-6);
    // Paragraph 5 spans 60 … 72: its middle (66) in the middle of the 40 visible.
    EXPECT_NEAR(view->getAttrReal(CString("offset-y")), (60.0 + 72.0 - 40.0) * 0.5 / 120.0, 1e-6);

    // The wrapper holds ten paragraphs, so index 20 has no band to centre. The offset goes to its
    // greatest value, 1 - 1/3.
    view->wrapper->selectedParagraph = 20;
    ASSERT_EQ(view->afterLayout(), nullptr);
    EXPECT_NEAR(view->getAttrReal(CString("offset-y")), 1.0 - ratio, 1e-6) << "past the end: to the end";

    view->wrapper->selectedParagraph = 0;
    // 0.25 lies within the allowed range and differs from 0, so both a reset to the top and a
    // correction of the offset would be noticed.
    EXPECT_EQ(view->setAttrReal(CString("offset-y"), 0.25, true), nullptr);
    ASSERT_EQ(view->afterLayout(), nullptr);
    EXPECT_DOUBLE_EQ(view->getAttrReal(CString("offset-y")), 0.25) << "the first paragraph needs no scrolling";
}

TEST_F(TextViewTest, TheHoveredRowIsFilledUnlessItIsTheSelectedOne)
{
    CTextView* view = make("title=a;is-paragraph-selectable=true;paragraph-hover-color=Hover;"
                           "paragraph-select-color=Row");
    ASSERT_NE(view, nullptr);
    view->wrapper->addParagraph(CString("b"));
    view->wrapper->hoveredParagraph = 1;
    view->updateOverlaySlots();
    paint(view);
    // The second paragraph's band is rows 12 to 23. The checks at 11 and 24 show that the fill
    // does not spill over either edge.
    EXPECT_EQ(pixel(100, 12), kHoverRow);
    EXPECT_EQ(pixel(100, 11), kBlack);
    EXPECT_EQ(pixel(100, 24), kBlack);

    view->wrapper->selectParagraph(1);
    view->updateOverlaySlots();
    paint(view);
    EXPECT_EQ(pixel(100, 12), kSelectRow) << "only the selected row";

    // Leaving the view clears the hover.
    view->wrapper->selectParagraph(0);
    // No updateOverlaySlots() follows before the paint, so the calls up to here must have left the
    // overlay up to date themselves.
    EXPECT_EQ(view->onMouseTopExit(), nullptr);
    EXPECT_EQ(view->wrapper->hoveredParagraph, -1);
    paint(view);
    EXPECT_EQ(pixel(100, 12), kBlack);

    // A colour name the palette lacks leaves the row unpainted.
    EXPECT_EQ(view->setAttrText(CString("paragraph-select-color"), CString("Nowhere"), true), nullptr);
    paint(view);
    // Row 0 belongs to the selected paragraph. The palette does have a Default entry, and black
    // here shows that it is not used in place of the unknown name.
    EXPECT_EQ(pixel(100, 0), kBlack);
}

} // namespace

namespace {

TEST_F(TextViewTest, MaxItemCountLimitsTheHeightToThatManyParagraphs)
{
    CTextView* view = make("title=a;max-item-count=3;paragraph-spacing=10");
    ASSERT_NE(view, nullptr);
    // 3 × 12 + 2 × 10 = 56, computed from the count alone: the view holds a single paragraph.
    EXPECT_DOUBLE_EQ(view->getAttrReal(CString("max-text-height")), 56.0);
    EXPECT_DOUBLE_EQ(view->maxTextHeight, 56.0);
    CTextView* plain = make("title=a;paragraph-spacing=10", "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_DOUBLE_EQ(plain->maxTextHeight, 0.0);
}

TEST_F(TextViewTest, TextChangedIsSentFromTheView)
{
    CTextView* view = make("title=a");
    ASSERT_NE(view, nullptr);
    eventtest::CProbe* probe = tree.tree.probe("listener");
    ASSERT_NE(probe, nullptr);
    // The probe listens under the view's full name, so the event reaches it only if the view
    // itself is the sender. It has to be in place before onTextChanged() runs.
    probe->listenObject(view->fullName, CString("text-changed"), CString("ping"));
    EXPECT_EQ(view->onTextChanged(), nullptr);
    EXPECT_EQ(probe->handlersCalled(), std::vector<std::string>{"ping"});
}

} // namespace

namespace {

TEST_F(TextViewTest, ARepaintAsksTheAllocatorForNothing)
{
    // The text mixes images, a colour run and a line break, so that one repaint passes through the
    // different kinds of drawing.
    CTextView* view = make("title=a[IMG=icons:Action]b[C1]c[BR][IMG=icons:Action]d;paragraph-select-text-color=Sel");
    ASSERT_NE(view, nullptr);
    // The first paint may still set up what later ones reuse, so it happens before the counting
    // starts.
    paint(view);
    const uint32_t before = pixel(10, 3);
    // Between start and stop there are only the two paints. The checks wait until after stop,
    // since anything they requested on this thread would be counted as well.
    CAllocationProbe::startOnThisThread();
    paint(view);
    paint(view, 0, 1);
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    paint(view);
    EXPECT_EQ(pixel(10, 3), before);
    EXPECT_EQ(before, kAction1);
}

// A wrapper's redraw refreshes the overlay slots of the view that owns it now: the owner's
// cast is kept between redraws, but a wrapper handed to another view serves that one.
TEST_F(TextViewTest, ARedrawRefreshesTheOverlayOfTheWrappersPresentOwner)
{
    const std::string extra = "title=a;is-paragraph-selectable=true;paragraph-hover-color=Hover;"
                              "paragraph-select-color=Row";
    // Both views hang under the same root and therefore need different names.
    CTextView* first = make(extra, "first");
    CTextView* second = make(extra, "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (CTextView* view : {first, second})
        view->wrapper->addParagraph(CString("b"));
    first->wrapper->blinkCaret();   // a redraw while the first view owns its wrapper

    // The second view's hovered row changes without its overlay being told.
    second->wrapper->hoveredParagraph = 1;
    paint(second);
    ASSERT_EQ(pixel(100, 12), kBlack) << "the overlay is not refreshed yet";

    first->wrapper->ownerView = second;
    first->wrapper->blinkCaret();
    // Ownership is put back as soon as the redraw is done, so that each wrapper again points to
    // the view that holds it.
    first->wrapper->ownerView = first;
    paint(second);
    // The row comes from the second view's own wrapper, where paragraph 1 is hovered, although the
    // redraw was started by the first view's wrapper.
    EXPECT_EQ(pixel(100, 12), kHoverRow) << "the redraw refreshed the present owner's overlay";
}

} // namespace
