#include "Core/Objects/CNotifyServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CDispatchScratch.h"
#include "Core/Events/CStdEventBridge.h"
#include "Core/Events/CUIEventBridge.h"
#include "Core/Support/EventTestTypes.h"
#include "Platform/Thread.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

using eventtest::CProbe;
using eventtest::EventTree;
using pwtest::endsWith;
using pwtest::str;
using pwtest::takeLines;

// Two probes in ascending address order.
std::pair<CProbe*, CProbe*> byAddress(CProbe* a, CProbe* b)
{
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

TEST(CNotifyServer, ListenersRunInAscendingAddressOrderNotInRegistrationOrder)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    auto [low, high] = byAddress(tree.probe("x"), tree.probe("y"));
    high->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    low->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    eventtest::clearCallOrder();

    ASSERT_EQ(sender->sendEvent(CString("changed")), nullptr);
    EXPECT_EQ(eventtest::callOrder(),
              (std::vector<std::string>{str(low->fullName) + ":ping", str(high->fullName) + ":ping"}));
}

TEST(CNotifyServer, DirectListenersShareTheSendersSetWithSenderAndEventName)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    auto [first, second] = byAddress(tree.probe("x"), tree.probe("y"));
    first->listenObject(CString("ui.sender"), CString("changed"), CString("ping-attrs"));
    second->listenObject(CString("ui.sender"), CString("changed"), CString("ping-attrs"));
    first->action = [](CProbe*, CAttrMap* attributes) -> CErrorChain* {
        attributes->findOrInsertValue("seen-by-first").setInt(1);
        return nullptr;
    };

    CAttrMap attributes;
    attributes.findOrInsertValue("value").setInt(5);
    ASSERT_EQ(sender->sendEventWithAttrs(CString("changed"), attributes), nullptr);
    const std::map<std::string, std::string> expected{
        {"event-name", "changed"}, {"sender", "ui.sender"}, {"value", "5"}};
    ASSERT_EQ(first->callCount(), 1u);
    EXPECT_EQ(first->calls()[0].attributes, expected);
    auto seenBySecond = expected;
    seenBySecond["seen-by-first"] = "1";
    EXPECT_EQ(second->calls()[0].attributes, seenBySecond) << "a change one handler makes reaches the next";
    EXPECT_EQ(eventtest::attributesOf(attributes), seenBySecond) << "the caller's set, changed in place";
    EXPECT_EQ(attributes.find(CString("listener")), attributes.end()) << "no queued delivery";
}

TEST(CNotifyServer, AnEventWithoutListenersLeavesTheSetAloneOneWithoutThisSenderOnlyNamesIt)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    CProbe* listener = tree.probe("listener");

    CAttrMap attributes;
    attributes.findOrInsertValue("value").setInt(1);
    ASSERT_EQ(sender->sendEventWithAttrs(CString("nobody"), attributes), nullptr);
    EXPECT_EQ(attributes.size(), 1);

    listener->listenObject(CString("ui.other"), CString("changed"), CString("ping"));
    ASSERT_EQ(sender->sendEventWithAttrs(CString("changed"), attributes), nullptr);
    EXPECT_EQ(eventtest::attributesOf(attributes),
              (std::map<std::string, std::string>{{"event-name", "changed"}, {"sender", "ui.sender"}, {"value", "1"}}));
    EXPECT_EQ(listener->callCount(), 0u);
}

// A window sends "render" every frame in a set it keeps: once the set names the sender and the
// event, sending it again while nobody listens to that sender asks for no memory.
TEST(CNotifyServer, ASetThatAlreadyNamesSenderAndEventIsNotWrittenAgain)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.other"), CString("render"), CString("ping"));
    CAttrMap attributes;
    ASSERT_EQ(sender->sendEventWithAttrs(CString("render"), attributes), nullptr);
    CAllocationProbe::start();
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(sender->sendEventWithAttrs(CString("render"), attributes), nullptr);
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    EXPECT_EQ(eventtest::attributesOf(attributes),
              (std::map<std::string, std::string>{{"event-name", "render"}, {"sender", "ui.sender"}}));
    EXPECT_EQ(listener->callCount(), 0u);
}

// A quiet window's frame skips the lookups of its send while no listener comes or goes: a
// listener that comes later (for this sender, this event), goes, or comes back is heard from
// the next send on, and another event sent through the same storage is not taken as quiet.
TEST(CNotifyServer, AKeptSendFoundQuietHearsEveryListenerThatComesLater)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    CProbe* other = tree.probe("other");
    CProbe* listener = tree.probe("listener");
    listener->listenObject(other->fullName, CString("render"), CString("ping"));
    CDispatchScratch* scratch = nullptr;
    const CString render("render");
    const auto send = [&](const CString& event) { ASSERT_EQ(CDispatchScratch::send(sender, event, scratch), nullptr); };

    for (int frame = 0; frame < 3; ++frame)
        send(render);
    EXPECT_EQ(listener->callCount(), 0u);

    listener->listenObject(sender->fullName, render, CString("ping"));
    send(render);
    send(render);
    EXPECT_EQ(listener->callCount(), 2u) << "a listener added after quiet sends";

    listener->unlistenObject(sender->fullName, render);
    send(render);
    send(render);
    EXPECT_EQ(listener->callCount(), 2u) << "a listener removed";

    // Quiet for another event through the same storage; no listener changes meanwhile.
    listener->listenObject(sender->fullName, render, CString("ping"));
    send(render);
    send(CString("layout"));
    send(CString("layout"));
    send(render);
    EXPECT_EQ(listener->callCount(), 4u) << "the quiet event was another one";

    // Another sender's listener changes nothing for this one.
    CProbe* third = tree.probe("third");
    third->listenObject(other->fullName, render, CString("ping"));
    send(render);
    EXPECT_EQ(listener->callCount(), 5u);
    EXPECT_EQ(third->callCount(), 0u);
    CDispatchScratch::release(scratch);
}

// A kept send keeps its sender's listeners entry while no listener comes or goes: another
// sender through the same storage, or an entry that went (its room then taken by another
// sender's), is looked up anew.
TEST(CNotifyServer, AKeptSendFindsItsSendersListenersAnewForAnotherSenderOrAfterAListenerChange)
{
    EventTree tree;
    CProbe* first = tree.probe("first");
    CProbe* second = tree.probe("second");
    CProbe* third = tree.probe("third");
    CProbe* onFirst = tree.probe("on-first");
    CProbe* onOther = tree.probe("on-other");
    const CString render("render");
    onFirst->listenObject(first->fullName, render, CString("ping"));
    onOther->listenObject(second->fullName, render, CString("ping"));
    CDispatchScratch* scratch = nullptr;
    const auto send = [&](CProbe* sender) { ASSERT_EQ(CDispatchScratch::send(sender, render, scratch), nullptr); };
    send(first);
    send(first);
    send(second);
    EXPECT_EQ(onFirst->callCount(), 2u);
    EXPECT_EQ(onOther->callCount(), 1u) << "another sender through the same storage";
    send(first);
    EXPECT_EQ(onFirst->callCount(), 3u);
    onFirst->unlistenObject(first->fullName, render);
    onOther->listenObject(third->fullName, render, CString("ping"));
    send(first);
    EXPECT_EQ(onFirst->callCount(), 3u) << "the sender's entry went";
    EXPECT_EQ(onOther->callCount(), 1u) << "another sender's entry is not the sender's";
    onFirst->listenObject(first->fullName, render, CString("ping"));
    send(first);
    send(first);
    EXPECT_EQ(onFirst->callCount(), 5u) << "a new entry of the sender";
    EXPECT_EQ(onOther->callCount(), 1u);
    CDispatchScratch::release(scratch);
}

// A kept send keeps the event's record it found: another event through the same storage, or
// another tree's server (made where the first one was, as a rule), is looked up anew.
TEST(CNotifyServer, AKeptSendReachesTheListenersOfEachEventAndOfEachServerItGoesThrough)
{
    CDispatchScratch* scratch = nullptr;
    const CString render("render");
    const CString layout("layout");
    for (int tree = 0; tree < 3; ++tree) {
        SCOPED_TRACE(tree);
        EventTree events;
        CProbe* sender = events.probe("sender");
        CProbe* onRender = events.probe("on-render");
        CProbe* onLayout = events.probe("on-layout");
        // The other event's record first, in the room the last tree's records left.
        onLayout->listenObject(sender->fullName, layout, CString("ping"));
        onRender->listenObject(sender->fullName, render, CString("ping"));
        struct Send { const CString* event; size_t renders; size_t layouts; };
        const Send sends[] = {{&render, 1, 0}, {&layout, 1, 1}, {&layout, 1, 2}, {&render, 2, 2}};
        for (const Send& s : sends) {
            ASSERT_EQ(CDispatchScratch::send(sender, *s.event, scratch), nullptr);
            EXPECT_EQ(onRender->callCount(), s.renders) << str(*s.event);
            EXPECT_EQ(onLayout->callCount(), s.layouts) << str(*s.event);
        }
    }
    CDispatchScratch::release(scratch);
}

TEST(CNotifyServer, UnlisteningOrDestroyingAPendingListenerPreventsItsCall)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "unlistened");
        EventTree tree;
        CProbe* sender = tree.probe("sender");
        std::vector<CProbe*> probes{tree.probe("a"), tree.probe("b"), tree.probe("c"), tree.probe("d")};
        std::sort(probes.begin(), probes.end());
        for (CProbe* probe : probes)
            probe->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
        // The first removes the third, whose call is pending; the others go on in order.
        CProbe* third = probes[2];
        probes[0]->action = [third, destroy](CProbe*, CAttrMap*) -> CErrorChain* {
            if (destroy)
                destroyObject(third);
            else
                third->unlistenObject(CString("ui.sender"), CString("changed"));
            return nullptr;
        };
        eventtest::clearCallOrder();
        const std::string thirdName = str(third->fullName);

        ASSERT_EQ(sender->sendEvent(CString("changed")), nullptr);
        EXPECT_EQ(eventtest::callOrder(),
                  (std::vector<std::string>{str(probes[0]->fullName) + ":ping", str(probes[1]->fullName) + ":ping",
                                            str(probes[3]->fullName) + ":ping"}))
            << "not " << thirdName;
    }
}

TEST(CNotifyServer, ANestedSendOfTheSameEventCompletesBeforeTheNextListener)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    auto [first, second] = byAddress(tree.probe("x"), tree.probe("y"));
    first->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    second->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    int depth = 0;
    first->action = [&](CProbe*, CAttrMap*) -> CErrorChain* {
        if (depth++ > 0)
            return nullptr;
        return sender->sendEvent(CString("changed"));
    };
    eventtest::clearCallOrder();

    ASSERT_EQ(sender->sendEvent(CString("changed")), nullptr);
    const std::string a = str(first->fullName) + ":ping";
    const std::string b = str(second->fullName) + ":ping";
    EXPECT_EQ(eventtest::callOrder(), (std::vector<std::string>{a, a, b, b}));
}

// A window sends "render" to every animated view thirty times a second, through storage it
// keeps: once the first sends have grown it, a steady send (nested ones included) takes
// nothing from the allocator, and what one send's handlers add to the set is not seen by
// the next. The storage is the sender's: once released, nothing is left of the sends.
TEST(CNotifyServer, AKeptSendAllocatesNothingAfterTheFirstStartsFromAFreshSetAndLeavesNothingBehind)
{
    EventTree tree;
    CProbe* sender = tree.probe("a-sender-whose-full-name-is-longer-than-inline-text");
    const std::string senderName = str(sender->fullName);
    std::vector<CProbe*> listeners;
    for (int i = 0; i < 24; ++i) {   // more than a delivery list holds inline
        CProbe* probe = tree.probe(("listener-" + std::to_string(i)).c_str());
        probe->listenObject(sender->fullName, CString("render-with-a-long-event-name"), CString("ping-attrs"));
        listeners.push_back(probe);
    }
    std::sort(listeners.begin(), listeners.end());
    const CString event("render-with-a-long-event-name");
    CDispatchScratch* scratch = nullptr;
    bool nest = false;
    bool inside = false;
    std::vector<std::map<std::string, std::string>> seen;
    listeners.front()->action = [&](CProbe*, CAttrMap* attributes) -> CErrorChain* {
        if (seen.size() < 4)
            attributes->findOrInsertValue("added-by-first").setInt(1);
        if (!nest || inside)
            return nullptr;
        inside = true;   // a nested send of the same event, every other frame
        CErrorChain* error = CDispatchScratch::send(sender, event, scratch);
        inside = false;
        return error;
    };
    listeners.back()->action = [&](CProbe*, CAttrMap* attributes) -> CErrorChain* {
        if (seen.size() < 4)
            seen.push_back(eventtest::attributesOf(*attributes));
        return nullptr;
    };

    CAllocationProbe::start();
    for (int frame = 0; frame < 4; ++frame) {
        nest = frame % 2 == 0;
        ASSERT_EQ(CDispatchScratch::send(sender, event, scratch), nullptr);
    }
    // What the first listener added is gone from the next send's set; the nested send
    // starts from a fresh set too, and completes inside the first listener's call.
    ASSERT_EQ(seen.size(), 4u);
    const std::map<std::string, std::string> fresh{{"event-name", "render-with-a-long-event-name"},
                                                   {"sender", senderName}, {"added-by-first", "1"}};
    for (const auto& attributes : seen)
        EXPECT_EQ(attributes, fresh);

    const int64_t grown = CAllocationProbe::requestCount();
    for (int frame = 0; frame < 50; ++frame) {
        nest = frame % 2 == 0;
        ASSERT_EQ(CDispatchScratch::send(sender, event, scratch), nullptr);
    }
    const int64_t steady = CAllocationProbe::requestCount() - grown;
    // The nested sends go as plain sends (their set and list are new); the others take
    // nothing.
    nest = false;
    const int64_t beforeFlat = CAllocationProbe::requestCount();
    for (int frame = 0; frame < 50; ++frame)
        ASSERT_EQ(CDispatchScratch::send(sender, event, scratch), nullptr);
    EXPECT_EQ(CAllocationProbe::requestCount() - beforeFlat, 0);
    EXPECT_GT(steady, 0) << "the nested sends are plain ones";
    CDispatchScratch::release(scratch);
    CAllocationProbe::stop();
    EXPECT_EQ(scratch, nullptr);
    EXPECT_EQ(CAllocationProbe::liveBytes(), 0) << "the released storage leaves no block behind";
    for (CProbe* listener : listeners)
        EXPECT_EQ(listener->callCount(), 104u + 27u) << "every listener hears every send, nested ones too";
}

// A handler may destroy the sender, whose destructor releases its storage: the send then
// frees it at its end (no block of it is left), and a failure still names the sender.
TEST(CNotifyServer, AKeptSendWhoseSenderGoesDuringItFreesTheStorageAndNamesTheSender)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "sender destroyed, handler fails" : "storage released only");
        EventTree tree;
        CProbe* sender = tree.probe("sender-with-a-name-longer-than-the-inline-text-of-a-string");
        const std::string senderName = str(sender->fullName);
        auto [first, second] = byAddress(tree.probe("x"), tree.probe("y"));
        first->listenObject(sender->fullName, CString("render"), CString("ping"));
        second->listenObject(sender->fullName, CString("render"), CString("ping"));
        CDispatchScratch* scratch = nullptr;
        first->action = [&](CProbe*, CAttrMap*) -> CErrorChain* {
            CDispatchScratch::release(scratch);   // as the sender's destructor does
            if (!destroy)
                return nullptr;
            destroyObject(sender);
            return BRV_ERROR(CString::emptyString, "@brvstr_Test_Fails It fails.");
        };
        // Counted from before the storage is made: what the send made, it freed.
        CAllocationProbe::start();
        const std::vector<std::string> lines = takeLines(CDispatchScratch::send(sender, CString("render"), scratch));
        CAllocationProbe::stop();
        EXPECT_EQ(scratch, nullptr);
        if (!destroy) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(second->callCount(), 1u);
            EXPECT_EQ(CAllocationProbe::liveBytes(), 0) << "the released storage went with the send";
        } else {
            EXPECT_EQ(second->callCount(), 0u);
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(endsWith(lines.back(), senderName)) << lines.back();
        }
    }
}

TEST(CNotifyServer, AListenerAddedDuringADispatchFirstHearsTheNextOne)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    auto [first, late] = byAddress(tree.probe("x"), tree.probe("y"));
    first->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    CProbe* lateListener = late;
    first->action = [lateListener](CProbe*, CAttrMap*) -> CErrorChain* {
        lateListener->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
        return nullptr;
    };
    ASSERT_EQ(sender->sendEvent(CString("changed")), nullptr);
    EXPECT_EQ(late->callCount(), 0u);
    ASSERT_EQ(sender->sendEvent(CString("changed")), nullptr);
    EXPECT_EQ(late->callCount(), 1u);
}

TEST(CNotifyServer, AFailingHandlerStopsTheDispatchAndTheNextDispatchWorks)
{
    EventTree tree;
    CProbe* sender = tree.probe("sender");
    auto [failing, after] = byAddress(tree.probe("x"), tree.probe("y"));
    failing->listenObject(CString("ui.sender"), CString("changed"), CString("fail"));
    after->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));

    std::vector<std::string> lines = takeLines(sender->sendEvent(CString("changed")));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "probe failed");
    EXPECT_NE(lines[1].find("EventTestTypes("), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("Sources/Core/Objects/CNotifyServer( ", 0), 0u) << lines[2];
    EXPECT_TRUE(endsWith(lines[2], " )")) << "no object name: " << lines[2];
    EXPECT_EQ(lines[3].rfind("Sources/Core/Objects/CObject( ", 0), 0u) << lines[3];
    EXPECT_TRUE(endsWith(lines[3], " ) // ui.sender")) << lines[3];
    EXPECT_EQ(after->callCount(), 0u);

    failing->unlistenObject(CString("ui.sender"), CString("changed"));
    EXPECT_EQ(sender->sendEvent(CString("changed")), nullptr);
    EXPECT_EQ(after->callCount(), 1u);
}

TEST(CNotifyServer, AListenerWithoutThreadAnchorIsNeverCalled)
{
    EventTree tree(false);
    CProbe* sender = tree.probe("sender");
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    EXPECT_EQ(tree.root->notifyServer->listenerCount(CString("ui.sender"), CString("changed")), 1);
    EXPECT_EQ(sender->sendEvent(CString("changed")), nullptr);
    EXPECT_EQ(listener->callCount(), 0u);
}

TEST(CNotifyServer, ARootsEventsAreFiledUnderTheEmptyName)
{
    EventTree tree;
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString::emptyString, CString("changed"), CString("ping-attrs"));
    ASSERT_EQ(tree.root->sendEvent(CString("changed")), nullptr);
    ASSERT_EQ(listener->callCount(), 1u);
    EXPECT_EQ(listener->calls()[0].attributes.at("sender"), "");
}

TEST(CNotifyServer, PostByIdentifierQueuesEvenForTheCallingThreadAndIgnoresAGoneServer)
{
    int32_t identifier = 0;
    {
        EventTree tree;
        CProbe* listener = tree.probe("listener");
        listener->listenObject(CString("ui.dialog"), CString("file-chosen"), CString("ping-attrs"));
        identifier = tree.root->getNotifyServerId();
        CAttrMap attributes;
        attributes.findOrInsertValue("path").setText(CString("/tmp/x.preset"));
        ASSERT_EQ(CNotifyServer::postByIdentifier(identifier, CString("ui.dialog"), CString("file-chosen"), attributes),
                  nullptr);
        EXPECT_EQ(listener->callCount(), 0u) << "no handler runs inside a queued dispatch";
        EXPECT_EQ(pumpRun(), 1);
        ASSERT_EQ(listener->callCount(), 1u);
        EXPECT_EQ(listener->calls()[0].attributes.at("path"), "/tmp/x.preset");
        EXPECT_EQ(listener->calls()[0].attributes.at("listener-proc"), "ping-attrs");
    }
    CAttrMap attributes;
    EXPECT_EQ(CNotifyServer::postByIdentifier(identifier, CString("ui.dialog"), CString("file-chosen"), attributes),
              nullptr);
    EXPECT_EQ(attributes.size(), 0);
    EXPECT_EQ(pumpRun(), 0);
}

TEST(CNotifyServer, AFailedPostEndsTheDispatchWithItsError)
{
    EventTree tree;
    CProbe* listener = tree.probe("listener");
    listener->listenObject(CString("ui.sender"), CString("changed"), CString("ping"));
    CStdEventBridge* anchor = static_cast<CStdEventBridge*>(tree.ui);
    // The bridge's target goes: every post fails as for a bridge without a window.
    ASSERT_EQ(pumpDestroyTarget(anchor->uiEventBridge->window()), 0);

    CAttrMap attributes;
    std::vector<std::string> lines = takeLines(
        CNotifyServer::postByIdentifier(tree.root->getNotifyServerId(), CString("ui.sender"), CString("changed"), attributes));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Post message error 9.");
    EXPECT_EQ(lines[1].rfind("Sources/Core/Events/CSystem( ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Sources/Core/Events/CUIEventBridge( ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("Sources/Core/Objects/CNotifyServer( ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("Sources/Core/Objects/CNotifyServer( ", 0), 0u) << lines[4];
}

// A rendezvous of two threads that gives up after a while instead of hanging.
class Rendezvous
{
public:
    // True when both arrived for this round in time.
    bool meet()
    {
        std::unique_lock<std::mutex> scope(lock);
        const int round = generation;
        if (++arrived == 2) {
            arrived = 0;
            ++generation;
            wake.notify_all();
            return true;
        }
        return wake.wait_for(scope, std::chrono::seconds(5), [&] { return generation != round; });
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    int arrived = 0;
    int generation = 0;
};

// One side of the two-thread test: an anchor and a probe made on the side's own thread,
// which then sends its event rounds times and pumps until the other side's deliveries
// have been replayed here.
struct Side
{
    const char* anchorName;
    const char* event;
    CProbe* probe = nullptr;
    uint32_t thread = 0;
    std::atomic<int> replayed{0};
};

// Two anchors of one tree on two threads. Each thread sends its own event to a listener of
// its own thread; inside that handler, while the other thread is inside the other handler,
// each sends the event that the other thread's dispatch is serving, to a listener of the
// other thread (queued). Holding an event lock through the handlers deadlocks here in
// the first round.
TEST(CNotifyServer, TwoThreadsWhoseHandlersSendEventsToEachOtherDoNotDeadlock)
{
    pwtest::Watchdog watchdog(10, "two threads whose handlers send events to each other");
    constexpr int kRounds = 200;
    EventTree tree;
    Rendezvous rendezvous;
    std::atomic<bool> missed{false};
    Side sides[2] = {{"t1", "a"}, {"t2", "b"}};
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();

    auto run = [&](Side& side, std::promise<void>& built) {
        CObject* anchor = tree.add("ui:ui-event-bridge", side.anchorName, tree.root);
        side.probe = tree.probe("p", anchor);
        side.thread = currentThreadId();
        built.set_value();
        started.wait();
        for (int i = 0; i < kRounds; ++i) {
            if (CErrorChain* error = side.probe->sendEvent(CString(side.event))) {
                ADD_FAILURE() << takeLines(error)[0];
                break;
            }
        }
        for (int spins = 0; side.replayed < kRounds && spins < 1000000; ++spins) {
            pumpRun();
            std::this_thread::yield();
        }
    };

    // The tree changes on one thread at a time: each side builds while the others wait.
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        std::promise<void> built;
        std::future<void> done = built.get_future();
        threads[i] = std::thread(run, std::ref(sides[i]), std::ref(built));
        done.wait();
    }

    // Each probe hears its own event directly and the other's event queued; its own event
    // makes it meet the other thread and then send the other's event.
    for (int i = 0; i < 2; ++i) {
        Side& self = sides[i];
        Side& other = sides[1 - i];
        self.probe->listenObject(self.probe->fullName, CString(self.event), CString("ping"));
        self.probe->listenObject(other.probe->fullName, CString(self.event), CString("ping-attrs"));
        const char* otherEvent = other.event;
        self.probe->action = [&self, &missed, &rendezvous, otherEvent](CProbe* probe, CAttrMap* attributes)
            -> CErrorChain* {
            if (attributes != nullptr) {
                EXPECT_EQ(currentThreadId(), self.thread);
                ++self.replayed;
                return nullptr;
            }
            if (!rendezvous.meet())
                missed = true;
            return probe->sendEvent(CString(otherEvent));
        };
    }
    go.set_value();

    // A deadlock leaves both threads hanging; say so instead of hanging the test run.
    auto joined = std::async(std::launch::async, [&] {
        threads[0].join();
        threads[1].join();
    });
    if (joined.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: the two threads did not finish within 60 s\n");
        std::_Exit(1);
    }
    EXPECT_FALSE(missed) << "each round had both handlers running at once";
    EXPECT_EQ(sides[0].replayed, kRounds);
    EXPECT_EQ(sides[1].replayed, kRounds);
    EXPECT_NE(sides[0].thread, sides[1].thread);
    EXPECT_EQ(sides[0].probe->callCount(), 2u * kRounds);
    for (Side& side : sides)
        side.probe->action = nullptr;
}

} // namespace
} // namespace brv
