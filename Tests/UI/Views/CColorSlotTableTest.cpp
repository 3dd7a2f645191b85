/*
 * Checks how a view's colour table turns a prefix, a list of names and a state row into palette
 * colours. A table whose source is itself acts as the root and holds the palette; a child names
 * the root as its source and takes the palette from there. The tests set names, row and palette
 * first, then let update() or the next read resolve the colours, and compare the results mostly by
 * palette name. Log lines are captured around the calls, because a wrong index or an absent
 * palette shows there as well as in the answer.
 */
#include "UI/Views/CColorSlotTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CDynamicColor.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Other/Graphics/CPalette.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Windows/CUIClock.h"
#include "ViewTestTypes.h"

using namespace brv;

namespace {

using viewtest::nameOf;

// A palette with the names the tests expect to resolve. The size is read before the new entry goes
// in, so the colours run from 0x100000 for "Button" to 0x10000B for "Panel" and no two names share
// one. The caller owns the palette, and the tables below hold only a plain pointer to it.
std::unique_ptr<CPalette> buttonPalette()
{
    std::vector<std::pair<std::string, uint32_t>> colours;
    for (const char* name : {"Button", "ButtonText", "Button_Hover", "ButtonText_Hover", "Indicator",
                             "Indicator_Hover", "ButtonOuter", "ButtonOuter_Hover", "Disabled", "DisabledText",
                             "Default", "Panel"})
        colours.emplace_back(name, 0x100000u + static_cast<uint32_t>(colours.size()));
    return std::unique_ptr<CPalette>(viewtest::makePalette(colours));
}

/// A root view's table over buttonPalette(), prefix "Button".
struct ButtonTable
{
    ButtonTable()
    {
        // Being its own source is what makes this table a root.
        table.source = &table;
        table.palette = palette.get();
        table.colorPrefix = CString("Button");
    }
    // Declared before the table, so it is filled before the constructor body takes its address and
    // is destroyed after the table that points to it.
    std::unique_ptr<CPalette> palette = buttonPalette();
    CColorSlotTable table;
};

/// A root view's table over the first of two button palettes, and a child table taking its
/// colours from it; prefix "Button" in both.
struct RootAndChild
{
    RootAndChild()
    {
        root.source = &root;
        root.palette = first.get();
        root.colorPrefix = CString("Button");
        // The child gets no palette here: it picks up the root's when it is updated or read.
        child.source = &root;
        child.colorPrefix = CString("Button");
    }
    std::unique_ptr<CPalette> first = buttonPalette();
    std::unique_ptr<CPalette> second = buttonPalette();
    CColorSlotTable root;
    CColorSlotTable child;
};

// An empty name gives the prefix itself, a plain name is appended to it ("Button" + "Text"), and a
// leading slash drops the prefix ("/Indicator" gives "Indicator"). The selected state then adds
// its suffix, as in "ButtonText_Hover". Slot names follow the same pattern in a list of their own.
TEST(CColorSlotTable, ResolvesEveryNameInEveryRowRelativeToThePrefix)
{
    ButtonTable button;
    std::unique_ptr<CPalette>& palette = button.palette;
    CColorSlotTable& table = button.table;
    table.setColorName(1, CString("Text"));
    table.setColorName(2, CString("/Indicator"));
    table.setSlotName(1, CString("Outer"));
    // Row 0 is the state without a name, so the first named state becomes row 1.
    EXPECT_EQ(table.selectRow(CString("Hover")), 1);
    pwtest::LogCapture log;
    table.update();

    const char* const controls[2][3] = {{"Button", "ButtonText", "Indicator"},
                                        {"Button_Hover", "ButtonText_Hover", "Indicator_Hover"}};
    const char* const slots[2][2] = {{"Button", "ButtonOuter"}, {"Button_Hover", "ButtonOuter_Hover"}};
    // Both lists hold every row: 2 rows of 3 names make 6 control colours, and 2 rows of 2 names
    // make 4 slot colours. Setting name 1 left index 0 in place with its empty name, which is why
    // three and two names are counted.
    ASSERT_EQ(table.controlColors.count(), 6);
    ASSERT_EQ(table.slotColors.count(), 4);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        table.currentRow = row;
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(nameOf(*palette, table.getColor(j)), controls[row][j]);
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(nameOf(*palette, table.getSlotColor(j)), slots[row][j]);
    }
    EXPECT_EQ(nameOf(*palette, table.disabledColor), "Disabled");
    EXPECT_EQ(nameOf(*palette, table.disabledTextColor), "DisabledText");
    EXPECT_TRUE(log.lines.empty()) << log.lines[0];
}

// The index is checked against the number of names in one row, not against the length of the whole
// list. With one name and two rows the list has two entries, so index 1 read from row 0 would
// otherwise answer the "Button_Hover" colour of row 1.
TEST(CColorSlotTable, AnIndexOutsideTheNamesLogsAndAnswersTheDefaultColour)
{
    ButtonTable button;
    std::unique_ptr<CPalette>& palette = button.palette;
    CColorSlotTable& table = button.table;
    table.selectRow(CString("Hover"));   // row 1: index 1 of row 0 would lie inside the list
    table.currentRow = 0;
    struct Case
    {
        int32_t index;
        const char* line;
        const char* color;
    };
    const Case cases[] = {
        {0, nullptr, "Button"},
        {1, "WRONG COLOR INDEX 1", "(default)"},
        {-1, "WRONG COLOR INDEX -1", "(default)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        pwtest::LogCapture log;
        EXPECT_EQ(nameOf(*palette, table.getColor(c.index)), c.color);
        EXPECT_EQ(log.lines, c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    // Slots have a message of their own, so a log line tells which of the two lists was asked.
    pwtest::LogCapture log;
    EXPECT_EQ(nameOf(*palette, table.getSlotColor(1)), "(default)");
    EXPECT_EQ(log.lines, std::vector<std::string>{"WRONG SLOT INDEX 1"});
}

// Setting index 3 on a table with one name stretches the list to four and fills 1 and 2 with empty
// names. The flag isChanged is raised only when a name really differs, so setting the same names
// again costs no new resolving.
TEST(CColorSlotTable, NamesGrowWithEmptyNamesAndOnlyAChangeMarksTheTable)
{
    ButtonTable button;
    std::unique_ptr<CPalette>& palette = button.palette;
    CColorSlotTable& table = button.table;
    table.update();
    EXPECT_FALSE(table.isChanged);

    table.setColorName(3, CString("Text"));
    EXPECT_TRUE(table.isChanged);
    ASSERT_EQ(table.controlColorNames.count(), 4);
    EXPECT_TRUE(table.controlColorNames[1].isEmpty());
    EXPECT_TRUE(table.controlColorNames[2].isEmpty());
    table.update();
    EXPECT_EQ(nameOf(*palette, table.getColor(2)), "Button") << "an empty name is the prefix itself";
    EXPECT_EQ(nameOf(*palette, table.getColor(3)), "ButtonText");

    table.setColorName(3, CString("Text"));
    // Slot 0 already has an empty name, so this is no change either.
    table.setSlotName(0, CString::emptyString);
    EXPECT_FALSE(table.isChanged) << "the same names again";
    table.setSlotName(2, CString("Outer"));
    EXPECT_TRUE(table.isChanged);
    EXPECT_EQ(table.slotNames.count(), 3);
    table.setColorName(-1, CString("Text"));
    EXPECT_EQ(table.controlColorNames.count(), 4) << "a negative index is ignored";
}

// A child compares its palette with its source's on update, even when its own isChanged is not
// set. Its refreshTime stays as it was in that case, while the root, which did change, takes the
// new clock time: 1500 ms later gives 1.5 seconds.
TEST(CColorSlotTable, ATableFollowsItsSourcesPaletteWithoutANewRefreshTime)
{
    // The manual clock has to be in place before CUIClock restarts, so that the times below depend
    // on advance() alone.
    CPumpManualClock clock(1000);
    CUIClock::restart();
    CUIClock::update();
    RootAndChild tables;
    std::unique_ptr<CPalette>& first = tables.first;
    std::unique_ptr<CPalette>& second = tables.second;
    CColorSlotTable& root = tables.root;
    CColorSlotTable& child = tables.child;
    root.update();
    child.update();
    EXPECT_EQ(child.palette, first.get());
    EXPECT_DOUBLE_EQ(child.refreshTime, 0.0);

    clock.advance(1500);
    CUIClock::update();
    const double rootTime = root.refreshTime;
    root.palette = second.get();    // as the root view's palette change does
    root.isChanged = true;
    // The root goes first, so that the child finds it already refreshed.
    root.update();
    child.update();
    EXPECT_EQ(child.palette, second.get());
    EXPECT_EQ(nameOf(*second, child.getColor(0)), "Button");
    EXPECT_DOUBLE_EQ(child.refreshTime, 0.0) << "the child itself did not change";
    EXPECT_DOUBLE_EQ(root.refreshTime - rootTime, 1.5);
}

// Reads between changes take the current row as from an array: each way the answer can
// change is still seen by the next read, with no update called.
TEST(CColorSlotTable, AReadAfterAnyChangeAnswersTheNewColourWithoutAnUpdate)
{
    // Nothing but the first root.update() resolves colours explicitly here; each later expectation
    // relies on the read itself noticing what changed.
    RootAndChild tables;
    std::unique_ptr<CPalette>& first = tables.first;
    std::unique_ptr<CPalette>& second = tables.second;
    CColorSlotTable& root = tables.root;
    CColorSlotTable& child = tables.child;
    child.setColorName(1, CString("Text"));
    root.update();
    ASSERT_EQ(nameOf(*first, child.getColor(1)), "ButtonText");
    EXPECT_EQ(child.getColor(1), child.getColor(1)) << "a clean read";

    // The source's palette, as the root view's palette change writes it.
    root.palette = second.get();
    root.isChanged = true;
    // The child's own fields are untouched by a palette change at its source, so tables that read
    // cleanly have to be told through this call.
    CColorSlotTable::notePaletteChange();
    // Both palettes hold the same names and numbers, so the answer is compared with the second
    // palette's own entry to tell them apart.
    EXPECT_EQ(child.getColor(1), second->findColor(CString("ButtonText"), 0.0));

    // Another row, by selecting it and by writing the row.
    EXPECT_EQ(child.selectRow(CString("Hover")), 1);
    EXPECT_EQ(nameOf(*second, child.getColor(1)), "ButtonText_Hover");
    EXPECT_EQ(child.selectRow(CString::emptyString), 0);
    EXPECT_EQ(nameOf(*second, child.getColor(1)), "ButtonText");
    // Selecting the empty state did not remove the "Hover" row, so row 1 can still be written
    // directly.
    child.currentRow = 1;
    EXPECT_EQ(nameOf(*second, child.getColor(1)), "ButtonText_Hover");

    // A changed name, and a change flag written by hand.
    child.setColorName(1, CString("Outer"));
    EXPECT_EQ(nameOf(*second, child.getColor(1)), "ButtonOuter_Hover");
    // Writing the prefix directly raises no flag, unlike setColorName(), so isChanged is set by
    // hand. Name 0 is empty and row 1 is still current, which gives "Indicator" + "_Hover".
    child.colorPrefix = CString("Indicator");
    child.isChanged = true;
    EXPECT_EQ(nameOf(*second, child.getColor(0)), "Indicator_Hover");

    // An index past the names still logs, however clean the table.
    pwtest::LogCapture log;
    // The child has names 0 and 1, so 2 is the first index past them.
    EXPECT_EQ(nameOf(*second, child.getColor(2)), "(default)");
    EXPECT_EQ(log.lines, std::vector<std::string>{"WRONG COLOR INDEX 2"});
}

// A palette change reaches every table reading cleanly, however many have come and gone
// (a table that leaves first, last or between others, or takes its clean reads again after
// a refresh) and whatever a later change finds left.
TEST(CColorSlotTable, APaletteChangeReachesEveryCleanReaderAfterOthersHaveGone)
{
    std::unique_ptr<CPalette> first = buttonPalette();
    std::unique_ptr<CPalette> second = buttonPalette();
    CColorSlotTable root;
    root.source = &root;
    root.palette = first.get();
    root.colorPrefix = CString("Button");
    // Declared after the root and the palettes, so the children are destroyed before what they
    // point to.
    std::vector<std::unique_ptr<CColorSlotTable>> children;
    for (int i = 0; i < 5; ++i) {
        children.push_back(std::make_unique<CColorSlotTable>());
        children.back()->source = &root;
        children.back()->colorPrefix = CString("Button");
        children.back()->setColorName(0, CString("Text"));
    }
    root.update();
    // Skips tables that were reset, so the others keep their index in failure messages. Reading
    // also makes each remaining table a clean reader again, which the next palette change has to
    // reach.
    const auto readAll = [&children](const CPalette& palette) {
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i] != nullptr) {
                EXPECT_EQ(nameOf(palette, children[i]->getColor(0)), "ButtonText") << "table " << i;
            }
        }
    };
    readAll(*first);
    // Taken again after a refresh of its own: still one reader.
    children[1]->isChanged = true;
    readAll(*first);
    children[2].reset();    // between others
    children[4].reset();    // the last to start reading
    children[0].reset();    // the first
    root.palette = second.get();
    root.isChanged = true;
    CColorSlotTable::notePaletteChange();
    readAll(*second);
    for (const CPalette* palette : {first.get(), second.get(), first.get()}) {
        root.palette = palette;
        root.isChanged = true;
        CColorSlotTable::notePaletteChange();
        readAll(*palette);
    }
    children.clear();
    CColorSlotTable::notePaletteChange();
    // With no child left the call above has no child to reach; the root still answers from the
    // first palette, the last one the loop gave it.
    EXPECT_EQ(nameOf(*first, root.getColor(0)), "Button");
}

// Without a source the change stays pending, so both updates log. With a source but no palette the
// change is taken, so only the first update logs, and the colours read afterwards are null.
TEST(CColorSlotTable, WithoutSourceOrPaletteNothingIsResolvedAndTheLogSaysWhy)
{
    CColorSlotTable table;
    pwtest::LogCapture log;
    table.update();
    table.update();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"RootColors IS NULL", "RootColors IS NULL"}));
    EXPECT_TRUE(table.isChanged);

    log.lines.clear();
    table.source = &table;
    table.update();
    table.update();
    EXPECT_EQ(log.lines, std::vector<std::string>{"PALETTE IS NULL"}) << "once: the change is taken";
    EXPECT_EQ(table.getColor(0), nullptr);
    EXPECT_EQ(table.getDisabledColor(false), nullptr);
}

TEST(CColorSlotTable, GradientColoursFollowThePosition)
{
    // 32 steps: position × 31 rounded half away from zero, 0.5 giving step 16.
    std::unique_ptr<CPalette> palette(viewtest::makePalette({{"Default", 1}}));
    for (int k = 0; k < 32; ++k) {
        const std::string name = "ButtonAlarm_Active|" + std::to_string(k);
        ASSERT_TRUE(palette->setColor(CString(name.c_str()), viewtest::flatColor(0x200000u + k)));
    }
    // The palette keeps the number of steps under the plain name, while the colours themselves are
    // stored as "name|0" to "name|31".
    palette->gradients.findOrInsert(CString("ButtonAlarm_Active"))->value = 32;
    ASSERT_TRUE(palette->setColor(CString("Disabled"), viewtest::flatColor(0x1)));
    ASSERT_TRUE(palette->setColor(CString("DisabledText"), viewtest::flatColor(0x2)));
    CColorSlotTable table;
    table.source = &table;
    table.palette = palette.get();
    table.colorPrefix = CString("Button");
    table.setColorName(0, CString("Alarm"));
    // The state suffix completes the gradient's name: "Button" + "Alarm" + "_Active".
    table.selectRow(CString("Active"));
    struct Case
    {
        double position;
        int step;
    };
    for (const Case& c : {Case{0.0, 0}, Case{0.5, 16}, Case{1.0, 31}}) {
        SCOPED_TRACE(c.position);
        table.gradientPosition = c.position;
        // The position is a plain field, so the flag has to be raised for the next read to pick
        // another step.
        table.isChanged = true;
        const std::string name = "ButtonAlarm_Active|" + std::to_string(c.step);
        EXPECT_EQ(nameOf(*palette, table.getColor(0)), name);
    }
}

// A root view's table with no static palette asks the view tree's dynamic palette instead. Its
// prefix is "Panel", so name 1 finds the gradient "PanelText" and position 0.5 again gives step
// 16, while the empty name 0 finds nothing and falls back to the default colour.
TEST(CColorSlotTable, WithoutAPaletteTheDynamicPaletteResolves)
{
    viewtest::ViewTree tree;
    ASSERT_NE(tree.palette, nullptr);
    CObject* created = nullptr;
    ASSERT_EQ(tree.palette->createChild(&created, CString("test:dynamic-color"), CString("text"), false, nullptr,
                                        nullptr),
              nullptr);
    auto* text = static_cast<CDynamicColor*>(created);
    for (int k = 0; k < 32; ++k)
        ASSERT_TRUE(text->appendGradientColor(1.0, nullptr));
    ASSERT_TRUE(tree.palette->setColor(CString("PanelText"), text, false));

    CColorSlotTable& table = *tree.root->colorSlots;
    EXPECT_EQ(table.rootColors, tree.palette);
    table.setColorName(1, CString("Text"));
    table.gradientPosition = 0.5;
    // Capturing starts before the first read, because that read resolves the names and logs the
    // one that is not found.
    pwtest::LogCapture log;
    EXPECT_EQ(table.getColor(1), text->gradient[16]);
    EXPECT_EQ(table.getColor(0), &tree.palette->defaultColor) << "no \"Panel\" in the dynamic palette";
    EXPECT_EQ(table.defaultColor(), &tree.palette->defaultColor);
    EXPECT_TRUE(log.has("Color not found: 'Panel' // ui.palette"));
}

} // namespace
