// The level meter listener and its owner interface: packets handed in as the exchange hands
// them, the editor clock and the pump on a manual clock, an owner that logs its notices.

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Events/CTimer.h"
#include "MeterTestSupport.h"
#include "Other/Interface/CVizExchange.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CUIClock.h"
#include "VizExchangeTestSupport.h"

using namespace brv;
using metertest::deliver;
using metertest::LoggingOwner;
using metertest::MeterEditor;

namespace {

// The stream that the listeners subscribe to and that the packets are addressed to; the two must
// match for a packet to be taken.
constexpr const char* kOut = "plugin.modMain.modMeterOut";

// Looks up the stream first and then the listener within it. A record marked as removed can still
// be in the map, so finding one isn't enough: it has to be unmarked too. The listener pointer
// serves here as a key, which lets the tests ask about a listener that is already destroyed.
bool isSubscribed(CVizExchange& exchange, CLevelMeterListener* listener, const char* stream)
{
    auto* subscription = exchange.subscriptions.find(CString(stream));
    if (subscription == exchange.subscriptions.end())
        return false;
    auto* record = subscription->value.find(listener);
    return record != subscription->value.end() && !record->value.removed;
}

class CLevelMeterListenerTest : public ::testing::Test
{
protected:
    // The manual clock is a fixture member and so exists before SetUp runs. The editor clock is
    // restarted and updated after that, so that it takes its time from the manual one.
    void SetUp() override
    {
        pumpRun();
        CUIClock::restart();
        CUIClock::update();
    }

    // An owner with "combo-mode" mode and one listener of the product's settings (timer
    // included), connected.
    CLevelMeterListener* makeConnected(const char* mode = "sum", const char* timeout = "0.250")
    {
        // The order matters: the owner has to have its listener as a child before initListeners
        // collects the children. The notices are cleared last, so a test sees those caused by its
        // own steps.
        owner = meters.makeOwner({{"combo-mode", mode}});
        CLevelMeterListener* listener =
            meters.makeListener(owner, {{"viz-name", kOut}, {"timer-tag", "core:timer"},
                                        {"inactive-timeout", timeout}, {"init-band-count", "1"}});
        EXPECT_EQ(owner->initListeners(owner), nullptr);
        owner->calls.clear();
        return listener;
    }

    // Declared before meters and therefore destroyed after it, so the manual clock is there for as
    // long as the editor's objects are.
    CPumpManualClock clock{1000};
    MeterEditor meters;
    LoggingOwner* owner = nullptr;
};

} // namespace

TEST_F(CLevelMeterListenerTest, ReadsGroupNumbersInDecimalAndHexadecimalAndRejectsOtherForms)
{
    struct Case
    {
        const char* text;
        int32_t group;
    };
    // The prefixes 0x, 0X, # and $ mean hexadecimal: 1F is 1 * 16 + 15 = 31. A leading zero
    // doesn't mean octal, so "012" is 12. A prefix without digits, a trailing letter, a fraction
    // or a number too big for 32 bits gives -1 for the whole text, not the part that could be
    // read.
    const Case cases[] = {
        {"3", 3},    {"-2", -2},  {"0x1F", 31}, {"0X1f", 31}, {"#1F", 31}, {"$1F", 31}, {"012", 12},
        {"0", 0},    {"", -1},    {"#", -1},    {"x7", -1},   {"1.5", -1}, {"0x", -1},  {"12a", -1},
        {"99999999999", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLevelMeterListener::parseGroupNumber(CString(c.text)), c.group) << c.text;
}

TEST_F(CLevelMeterListenerTest, TheGroupListFillsGroupPerChannelAndAsksForThresholds)
{
    owner = meters.makeOwner({{"combo-mode", "sum"}});
    CLevelMeterListener* listener = meters.makeListener(owner, {{"viz-name", kOut}});
    ASSERT_NE(listener, nullptr);
    // The list is a child of the listener under the name of its reference, and its entry i sets
    // the group of channel i. An entry that can't be read keeps its place as -1, so the channels
    // after it don't shift.
    CObject* list = meters.makeList(listener, "group-per-channel-values", {"3", "-2", "#1F", "x7"});
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->sendEvent(CString("values-changed")), nullptr);
    ASSERT_EQ(listener->groupPerChannel.count(), 4);
    EXPECT_EQ(listener->groupPerChannel[0], 3);
    EXPECT_EQ(listener->groupPerChannel[1], -2);
    EXPECT_EQ(listener->groupPerChannel[2], 31);
    EXPECT_EQ(listener->groupPerChannel[3], -1);
    // The list's first lookup runs the reference's change event as well.
    ASSERT_FALSE(owner->calls.empty());
    // The number of notices isn't fixed, so the loop accepts one or more as long as they all ask
    // for thresholds.
    for (const std::string& call : owner->calls)
        EXPECT_EQ(call, "thresholds");
}

TEST_F(CLevelMeterListenerTest, InitNeedsAStreamNameAndLeavesNoSubscriptionWhenItFailsLater)
{
    owner = meters.makeOwner({{"combo-mode", "sum"}});
    std::vector<std::string> failure;
    // No attributes at all, hence no stream name: init has nothing to subscribe to and stops with
    // this message.
    meters.makeListener(owner, {}, &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "Visual object name is not defined.");

    // The timer's template is missing: init fails after it subscribed.
    CLevelMeterListener* listener = meters.makeListener(
        owner, {{"viz-name", kOut}, {"inactive-timeout", "0.250"}, {"timer-tag", "test:no-such-timer"}}, &failure);
    ASSERT_FALSE(failure.empty());
    EXPECT_EQ(failure[0], "Run-time template 'test:no-such-timer' does not exist.");
    // The subscription was made before the timer failed, so the failure path has to take it back;
    // otherwise the exchange would keep an entry for a listener that never came up.
    EXPECT_FALSE(isSubscribed(*meters.exchange, listener, kOut));

    // A listener that goes unsubscribes, detached or not.
    listener = meters.makeListener(owner, {{"viz-name", kOut}});
    ASSERT_TRUE(isSubscribed(*meters.exchange, listener, kOut));
    destroyObject(listener);
    EXPECT_FALSE(isSubscribed(*meters.exchange, listener, kOut));
    listener = meters.makeListener(owner, {{"viz-name", kOut}});
    ASSERT_TRUE(isSubscribed(*meters.exchange, listener, kOut));
    // Once removed from its owner, the listener is no longer cleaned up along with it, so the test
    // deletes it. This shows that unsubscribing doesn't depend on the owner.
    owner->removeChild(listener);
    delete static_cast<CObject*>(listener);
    EXPECT_FALSE(isSubscribed(*meters.exchange, listener, kOut));
}

TEST_F(CLevelMeterListenerTest, TheTimerExistsOnlyAboveTenMillisecondsAndTicksOnThePump)
{
    // 0.01 seconds is exactly the limit and still gives no timer, so the comparison is strict.
    for (const char* timeout : {"", "0.01", "0.005"}) {
        CLevelMeterListener* listener = makeConnected("sum", timeout);
        EXPECT_EQ(listener->updateTimer, nullptr) << timeout;
        destroyObject(owner);
    }
    CLevelMeterListener* listener = makeConnected();
    ASSERT_NE(listener->updateTimer, nullptr);
    // The period equals the inactive-timeout, in seconds. 0.25 has an exact binary form, so plain
    // equality works.
    EXPECT_EQ(static_cast<CTimer*>(listener->updateTimer)->period, 0.25);
    deliver(*listener, kOut, 0, 0, 0.5, 0.5);
    owner->calls.clear();
    // 300 ms is past the 250 ms timeout, so the timer is due and the one delivered cell is stale.
    // The editor clock has to be updated before the pump runs, or the listener would still see the
    // old time.
    clock.advance(300);
    CUIClock::update();
    for (int i = 0; i < 4; ++i)
        pumpRun();
    // The only cell expires, which leaves no complete channel, so the listener resets. The list
    // holds one set of notices although the pump ran four times.
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"channel 0 -1 0.00", "band 0 -1 -1.00", "value"}));
}

TEST_F(CLevelMeterListenerTest, RoutesChannelsThroughTheChannelListOrByIndex)
{
    owner = meters.makeOwner({{"combo-mode", "sum"}, {"use-channel-routing", "true"},
                              {"audio-channels-list", ".audio-channels-list"}});
    meters.makeList(owner, "audio-channels-list", {"B", "D"});
    CLevelMeterListener* listener = meters.makeListener(owner, {{"viz-name", kOut}, {"init-band-count", "1"}});
    ASSERT_EQ(owner->initListeners(owner), nullptr);
    // The slots come from the two list entries, before a packet has arrived.
    ASSERT_EQ(listener->channelSlotCount(), 2);

    deliver(*listener, kOut, 1, 0, 0.5, 0.6);
    deliver(*listener, kOut, 3, 0, 0.25, 0.3);
    deliver(*listener, kOut, 0, 0, 0.9, 0.9);
    double value = 0.0;
    // Letters stand for channel indexes, so "B" is channel 1 and "D" is channel 3, and the slot is
    // the position in the list: channel 1 fills slot 0 and channel 3 fills slot 1. Channel 0 isn't
    // listed, so its 0.9 is dropped.
    EXPECT_TRUE(listener->getChannelValue(0, false, &value));
    EXPECT_EQ(value, 0.5);
    EXPECT_TRUE(listener->getChannelValue(1, false, &value));
    EXPECT_EQ(value, 0.25);
    // The flag picks between the two values of a packet: false gives the first, 0.25, and true the
    // second, 0.3.
    EXPECT_TRUE(listener->getChannelValue(1, true, &value));
    EXPECT_EQ(value, 0.3);
    EXPECT_EQ(listener->channelSlotCount(), 2);

    // Without a list the slot index is the channel, and the count never shrinks.
    LoggingOwner* plain = meters.makeOwner({{"combo-mode", "sum"}});
    CLevelMeterListener* byIndex = meters.makeListener(plain, {{"viz-name", kOut}});
    ASSERT_EQ(plain->initListeners(plain), nullptr);
    deliver(*byIndex, kOut, 0, 0, 0.5, 0.5);
    deliver(*byIndex, kOut, 3, 0, 0.5, 0.5);
    deliver(*byIndex, kOut, 1, 0, 0.5, 0.5);
    // Channel 3 raises the count to 3 + 1 = 4, and the later packet for channel 1 leaves it there.
    EXPECT_EQ(byIndex->channelSlotCount(), 4);
}

// The channel list lives elsewhere in the tree and may go first when the editor closes: the
// listener then reads nothing of it (a reset at that moment, as a leaving client's exchange
// asks for, used the freed list).
TEST_F(CLevelMeterListenerTest, AChannelListThatWentFirstIsNotReadAgain)
{
    owner = meters.makeOwner({{"combo-mode", "sum"}, {"use-channel-routing", "true"},
                              {"audio-channels-list", ".audio-channels-list"}});
    CObject* list = meters.makeList(owner, "audio-channels-list", {"B", "D"});
    CLevelMeterListener* listener = meters.makeListener(owner, {{"viz-name", kOut}, {"init-band-count", "1"}});
    ASSERT_EQ(owner->initListeners(owner), nullptr);
    // Proves that the list was in use before it goes; the null afterwards would mean little
    // without this.
    ASSERT_NE(listener->channelList(), nullptr);
    destroyObject(list);
    EXPECT_EQ(listener->channelList(), nullptr);
    // The reset runs while the owner's attribute still names the list that is gone, so it has to
    // cope without one.
    listener->onVizInactive();
    deliver(*listener, kOut, 1, 0, 0.5, 0.6);
    double value = 0.0;
    // With the list, channel 1 was "B" in slot 0. Now it is found in slot 1, its own index.
    EXPECT_TRUE(listener->getChannelValue(1, false, &value)) << "channels by their index now";
}

TEST_F(CLevelMeterListenerTest, DropsChannelsAndBandsOutsideTheirBounds)
{
    CLevelMeterListener* listener = makeConnected();
    // Channels run from 0 to 31 and bands from 0 to 63. These four packets each miss one bound by
    // a little, and they must be dropped before they raise a count or notify the owner.
    deliver(*listener, kOut, 32, 0, 0.5, 0.5);
    deliver(*listener, kOut, -1, 0, 0.5, 0.5);
    deliver(*listener, kOut, 0, 64, 0.5, 0.5);
    deliver(*listener, kOut, 0, -3, 0.5, 0.5);
    EXPECT_EQ(listener->channelSlotCount(), 0);
    EXPECT_EQ(listener->bandCount(), 1);
    EXPECT_TRUE(owner->calls.empty());
    // The highest valid pair raises both counts to their limits, 32 and 64, in one packet.
    deliver(*listener, kOut, 31, 63, 0.5, 0.5);
    EXPECT_EQ(listener->channelSlotCount(), 32);
    EXPECT_EQ(listener->bandCount(), 64);
}

TEST_F(CLevelMeterListenerTest, ABandBeyondTheCountRaisesItUnlessTheCountIsFixed)
{
    CLevelMeterListener* listener = makeConnected();
    deliver(*listener, kOut, 0, 5, 0.5, 0.5);
    // Band 5 needs six bands, so the count goes from 1 to 5 + 1 = 6.
    EXPECT_EQ(listener->bandCount(), 6);

    listener->setBandCount(2, true);
    // The second argument makes 2 the fixed count as well, so the packet for band 5 that follows
    // is dropped instead of raising the count again.
    EXPECT_EQ(listener->initBandCount, 2);
    owner->calls.clear();
    deliver(*listener, kOut, 0, 5, 0.5, 0.5);
    EXPECT_EQ(listener->bandCount(), 2);
    EXPECT_TRUE(owner->calls.empty());

    // A single accepted band is stored as band 0; others are dropped.
    owner->acceptSingleBand = 2;
    deliver(*listener, kOut, 0, 1, 0.7, 0.7);
    // Band 1 lies within the count of 2 but isn't the accepted one, so it is dropped. Band 2 lies
    // outside the count and is taken all the same, because it lands in band 0.
    EXPECT_TRUE(owner->calls.empty());
    deliver(*listener, kOut, 0, 2, 0.7, 0.7);
    double value = 0.0;
    EXPECT_TRUE(listener->getBandValue(0, false, &value));
    EXPECT_EQ(value, 0.7);
}

TEST_F(CLevelMeterListenerTest, APacketNotifiesChannelBandAndValuesInDecibelsOrRaw)
{
    CLevelMeterListener* listener = makeConnected();
    deliver(*listener, kOut, 0, 0, 0.5, 1.0, 2.5);
    // The count notice comes first, since this packet creates the first slot; then come the
    // channel, the band and the value. The 2.50 is the time given in the packet.
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"count 0", "channel 0 0 2.50", "band 0 0 2.50", "value"}));
    LevelRecord record;
    EXPECT_TRUE(listener->getChannelLevel(0, false, &record));
    // 20 * log10(0.5) is about -6.02 dB, and the second value, 1.0, gives 0 dB. The logarithm
    // calls for a tolerance; the raw level further down is compared exactly.
    EXPECT_NEAR(record.level, 20.0 * std::log10(0.5), 1e-12);
    EXPECT_TRUE(listener->getChannelLevel(0, true, &record));
    EXPECT_NEAR(record.level, 0.0, 1e-12);

    // The owner is asked when the level is read, so switching it affects a listener that is
    // already connected: 0.25 comes back unconverted.
    owner->raw = true;
    deliver(*listener, kOut, 0, 0, 0.25, 0.75);
    EXPECT_TRUE(listener->getChannelLevel(0, false, &record));
    EXPECT_EQ(record.level, 0.25);
    EXPECT_TRUE(record.above);

    // An empty store answers the floor.
    LoggingOwner* other = meters.makeOwner({{"combo-mode", "sum"}});
    CLevelMeterListener* empty = meters.makeListener(other, {{"viz-name", kOut}});
    // The call returns false but still fills the record, so a caller that ignores the result gets
    // the -400 floor and not the values left from the earlier reads.
    EXPECT_FALSE(empty->getChannelLevel(-1, false, &record));
    EXPECT_EQ(record.level, -400.0);
    EXPECT_TRUE(record.above);
}

TEST_F(CLevelMeterListenerTest, StaleCellsExpireAndAListenerWithNoCompleteChannelResets)
{
    CLevelMeterListener* listener = makeConnected();
    deliver(*listener, kOut, 0, 0, 0.5, 0.5);
    deliver(*listener, kOut, 1, 0, 0.5, 0.5);

    // Not yet stale: nothing.
    clock.advance(200);
    CUIClock::update();
    owner->calls.clear();
    // The cells are 200 ms old and the timeout is 250 ms. The handler is called directly, which
    // leaves the pump out of the timing.
    EXPECT_EQ(listener->onUpdateTimer(), nullptr);
    EXPECT_TRUE(owner->calls.empty());

    // Channel 1 refreshed, channel 0 stale: one channel stays complete.
    deliver(*listener, kOut, 1, 0, 0.5, 0.5);
    // Channel 0 is now 300 ms old and expires; channel 1 was refreshed at 200 ms and is 100 ms
    // old.
    clock.advance(100);
    CUIClock::update();
    owner->calls.clear();
    EXPECT_EQ(listener->onUpdateTimer(), nullptr);
    // There is no channel notice here, unlike after a reset: channel 1 is still complete, so its
    // value stays and just the band and the combined value change.
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"band 0 -1 -1.00", "value"}));

    // A stopped audio side expires nothing, however old the cells.
    clock.advance(1000);
    CUIClock::update();
    meters.exchange->stopViz();
    owner->calls.clear();
    // Channel 1 is 1100 ms old by now, far past the timeout, so the stopped exchange is what holds
    // the expiry back.
    EXPECT_EQ(listener->onUpdateTimer(), nullptr);
    EXPECT_TRUE(owner->calls.empty());
    meters.exchange->startViz();

    // Frozen: the expiry leaves no complete channel, but the reset is refused.
    listener->setFrozen(true);
    owner->calls.clear();
    EXPECT_EQ(listener->onUpdateTimer(), nullptr);
    EXPECT_TRUE(owner->calls.empty());
    // A frozen listener doesn't take packets either, so this one can't bring channel 0 back.
    deliver(*listener, kOut, 0, 0, 0.5, 0.5);
    EXPECT_TRUE(owner->calls.empty());

    // Unfreezing resets.
    listener->setFrozen(false);
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"channel 0 -1 0.00", "band 0 -1 -1.00", "value"}));
    // Starts at 1.0 so that the 0.0 below is known to be written by the failed call.
    double value = 1.0;
    EXPECT_FALSE(listener->getChannelValue(0, false, &value));
    EXPECT_EQ(value, 0.0);
}

TEST_F(CLevelMeterListenerTest, TheExchangeDeliversItsAnswersToTheListener)
{
    CLevelMeterListener* listener = makeConnected();
    // The rows of a stream hold time, value and channel. The second stream has no subscriber, so
    // its 0.9 for channel 0 must not replace the 0.5.
    std::vector<std::string> lines = viztest::answer(
        *meters.exchange, viztest::vizDataBody(2.0, {{kOut, {{1.0, 0.5, 0}, {1.5, 0.25, 1}}},
                                                     {"plugin.other", {{1.0, 0.9, 0}}}}));
    EXPECT_TRUE(lines.empty());
    double value = 0.0;
    EXPECT_TRUE(listener->getChannelValue(0, false, &value));
    EXPECT_EQ(value, 0.5);
    EXPECT_TRUE(listener->getChannelValue(1, false, &value));
    EXPECT_EQ(value, 0.25);
    EXPECT_TRUE(listener->getBandValue(0, false, &value));
    // The band combines both channels in the owner's sum mode: 0.5 + 0.25 = 0.75.
    EXPECT_EQ(value, 0.75);

    // Another group than the selector's current one is dropped (the product's selector is
    // absent here: every group passes), unless every channel is shown.
    listener->clearValues();
    EXPECT_FALSE(listener->getBandValue(0, false, &value));
    EXPECT_EQ(value, 0.0);
}

TEST_F(CLevelMeterListenerTest, CombinesByTheOwnersModeWhereTheCellsAreComplete)
{
    struct Case
    {
        const char* mode;
        std::vector<double> values;
        double result;
    };
    // The first five rows are plain combinations, such as rms of 3 and 4: the root of (9 + 16) / 2
    // = 12.5. The last two show the limits the search starts from: a maximum doesn't fall below
    // -1e8, nor does a minimum rise above 1e8, even if the single value lies beyond.
    const Case cases[] = {
        {"sum", {0.5, 0.25}, 0.75},
        {"max", {0.5, 0.25}, 0.5},
        {"min", {0.5, 0.25}, 0.25},
        {"avg", {0.5, 0.25}, 0.375},
        {"rms", {3.0, 4.0}, std::sqrt(12.5)},
        {"max", {-2e8}, -1e8},
        {"min", {2e8}, 1e8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CLevelMeterListener* listener = makeConnected(c.mode);
        // Value i goes to channel i in band 0, so the band value combines them all.
        for (size_t i = 0; i < c.values.size(); ++i)
            deliver(*listener, kOut, static_cast<int32_t>(i), 0, c.values[i], c.values[i]);
        double value = 0.0;
        EXPECT_TRUE(listener->getBandValue(0, false, &value));
        EXPECT_DOUBLE_EQ(value, c.result);
        // Removes the owner with its listener, so the next mode starts with an empty store.
        destroyObject(owner);
    }
}

TEST_F(CLevelMeterListenerTest, OnlyCompleteBandsAndChannelsTakePart)
{
    CLevelMeterListener* listener = makeConnected("sum");
    deliver(*listener, kOut, 0, 0, 0.5, 0.5);
    deliver(*listener, kOut, 1, 0, 0.25, 0.25);
    deliver(*listener, kOut, 0, 1, 0.125, 0.125);
    // (slot 1, band 1) never arrived: made known but inactive.
    listener->bandActivity.findOrInsert(1)->value.findOrInsert(1)->value = ActivityEntry{false, 0.0};
    // The same cell is entered in both maps, since one answers whether a band is complete and the
    // other whether a channel is.
    listener->channelActivity.findOrInsert(1)->value.findOrInsert(1)->value = ActivityEntry{false, 0.0};
    double value = 0.0;
    EXPECT_TRUE(listener->getChannelValue(0, false, &value));
    // Adding band 1 would have given 0.5 + 0.125 = 0.625.
    EXPECT_EQ(value, 0.5);   // band 1 is incomplete
    EXPECT_TRUE(listener->getChannelValue(1, false, &value));
    // Slot 1 is incomplete as a channel but can still be read on its own: what counts is that band
    // 0 is complete.
    EXPECT_EQ(value, 0.25);
    EXPECT_TRUE(listener->getBandValue(0, false, &value));
    // Adding slot 1 would have given 0.5 + 0.25 = 0.75. Completeness is judged on the dimension
    // that is summed over, not on the one asked for.
    EXPECT_EQ(value, 0.5);   // slot 1 is incomplete
    EXPECT_TRUE(listener->getBandValue(1, false, &value));
    EXPECT_EQ(value, 0.125);
}

TEST_F(CLevelMeterListenerTest, SettingCountsKeepsOrClearsTheStore)
{
    CLevelMeterListener* listener = makeConnected();
    EXPECT_TRUE(listener->setChannelCount(2, 1));
    owner->calls.clear();
    owner->countsChanged = false;
    // The same counts again return false and leave the store and the owner alone, so repeated
    // calls cost no notices.
    EXPECT_FALSE(listener->setChannelCount(2, 1));
    EXPECT_TRUE(owner->calls.empty());
    EXPECT_FALSE(owner->countsChanged);
    EXPECT_TRUE(listener->setChannelCount(3, 1));
    EXPECT_EQ(owner->calls, std::vector<std::string>{"count 0"});
    EXPECT_TRUE(owner->countsChanged);
    // Slot 2 is new and starts at the floor, so it reads as silence until a packet arrives.
    EXPECT_EQ(listener->channelPeakLevels[2].level, -400.0);

    deliver(*listener, kOut, 0, 0, 0.5, 0.5);
    listener->setBandCount(4, false);
    // Growing with false keeps what band 0 holds and marks the new bands as changed, as band 3
    // shows.
    EXPECT_EQ(listener->bandCount(), 4);
    EXPECT_EQ(listener->bandValues[0], 0.5);
    EXPECT_EQ(listener->bandChanged[3], 1);
    listener->setBandCount(4, true);
    // With true the store is emptied although the count stays at 4, so an equal count doesn't skip
    // the clearing.
    EXPECT_EQ(listener->bandValues[0], 0.0);
    EXPECT_EQ(listener->channelValueBands[0]->count(), 0);
    EXPECT_EQ(listener->initBandCount, 4);
}

// ---------------------------------------------------------------------------------------
// The owner interface

TEST_F(CLevelMeterListenerTest, InitListenersReadsTheComboModeExactly)
{
    // The mode name is compared as it stands: neither a capital letter nor a leading space is
    // forgiven.
    for (const char* mode : {"Sum", " sum", ""}) {
        LoggingOwner* view = meters.makeOwner({{"combo-mode", mode}});
        // A value that differs from the modes tried here, set beforehand so that the check after
        // the failure can tell that the mode was left alone.
        view->comboMode = kComboRms;
        std::vector<std::string> lines = pwtest::takeLines(view->initListeners(view));
        ASSERT_FALSE(lines.empty()) << mode;
        EXPECT_EQ(lines[0], "Invalid combo mode.");
        EXPECT_EQ(view->comboMode, kComboRms);
        destroyObject(view);
    }
    // An owner without the attribute fails with the same message as one with a wrong name.
    LoggingOwner* view = meters.makeOwner({});
    EXPECT_EQ(pwtest::takeLines(view->initListeners(view))[0], "Invalid combo mode.");
}

TEST_F(CLevelMeterListenerTest, InitListenersIndexesListenersInChildOrderAndChecksTheChannelList)
{
    LoggingOwner* view = meters.makeOwner({{"combo-mode", "max"}, {"use-channel-routing", "true"},
                                           {"audio-channels-list", ""}});
    meters.makeList(view, "list", {});
    CLevelMeterListener* first = meters.makeListener(view, {{"viz-name", kOut}});
    meters.makeList(view, "frame", {});
    CLevelMeterListener* second = meters.makeListener(view, {{"viz-name", kOut}});
    ASSERT_EQ(view->initListeners(view), nullptr);
    EXPECT_EQ(view->comboMode, kComboMax);
    ASSERT_EQ(view->listeners.count(), 2);
    // The lists between the listeners are skipped without using up a number: the listeners are the
    // second and fourth children made here but get the indexes 0 and 1.
    EXPECT_EQ(first->ownerIndex, 0);
    EXPECT_EQ(second->ownerIndex, 1);
    EXPECT_EQ(first->channelList(), nullptr);

    LoggingOwner* missing = meters.makeOwner({{"combo-mode", "sum"}, {"use-channel-routing", "true"},
                                              {"audio-channels-list", ".nothing"}});
    std::vector<std::string> lines = pwtest::takeLines(missing->initListeners(missing));
    ASSERT_FALSE(lines.empty());
    // The name is relative to the owner, so the message shows it under this owner's own path,
    // "ui.meter#1".
    EXPECT_EQ(lines[0], "Name attribute 'audio-channels-list' refers to a non-existent object '.nothing' "
                        "('ui.meter#1.nothing')");

    LoggingOwner* wrong = meters.makeOwner({{"combo-mode", "sum"}, {"use-channel-routing", "true"},
                                            {"audio-channels-list", "^meter"}});
    lines = pwtest::takeLines(wrong->initListeners(wrong));
    ASSERT_FALSE(lines.empty());
    // "^meter" leads to the first owner, which is still in the tree. It exists but isn't a value
    // list, so the error is about the type and not about a missing object.
    EXPECT_EQ(lines[0], "Name attribute 'audio-channels-list' refers to object '^meter' ('ui.meter') of "
                        "incompatible type.");
}

TEST_F(CLevelMeterListenerTest, KeyCompletenessCountsOnlyFilteredSubKeysAndInsertsUnknownKeys)
{
    CActivityMap map;
    EXPECT_FALSE(isKeyComplete(map, 7, nullptr));
    // The question itself adds key 7, without sub-keys. Code that asks about a key has to expect
    // the map to grow.
    EXPECT_NE(map.find(7), map.end());

    map.findOrInsert(0)->value.findOrInsert(0)->value = ActivityEntry{true, 1.0};
    map.findOrInsert(0)->value.findOrInsert(1)->value = ActivityEntry{false, 0.0};
    // Without a filter each sub-key counts, so the inactive sub-key 1 is enough to make key 0
    // incomplete.
    EXPECT_FALSE(isKeyComplete(map, 0, nullptr));

    CActivityMap filter;
    filter.findOrInsert(0)->value.findOrInsert(0)->value = ActivityEntry{true, 1.0};
    filter.findOrInsert(1)->value.findOrInsert(0)->value = ActivityEntry{false, 0.0};
    // The sub-keys of the map are looked up as keys of the filter. Key 1 is inactive there, so
    // sub-key 1 is left out, and the remaining sub-key 0 is active.
    EXPECT_TRUE(isKeyComplete(map, 0, &filter));

    // Every sub-key filtered away: nothing counted, not complete.
    filter.findOrInsert(0)->value.findOrInsert(0)->value = ActivityEntry{false, 0.0};
    EXPECT_FALSE(isKeyComplete(map, 0, &filter));
}
