#include "Core/Events/CUIEventBridge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CObjectEventBridgeHandler.h"
#include "Core/Support/EventTestTypes.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

using pwtest::endsWith;
using pwtest::str;
using pwtest::takeLines;

// An owner that records what the bridge replays: the set's "n", and fails on request.
class CRecordingOwner : public CObjectEventBridgeHandler
{
public:
    CErrorChain* runPostedEvent(CAttrMap& attributes) override
    {
        CAttrMap::Node* n = attributes.find(CString("n"));
        replayed.push_back(n != attributes.end() ? str(n->value.getText()) : "-");
        if (fail)
            return BRV_ERROR(CString::emptyString, "owner failed");
        return nullptr;
    }

    std::vector<std::string> replayed;
    bool fail = false;
};

CAttrMap& setWithN(CAttrMap& attributes, int n)
{
    attributes.findOrInsertValue("n").setInt(n);
    return attributes;
}

class CUIEventBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventtest::registerEventTypes();
        pumpRun();
    }
};

TEST_F(CUIEventBridgeTest, NumbersFromZeroAndDeliversEachCopyOnce)
{
    CRecordingOwner owner;
    CUIEventBridge bridge(&owner);
    ASSERT_NE(bridge.window(), kNoPumpTarget);
    CAttrMap attributes;
    ASSERT_EQ(bridge.postEvent(setWithN(attributes, 10)), nullptr);
    ASSERT_EQ(bridge.postEvent(setWithN(attributes, 11)), nullptr);
    EXPECT_EQ(str(attributes.find(CString("n"))->value.getText()), "11") << "the caller keeps its set";
    EXPECT_EQ(bridge.queuedCount(), 2);

    // Number 1 is the second copy; a number delivered or never queued changes nothing.
    EXPECT_EQ(bridge.deliverEvent(1), nullptr);
    EXPECT_EQ(bridge.deliverEvent(1), nullptr);
    EXPECT_EQ(bridge.deliverEvent(7), nullptr);
    EXPECT_EQ(owner.replayed, (std::vector<std::string>{"11"}));
    EXPECT_EQ(bridge.deliverEvent(0), nullptr);
    EXPECT_EQ(owner.replayed, (std::vector<std::string>{"11", "10"}));

    // The messages of both are still posted; they find nothing any more.
    EXPECT_EQ(pumpRun(), 2);
    EXPECT_EQ(owner.replayed.size(), 2u);
}

TEST_F(CUIEventBridgeTest, TheMessageRunsTheQueuedCopyOnTheBridgesThreadInPostingOrder)
{
    pwtest::Watchdog watchdog(10, "messages posted to the bridge's thread");
    CRecordingOwner owner;
    CUIEventBridge bridge(&owner);
    std::thread other([&] {
        CAttrMap attributes;
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(bridge.postEvent(setWithN(attributes, n)), nullptr);
    });
    other.join();
    EXPECT_TRUE(owner.replayed.empty());
    EXPECT_EQ(pumpRun(), 3);
    EXPECT_EQ(owner.replayed, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(bridge.queuedCount(), 0);
}

TEST_F(CUIEventBridgeTest, TheProcedureIgnoresOtherMessagesAndUnqueuedNumbersAndLogsErrors)
{
    CRecordingOwner owner;
    CUIEventBridge bridge(&owner);
    EXPECT_EQ(CUIEventBridge::windowProc(bridge.window(), CUIEventBridge::kMessageRunEvent, 0, 99), 0);
    EXPECT_EQ(CUIEventBridge::windowProc(bridge.window(), 0x1401, 0, 0), 0);
    EXPECT_TRUE(owner.replayed.empty());

    owner.fail = true;
    CAttrMap attributes;
    ASSERT_EQ(bridge.postEvent(setWithN(attributes, 5)), nullptr);
    pwtest::LogCapture log;
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "owner failed");
    EXPECT_EQ(log.lines[2].rfind("Sources/Core/Events/CUIEventBridge( ", 0), 0u) << log.lines[2];
}

TEST_F(CUIEventBridgeTest, ABridgeWithoutItsTargetFailsEveryPostAndKeepsNoCopy)
{
    CUIEventBridge::unregisterWindowClass();
    pumpUnregisterClass(eventtest::bridgeClassName());
    CRecordingOwner owner;
    CUIEventBridge bridge(&owner);
    eventtest::registerEventTypes();
    EXPECT_EQ(bridge.window(), kNoPumpTarget);

    CAttrMap attributes;
    std::vector<std::string> lines = takeLines(bridge.postEvent(setWithN(attributes, 1)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Post message error 9.");   // EBADF: no such target
    EXPECT_EQ(lines[1].rfind("Sources/Core/Events/CSystem( ", 0), 0u) << lines[1];
    EXPECT_TRUE(endsWith(lines[1], " )")) << lines[1];
    EXPECT_EQ(lines[2].rfind("Sources/Core/Events/CUIEventBridge( ", 0), 0u) << lines[2];
    EXPECT_EQ(bridge.queuedCount(), 0) << "no message will ever ask for it";
    EXPECT_EQ(takeLines(bridge.postEvent(setWithN(attributes, 2))).size(), 3u);
    EXPECT_EQ(bridge.queuedCount(), 0);
}

TEST_F(CUIEventBridgeTest, APostTheFullQueueRefusesDropsOnlyItsOwnCopy)
{
    CRecordingOwner owner;
    CUIEventBridge bridge(&owner);
    CAttrMap attributes;
    for (int n = 0; n < kPumpPostLimit; ++n)
        ASSERT_EQ(bridge.postEvent(setWithN(attributes, n)), nullptr) << n;

    std::vector<std::string> lines = takeLines(bridge.postEvent(setWithN(attributes, -1)));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Post message error 11.");   // EAGAIN: the thread's queue is full
    EXPECT_EQ(bridge.queuedCount(), kPumpPostLimit);

    EXPECT_EQ(pumpRun(), kPumpPostLimit);
    EXPECT_EQ(owner.replayed.size(), static_cast<size_t>(kPumpPostLimit));
    EXPECT_EQ(owner.replayed.back(), std::to_string(kPumpPostLimit - 1)) << "the refused one is never replayed";
    EXPECT_EQ(bridge.queuedCount(), 0);
}

TEST_F(CUIEventBridgeTest, DeletingTheBridgeDropsItsCopiesAndMessages)
{
    CRecordingOwner owner;
    auto* bridge = new CUIEventBridge(&owner);
    const PumpTarget window = bridge->window();
    CAttrMap attributes;
    ASSERT_EQ(bridge->postEvent(setWithN(attributes, 1)), nullptr);
    ASSERT_EQ(bridge->postEvent(setWithN(attributes, 2)), nullptr);
    delete bridge;
    EXPECT_EQ(pumpTargetData(window), nullptr);
    EXPECT_EQ(pumpRun(), 0);
    EXPECT_TRUE(owner.replayed.empty());
}


// An owner that records each replayed set whole (texts and integers as they were posted),
// reading it without filling any cached form.
class CSetRecordingOwner : public CObjectEventBridgeHandler
{
public:
    CErrorChain* runPostedEvent(CAttrMap& attributes) override
    {
        std::map<std::string, std::string> set;
        for (CAttrMap::Node* node : attributes) {
            int32_t number = 0;
            if (node->value.type() == CAttrValue::kTypeText)
                set[str(node->key)] = str(node->value.getText());
            else if (node->value.getInt(number))
                set[str(node->key)] = "#" + std::to_string(number);
        }
        replayed.push_back(set);
        if (deleteBridge != nullptr) {
            CUIEventBridge* doomed = deleteBridge;
            deleteBridge = nullptr;
            delete doomed;
        }
        return nullptr;
    }

    std::vector<std::map<std::string, std::string>> replayed;
    CUIEventBridge* deleteBridge = nullptr;
};

// The events of every frame cross the bridge: once the first posts have made the copies, a
// steady stream of posts and replays asks the allocator for nothing, and each replay still
// gets exactly the set that was posted, not what a kept copy held before (sets of other
// names and fewer names follow each other).
TEST_F(CUIEventBridgeTest, SteadyPostsAskNothingAndEachReplayGetsExactlyItsSet)
{
    CSetRecordingOwner owner;
    CUIEventBridge bridge(&owner);
    const std::string longText(60, 'x');
    const auto post = [&](int round) {
        CAttrMap a;
        a.findOrInsertValue("sender").setText(CString(("ui.a-sender-with-a-long-name." + longText).c_str()));
        a.findOrInsertValue("n").setInt(round);
        CAttrMap b;
        b.findOrInsertValue("n").setInt(-round);
        CAttrMap c;
        c.findOrInsertValue("other").setText(CString(longText.c_str()));
        (void)bridge.postEvent(a);
        (void)bridge.postEvent(b);
        (void)bridge.postEvent(c);
        (void)bridge.postEvent(b);
    };
    const auto expected = [&](int round) {
        const std::map<std::string, std::string> a{{"n", "#" + std::to_string(round)},
                                                   {"sender", "ui.a-sender-with-a-long-name." + longText}};
        const std::map<std::string, std::string> b{{"n", "#" + std::to_string(-round)}};
        const std::map<std::string, std::string> c{{"other", longText}};
        return std::vector<std::map<std::string, std::string>>{a, b, c, b};
    };
    // The sets are made before counting: only the bridge's own requests count.
    for (int round = 1; round <= 3; ++round) {
        post(round);
        EXPECT_EQ(pumpRun(), 4);
    }
    owner.replayed.clear();
    int64_t requests = 0;
    for (int round = 4; round < 54; ++round) {
        CAttrMap a, b, c;
        a.findOrInsertValue("sender").setText(CString(("ui.a-sender-with-a-long-name." + longText).c_str()));
        a.findOrInsertValue("n").setInt(round);
        b.findOrInsertValue("n").setInt(-round);
        c.findOrInsertValue("other").setText(CString(longText.c_str()));
        CAllocationProbe::start();
        ASSERT_EQ(bridge.postEvent(a), nullptr);
        ASSERT_EQ(bridge.postEvent(b), nullptr);
        ASSERT_EQ(bridge.postEvent(c), nullptr);
        ASSERT_EQ(bridge.postEvent(b), nullptr);
        const int served = pumpRun();
        CAllocationProbe::stop();
        requests += CAllocationProbe::requestCount();
        ASSERT_EQ(served, 4);
        const auto sets = expected(round);
        ASSERT_EQ(owner.replayed.size(), 4u);
        EXPECT_EQ(owner.replayed, sets) << "round " << round;
        owner.replayed.clear();
    }
    EXPECT_EQ(requests, 0) << "allocator requests in 50 rounds of 4 posts";
    EXPECT_EQ(bridge.queuedCount(), 0);
}

// Frames whose posts vary in number (a setting's notice in one frame, a notice and another
// event in the next) still find kept copies of their own kind: once each kind has its copies,
// the posts ask the allocator for nothing, and each replay gets exactly its set.
TEST_F(CUIEventBridgeTest, FramesOfVaryingPostsStillReuseTheCopiesOfTheirKind)
{
    CSetRecordingOwner owner;
    CUIEventBridge bridge(&owner);
    const std::string longText(60, 'x');
    const CString sender(("ui.a-sender-with-a-long-name." + longText).c_str());
    const CString other(("an-other-event-text-" + longText).c_str());
    CAttrMap notice;
    CAttrMap event;
    const auto frame = [&](int round) {
        notice.findOrInsertValue("sender").setText(sender);
        notice.findOrInsertValue("listener").setText(sender);
        notice.findOrInsertValue("n").setInt(round);
        event.findOrInsertValue("other").setText(other);
        event.findOrInsertValue("pointer-x").setInt(round);
        int posts = 1;
        EXPECT_EQ(bridge.postEvent(notice), nullptr);
        if (round % 3 == 0) {
            EXPECT_EQ(bridge.postEvent(event), nullptr);
            ++posts;
        }
        EXPECT_EQ(pumpRun(), posts);
        return posts;
    };
    for (int round = 1; round <= 6; ++round)
        frame(round);
    owner.replayed.clear();
    int64_t requests = 0;
    for (int round = 7; round < 67; ++round) {
        CAllocationProbe::start();
        const int posts = frame(round);
        CAllocationProbe::stop();
        requests += CAllocationProbe::requestCount();
        ASSERT_EQ(owner.replayed.size(), static_cast<size_t>(posts));
        EXPECT_EQ(owner.replayed[0].at("n"), "#" + std::to_string(round));
        EXPECT_EQ(owner.replayed[0].size(), 3u) << "round " << round;
        if (posts == 2) {
            EXPECT_EQ(owner.replayed[1], (std::map<std::string, std::string>{{"other", str(other)},
                                                                             {"pointer-x", "#" + std::to_string(round)}}));
        }
        owner.replayed.clear();
    }
    EXPECT_EQ(requests, 0) << "allocator requests in 60 frames";
}

// A replay may delete the bridge (its owner's tree goes): the copy it was given stays whole
// through the replay and goes with the delivery, and the posts still queued are never run.
TEST_F(CUIEventBridgeTest, AReplayThatDeletesTheBridgeRunsNothingMore)
{
    CSetRecordingOwner owner;
    auto* bridge = new CUIEventBridge(&owner);
    CAttrMap attributes;
    attributes.findOrInsertValue("n").setInt(1);
    ASSERT_EQ(bridge->postEvent(attributes), nullptr);
    ASSERT_EQ(bridge->postEvent(attributes), nullptr);
    EXPECT_EQ(pumpRun(), 2);   // warm: the first copy is kept for the next posts
    ASSERT_EQ(owner.replayed.size(), 2u);
    owner.replayed.clear();
    attributes.findOrInsertValue("n").setInt(2);
    ASSERT_EQ(bridge->postEvent(attributes), nullptr);
    ASSERT_EQ(bridge->postEvent(attributes), nullptr);
    owner.deleteBridge = bridge;
    CAllocationProbe::start();
    pumpRun();
    CAllocationProbe::stop();
    ASSERT_EQ(owner.replayed.size(), 1u);
    EXPECT_EQ(owner.replayed[0], (std::map<std::string, std::string>{{"n", "#2"}}));
    EXPECT_LE(CAllocationProbe::liveBytes(), 0) << "the bridge's copies, kept and queued, went with it";
}

} // namespace
} // namespace brv
