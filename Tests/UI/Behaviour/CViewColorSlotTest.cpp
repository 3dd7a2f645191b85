/*
 * Checks how a view's colour slots become palette colours: the active colour state picks a row of
 * the slot table, and a slot child gives one slot its name. Each test builds a PaletteTree, adds
 * behaviour children to an object in it and reads the view's slot table directly. Colours are
 * compared by name through nameOf, which needs every palette entry to have a value of its own. The
 * table follows a state change only when the view is drawn, so the state test draws between the
 * change and the check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BehaviourTestSupport.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CPalette.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CViewColorSlot.h"
#include "UI/Views/CColorSlotTable.h"

using namespace brv;
using behaviourtest::child;
using viewtest::CRecordingView;
using viewtest::nameOf;
using viewtest::ViewTree;

namespace {

/// A tree whose window draws with the palette "Test": the panel's colours with and without
/// their states, and an indicator.
struct PaletteTree
{
    PaletteTree()
    {
        behaviourtest::registerBehaviourTypes();
        std::vector<std::pair<std::string, uint32_t>> colours;
        // Each value is the base plus the number of entries so far, "Panel" 0x200000, "PanelText"
        // 0x200001 and so on, so a colour found in a test points to exactly one name.
        for (const char* name : {"Panel", "PanelText", "Panel_Hover", "PanelText_Hover", "PanelText_Active",
                                 "Indicator", "Indicator_Hover", "Disabled", "DisabledText", "Default"})
            colours.emplace_back(name, 0x200000u + static_cast<uint32_t>(colours.size()));
        palette = viewtest::makePalette(colours);
        viewtest::installPalette(tree.shared.root, "Test", palette);
        EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Test"), true), nullptr);
    }
    ViewTree tree;
    behaviourtest::UiClock clock;
    CPalette* palette = nullptr;    // owned by its palette object
};

/// Draws view once into a tile of its own, as a frame of its window would.
void drawOnce(CView* view)
{
    CLinearBitmap tile;
    // A failed ASSERT leaves only this function; the calling test goes on with its next line.
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    view->drawInTile(tile, 0, 0, CPixelRect{0, 0, 128, 128}, nullptr);
}

} // namespace

TEST(ViewColours, AColourStateDrawnOnceGetsItsRowOfTheViewsColours)
{
    PaletteTree t;
    CRecordingView* view = t.tree.view("v", t.tree.root, "placement=left;width=20;height=20");
    t.tree.layout();
    child(view, "ui:view-state", "s", "state-name=hover;state-attrs=color-state;color-state=Hover");
    CColorSlotTable& table = *view->colorSlots;
    // The slot name is added to the prefix "Panel", and in a colour state the state's name
    // follows: "PanelText", then "PanelText_Hover".
    table.setColorName(0, CString("Text"));
    EXPECT_EQ(nameOf(*t.palette, table.getColor(0)), "PanelText");

    ASSERT_EQ(view->setStates(CString("hover"), 0), nullptr);
    EXPECT_EQ(table.rowNames.count(), 1) << "a row comes with the first drawing in the state";
    drawOnce(view);
    ASSERT_EQ(table.rowNames.count(), 2);
    EXPECT_EQ(pwtest::str(table.rowNames[1]), "Hover");
    EXPECT_EQ(table.currentRow, 1);
    EXPECT_EQ(nameOf(*t.palette, table.getColor(0)), "PanelText_Hover");

    ASSERT_EQ(view->unsetStates(CString("hover"), 0), nullptr);
    drawOnce(view);
    EXPECT_EQ(table.currentRow, 0);
    EXPECT_EQ(table.rowNames.count(), 2) << "rows stay";
    EXPECT_EQ(nameOf(*t.palette, table.getColor(0)), "PanelText");
}

TEST(ViewColours, AColourSlotChildNamesOneSlotOfItsView)
{
    PaletteTree t;
    CRecordingView* view = t.tree.view("v", t.tree.root, "width=20;height=20");
    child(view, "ui:view-color-slot", "slot", "slot-index=1;color=/Indicator");
    // Without a slot-index the child names slot 0. The leading slash of the child above skips the
    // prefix, or slot 1 would look for "PanelIndicator".
    child(view, "ui:view-color-slot", "slot", "color=");
    CColorSlotTable& table = *view->colorSlots;
    ASSERT_EQ(table.slotNames.count(), 2);
    EXPECT_EQ(pwtest::str(table.slotNames[1]), "/Indicator");
    table.update();
    EXPECT_EQ(nameOf(*t.palette, table.getSlotColor(1)), "Indicator") << "from the palette's root";
    EXPECT_EQ(nameOf(*t.palette, table.getSlotColor(0)), "Panel") << "the empty name is the prefix";
}

TEST(ViewColours, AColourSlotFailsUnderANonViewAndForANegativeIndexStoringNothing)
{
    PaletteTree t;
    CObject* holder = t.tree.tree.add("core:object", "holder");
    std::vector<std::string> failure;
    child(holder, "ui:view-color-slot", "slot", "slot-index=1;color=Indicator", &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "Parent object is not a view.");

    CRecordingView* view = t.tree.view("v", t.tree.root, "width=20;height=20");
    CColorSlotTable& table = *view->colorSlots;
    // Cleared first, so that a true value at the end could come only from the refused child.
    table.isChanged = false;
    const int before = table.slotNames.count();
    CObject* slot = child(view, "ui:view-color-slot", "slot", "slot-index=-2;color=Indicator", &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "The slot index -2 is below 0.");
    // The refused slot object still exists here, and the second line of the error names it by its
    // full path.
    EXPECT_NE(failure[1].find("// " + pwtest::str(slot->fullName)), std::string::npos) << failure[1];
    EXPECT_EQ(table.slotNames.count(), before);
    EXPECT_FALSE(table.isChanged);
}
