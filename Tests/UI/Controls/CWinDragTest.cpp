// The draggable window: a press on it starts moving the object its root view names in
// "window", each move sets that object's "x" and "y", the release constrains it.

#include <gtest/gtest.h>

#include <mutex>

#include "ControlsTestSupport.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Windows/CInputState.h"

using namespace brv;

namespace {

/// Type "test:moved-window": keeps "x" and "y" as plain attributes and counts
/// "constrain-window" in "constrained".
void buildMovedWindow(CTypeHandlers* handlers)
{
    // The base handlers go in first, so that the object still behaves as an ordinary one and only
    // the one event is added.
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("constrain-window"), [](CObject* object) -> CErrorChain* {
        // The counter needs no setup, because an attribute that was never set reads as 0.
        return object->setAttrReal(CString("constrained"), object->getAttrReal(CString("constrained")) + 1, true);
    });
}

// Builds the root view, the object to be moved and the drag panel. The tree owns both objects and
// the pointers here only borrow them, so a test that deletes the panel itself has to detach it
// first.
struct WindowRig
{
    explicit WindowRig(bool draggable)
        : tree(512, 256, draggable ? "window=.moved;is-window-draggable=true" : "window=.moved", false)
    {
        controlstest::registerControlTypes();
        // Type registration outlives a single rig, so it runs once however many rigs the tests
        // build. An error chain belongs to the caller and is deleted here.
        static std::once_flag once;
        std::call_once(once, [] {
            if (CErrorChain* error =
                    CObject::registerCreator(CString("test:moved-window"), &CObject::create, &buildMovedWindow))
                delete error;
        });
        CObject* created = nullptr;
        EXPECT_EQ(tree.root->addChild(&created, CString("test:moved-window"), CString("moved"), false), nullptr);
        moved = created;
        // The drag starts from these actual coordinates, so the expected results are 100 and 200
        // plus the pointer's travel.
        EXPECT_EQ(moved->setAttrReal(CString("actual-x"), 100, true), nullptr);
        EXPECT_EQ(moved->setAttrReal(CString("actual-y"), 200, true), nullptr);
        EXPECT_EQ(tree.root->createChild(&created, CString("ui:window-drag"), CString("panel"), false, nullptr, nullptr),
                  nullptr);
        panel = dynamic_cast<CWinDrag*>(created);
        input = tree.root->getMousePosition();
        input->x = 300;
        input->y = 300;
    }

    viewtest::ViewTree tree;
    CObject* moved = nullptr;
    CWinDrag* panel = nullptr;
    CInputState* input = nullptr;
};

} // namespace

TEST(CWinDrag, TheWindowFollowsThePointersWholeTravelAndIsConstrainedAtTheRelease)
{
    WindowRig rig(true);
    ASSERT_NE(rig.panel, nullptr);
    EXPECT_TRUE(rig.panel->isDraggable);
    // The events carry no attributes: the panel takes the pointer's position from the shared input
    // state, which the test changes before each move.
    CAttrMap none;
    ASSERT_EQ(rig.panel->onMousePress(none), nullptr);
    EXPECT_TRUE(rig.panel->isDragging);
    rig.input->x += 15;
    rig.input->y -= 4;
    ASSERT_EQ(rig.panel->onMouseMove(none), nullptr);
    rig.input->x += 25;
    rig.input->y -= 6;
    ASSERT_EQ(rig.panel->onMouseMove(none), nullptr);
    // The travel adds up to 15 + 25 = 40 and -4 - 6 = -10. Nothing updates actual-x during the
    // drag, so adding only the latest step to it would give 125 instead of 140.
    EXPECT_DOUBLE_EQ(rig.moved->getAttrReal(CString("x")), 140);
    EXPECT_DOUBLE_EQ(rig.moved->getAttrReal(CString("y")), 190);
    // Constraining waits for the release; the moves in between must not trigger it.
    EXPECT_DOUBLE_EQ(rig.moved->getAttrReal(CString("constrained")), 0);
    ASSERT_EQ(rig.panel->onMouseRelease(none), nullptr);
    EXPECT_FALSE(rig.panel->isDragging);
    EXPECT_DOUBLE_EQ(rig.moved->getAttrReal(CString("constrained")), 1);
    // Moves after the release go nowhere.
    rig.input->x += 50;
    ASSERT_EQ(rig.panel->onMouseMove(none), nullptr);
    EXPECT_DOUBLE_EQ(rig.moved->getAttrReal(CString("x")), 140);
}

TEST(CWinDrag, AWindowThatIsNotDraggableIsNeitherMovedNorConstrained)
{
    WindowRig rig(false);
    ASSERT_NE(rig.panel, nullptr);
    EXPECT_FALSE(rig.panel->isDraggable);
    CAttrMap none;
    ASSERT_EQ(rig.panel->onMousePress(none), nullptr);
    EXPECT_FALSE(rig.panel->isDragging);
    rig.input->x += 40;
    ASSERT_EQ(rig.panel->onMouseMove(none), nullptr);
    ASSERT_EQ(rig.panel->onMouseRelease(none), nullptr);
    // "x" was never written, so it still reads as 0 although actual-x is 100.
    EXPECT_DOUBLE_EQ(rig.moved->getAttrReal(CString("x")), 0);
    EXPECT_DOUBLE_EQ(rig.moved->getAttrReal(CString("constrained")), 0);
}

TEST(CWinDrag, DestroyingTheWindowDuringADragEndsTheDrag)
{
    WindowRig rig(true);
    ASSERT_NE(rig.panel, nullptr);
    CAttrMap none;
    ASSERT_EQ(rig.panel->onMousePress(none), nullptr);
    // A press registers the panel as a listener of the input state. Its destruction has to remove
    // that entry, or the input state would keep a pointer to a deleted panel.
    EXPECT_EQ(rig.input->inputListeners.count(), 1);
    rig.panel->detachFromParent();
    delete rig.panel;
    EXPECT_EQ(rig.input->inputListeners.count(), 0);
}
