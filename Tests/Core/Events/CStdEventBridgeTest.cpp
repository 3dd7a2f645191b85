/*
 * Tests how events and release requests reach objects through the bridge anchored above them in
 * the tree. Posting queues a message, and the handler or the destruction runs when the test's
 * thread calls pumpRun(), so the tests post first, then pump and compare the count it returns.
 * That count is of messages, not of handler calls: a message whose object has gone is still
 * counted. Without an anchor nothing is queued, and a destroyed tree takes its queued messages
 * along. The handler for releasing a child is instead run directly through runEvent and needs no
 * pump.
 */
#include "Core/Events/CStdEventBridge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Events/CUIEventBridge.h"
#include "Core/Support/EventTestTypes.h"
#include "Core/Support/TreeTestSupport.h"
#include "Platform/Thread.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

using eventtest::CProbe;
using eventtest::EventTree;
using pwtest::endsWith;
using pwtest::LogCapture;
using pwtest::str;

class CStdEventBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override { pumpRun(); }    // nothing of an earlier test may remain
};

TEST_F(CStdEventBridgeTest, AnchorsTheConstructingThread)
{
    EventTree tree;
    CStdEventBridge* anchor = static_cast<CStdEventBridge*>(tree.ui);
    EXPECT_FALSE(anchor->inheritsThread);
    EXPECT_EQ(anchor->anchorThreadId, currentThreadId());
    EXPECT_EQ(anchor->eventBridge, anchor->uiEventBridge);
    EXPECT_EQ(pumpTargetThread(anchor->uiEventBridge->window()), currentThreadId());

    CProbe* below = tree.probe("below");
    uint32_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    EXPECT_EQ(findEventBridge(below, thread, bridge), anchor);
    EXPECT_EQ(bridge, anchor->eventBridge);
    // The root lies above the anchor, and the search goes upwards, so it finds no bridge from
    // there.
    EXPECT_EQ(findEventBridge(tree.root, thread, bridge), nullptr);
}

TEST_F(CStdEventBridgeTest, AnEventFromAnotherThreadRunsLaterOnTheAnchorThreadWithTheListenerAttributes)
{
    pwtest::Watchdog watchdog(10, "an event posted from another thread");
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    // The two listeners are ordered by address because the check of senderSet below expects the
    // delivery to the higher address to be queued last. Creation order would not do, as the
    // allocator may place y below x.
    auto [first, second] = [&] {
        CProbe* x = tree.probe("x");
        CProbe* y = tree.probe("y");
        return x < y ? std::make_pair(x, y) : std::make_pair(y, x);
    }();
    first->listenObject(CString("ui.sender"), CString("changed"), CString("ping-attrs"));
    second->listenObject(CString("ui.sender"), CString("changed"), CString("ping-attrs"));

    // The sender's call, on an "audio" thread, returns before any handler runs.
    size_t callsWhenSent = 99;
    std::map<std::string, std::string> senderSet;
    std::thread audio([&] {
        // This set lives on the audio thread's stack and is gone before the pump runs, so the
        // deliveries checked below must carry copies of their own.
        CAttrMap attributes;
        attributes.findOrInsertValue("value").setReal(0.5);
        EXPECT_EQ(sender->sendEventWithAttrs(CString("changed"), attributes), nullptr);
        callsWhenSent = first->callCount() + second->callCount();
        senderSet = eventtest::attributesOf(attributes);
    });
    // Joining first makes callsWhenSent and senderSet readable here without a lock, and ensures
    // both messages are queued before the pump runs.
    audio.join();
    EXPECT_EQ(callsWhenSent, 0u);
    // The sender's set keeps the attributes of the last queued delivery.
    EXPECT_EQ(senderSet.at("listener"), str(second->fullName));

    // One send with two listeners gives two messages, one for each listener.
    EXPECT_EQ(pumpRun(), 2);
    for (CProbe* probe : {first, second}) {
        SCOPED_TRACE(str(probe->fullName));
        ASSERT_EQ(probe->callCount(), 1u);
        const eventtest::Call call = probe->calls()[0];
        EXPECT_EQ(call.thread, currentThreadId());
        // The whole map is compared, so an additional attribute fails the test as much as a
        // missing one. The real 0.5 set by the sender reads back as the text "0.5000".
        EXPECT_EQ(call.attributes, (std::map<std::string, std::string>{
                                       {"event-name", "changed"},
                                       {"listener", str(probe->fullName)},
                                       {"listener-id", std::to_string(probe->objectId)},
                                       {"listener-proc", "ping-attrs"},
                                       {"sender", "ui.sender"},
                                       {"value", "0.5000"},
                                   }));
    }
    EXPECT_EQ(pumpRun(), 0) << "each delivery runs once";
}

TEST_F(CStdEventBridgeTest, ADestroyedListenerAndItsSuccessorUnderTheSameNameAreNotCalled)
{
    pwtest::Watchdog watchdog(10, "a listener replaced while another thread posts");
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    // Each send runs on a thread of its own, so it is queued rather than handled at once; after
    // both joins two messages wait for the first listener.
    std::thread([&] { EXPECT_EQ(sender->sendEvent(CString("changed")), nullptr); }).join();
    std::thread([&] { EXPECT_EQ(sender->sendEvent(CString("changed")), nullptr); }).join();

    // The order matters: the listener goes while its messages are still queued, and the successor
    // takes over its name and its registration before the pump runs. Name, event and handler then
    // all match, which leaves the objectId as the one thing that tells the two apart.
    destroyObject(listener);
    CProbe* successor = tree.probe("listener");
    ASSERT_EQ(str(successor->fullName), "ui.listener");
    successor->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    // Both messages are taken from the queue and counted, although neither reaches a handler.
    EXPECT_EQ(pumpRun(), 2);
    EXPECT_EQ(successor->callCount(), 0u) << "its objectId differs from the one queued";

    destroyObject(successor);
    // Here the listener is gone before the send, so no message is queued at all, unlike the two
    // above that were consumed without effect.
    std::thread([&] { EXPECT_EQ(sender->sendEvent(CString("changed")), nullptr); }).join();
    EXPECT_EQ(pumpRun(), 0) << "nobody listens any more";
}

TEST_F(CStdEventBridgeTest, AnUnknownHandlerOfAReplayIsLoggedWithTheObjectAndTheBridge)
{
    EventTree tree;
    CProbe* probe = tree.probe("probe");
    CAttrMap attributes;
    // The post writes the delivery's attributes into the caller's own set, which was empty before.
    // It does not check the handler name: "nope" is queued like any other and fails only when the
    // message is handled.
    postObjectEvent(probe, CString("someone"), CString("nope"), attributes);
    EXPECT_EQ(eventtest::attributesOf(attributes),
              (std::map<std::string, std::string>{{"listener", "ui.probe"},
                                                  {"listener-id", std::to_string(probe->objectId)},
                                                  {"listener-proc", "nope"},
                                                  {"sender", "someone"}}));
    LogCapture log;
    EXPECT_EQ(pumpRun(), 1);
    // The error gathers a line at each level it passes: the message, then the probe, its parent
    // "ui" and last the bridge. A rfind() from position 0 that returns 0 means "starts with"; the
    // number between the parentheses is left out of the comparison, so edits to those sources do
    // not break the test.
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0], "Unknown event 'nope'.");
    EXPECT_EQ(log.lines[1].rfind("Sources/Core/Objects/CObject( ", 0), 0u);
    EXPECT_TRUE(endsWith(log.lines[1], " ) // ui.probe")) << log.lines[1];
    EXPECT_EQ(log.lines[2].rfind("Sources/Core/Objects/CObject( ", 0), 0u);
    EXPECT_TRUE(endsWith(log.lines[2], " ) // ui")) << log.lines[2];
    EXPECT_EQ(log.lines[3].rfind("Sources/Core/Events/CUIEventBridge( ", 0), 0u) << log.lines[3];
}

TEST_F(CStdEventBridgeTest, PostObjectEventRunsAHandlerLaterAndNotOutsideAnAnchor)
{
    EventTree tree;
    CProbe* probe = tree.probe("probe");
    CAttrMap attributes;
    attributes.findOrInsertValue("bank").setInt(3);
    postObjectEvent(probe, CString("shared::bank"), CString("ping-attrs"), attributes);
    attributes.findOrInsertValue("bank").setInt(4);   // the copy was taken at the post
    EXPECT_EQ(probe->callCount(), 0u);
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_EQ(probe->callCount(), 1u);
    EXPECT_EQ(probe->calls()[0].attributes.at("bank"), "3");
    EXPECT_EQ(probe->calls()[0].attributes.at("sender"), "shared::bank");

    // A tree built with false has no anchor. The post then returns without queueing and also
    // leaves the caller's set empty, where an anchored post would have added the listener's
    // attributes.
    EventTree loose(false);
    CProbe* unanchored = loose.probe("probe");
    CAttrMap untouched;
    postObjectEvent(unanchored, CString("x"), CString("ping"), untouched);
    EXPECT_EQ(untouched.size(), 0);
    EXPECT_EQ(pumpRun(), 0);
}

TEST_F(CStdEventBridgeTest, TwoReleaseRequestsDestroyTheObjectOnceAndLater)
{
    EventTree tree;
    CObject* window = tree.add("content", "window");
    // The view is a child of the window and listens to it, so destroying the window must also
    // remove a registration made by an object further down.
    CProbe* view = tree.probe("view", window);
    view->listenObject(CString("ui.window"), CString("changed"), CString("ping"));
    window->releaseBridged();
    window->releaseBridged();
    EXPECT_EQ(tree.ui->findObject(CString("ui.window")), window) << "not during the call";

    // Both requests were queued as separate messages. The first destroys the window; the second
    // finds nothing under its target and must pass without harm, yet it still counts.
    EXPECT_EQ(pumpRun(), 2);
    EXPECT_EQ(tree.ui->findObject(CString("ui.window")), nullptr);
    EXPECT_EQ(tree.ui->children.count(), 0);
    EXPECT_EQ(tree.root->notifyServer->listenerCount(CString("ui.window"), CString("changed")), 0)
        << "the subtree's registrations went with it";
}

TEST_F(CStdEventBridgeTest, AReleaseWithoutAnAnchorAboveTheParentLeavesTheObjectAlive)
{
    EventTree loose(false);
    CProbe* probe = loose.probe("probe");
    probe->releaseBridged();
    loose.root->releaseBridged();
    EXPECT_EQ(pumpRun(), 0);
    EXPECT_EQ(loose.ui->findObject(CString("ui.probe")), probe);

    // An anchor's own release starts at its parent: the root has no anchor above it.
    EventTree tree;
    tree.ui->releaseBridged();
    EXPECT_EQ(pumpRun(), 0);
    EXPECT_EQ(tree.root->findObject(CString("ui")), tree.ui);

    // A nested anchor is released through the anchor above it.
    CObject* inner = tree.add("ui:ui-event-bridge", "inner");
    inner->releaseBridged();
    EXPECT_EQ(pumpRun(), 1);
    EXPECT_EQ(tree.root->findObject(CString("ui.inner")), nullptr);
}

// The sound form of "release-child-bridged": the sender's text names the object to
// destroy, so only a child of the receiver may go; every other text destroys nothing.
TEST_F(CStdEventBridgeTest, ReleaseChildBridgedDestroysOnlyAChildOfTheReceiver)
{
    EventTree tree;
    EventTree otherTree;
    CObject* parent = tree.add("content", "parent");
    CObject* child = tree.add("content", "child", parent);
    CObject* grandchild = tree.add("content", "grandchild", child);
    CObject* sibling = tree.add("content", "sibling");
    CObject* stranger = otherTree.add("content", "stranger");
    (void)grandchild;
    (void)stranger;
    // Takes away the shared root for the length of this test, so that the "shared::" case below
    // has nothing to resolve against, whatever was installed before.
    treetest::SharedRootScope noSharedRoot(nullptr);

    struct Case
    {
        const char* what;
        const char* sender;
    };
    // Some of these texts do name a living object, such as "ui.parent.child.grandchild", which
    // lies below the receiver but is not its direct child. Others resolve to nothing. Both kinds
    // must end the same way.
    const Case refused[] = {
        {"empty", ""},
        {"a grandchild", "ui.parent.child.grandchild"},
        {"a sibling of the receiver", "ui.sibling"},
        {"the receiver itself", "ui.parent"},
        {"the receiver's parent", "ui"},
        {"a relative path to the parent", "^"},
        {"the root", "/"},
        {"a shared path without a shared root", "shared::ui.parent.child"},
        {"nothing", "ui.parent.none"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        CAttrMap attributes;
        attributes.findOrInsertValue("sender").setText(CString(c.sender));
        // A refusal is silent: the handler returns no error chain, so the lookups that follow are
        // what shows that nothing was destroyed. Finding the grandchild by its full path also
        // proves that the child between is still there.
        ASSERT_EQ(parent->runEvent(CString("release-child-bridged"), attributes), nullptr);
        EXPECT_EQ(tree.root->findObject(CString("ui.parent.child.grandchild")), grandchild);
        EXPECT_EQ(tree.root->findObject(CString("ui.sibling")), sibling);
        EXPECT_EQ(tree.root->findObject(CString("ui.parent")), parent);
        EXPECT_EQ(otherTree.root->findObject(CString("ui.stranger")), stranger);
    }
    // A set without any "sender" attribute is accepted quietly too, just like an empty text.
    CAttrMap noSender;
    ASSERT_EQ(parent->runEvent(CString("release-child-bridged"), noSender), nullptr);

    // A child goes, by full name or by a path from the receiver.
    CAttrMap attributes;
    // The leading dot makes the path relative to the receiver, so ".child" run on "ui.parent"
    // means "ui.parent.child". No pump is needed before the checks, since the handler destroys the
    // child during the call.
    attributes.findOrInsertValue("sender").setText(CString(".child"));
    ASSERT_EQ(parent->runEvent(CString("release-child-bridged"), attributes), nullptr);
    EXPECT_EQ(tree.root->findObject(CString("ui.parent.child")), nullptr);
    EXPECT_EQ(parent->children.count(), 0);
    (void)child;
}

TEST_F(CStdEventBridgeTest, DestroyingTheTreeDropsWhatIsStillQueued)
{
    std::vector<std::string> lines;
    {
        EventTree tree;
        CProbe* probe = tree.probe("probe");
        CAttrMap attributes;
        postObjectEvent(probe, CString("x"), CString("ping"), attributes);
        tree.probe("other")->releaseBridged();
        // One message is the posted event and the other the release request; both are still
        // waiting when the scope ends and the tree is destroyed.
        EXPECT_EQ(pumpPendingCount(), 2);
    }
    EXPECT_EQ(pumpPendingCount(), 0);
    EXPECT_EQ(pumpRun(), 0);
}

TEST_F(CStdEventBridgeTest, AHandlerMayDestroyTheWholeTreeItsDeliveryCameThrough)
{
    // The tree is on the heap because the handler itself deletes it, in the middle of the delivery
    // that runs through its bridge.
    auto* tree = new EventTree();
    CProbe* probe = tree->probe("probe");
    probe->action = [tree](CProbe*, CAttrMap*) -> CErrorChain* {
        // The probe and the bridge go with the tree, so the handler uses nothing it captured after
        // this, and the delivery code must not touch either of them once the handler returns.
        delete tree;
        return nullptr;
    };
    CAttrMap attributes;
    postObjectEvent(probe, CString("x"), CString("ping"), attributes);
    postObjectEvent(probe, CString("x"), CString("ping"), attributes);
    EXPECT_EQ(pumpRun(), 1) << "the second message went with the bridge";
}

} // namespace
} // namespace brv
