// The paragraph model: mark-up, wrapping, line heights and positions, on a synthetic font
// whose glyphs all advance 6 (ascent 9, descent 3, raise 7) and on the built base font.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Support/TreeTestSupport.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/GraphicTestSupport.h"
#include "Support/RootTree.h"
#include "Support/TestSupport.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/TextTestFonts.h"

using namespace brv;

namespace {

/// A wrapper on the synthetic fonts, with the image sets "icons" (image 0: 8 × 5, range
/// "Tall": image 1, 8 × 20) and "is.button" (image 0: the rule, 100 × 2, range "HR") in the
/// shared root.
class WrapperTest : public ::testing::Test
{
protected:
    // The nodes must hang in the shared root before a test parses an [IMG=...] tag. A dotted set
    // name is a path of nodes, so "is.button" needs a node "is" with a child "button". A tag
    // naming a set that is not in the tree stays plain text, as the "nowhere" case below shows.
    WrapperTest()
    {
        icons = treetest::attach(shared.root, new CImageSetObject(), "icons");
        icons->imageSet = new CImageSet();
        EXPECT_TRUE(icons->imageSet->setImage(0, texttest::makeImage(8, 5)));
        EXPECT_TRUE(icons->imageSet->setImage(1, texttest::makeImage(8, 20)));
        icons->imageSet->ranges.findOrInsert(CString("Tall"))->value = CImageRange{1, 1};
        CObject* is = treetest::attachChild(shared.root, new CObject(), "is");
        auto* button = treetest::attach(is, new CImageSetObject(), "button");
        button->imageSet = new CImageSet();
        EXPECT_TRUE(button->imageSet->setImage(0, texttest::makeImage(100, 2)));
        button->imageSet->ranges.findOrInsert(CString("HR"))->value = CImageRange{0, 0};
        // setFontObject returns null on success and an error text otherwise, so comparing with
        // nullptr is the success check here and in the tests below.
        EXPECT_EQ(wrapper.setFontObject(fonts.get()), nullptr);
        wrapper.alignment = CTextWrapper::kAlignLeft;
    }

    /// The glyph of code in style slot.
    CImage* glyph(int style, uint32_t code) { return fonts->fonts[style]->imageAt(code); }
    /// Paragraph p's line l.
    CTextLine& line(int32_t p, size_t l)
    {
        // Tests call this right after changing a text, without update(): reading a paragraph
        // through getParagraph is enough to find its lines made. l must be the index of an
        // existing line.
        CTextParagraph* paragraph = wrapper.getParagraph(p);
        EXPECT_LT(l, paragraph->lines.size());
        return *paragraph->lines[l];
    }
    // Finds the character by the identity of its image, not by its pixels: it looks through the
    // printable codes 32 to 126 in the five style slots. An image that is no such glyph, for
    // example an inline picture, gives '?'.
    char codeOf(const CImage* image)
    {
        for (int style = 0; style < 5; ++style)
            for (uint32_t code = 32; code <= 126; ++code)
                if (fonts->fonts[style]->imageAt(code) == image)
                    return static_cast<char>(code);
        return '?';
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // wrapper goes before the fonts it draws with, and both go before the scope and the tree that
    // hold the image sets.
    pwtest::RootTree shared;
    treetest::SharedRootScope scope{shared.root};
    CImageSetObject* icons = nullptr;
    std::unique_ptr<CFontObject> fonts{texttest::makeFontObject()};
    CTextWrapper wrapper{nullptr};
};

// Checks the metrics on the synthetic font, then on the real base font at two scales, and last
// that a failing call leaves the wrapper as it was.
TEST_F(WrapperTest, MetricsComeFromTheStoredAscentDescentAndRaiseAtTheScale)
{
    EXPECT_EQ(wrapper.fontAscent, 9.0);
    EXPECT_EQ(wrapper.fontDescent, 3.0);
    EXPECT_EQ(wrapper.fontRaise, 7.0);

    // The built base font (14, 3, 3): a 17-pixel line at 1.0; 18, 4, 14 at 1.25.
    struct Case { double scale; double ascent, descent, raise; };
    // Metrics are whole pixels at any scale: at 1.25 the ascent 14 gives 17.5, expected as 18, and
    // the descent 3 gives 3.75, expected as 4. The raise expected at 1.0 is the ascent less the
    // stored 3, so 11; at 1.25 it is 18 - 4 = 14.
    for (const Case& c : {Case{1.0, 14, 3, 11}, Case{1.25, 18, 4, 14}}) {
        SCOPED_TRACE(c.scale);
        gfxtest::UiScale scale(c.scale);
        brv::CEmbeddedFile data = gfxtest::embedded("../../../Gfx/Fonts/base.fnt");
        auto* base = new CFont();
        brv::CMemoryReader reader(data.data, data.size);
        ASSERT_EQ(base->readFontAtScale(reader, c.scale), nullptr);
        CFontObject object;
        // Only one of the five slots gets a font, so the loop at the end of this block can show
        // that the wrapper fills the other four from it.
        for (int slot = 0; slot < 5; ++slot)
            object.fonts.append(slot == 3 ? base : nullptr);
        CTextWrapper built(nullptr);
        ASSERT_EQ(built.setFontObject(&object), nullptr);
        EXPECT_EQ(built.fontAscent, c.ascent);
        EXPECT_EQ(built.fontDescent, c.descent);
        EXPECT_EQ(built.fontRaise, c.raise);
        built.addParagraph(CString("Ag"));
        // A line of plain text is as high as ascent and descent together: 17 at scale 1.0 and 22
        // at 1.25. The raise plays no part in it.
        EXPECT_EQ(built.getParagraph(0)->lines[0]->height, c.ascent + c.descent);
        // The regular font stands in for every missing style.
        for (CFont* font : built.fonts)
            EXPECT_EQ(font, base);
    }

    // The error text has two lines, the message and the source place that reported it. The wrapper
    // still holds the synthetic font from the constructor, which is why its ascent must still read
    // 9 afterwards.
    const std::vector<std::string> lines = pwtest::takeLines(wrapper.setFontObject(nullptr));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Font object is empty.");
    EXPECT_TRUE(lines[1].find("Sources/UI/Text/CTextWrapper") != std::string::npos) << lines[1];
    EXPECT_EQ(wrapper.fontAscent, 9.0) << "a failed call changes nothing";
}

// Parses each text into a fresh paragraph and turns the resulting runs back into characters,
// styles, colours and line starts. Tags and breaks make no runs, so only what is drawn shows up in
// the result.
TEST_F(WrapperTest, MarkupTagsSwitchStylesColoursAndBreaks)
{
    struct Case
    {
        const char* text;
        std::string shown;                  // the characters drawn, per line, '|' between lines
        std::vector<int> styles;            // the style of each character run (all lines)
        std::vector<uint32_t> colours;
        // Counted in the stored text, tags included: after "Integration" (11 characters) a [BR]
        // puts the next line at 11 + 4 = 15, a line feed at 11 + 1 = 12.
        std::vector<int32_t> firstChars;    // of each line
    };
    const int R = CTextWrapper::kRegular, B = CTextWrapper::kBold, I = CTextWrapper::kItalic,
              BI = CTextWrapper::kBoldItalic, S = CTextWrapper::kSuperscript;
    // Colours nest, so [/C2] goes back to colour 1, but bold does not: one [/B] ends two [B].
    // Closing bold inside bold italic leaves italic. Tags that are unclosed, in lower case or hold
    // a blank are drawn as text, and the control character 1 is dropped. Its literal is split in
    // two because "\x01b" would be read as one longer hex escape.
    const Case cases[] = {
        {"Integration[BR]Time", "Integration|Time", {}, {}, {0, 15}},
        {"Integration\nTime", "Integration|Time", {}, {}, {0, 12}},
        {"[C1][C2]x[/C2]y", "xy", {R, R}, {2, 1}, {0}},
        {"[B][B]x[/B]y", "xy", {B, R}, {0, 0}, {0}},
        {"[[B]x", "[x", {R, B}, {0, 0}, {0}},
        {"[b]", "[b]", {R, R, R}, {}, {0}},
        {"[ B]", "[ B]", {R, R, R, R}, {}, {0}},
        {"[B[I]x", "[Bx", {R, R, I}, {}, {0}},
        {"[B][I]a[/B]b[SUP]c[/SUP]", "abc", {BI, I, S}, {}, {0}},
        {"a[/B]b[B", "ab[B", {R, R, R, R}, {}, {0}},
        {"[IMG=nowhere#x:Action]", "[IMG=nowhere#x:Action]", {}, {}, {0}},
        {"a\x01" "b", "ab", {}, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wrapper.clear();
        wrapper.addParagraph(CString(c.text));
        CTextParagraph* paragraph = wrapper.getParagraph(0);
        std::string shown;
        std::vector<int> styles;
        std::vector<uint32_t> colours;
        std::vector<int32_t> firstChars;
        for (CTextLine* l : paragraph->lines) {
            // firstChars has one entry for each line already handled, so the separator is added
            // before every line but the first, even when an earlier line drew nothing.
            if (!shown.empty() || !firstChars.empty())
                shown += firstChars.empty() ? "" : "|";
            firstChars.push_back(l->firstChar);
            for (const CTextRun& run : l->runs) {
                shown += codeOf(run.image);
                // Recovers the style by asking which slot's glyph for the same code is this very
                // image. It relies on the synthetic fonts having a separate image per style; a
                // shared image would be reported once for each slot.
                for (int style = 0; style < 5; ++style)
                    if (fonts->fonts[style]->imageAt(codeOf(run.image)) == run.image)
                        styles.push_back(style);
                colours.push_back(run.colorIndex);
            }
        }
        EXPECT_EQ(shown, c.shown);
        // An empty list of styles or colours in a case means that it is not checked, not that no
        // runs are expected. The shown text and the line starts are compared in all cases.
        if (!c.styles.empty()) {
            EXPECT_EQ(styles, c.styles);
        }
        if (!c.colours.empty()) {
            EXPECT_EQ(colours, c.colours);
        }
        EXPECT_EQ(firstChars, c.firstChars);
    }
}

// The first paragraph ends with its second [B] still open. Parsing must start again from the
// regular style for the next paragraph, or the 'c' would come out bold.
TEST_F(WrapperTest, StylesNeverCarryIntoTheNextParagraph)
{
    wrapper.addParagraph(CString("[B]a[/B][B]b"));
    wrapper.addParagraph(CString("c"));
    EXPECT_EQ(line(0, 0).runs[1].image, glyph(CTextWrapper::kBold, 'b'));
    EXPECT_EQ(line(1, 0).runs[0].image, glyph(CTextWrapper::kRegular, 'c'));
}

// In password mode the stored text is not parsed: "[B]ab" gives five stars, one for each stored
// character, not two bold ones. The active paragraph's prefix is parsed as usual, and the style it
// leaves on applies to the stars behind it.
TEST_F(WrapperTest, PasswordShowsOneStarPerStoredCharacterAndThePrefixStaysMarkup)
{
    wrapper.isPassword = true;
    wrapper.activePrefix = CString("[B]>");
    wrapper.addParagraph(CString("[B]ab"));
    wrapper.addParagraph(CString("xy"));
    wrapper.setActiveParagraph(1);
    std::string shown;
    for (const CTextRun& run : line(0, 0).runs)
        shown += codeOf(run.image);
    EXPECT_EQ(shown, "*****");
    const CTextLine& active = line(1, 0);
    ASSERT_EQ(active.runs.size(), 3u);
    EXPECT_EQ(active.runs[0].image, glyph(CTextWrapper::kBold, '>'));
    EXPECT_EQ(active.runs[1].image, glyph(CTextWrapper::kBold, '*')) << "the prefix's [B] runs on";
    // Run indices of the active paragraph count the prefix too: "[B]>" takes 0 to 3, so the first
    // star is at 4, not at 0.
    EXPECT_EQ(active.runs[1].charIndex, 4);
}

// Follows inline images from the tag to the run: the set and range choose the image, the name
// after the colon is stored in the paragraph's imageStates and the run keeps its index, or -1 when
// the tag names no state.
TEST_F(WrapperTest, InlineImagesTakeTheirStateAndATallOneShiftsTheLine)
{
    wrapper.addParagraph(CString("a[IMG=icons:Action]b[IMG=icons#Tall]"));
    const CTextLine& l = line(0, 0);
    ASSERT_EQ(l.runs.size(), 4u);
    const CTextRun& icon = l.runs[1];
    EXPECT_FALSE(icon.isChar);
    EXPECT_EQ(icon.charIndex, 1);
    EXPECT_EQ(icon.advance, 8.0);
    EXPECT_EQ(icon.stateIndex, 0);
    // An image is centred on the middle of the raise, measured from the line's top. With ascent 9
    // and raise 7 that middle lies at 9 - 3.5 = 5.5, so the image 5 high starts at 3 and ends at
    // 8.
    EXPECT_EQ(icon.offsetY, -(7.0 + 5.0) * 0.5 + 9.0);
    EXPECT_EQ(l.runs[3].stateIndex, -1);
    EXPECT_EQ(l.runs[3].image, icons->imageSet->images[1]);
    ASSERT_EQ(wrapper.getParagraph(0)->imageStates.count(), 1);
    EXPECT_EQ(wrapper.getParagraph(0)->imageStates[0], CString("Action"));
    // The 20-high image sets the line: shifted so that it starts at the top.
    EXPECT_EQ(l.height, 20.0);
    // Unshifted, the tall image would start at 9 - (7 + 20) / 2 = -4.5, above the line. Moving the
    // baseline down by the same 4.5 brings its top to 0.
    EXPECT_EQ(l.baselineShift, (7.0 + 20.0) * 0.5 - 9.0);
    EXPECT_EQ(l.width, 6 + 8 + 6 + 8.0) << "the closing line feed takes the extra pixel away";

    // A missing range logs and shows the set's first image.
    wrapper.changeParagraphText(0, CString("[IMG=icons#Nope]"));
    EXPECT_EQ(line(0, 0).runs[0].image, icons->imageSet->images[0]);

    // The rule: no advance, not aligned, its own height alone.
    wrapper.alignment = CTextWrapper::kAlignRight;
    // Right alignment in a width of 300 would move an ordinary line far to the right, so an x of 0
    // shows that the rule is exempt from it.
    wrapper.setWidth(300);
    wrapper.changeParagraphText(0, CString(CTextWrapper::kHorizontalRuleText));
    const CTextLine& rule = line(0, 0);
    EXPECT_EQ(rule.x, 0.0);
    EXPECT_EQ(rule.height, 2.0) << "the separator's line is as high as its image alone";
    // The shift is negative here, (7 + 2) / 2 - 9 = -4.5: the baseline moves up so that the image
    // 2 high starts at the line's top although no text shares the line.
    EXPECT_EQ(rule.baselineShift, (7.0 + 2.0) * 0.5 - 9.0);
    EXPECT_EQ(rule.runs[0].advance, 0.0);
    // Text behind the rule does not bring the alignment back: a line holding the rule stays at x
    // 0.
    wrapper.changeParagraphText(0, CString("[IMG=is.button#HR:Action]x"));
    EXPECT_EQ(line(0, 0).x, 0.0);
}

// Covers breaks at blanks, inside long words and at line feeds. The blank a line breaks at belongs
// to neither line: in "aaa bbb" the blank is character 3 and the next line starts at 4.
TEST_F(WrapperTest, WrappingBreaksAtBlanksAndLongWordsInside)
{
    struct Case
    {
        const char* text;
        double width;
        std::vector<std::string> lines;
        std::vector<int32_t> firstChars;
        // A line ended by wrapping is one pixel wider than its glyphs, "aaa" being 3 × 6 + 1 = 19.
        // A line ended by a line feed or by the paragraph's end is not: "ccc" is 18. The extra
        // pixel does not count for fitting, so five characters still fit in 30 and report 31.
        std::vector<double> widths;
    };
    const Case cases[] = {
        {"aaa bbb ccc", 40, {"aaa", "bbb", "ccc"}, {0, 4, 8}, {19, 19, 18}},
        {"aaa bbb ccc", 60, {"aaa bbb", "ccc"}, {0, 8}, {43, 18}},
        // A word longer than the line is broken at the last character that fits: none is
        // lost, and the next line starts with the one that follows.
        {"abcdefghij", 30, {"abcde", "fghij"}, {0, 5}, {31, 30}},
        {"aa abcdefghij b", 30, {"aa", "abcde", "fghij", "b"}, {0, 3, 8, 14}, {13, 31, 31, 6}},
        {"aa bb cc dd", 50, {"aa bb cc", "dd"}, {0, 9}, {49, 12}},
        {"ab\ncd ef", 25, {"ab", "cd", "ef"}, {0, 3, 6}, {12, 13, 12}},
    };
    wrapper.setWrapped(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.width));
        wrapper.clear();
        wrapper.setWidth(c.width);
        wrapper.addParagraph(CString(c.text));
        CTextParagraph* paragraph = wrapper.getParagraph(0);
        std::vector<std::string> lines;
        std::vector<int32_t> firstChars;
        std::vector<double> widths;
        for (CTextLine* l : paragraph->lines) {
            std::string s;
            for (const CTextRun& run : l->runs)
                s += codeOf(run.image);
            lines.push_back(s);
            firstChars.push_back(l->firstChar);
            widths.push_back(l->width);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(firstChars, c.firstChars);
        EXPECT_EQ(widths, c.widths);
    }
}

TEST_F(WrapperTest, ALongWordBreaksAfterASlashElseAfterADashUnderscoreOrDotElseWhereTheLineEnds)
{
    // 60 pixels: ten characters a line. A natural break that would leave the line less than
    // half full is passed over.
    struct Case
    {
        const char* text;
        std::vector<std::string> lines;
    };
    // Half of the line is 5 characters. In "abcd/ef-ghijkl" the slash leaves exactly 5 and wins
    // over the later dash; in "ab/cdefghijklmn" it would leave 3, so the word is cut after ten.
    // Among dash, underscore and dot, the last one that fits counts. A backslash breaks like a
    // slash.
    const Case cases[] = {
        {"abcd/efgh/ijklmnop", {"abcd/efgh/", "ijklmnop"}},
        {"abcd/ef-ghijkl", {"abcd/", "ef-ghijkl"}},
        {"ab/cdefghijklmn", {"ab/cdefghi", "jklmn"}},
        {"abcdefg-hijklmno", {"abcdefg-", "hijklmno"}},
        {"abc_defgh.ijklm", {"abc_defgh.", "ijklm"}},
        {"abc_defg-hijklm", {"abc_defg-", "hijklm"}},
        {"abcdefgh\\ijklm", {"abcdefgh\\", "ijklm"}},
        {"abcdefghijklmnopqrstuvwxy", {"abcdefghij", "klmnopqrst", "uvwxy"}},
        // Blanks still come first: the word after one starts a line, and is broken there.
        {"xx abcdefghijklmnop", {"xx", "abcdefghij", "klmnop"}},
        {"kept as '/home/someone/.config/plug-ins/list.bak'.",
         {"kept as", "'/home/", "someone/", ".config/", "plug-ins/", "list.bak'."}},
    };
    wrapper.setWrapped(true);
    wrapper.setWidth(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wrapper.clear();
        wrapper.addParagraph(CString(c.text));
        std::vector<std::string> lines;
        for (CTextLine* l : wrapper.getParagraph(0)->lines) {
            std::string s;
            for (const CTextRun& run : l->runs)
                s += codeOf(run.image);
            lines.push_back(s);
            // The limit is 60 plus the one pixel that a wrapped line's width carries beyond its
            // glyphs.
            EXPECT_LE(l->width, 61.0) << s;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// Checks wrapping as a property over many widths instead of listing lines. It starts at 6 because
// that is one glyph: narrower lines could hold nothing. The text has no tags, so a run's charIndex
// is directly an index into it.
TEST_F(WrapperTest, AWordBrokenInsideLosesNoCharacterAtAnyWidth)
{
    // Every character of the text is drawn once, in order, on a line no wider than the text
    // area; only the blanks lines break at are left out.
    const std::string text = "That list is kept as '/home/a-user/.config/Audio-Plug-Ins/Punchwright/"
                             "kept-list-of-another-program-with-a-rather-long-name/shared-banks.other.bak'. "
                             "averyveryverylongwordwithoutanybreakatall_and_then.some.more";
    wrapper.setWrapped(true);
    for (double width = 6.0; width <= 240.0; width += 1.0) {
        SCOPED_TRACE(width);
        wrapper.clear();
        wrapper.setWidth(width);
        wrapper.addParagraph(CString(text.c_str()));
        const CTextParagraph* paragraph = wrapper.getParagraph(0);
        std::string shown;
        // The index of the next character not yet accounted for, carried over from line to line. A
        // run further on means that characters were skipped, which only blanks may be; a run
        // further back fails the equality below as drawn twice.
        size_t next = 0;
        for (const CTextLine* l : paragraph->lines) {
            // This has to be fatal, as the next check reads the line's first run.
            ASSERT_FALSE(l->runs.empty());
            EXPECT_EQ(l->firstChar, l->runs.front().charIndex);
            double pen = 0.0;
            for (const CTextRun& run : l->runs) {
                // A blank a line broke at is the only character skipped.
                while (next < static_cast<size_t>(run.charIndex)) {
                    EXPECT_EQ(text[next], ' ') << "character " << next << " lost";
                    ++next;
                }
                EXPECT_EQ(static_cast<size_t>(run.charIndex), next);
                shown += codeOf(run.image);
                next = static_cast<size_t>(run.charIndex) + 1;
                // Adds up the advances instead of reading the line's width, which may hold the
                // extra pixel and would exceed the limit on lines that are exactly full.
                pen += run.advance;
            }
            EXPECT_LE(pen, width) << "a line wider than the text area";
        }
        // The loop only notices a gap when a later run follows it, so characters missing at the
        // very end have to be caught here.
        EXPECT_EQ(next, text.size());
        // Only blanks were dropped.
        std::string withoutBlanks;
        std::string shownWithoutBlanks;
        for (char c : text)
            if (c != ' ')
                withoutBlanks += c;
        for (char c : shown)
            if (c != ' ')
                shownWithoutBlanks += c;
        // The checks above compare indices only. This one compares the glyphs themselves, so a run
        // with the right index but the wrong image fails too.
        EXPECT_EQ(shownWithoutBlanks, withoutBlanks);
    }
}

// When a word is broken, scanning for the next line goes back to the break, and the style has to
// go back with it.
TEST_F(WrapperTest, AWordBrokenInsideKeepsItsStylesOnBothLines)
{
    wrapper.setWrapped(true);
    wrapper.setWidth(60);
    const int R = CTextWrapper::kRegular, B = CTextWrapper::kBold;
    struct Case
    {
        const char* text;
        std::vector<std::string> lines;
        std::vector<int> styles;    // of every run, line after line
        std::vector<int32_t> firstChars;
    };
    // In the first case [B] takes characters 8 to 10, so 'k' is at 13. In the second, scanning had
    // already passed [B] when the line was cut back to the dash; if the style were not restored,
    // 'f' and 'g' would come out bold on the second line. In the third, the first line starts at
    // 0, the tag's place, not at the 'a' behind it.
    const Case cases[] = {
        // Broken before the character that did not fit: the bold switched on before it holds.
        {"abcdefgh[B]ijkl", {"abcdefghij", "kl"}, {R, R, R, R, R, R, R, R, B, B, B, B}, {0, 13}},
        // Broken after the dash, before a tag the next line scans again.
        {"abcde-fg[B]hijk", {"abcde-", "fghijk"}, {R, R, R, R, R, R, R, R, B, B, B, B}, {0, 6}},
        // A bold word carried over stays bold.
        {"[B]abcdefghijklm[/B]n", {"abcdefghij", "klmn"}, {B, B, B, B, B, B, B, B, B, B, B, B, B, R}, {0, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wrapper.clear();
        wrapper.addParagraph(CString(c.text));
        std::vector<std::string> lines;
        std::vector<int> styles;
        std::vector<int32_t> firstChars;
        for (CTextLine* l : wrapper.getParagraph(0)->lines) {
            std::string s;
            for (const CTextRun& run : l->runs) {
                s += codeOf(run.image);
                for (int style = 0; style < CTextWrapper::kStyleCount; ++style)
                    if (glyph(style, static_cast<uint32_t>(codeOf(run.image))) == run.image)
                        styles.push_back(style);
            }
            lines.push_back(s);
            firstChars.push_back(l->firstChar);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(styles, c.styles);
        EXPECT_EQ(firstChars, c.firstChars);
    }
}

// The image is measured before it is known not to fit. Its height must not remain with the line
// that is closed without it, or the first line would be 20 high.
TEST_F(WrapperTest, ALineBrokenInsideAWordBeforeATallImageKeepsTheTextsHeight)
{
    wrapper.setWrapped(true);
    wrapper.setWidth(60);
    // The tall image (8 wide, 20 high) does not fit after ten characters: it starts the next
    // line, which alone is made high by it.
    wrapper.addParagraph(CString("abcdefghij[IMG=icons#Tall]kl"));
    CTextParagraph* paragraph = wrapper.getParagraph(0);
    ASSERT_EQ(paragraph->lines.size(), 2u);
    EXPECT_EQ(paragraph->lines[0]->height, 12.0);
    EXPECT_EQ(paragraph->lines[0]->baselineShift, 0.0);
    EXPECT_EQ(paragraph->lines[1]->height, 20.0);
    // A line that starts with an image starts at the tag's opening bracket, right after the ten
    // characters.
    EXPECT_EQ(paragraph->lines[1]->firstChar, 10);
    ASSERT_EQ(paragraph->lines[1]->runs.size(), 3u);
    EXPECT_FALSE(paragraph->lines[1]->runs[0].isChar);
}

// "aa bbcc" needs 42 of the 40 pixels, and by then [/B] has been read. The word "bbcc" moves down
// whole, so its first two letters must get back the style that held at the word's start.
TEST_F(WrapperTest, AWordCarriedToTheNextLineKeepsItsStyle)
{
    wrapper.setWrapped(true);
    wrapper.setWidth(40);
    wrapper.addParagraph(CString("[B]aa bb[/B]cc"));
    const CTextLine& second = line(0, 1);
    ASSERT_EQ(second.runs.size(), 4u);
    EXPECT_EQ(second.runs[0].image, glyph(CTextWrapper::kBold, 'b'));
    EXPECT_EQ(second.runs[1].image, glyph(CTextWrapper::kBold, 'b'));
    EXPECT_EQ(second.runs[2].image, glyph(CTextWrapper::kRegular, 'c'));
}

// The borders leave 60 - 4 - 6 = 50 pixels for text. "aa bb cc" takes 49 with its extra pixel, so
// the one pixel left is shared by its two gaps, 0.5 each.
TEST_F(WrapperTest, OnlyWrappedLinesJustify)
{
    wrapper.setWrapped(true);
    wrapper.setAlignment(CTextWrapper::kAlignJustify);
    wrapper.borderLeft = 4;
    wrapper.borderRight = 6;
    wrapper.setWidth(60);
    wrapper.addParagraph(CString("aa bb cc dd[BR]ee ff"));
    CTextParagraph* paragraph = wrapper.getParagraph(0);
    ASSERT_EQ(paragraph->lines.size(), 3u);
    EXPECT_EQ(paragraph->lines[0]->x, 4.0);
    EXPECT_EQ(paragraph->lines[0]->justifyGap, (50.0 - 49.0) / 2);
    EXPECT_EQ(paragraph->lines[1]->justifyGap, 0.0) << "ended by [BR]";
    EXPECT_EQ(paragraph->lines[2]->justifyGap, 0.0) << "the paragraph's last line";
}

TEST_F(WrapperTest, AlignmentsPlaceLinesInTheWidth)
{
    wrapper.borderLeft = 4;
    wrapper.borderRight = 6;
    wrapper.setWidth(100);
    wrapper.addParagraph(CString("ab"));    // 12 wide
    struct Case { int32_t alignment; double x; };
    // Centring uses the whole width and ignores the borders: (100 - 12) / 2 = 44. Right alignment
    // keeps the right border and two more pixels free, which gives 80. Justify places an unwrapped
    // line like left alignment.
    for (const Case& c : {Case{CTextWrapper::kAlignCenter, (100 - 12) * 0.5}, Case{CTextWrapper::kAlignLeft, 4},
                          Case{CTextWrapper::kAlignRight, 100 - 2 - 6 - 12}, Case{CTextWrapper::kAlignJustify, 4}}) {
        wrapper.setAlignment(c.alignment);
        EXPECT_EQ(line(0, 0).x, c.x) << c.alignment;
    }
}

// The borders leave 5.5 - 5 = 0.5 pixels. No lines are made then, but the text size still reports
// the height of one line, 9 + 3 = 12, for both paragraphs together, and a width of 0. Callers of
// lineFrom must expect null in this state.
TEST_F(WrapperTest, NarrowerThanOnePixelWrappedTextHasNoLines)
{
    wrapper.setWrapped(true);
    wrapper.borderLeft = 5;
    wrapper.setWidth(5.5);
    wrapper.addParagraph(CString("a"));
    wrapper.addParagraph(CString("b"));
    double w = -1;
    double h = -1;
    wrapper.getTextSize(w, h);
    EXPECT_TRUE(wrapper.getParagraph(0)->lines.empty());
    EXPECT_EQ(h, 12.0);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(wrapper.lineFrom(0), nullptr);
}

// The spacing lies inside the band of the paragraph below it: the second starts at 24 and its line
// at 24 + 6 = 30. The total is 24 + 6 + 12 = 42.
TEST_F(WrapperTest, PositionsStackParagraphsWithSpacingInsideTheirBands)
{
    wrapper.setParagraphSpacing(6);
    wrapper.addParagraph(CString("a[BR]b"));
    wrapper.addParagraph(CString("c"));
    CTextParagraph* first = wrapper.getParagraph(0);
    CTextParagraph* second = wrapper.getParagraph(1);
    EXPECT_EQ(first->height, 24.0);
    EXPECT_EQ(second->top, 24.0);
    EXPECT_EQ(second->lines[0]->top, 30.0);
    EXPECT_EQ(second->height, 12.0) << "the spacing is not counted in the height";
    // The links between lines run on across paragraphs and end in null at both ends of the text.
    EXPECT_EQ(first->lines[1]->next, second->lines[0]);
    EXPECT_EQ(second->lines[0]->prev, first->lines[1]);
    EXPECT_EQ(first->lines[0]->prev, nullptr);
    EXPECT_EQ(second->lines[0]->next, nullptr);
    double w = 0;
    double h = 0;
    wrapper.getTextSize(w, h);
    EXPECT_EQ(h, 42.0);
    EXPECT_EQ(w, 6.0);
    // lineFrom takes the last line whose top is not below y, so the gap from 24 to 30 belongs to
    // the line above it. A y above the text gives the first line.
    EXPECT_EQ(wrapper.lineFrom(-5), first->lines[0]);
    EXPECT_EQ(wrapper.lineFrom(12), first->lines[1]);
    EXPECT_EQ(wrapper.lineFrom(29.9), first->lines[1]);
    EXPECT_EQ(wrapper.lineFrom(30), second->lines[0]);

    // The modifier: lines made from then on are higher.
    wrapper.setLineHeightModifier(2);
    // Only the changed paragraph is parsed again, so it alone takes the modifier, 12 + 2 = 14.
    wrapper.changeParagraphText(1, CString("d"));
    EXPECT_EQ(wrapper.getParagraph(1)->lines[0]->height, 14.0);
    EXPECT_EQ(wrapper.getParagraph(0)->lines[0]->height, 12.0);
}

// A row holds its lines with half the spacing to each neighbour: rows follow one another
// without a gap or an overlap, an odd spacing's extra pixel below; the first row starts at its
// line, the last ends at its line; the pointer's row is the one holding its y, none outside.
// Centred text moves its rows with its lines.
TEST_F(WrapperTest, RowsHoldTheirLinesAndSplitTheSpacingBetweenThem)
{
    struct Case
    {
        const char* what;
        double spacing;
        double viewHeight;          // > 0: centred in it
        std::vector<double> tops;   // each row's
        std::vector<double> ends;
    };
    // Lines are 12 high; "a[BR]b" has two.
    const Case cases[] = {
        {"even spacing", 6.0, 0.0, {0, 27, 45}, {27, 45, 60}},
        {"odd spacing", 5.0, 0.0, {0, 27, 44}, {27, 44, 58}},
        {"no spacing", 0.0, 0.0, {0, 24, 36}, {24, 36, 48}},
        {"centred", 6.0, 100.0, {20, 47, 65}, {47, 65, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextWrapper rows{nullptr};
        ASSERT_EQ(rows.setFontObject(fonts.get()), nullptr);
        rows.setParagraphSpacing(c.spacing);
        if (c.viewHeight > 0.0) {
            rows.setAlignmentV(0);
            rows.setViewHeight(c.viewHeight);
        }
        for (const char* text : {"a[BR]b", "c", "d"})
            rows.addParagraph(CString(text));
        for (int32_t p = 0; p < 3; ++p) {
            SCOPED_TRACE(p);
            double top = -1.0;
            double height = -1.0;
            ASSERT_TRUE(rows.rowOf(p, top, height));
            EXPECT_EQ(top, c.tops[static_cast<size_t>(p)]);
            EXPECT_EQ(top + height, c.ends[static_cast<size_t>(p)]);
            const CTextParagraph* paragraph = rows.getParagraph(p);
            EXPECT_GE(paragraph->lines.front()->top, top) << "its lines inside";
            EXPECT_LE(paragraph->lines.back()->top + paragraph->lines.back()->height, top + height);
            // A row includes its top and excludes its end, so a y on the boundary of two rows
            // belongs to the lower one. That is why the end of the last row already gives -1.
            EXPECT_EQ(rows.rowAt(top), p);
            EXPECT_EQ(rows.rowAt(top + height - 0.5), p);
            EXPECT_EQ(rows.paragraphUnder(top + height * 0.5), p);
        }
        EXPECT_EQ(rows.rowAt(c.tops.front() - 0.5), -1) << "above the first row";
        EXPECT_EQ(rows.rowAt(c.ends.back()), -1) << "below the last row";
        double top = -1.0;
        double height = -1.0;
        // An index out of range returns false and still writes the height, as 0.
        EXPECT_FALSE(rows.rowOf(3, top, height));
        EXPECT_EQ(height, 0.0);
        EXPECT_FALSE(rows.rowOf(-1, top, height));
    }
}

TEST_F(WrapperTest, NegativeSpacingStillFindsLinesByTheirTops)
{
    wrapper.setParagraphSpacing(-20);
    for (const char* text : {"a", "b", "c"})
        wrapper.addParagraph(CString(text));
    // lineMap is read directly below, not through a method of the wrapper, so the layout is
    // brought up to date first.
    wrapper.update();
    // Tops 0, -8, -16: the map is ordered by them.
    ASSERT_EQ(wrapper.lineMap.size(), 3u);
    EXPECT_EQ(wrapper.lineMap[0].first, -16.0);
    EXPECT_EQ(wrapper.lineMap[2].first, 0.0);
    // Each paragraph starts 12 - 20 = -8 from the one before, so later paragraphs lie higher. For
    // y -10 the greatest top not above it is -16, the third paragraph's.
    EXPECT_EQ(wrapper.lineFrom(-10), wrapper.getParagraph(2)->lines[0]);
    EXPECT_EQ(wrapper.lineFrom(-8), wrapper.getParagraph(1)->lines[0]);
    EXPECT_EQ(wrapper.lineFrom(-30), wrapper.getParagraph(2)->lines[0]) << "above every top: the first";

    // Lines on one top: the later one is kept.
    wrapper.setParagraphSpacing(-12);
    wrapper.update();
    ASSERT_EQ(wrapper.lineMap.size(), 1u);
    EXPECT_EQ(wrapper.lineMap[0].second, wrapper.getParagraph(2)->lines[0]);
}

// Each line is 12 + 8 = 20 high, so the text takes 40 and starts at (100 - 40) / 2 = 30. With a
// view of 120 it starts at 40.
TEST_F(WrapperTest, VerticalCentringMovesEveryLineByHalfTheSpareHeight)
{
    wrapper.setAlignmentV(0);
    wrapper.setViewHeight(100);
    wrapper.setLineHeightModifier(8);
    wrapper.addParagraph(CString("a[BR]b"));    // two lines of 20
    EXPECT_EQ(line(0, 0).top, 30.0);
    EXPECT_EQ(line(0, 1).top, 50.0);
    EXPECT_EQ(wrapper.getParagraph(0)->top, 30.0);
    EXPECT_EQ(wrapper.lineMap.begin()->first, 0.0) << "the map keeps the uncentred keys";

    // A new height moves the lines without wrapping them again (a layout that only changes
    // a view's height makes no new lines).
    const CTextLine* first = &line(0, 0);
    wrapper.setViewHeight(120);
    EXPECT_EQ(line(0, 0).top, 40.0);
    EXPECT_EQ(line(0, 1).top, 60.0);
    EXPECT_EQ(&line(0, 0), first) << "the same line, moved";
}

TEST_F(WrapperTest, ParagraphTextsAreMarkedCutAndCompared)
{
    // Without paragraphs allowed, a read makes one empty paragraph of one text line.
    wrapper.setLineHeightModifier(1);
    EXPECT_EQ(wrapper.paragraphCount(), 0);
    // Asking for a paragraph of an empty wrapper changes it: the count goes from 0 to 1. The new
    // line is 12 + 1 = 13 high, so the modifier holds for empty text as well.
    CTextParagraph* empty = wrapper.getParagraph(0);
    EXPECT_EQ(wrapper.paragraphCount(), 1);
    ASSERT_EQ(empty->lines.size(), 1u);
    EXPECT_EQ(empty->lines[0]->height, 13.0);

    CTextWrapper allowed(nullptr);
    allowed.allowNoParagraphs = true;
    allowed.update();
    EXPECT_EQ(allowed.paragraphCount(), 0);
    // When having no paragraphs is allowed, an index out of range gives the wrapper's own
    // emptyParagraph and adds nothing.
    EXPECT_EQ(allowed.getParagraph(3), &allowed.emptyParagraph);

    wrapper.clear();
    // The mark is taken off before the text is cut: "[N/A]x" has 6 characters, and cutting it to 5
    // first would lose the 'x'. Without its closing bracket, "[N/A" is ordinary text and the
    // paragraph stays enabled.
    wrapper.maxParagraphLength = 5;
    wrapper.addParagraph(CString("abcdefgh"));
    wrapper.addParagraph(CString("[N/A]x"));
    wrapper.addParagraph(CString("[N/A]"));
    wrapper.addParagraph(CString("[N/A"));
    EXPECT_EQ(wrapper.getParagraph(0)->text, CString("abcde"));
    EXPECT_TRUE(wrapper.getParagraph(1)->isDisabled);
    EXPECT_EQ(wrapper.getParagraph(1)->text, CString("x"));
    EXPECT_TRUE(wrapper.getParagraph(2)->isDisabled);
    EXPECT_TRUE(wrapper.getParagraph(2)->text.isEmpty());
    EXPECT_FALSE(wrapper.getParagraph(3)->isDisabled);
    // The new text is compared with its mark against the stored "x", so it counts as a change each
    // time. Passing "x" is equal and returns early, which leaves the disabled state as it was. An
    // index out of range returns false as well.
    EXPECT_TRUE(wrapper.changeParagraphText(1, CString("[N/A]x"))) << "the stored text has no mark";
    EXPECT_FALSE(wrapper.changeParagraphText(1, CString("x")));
    EXPECT_TRUE(wrapper.getParagraph(1)->isDisabled) << "unchanged: the text was equal";
    EXPECT_FALSE(wrapper.changeParagraphText(9, CString("y")));

    // Inserting and removing renumber the lines that follow.
    wrapper.insertParagraph(0, CString("new"));
    // Lines store the number of their paragraph. "x" moves from 1 to 2 when "new" is put before
    // it, and back to 1 when "abcde" is removed.
    EXPECT_EQ(wrapper.getParagraph(2)->lines[0]->paragraph, 2);
    wrapper.removeParagraph(1);
    EXPECT_EQ(wrapper.getParagraph(1)->text, CString("x"));
    EXPECT_EQ(wrapper.getParagraph(1)->lines[0]->paragraph, 1);
}

TEST_F(WrapperTest, ChangingOneParagraphParsesOnlyThatOne)
{
    for (int i = 0; i < 3; ++i)
        wrapper.addParagraph(CString("abc"));
    // The lines must exist before their addresses are taken. The same addresses after the change
    // show that the neighbours' lines were kept and not made again.
    wrapper.update();
    CTextLine* kept0 = wrapper.getParagraph(0)->lines[0];
    CTextLine* kept2 = wrapper.getParagraph(2)->lines[0];
    wrapper.changeParagraphText(1, CString("[B]x"));
    wrapper.update();
    EXPECT_EQ(wrapper.getParagraph(0)->lines[0], kept0);
    EXPECT_EQ(wrapper.getParagraph(2)->lines[0], kept2);
    EXPECT_EQ(wrapper.getParagraph(1)->lines[0]->runs[0].image, glyph(CTextWrapper::kBold, 'x'));
}

} // namespace
