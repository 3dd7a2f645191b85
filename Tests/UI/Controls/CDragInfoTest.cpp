// The drag state on a view of the test window, fed by writing the window's pointer record
// as the renderer does.

#include <gtest/gtest.h>

#include <cmath>

#include "ControlsTestSupport.h"
#include "Core/Support/TreeTestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CDragInfo.h"
#include "UI/Windows/CInputState.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using controlstest::Canvas;

namespace {

/// A drag on the root view of a test window, the pointer at (100, 50).
struct DragRig
{
    // The constructor body runs after all members are built, so the canvas already has its tree
    // when the view is read from it. Settings are optional because a drag must also work in a tree
    // that has none.
    explicit DragRig(bool withSettings = false, bool tablet = false)
    {
        view = canvas.tree.root;
        // This is the record the drag itself reads, so a write through this pointer acts as a real
        // pointer move.
        input = view->getMousePosition();
        if (withSettings) {
            settings = treetest::attach(canvas.tree.tree.ui, new CGlobalSettings(), "global-settings");
            settings->isTabletMode = tablet;
            // For 0.5 this is 1 / (1.5 * sqrt(6.6667)), about 0.2582, so a fine step covers
            // roughly a quarter of the pointer's way.
            settings->shiftKeyPrecision = CGlobalSettings::shiftKeyPrecisionFor(0.5);
        }
        moveTo(100, 50);
    }
    void moveTo(double x, double y)
    {
        input->x = x;
        input->y = y;
    }
    /// Moves the pointer by dx and updates the drag; the step handed out.
    double step(double dx, bool precise = false)
    {
        // The move counts from where the pointer stands now, not from the drag's last position.
        // After a wrap the next step therefore continues from the new place.
        moveTo(input->x + dx, input->y);
        drag.updateDrag(precise);
        return drag.stepX;
    }

    // The canvas is declared before the drag, so it is destroyed after it. A drag still running at
    // the end of a test is ended by its destructor while the view and the pointer record still
    // exist.
    Canvas canvas;
    CView* view = nullptr;
    CInputState* input = nullptr;
    CGlobalSettings* settings = nullptr;
    CDragInfo drag;
};

} // namespace

TEST(CDragInfo, ClampingHoldsThePositionWhileTheRawTotalRunsOn)
{
    DragRig rig;
    ASSERT_NE(rig.input, nullptr);
    // A null result means success: what comes back otherwise is an error.
    ASSERT_EQ(rig.drag.startDrag(rig.view, nullptr, false, false, false), nullptr);
    // The limits are written straight into the fields, without setLimits. The position is then
    // clamped after each step, unlike in the clipping test below.
    rig.drag.lowerXSet = rig.drag.upperXSet = true;
    rig.drag.lowerX = 0;
    rig.drag.upperX = 100;
    rig.step(150);
    EXPECT_DOUBLE_EQ(rig.drag.posX, 100);
    rig.step(-30);
    // The step back counts from the held position, 100 - 30 = 70. The raw total, 150 - 30 = 120,
    // is still beyond the limit and does not delay the return.
    EXPECT_DOUBLE_EQ(rig.drag.posX, 70);
    EXPECT_DOUBLE_EQ(rig.drag.rawX, 120);
}

TEST(CDragInfo, ClippingCutsTheStepAtALimitAndHandsOutNothingUntilTheRawTotalIsBack)
{
    DragRig rig;
    ASSERT_EQ(rig.drag.startDrag(rig.view, nullptr, false, false, false), nullptr);
    rig.drag.setLimits(0, 100);
    struct Step
    {
        double move;
        double step;
        double pos;
        double raw;
    };
    // At 80 a move of 50 has room for 20 only, while the raw total goes to 130. Moving back by 10
    // leaves the total outside, so nothing is handed out. The -35 brings it to 95, inside again,
    // and is handed out whole: the position becomes 100 - 35 = 65, not 95.
    const Step steps[] = {{80, 80, 80, 80}, {50, 20, 100, 130}, {10, 0, 100, 140},
                          {-10, 0, 100, 130}, {-35, -35, 65, 95}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.move);
        EXPECT_DOUBLE_EQ(rig.step(s.move), s.step);
        EXPECT_DOUBLE_EQ(rig.drag.posX, s.pos);
        EXPECT_DOUBLE_EQ(rig.drag.rawX, s.raw);
    }
}

TEST(CDragInfo, LimitAtCurrentLocksAndFineSteps)
{
    DragRig rig(true);
    ASSERT_EQ(rig.drag.startDrag(rig.view, nullptr, true, false, false), nullptr);
    // Nothing has moved yet, so the vertical position is still 0. It becomes a lower limit and
    // leaves the upper side open.
    rig.drag.limitAtCurrent();
    EXPECT_TRUE(rig.drag.lowerYSet) << "a position of exactly 0 is a lower limit";
    EXPECT_DOUBLE_EQ(rig.drag.lowerY, 0);
    EXPECT_FALSE(rig.drag.upperYSet);

    // The fine step needs the settings attached above: 10 / (1.5 * 2.582) = 2.582.
    EXPECT_NEAR(rig.step(10, true), 10 / (1.5 * std::pow(6.666666666666667, 0.5)), 1e-12);
    EXPECT_NEAR(rig.drag.stepX, 2.582, 1e-3);

    // A following drag copies its leader's step unscaled; a locked axis reports its lock.
    CDragInfo follower;
    ASSERT_EQ(follower.startDrag(rig.view, &rig.drag, true, false, false), nullptr);
    follower.lockY = true;
    follower.lockValueY = 7;
    // The leader has to be updated first, since the follower copies the step it finds there.
    rig.step(10, true);
    follower.updateDrag(true);
    // The follower was asked for a fine step too. Scaling a second time would give about 0.667
    // instead of 2.582.
    EXPECT_DOUBLE_EQ(follower.stepX, rig.drag.stepX);
    EXPECT_DOUBLE_EQ(follower.stepY, 0);
    EXPECT_DOUBLE_EQ(follower.posY, 7);
}

TEST(CDragInfo, WithoutSettingsADragRunsUnscaled)
{
    DragRig rig;
    ASSERT_EQ(rig.drag.startDrag(rig.view, nullptr, false, false, false), nullptr);
    // A fine step is asked for, but with no settings to give a precision the factor stays 1.
    EXPECT_DOUBLE_EQ(rig.step(10, true), 10);
}

TEST(CDragInfo, TheDragIsListedOnceWhileItRunsAndNotAfter)
{
    DragRig rig;
    ASSERT_EQ(rig.drag.startDrag(rig.view, nullptr, false, false, false), nullptr);
    // Starting a drag that already runs must not add a second entry, or one endDrag would leave a
    // stale listener behind.
    ASSERT_EQ(rig.drag.startDrag(rig.view, nullptr, false, false, false), nullptr);
    EXPECT_EQ(rig.input->inputListeners.count(), 1);
    rig.drag.endDrag();
    EXPECT_EQ(rig.input->inputListeners.count(), 0);
    // An ended drag takes no updates.
    rig.step(10);
    EXPECT_DOUBLE_EQ(rig.drag.stepX, 0);
    {
        // The rig's own drag has ended, so the one listener counted here is this object. It leaves
        // the scope without a call to endDrag.
        CDragInfo scoped;
        ASSERT_EQ(scoped.startDrag(rig.view, nullptr, false, false, false), nullptr);
        EXPECT_EQ(rig.input->inputListeners.count(), 1);
    }
    EXPECT_EQ(rig.input->inputListeners.count(), 0) << "the destructor ends the drag";
}

TEST(CDragInfo, TheHiddenPointerIsRestoredAndShownUnlessInTabletMode)
{
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "mouse");
        DragRig rig(true, tablet);
        ASSERT_EQ(rig.drag.startDrag(rig.view, nullptr, false, true, true), nullptr);
        EXPECT_EQ(rig.input->isCursorVisible, 1) << "hidden at the first update, not at the start";
        rig.step(30);
        // In tablet mode the pointer is never hidden, and so it is neither wrapped nor put back
        // further down.
        EXPECT_EQ(rig.input->isCursorVisible, tablet ? 1 : 0);
        EXPECT_DOUBLE_EQ(rig.drag.posX, 30) << "steps as usual";
        // Leaving the view's visible rectangle (0 … 512) on the left.
        rig.moveTo(-5, 50);
        // The update takes in the move to -5 before the wrap changes the pointer. The other order
        // would lose that step.
        rig.drag.updateDrag(false);
        rig.drag.keepCursorInWindow(false);
        EXPECT_DOUBLE_EQ(rig.input->x, tablet ? -5 : 512);
        rig.step(-2);
        // The pointer goes from 512 to 510. Had the drag kept -5 as its last position, the step
        // would be 515.
        EXPECT_DOUBLE_EQ(rig.drag.stepX, -2) << "no jump after the wrap";
        rig.drag.endDrag();
        // In tablet mode the pointer stays where the moves left it, -5 - 2 = -7.
        EXPECT_DOUBLE_EQ(rig.input->x, tablet ? -7 : 100) << "put back on the start point";
        EXPECT_EQ(rig.input->isCursorVisible, 1);
    }
}

TEST(CDragInfo, SettingsAPointerRecordOrAWindowReplacedDuringTheDragAreFollowedAtTheNextStep)
{
    DragRig rig(true);
    ASSERT_EQ(rig.drag.startDrag(rig.view, nullptr, false, true, true), nullptr);
    // Steps in a row find what the first one found.
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(rig.step(10, true), 10 * rig.settings->shiftKeyPrecision);
        rig.drag.keepCursorInWindow(false);
    }
    // The precision scales the step, not the pointer, which has made both moves of 10 in full.
    EXPECT_DOUBLE_EQ(rig.input->x, 120) << "inside the view: not moved";

    // Other settings: their precision scales the next fine step. Each object replaced
    // stays in memory until the end, so that its successor cannot take its address.
    CObject* oldSettings = rig.settings;
    oldSettings->detachFromParent();
    rig.settings = treetest::attach(rig.canvas.tree.tree.ui, new CGlobalSettings(), "global-settings");
    rig.settings->shiftKeyPrecision = CGlobalSettings::shiftKeyPrecisionFor(0.25);
    // With equal precisions the next check would pass even if the drag still used the old
    // settings.
    ASSERT_NE(rig.settings->shiftKeyPrecision, CGlobalSettings::shiftKeyPrecisionFor(0.5));
    EXPECT_DOUBLE_EQ(rig.step(10, true), 10 * rig.settings->shiftKeyPrecision);

    // Another window under the same name: the hidden pointer wraps around the view as it
    // stands on the screen in that window.
    viewtest::ViewTree& tree = rig.canvas.tree;
    CObject* oldRenderer = tree.renderer;
    oldRenderer->detachFromParent();
    CObject* created = nullptr;
    ASSERT_EQ(tree.root->addChild(&created, CString("test:renderer"), CString("renderer"), false), nullptr);
    // The object is created from a type name and comes back as a plain CObject. The cast gives
    // null if it is of another class, hence the check that follows.
    tree.renderer = dynamic_cast<viewtest::CCountingRenderer*>(created);
    ASSERT_NE(tree.renderer, nullptr);
    // The view now covers 100 to 612 on the screen. A pointer at 50 is outside on the left and
    // wraps to 100 + 512 = 612. With the old window's origin it would count as inside and stay.
    tree.renderer->windowOriginX = 100;
    rig.moveTo(50, 50);
    rig.drag.updateDrag(false);
    rig.drag.keepCursorInWindow(false);
    EXPECT_DOUBLE_EQ(rig.input->x, 612) << "left of the view's left edge at 100";

    // Another pointer record: the steps are read from it.
    CObject* oldShared = tree.windowShared;
    oldShared->detachFromParent();
    ASSERT_EQ(tree.tree.ui->createChild(&created, CString("ui:window-shared-data"), CString("window-shared-data"),
                                        false, nullptr, nullptr),
              nullptr);
    tree.windowShared = dynamic_cast<CWindowSharedData*>(created);
    ASSERT_NE(tree.windowShared, nullptr);
    // The rig must write to the new record as well, or its moves would go to the detached one.
    rig.input = &tree.windowShared->inputState;
    rig.moveTo(700, 50);
    // This update only settles the last position at 700 in the new record. The step of 3 after it
    // is then measured within that record.
    rig.drag.updateDrag(false);
    EXPECT_DOUBLE_EQ(rig.step(3), 3);
    EXPECT_DOUBLE_EQ(rig.drag.lastX, 703);
    // The drag has worked with all three replaced objects, so it ends before they are destroyed.
    rig.drag.endDrag();
    for (CObject* old : {oldSettings, oldRenderer, oldShared})
        destroyObject(old);
}
