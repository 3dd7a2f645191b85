// A view's resources: its colour-slot table, its window's palette, image set, range, brush
// set and gradient animation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Other/Graphics/BitmapTestSupport.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/CBrushSetObject.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/CPaletteObject.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Views/CColorSlotTable.h"
#include "UI/Windows/CUIClock.h"
#include "ViewTestTypes.h"

using namespace brv;
using viewtest::CRecordingView;
using viewtest::ViewTree;

namespace {

// Copies the names into standard strings so that a whole list can be compared, and printed on
// failure, in one expectation.
std::vector<std::string> namesOf(const CStringList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i)
        names.push_back(pwtest::str(list[i]));
    return names;
}

/// Palettes "Military" and "Red" under "pal" of the tree's shared root.
struct Schemes
{
    // Build this before anything names one of the palettes, since names are looked up when the
    // attribute is set. The two objects are kept so that tests can tell by address which palette a
    // table uses.
    explicit Schemes(ViewTree& tree)
        : military(viewtest::installPalette(tree.shared.root, "Military", viewtest::makePalette({{"Panel", 0x123456}})))
        , red(viewtest::installPalette(tree.shared.root, "Red", viewtest::makePalette({{"Panel", 0xFF0000}})))
    {
    }
    CPaletteObject* military;
    CPaletteObject* red;
};

TEST(CViewResources, ColorSlotsNameTheSlotsInOrderAndEmptyItemsTakeNoIndex)
{
    struct Case
    {
        const char* slots;
        std::vector<std::string> names;
    };
    // "." stands for an empty name, which makes the slot the bare prefix. Items with nothing
    // between the bars are dropped and later ones move up, so in "Outer||Inner" the name "Inner"
    // has index 1. An empty attribute still leaves one slot, the prefix.
    const Case cases[] = {
        {".|Outer|Inner|Text", {"", "Outer", "Inner", "Text"}},
        {"Outer||Inner", {"Outer", "Inner"}},
        {"|Outer|", {"Outer"}},
        {"", {""}},
    };
    ViewTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        const std::string extra = std::string("color-slots=") + c.slots;
        CRecordingView* v = tree.view("v", tree.root, extra.c_str());
        ASSERT_NE(v, nullptr);
        ASSERT_NE(v->colorSlots, nullptr);
        EXPECT_EQ(namesOf(v->colorSlots->slotNames), c.names);
        EXPECT_EQ(pwtest::str(v->colorSlots->colorPrefix), "Panel");
        // A view's own table is linked to the window's, which is how it learns of palette changes.
        EXPECT_EQ(v->colorSlots->source, tree.root->colorSlots);
        // Removed so that the next pass can create its own "v" under the same parent.
        destroyObject(v);
    }
}

TEST(CViewResources, ASharedTableIsTheOwnersAndIsFreedOnceByIt)
{
    ViewTree tree;
    CRecordingView* owner = tree.view("owner", tree.root, "color=Knob;color-state=Hover");
    // "^" is the parent, here the owner. The borrower's other colour attributes are given on
    // purpose: none of them may reach the shared table.
    CRecordingView* borrower =
        tree.view("borrower", owner, "shared-color=^;color=Button;color-slots=A|B;color-state=Active");
    ASSERT_NE(borrower, nullptr);
    EXPECT_TRUE(borrower->isColorShared);
    ASSERT_EQ(borrower->colorSlots, owner->colorSlots);
    // This reference holds only until the owner is destroyed.
    CColorSlotTable& table = *owner->colorSlots;
    EXPECT_EQ(pwtest::str(table.colorPrefix), "Knob") << "the borrower's \"color\" leaves it alone";
    // Neither "A|B" nor "Active" arrived: the slots are the single default one and the rows are
    // the unnamed row and the owner's "Hover", which is selected as row 1.
    EXPECT_EQ(namesOf(table.slotNames), std::vector<std::string>{""});
    EXPECT_EQ(namesOf(table.rowNames), (std::vector<std::string>{"", "Hover"}));
    EXPECT_EQ(table.currentRow, 1);

    // The borrower leaves first (children go first); the table stays the owner's.
    destroyObject(borrower);
    EXPECT_EQ(owner->colorSlots, &table);
    EXPECT_EQ(pwtest::str(table.colorPrefix), "Knob");
    destroyObject(owner);   // frees it; a second free would show under the sanitizers

    std::vector<std::string> failure;
    // The view's creation fails here, so the messages are collected in failure instead of using
    // the returned pointer.
    tree.view("lost", tree.root, "shared-color=^.nobody", &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "Unable to find shared color.");
}

TEST(CViewResources, PaletteChangesKeepTheLastPaletteWhenTheNameHasNone)
{
    ViewTree tree;
    Schemes schemes(tree);
    ASSERT_EQ(tree.root->setAttrText(CString("palette"), CString("Red"), true), nullptr);
    CColorSlotTable& table = *tree.root->colorSlots;
    EXPECT_EQ(table.palette, schemes.red->palette);
    EXPECT_TRUE(table.isChanged);

    // The name without a palette is logged, not returned: a failing change would not reach
    // the followers linked after the window (the scheme selector, other windows).
    table.isChanged = false;
    tree.root->isWholeDirty = false;
    {
        pwtest::LogCapture log;
        EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Purple"), true), nullptr);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_NE(log.lines[0].find("Unable to find palette object 'Purple'."), std::string::npos) << log.lines[0];
    }
    EXPECT_EQ(table.palette, schemes.red->palette);
    EXPECT_FALSE(table.isChanged);
    EXPECT_FALSE(tree.root->isWholeDirty) << "a change to no palette redraws nothing";

    // This palette object exists but holds no palette, a different failure from an unknown name
    // and with a message of its own. The outcome is the same: logged, and the palette in force
    // stays.
    viewtest::installPalette(tree.shared.root, "Empty", nullptr);
    {
        pwtest::LogCapture log;
        EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Empty"), true), nullptr);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_NE(log.lines[0].find("Unable to find palette in palette object 'Empty'."), std::string::npos)
            << log.lines[0];
    }
    EXPECT_EQ(table.palette, schemes.red->palette);

    // A view with a parent ignores "palette"; an empty name changes nothing.
    CRecordingView* child = tree.view("child", tree.root, "");
    // "Purple" would be logged on the window; on the child the name is not used at all, and the
    // call still succeeds.
    EXPECT_EQ(child->setAttrText(CString("palette"), CString("Purple"), true), nullptr);
    EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString(""), true), nullptr);
    EXPECT_EQ(table.palette, schemes.red->palette);

    // Every table of the window follows at its next read.
    ASSERT_EQ(tree.root->setAttrText(CString("palette"), CString("Military"), true), nullptr);
    // Tables pull the palette from the window's instead of being told. Until update() runs, the
    // child's table may still hold the former palette.
    child->colorSlots->update();
    EXPECT_EQ(child->colorSlots->palette, schemes.military->palette);
}

// A window's "palette" follows a setting stored outside the plug-in: a scheme that names no
// palette, or none at all (the setting stands empty), opens the window in "Military" with one
// log line; the dynamic palette serves only a window that has no "palette".
TEST(CViewResources, AStoredSchemeWithoutPaletteOpensInMilitaryWithOneLogLine)
{
    struct Case
    {
        const char* palette;
        const char* logged;
    };
    const Case cases[] = {
        {"Purple", "Unable to find palette 'Purple', opening in 'Military'. // ui.window"},
        {"", "Unable to find palette '', opening in 'Military'. // ui.window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.palette);
        ViewTree tree;
        // "Military" must be installed before the window opens, because it is what both cases fall
        // back to.
        Schemes schemes(tree);
        pwtest::LogCapture log;
        std::vector<std::string> failure;
        const std::string extra = std::string("is-root-view=true;palette=") + c.palette;
        // This is a second window beside tree.root, opened with the attribute already in place;
        // setting "palette" on an open window takes the other path, which keeps the last palette.
        CRecordingView* window = tree.view("window", tree.tree.ui, extra.c_str(), &failure);
        ASSERT_NE(window, nullptr);
        // The streamed failure[0] is evaluated only when the expectation fails, so an empty list
        // is not indexed.
        EXPECT_TRUE(failure.empty()) << failure[0];
        EXPECT_EQ(window->colorSlots->palette, schemes.military->palette);
        // The fallback is a named palette, so the table must not be tied to the dynamic one as
        // well.
        EXPECT_EQ(window->colorSlots->rootColors, nullptr);
        EXPECT_EQ(log.lines, std::vector<std::string>{c.logged});
        // Once open, a scheme changed to no name keeps the palette in force.
        EXPECT_EQ(window->setAttrText(CString("palette"), CString("Red"), true), nullptr);
        EXPECT_EQ(window->setAttrText(CString("palette"), CString(""), true), nullptr);
        EXPECT_EQ(window->colorSlots->palette, schemes.red->palette);
        // The two changes above added no line: "Red" was found, and an empty name on an open
        // window is ignored silently.
        EXPECT_EQ(log.lines.size(), 1u);
    }
}

TEST(CViewResources, ARootViewWithoutPaletteUsesTheDynamicPaletteAndFollowsItsUpdates)
{
    ViewTree tree;
    CColorSlotTable& table = *tree.root->colorSlots;
    // A table draws on one of two sources: rootColors for the dynamic palette, or palette for a
    // named one. The source in use is set and the other is null.
    EXPECT_EQ(table.rootColors, tree.palette);
    EXPECT_EQ(table.palette, nullptr);
    // update() leaves isChanged false, so the flag seen after notifyUpdated() can only come from
    // that call.
    table.update();
    EXPECT_FALSE(table.isChanged);
    tree.root->isWholeDirty = false;
    ASSERT_EQ(tree.palette->notifyUpdated(), nullptr);
    EXPECT_TRUE(table.isChanged);
    EXPECT_TRUE(tree.root->isWholeDirty);

    // Without "ui.palette" such a root view cannot open.
    destroyObject(tree.palette);
    // The object is gone, so the tree must not keep its pointer.
    tree.palette = nullptr;
    std::vector<std::string> failure;
    tree.view("window", tree.tree.ui, "is-root-view=true", &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "Unable to find object 'ui.palette' ('ui.palette')");
}

TEST(CViewResources, ColorSetsThePrefixOfAnOwnTableOnly)
{
    ViewTree tree;
    CRecordingView* owner = tree.view("owner", tree.root, "color=Knob");
    CRecordingView* borrower = tree.view("borrower", owner, "shared-color=^");
    CColorSlotTable& table = *owner->colorSlots;
    // Creating the views may have set the flag; it is cleared so that only the next assignment
    // counts.
    table.isChanged = false;
    ASSERT_EQ(owner->setAttrText(CString("color"), CString("Knob"), true), nullptr);
    EXPECT_FALSE(table.isChanged) << "the same prefix";
    borrower->isWholeDirty = false;
    // Setting "color" on a borrower succeeds but does nothing: the table keeps the owner's prefix
    // and the borrower is not marked for redrawing.
    ASSERT_EQ(borrower->setAttrText(CString("color"), CString("Button"), true), nullptr);
    EXPECT_EQ(pwtest::str(table.colorPrefix), "Knob");
    EXPECT_FALSE(borrower->isWholeDirty);
    ASSERT_EQ(owner->setAttrText(CString("color"), CString("Button"), true), nullptr);
    EXPECT_EQ(pwtest::str(table.colorPrefix), "Button");
    EXPECT_TRUE(table.isChanged);
}

TEST(CViewResources, ImageSetAndBrushSetNameResourceObjects)
{
    ViewTree tree;
    auto* images = treetest::attach(tree.shared.root, new CImageSetObject(), "is");
    images->imageSet = new CImageSet();
    auto* brushes = treetest::attach(tree.shared.root, new CBrushSetObject(), "brushes");
    brushes->brushSet = new CBrushSet();
    // Widths 1, 2 and 3 identify the brushes in the choice below. append returns null on failure.
    for (double width : {1.0, 2.0, 3.0}) {
        auto* brush = new CBrush();
        brush->width = width;
        ASSERT_NE(brushes->brushSet->brushes.append(brush), nullptr);
    }
    // Serves only as an object of the wrong type for "image-set"; its lack of colours does not
    // matter.
    viewtest::installPalette(tree.shared.root, "Red", viewtest::makePalette({}));

    CRecordingView* v = tree.view("v", tree.root, "image-set=shared::is");
    EXPECT_EQ(v->imageSet, images->imageSet);
    // A name that leads to the wrong type or to nothing returns an error and leaves the image set
    // alone. Only an empty name removes it, as the last step shows.
    const std::vector<std::string> cast =
        pwtest::takeLines(v->setAttrText(CString("image-set"), CString("shared::pal.Red"), true));
    ASSERT_FALSE(cast.empty());
    EXPECT_EQ(cast[0], "Name attribute 'image-set' refers to object 'shared::pal.Red' ('pal.Red') of incompatible type.");
    EXPECT_EQ(v->imageSet, images->imageSet) << "kept";
    const std::vector<std::string> missing =
        pwtest::takeLines(v->setAttrText(CString("image-set"), CString("shared::nothing"), true));
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing[0], "Name attribute 'image-set' refers to a non-existent object 'shared::nothing' ('.nothing')");
    EXPECT_EQ(v->setAttrText(CString("image-set"), CString(""), true), nullptr);
    EXPECT_EQ(v->imageSet, nullptr);

    // 1.5 lies as near 1 as 2: the first wins. Far brushes are never chosen.
    struct Case
    {
        double wanted;
        double chosen;
    };
    // The nearest width wins: 2.4 is 0.4 from 2 and 0.6 from 3, and 100 still takes 3. For 200000
    // even the nearest is too far, so there is no brush; the 0.0 stands for that.
    for (const Case& c : {Case{1.5, 1.0}, Case{2.4, 2.0}, Case{100.0, 3.0}, Case{200000.0, 0.0}}) {
        SCOPED_TRACE(c.wanted);
        // The size has to be set first, because the brush is picked when "brush-set" is assigned.
        // Emptying the attribute at the end of the pass drops the brush, so the next pass starts
        // without one.
        v->brushSize = c.wanted;
        ASSERT_EQ(v->setAttrText(CString("brush-set"), CString("shared::brushes"), true), nullptr);
        EXPECT_EQ(v->brushSet, brushes->brushSet);
        EXPECT_EQ(v->brush != nullptr ? v->brush->width : 0.0, c.chosen);
        ASSERT_EQ(v->setAttrText(CString("brush-set"), CString(""), true), nullptr);
        EXPECT_EQ(v->brush, nullptr);
    }
}

TEST(CViewResources, TheGradientFollowsTheClockWhileAnimatedAndReturnsToZero)
{
    // Time stands still here unless the test moves it. Each step needs three calls in order:
    // advance the clock, let CUIClock take the new time with update(), then send "render", on
    // which the views set their gradient position.
    CPumpManualClock clock(1000);
    CUIClock::restart();
    CUIClock::update();
    ViewTree tree;
    CRecordingView* parent = tree.view("parent", tree.root, "");
    CRecordingView* child = tree.view("child", parent, "");
    ASSERT_EQ(parent->setAttrText(CString("is-gradient-animated"), CString("true"), true), nullptr);
    EXPECT_TRUE(child->isGradientAnimated) << "every descendant view follows";
    EXPECT_EQ(child->getAttrInt(CString("is-gradient-animated")), 1);

    // An ASSERT inside a lambda leaves only the lambda; the test itself would go on.
    auto render = [&] { ASSERT_EQ(tree.renderer->sendEvent(CString("render")), nullptr); };
    // The first render fixes the start of the animation, so the 490 below are counted from here.
    render();
    EXPECT_EQ(parent->colorSlots->gradientPosition, 0.0) << "the animation starts at 0";
    clock.advance(490);
    CUIClock::update();
    render();
    EXPECT_GT(parent->colorSlots->gradientPosition, 0.999);
    EXPECT_GT(child->colorSlots->gradientPosition, 0.999);
    EXPECT_TRUE(parent->colorSlots->isChanged);

    // Switched off, the view is still attached until the next "render" sets 0 and detaches.
    ASSERT_EQ(parent->setAttrText(CString("is-gradient-animated"), CString("false"), true), nullptr);
    EXPECT_FALSE(child->isGradientAnimated);
    EXPECT_GT(parent->colorSlots->gradientPosition, 0.999);
    render();
    EXPECT_EQ(parent->colorSlots->gradientPosition, 0.0);
    // A view still attached would overwrite this value at the next render, so its survival proves
    // the detachment.
    parent->colorSlots->gradientPosition = 0.25;
    render();
    EXPECT_EQ(parent->colorSlots->gradientPosition, 0.25) << "detached";
}

} // namespace
