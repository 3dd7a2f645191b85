// The editor's visualisation exchange in an editor tree whose interface client keeps every
// block it sends (nothing reaches an instance): its timer on the pump with a manual clock,
// answers handed to it as the client would, and subscribers that log what they are told.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ClientTestSupport.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Platform/UIPump.h"
#include "VizExchangeTestSupport.h"

using namespace brv;
using clienttest::CaptureEditor;
using viztest::answer;
using viztest::MeterSpec;
using viztest::SourceSpec;
using viztest::VizProbe;
using viztest::vizDataBody;

namespace {

// Drives a CVizExchange inside an editor whose connector records outgoing blocks, so requests are
// checked by command name and incoming data is supplied by hand. Time moves on two separate
// scales: the manual clock and pumpRun fire the timer, which polls and counts idleness, while the
// time at the head of an answer decides which packets are due. Packets up to that time reach the
// VizProbe subscribers and later ones stay queued inside the exchange. A probe records both values
// and notices in arrival order, so one log shows what was delivered and when silence was reported.
// Tests set up the clock first, then the editor, then the exchange, and only then subscribe.
constexpr const char* kOut = "plugin.modMain.modMeterOut";
constexpr const char* kDiff = "plugin.modMain.modMeterIODiff";

// The commands an editor's client has sent, by name.
int countSent(const CaptureEditor& editor, const char* command)
{
    // The count runs over the connector's whole log, including what was sent while the editor was
    // set up, so tests that measure a period subtract an earlier count.
    int count = 0;
    for (const std::vector<uint8_t>& block : editor.connector->sent)
        count += interfacetest::commandOf(block) == command ? 1 : 0;
    return count;
}

std::vector<std::string> sentCommands(const CaptureEditor& editor)
{
    std::vector<std::string> names;
    for (const std::vector<uint8_t>& block : editor.connector->sent)
        names.push_back(interfacetest::commandOf(block));
    return names;
}

class CVizExchangeTest : public ::testing::Test
{
protected:
    // Anything an earlier test left for this thread's pump goes before the clock is ours.
    void SetUp() override { pumpRun(); }
};

} // namespace

// Runs the timer for one second at several settings and compares the number of polls and the tick
// of the inactivity notice. A setting that is missing, not a number or below one ends at rate 1.0.
TEST_F(CVizExchangeTest, PollsAtTheTimersRateAndTellsASilentSubscriberOnceAfterTheLimit)
{
    struct Case
    {
        const char* fps;     // null: no "viz-fps"
        double rate;         // frame rate
        uint32_t periodMs;   // the timer's period
        // The limits listed agree with a quarter of the rate, rounded to nearest: 30 gives 7.5 and
        // so 8, 25 gives 6.25 and so 6, 2 gives 0.5 and so 1, and 1 gives 0.25 and so 0.
        int limit;           // inactivity limit in ticks
        int perSecond;       // requests in one second of pump time
    };
    const Case cases[] = {
        {"30.0", 30.0, 20, 8, 50},   // the product's setting: the framework timer's 20 ms for 30
        {"25", 25.0, 40, 6, 25},
        {"2", 2.0, 500, 1, 2},
        {"0.5", 1.0, 1000, 0, 1},
        {"0", 1.0, 1000, 0, 1},
        {nullptr, 1.0, 1000, 0, 1},
        {"fast", 1.0, 1000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps != nullptr ? c.fps : "(none)");
        // Declared before the editor, so it is destroyed after it and the pump stays on manual
        // time for as long as the exchange's timer exists.
        CPumpManualClock clock(1000);
        CaptureEditor editor;
        CVizExchange* exchange = viztest::makeExchange(editor.ui, c.fps);
        ASSERT_NE(exchange, nullptr);
        EXPECT_EQ(exchange->getVizFps(), c.rate);
        EXPECT_EQ(exchange->inactivityLimit, c.limit);
        EXPECT_TRUE(exchange->running);
        EXPECT_EQ(editor.client->vizProcessor, exchange);
        EXPECT_EQ(countSent(editor, "request-export-slot-names"), 1);

        VizProbe probe;
        exchange->subscribe(&probe, CString(kOut), -1, -1, -1);
        // The subscriber must receive something first, because one that never has counts as
        // already told and would get no inactivity notice from the ticks. The packet's time equals
        // the answer's, so it is delivered at once.
        ASSERT_TRUE(answer(*exchange, vizDataBody(1.0, {{kOut, {{1.0, 7}}}})).empty());
        ASSERT_EQ(probe.calls.size(), 1u);

        // One second of pump time in steps of one period.
        const int before = countSent(editor, "request-viz-data");
        // Zero stands for not told yet; ticks are numbered from 1, so the two cannot be confused.
        int toldAt = 0;
        // The steps fill exactly 1000 ms: a 20 ms period gives 50 rounds and a 40 ms period 25.
        // The clock moves one period at a time so that the tick of the notice can be told apart.
        for (uint32_t t = c.periodMs, tick = 1; t <= 1000; t += c.periodMs, ++tick) {
            clock.advance(c.periodMs);
            pumpRun();
            if (toldAt == 0 && probe.calls.size() == 2)
                toldAt = static_cast<int>(tick);
        }
        EXPECT_EQ(countSent(editor, "request-viz-data") - before, c.perSecond);
        // The notice can only be seen in this second if its tick falls within it. At a limit of 8
        // it comes on tick 9 of 50; at a limit of 0 on tick 1 of 1.
        if (c.limit + 1 <= c.perSecond) {
            EXPECT_EQ(toldAt, c.limit + 1) << "told on the tick after the limit's";
        }
        // More ticks than the limit needs, so a repeated notice would show up as a third entry in
        // the log.
        for (int k = 0; k < c.limit + 3; ++k) {
            clock.advance(c.periodMs);
            pumpRun();
        }
        EXPECT_EQ(probe.calls, (std::vector<std::string>{std::string(kOut) + " c0 v7", "inactive"}))
            << "told once";
        exchange->unsubscribe(&probe, CString(kOut));
    }
}

// Follows packets through the queue over several answers. An answer releases the waiting packets
// that are due before its own, even when one of its own has an earlier time.
TEST_F(CVizExchangeTest, AnAnswerDeliversWhatItsTimeReachesAndKeepsTheRestInTimeOrder)
{
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui);
    ASSERT_NE(exchange, nullptr);
    VizProbe out;
    VizProbe diff;
    exchange->subscribe(&out, CString(kOut), -1, -1, -1);
    exchange->subscribe(&diff, CString(kDiff), -1, -1, -1);

    // now 2.0: 1.9 and 2.0 at once, in the answer's order; 2.1 waits.
    ASSERT_TRUE(answer(*exchange, vizDataBody(2.0, {{kOut, {{1.9, 1}, {2.0, 2}, {2.1, 3}}}})).empty());
    EXPECT_EQ(out.values, (std::vector<double>{1, 2}));
    // The boundary is inclusive: the packet at 2.0 went out with the answer at 2.0, and only the
    // one at 2.1 is left.
    EXPECT_EQ(exchange->pendingCount(), 1);

    // Two streams queued under one time come out in arrival order; a stream nobody listens
    // to is kept until due all the same.
    ASSERT_TRUE(answer(*exchange, vizDataBody(2.05, {{kDiff, {{2.1, 10}}},
                                                    {kOut, {{2.1, 4}}},
                                                    {"plugin.nobody", {{2.1, 99}}}}))
                    .empty());
    EXPECT_EQ(out.values, (std::vector<double>{1, 2})) << "nothing is due at 2.05";
    // One packet was left from the first answer and three are added, including the one for
    // plugin.nobody, which has no subscriber.
    EXPECT_EQ(exchange->pendingCount(), 4);

    // The next answer reaching 2.1 hands the waiting ones over first, then its own.
    std::vector<std::string> order;
    // The callback reads the last value of its probe, so the shared list shows the order across
    // both probes, which their separate logs cannot.
    out.during = [&] { order.push_back("out " + std::to_string(static_cast<int>(out.values.back()))); };
    diff.during = [&] { order.push_back("diff " + std::to_string(static_cast<int>(diff.values.back()))); };
    // Releases the four packets waiting at 2.1 and then its own at 2.08. Value 99 leaves the queue
    // without reaching a probe, which is why the order has four names while the queue still drops
    // to zero.
    ASSERT_TRUE(answer(*exchange, vizDataBody(2.1, {{kOut, {{2.08, 5}}}})).empty());
    EXPECT_EQ(order, (std::vector<std::string>{"out 3", "diff 10", "out 4", "out 5"}));
    EXPECT_EQ(exchange->pendingCount(), 0);

    // Only a time and a zero count: the due pending packets and nothing else.
    ASSERT_TRUE(answer(*exchange, vizDataBody(2.2, {{kOut, {{2.3, 6}, {2.4, 7}}}})).empty());
    ASSERT_TRUE(answer(*exchange, vizDataBody(2.3, {})).empty());
    EXPECT_EQ(out.values.back(), 6);
    EXPECT_EQ(exchange->pendingCount(), 1);
}

// Sends one packet per row past one set of filters. A slot filter of -1 is no wildcard: it refuses
// a packet from slot 5. A channel filter of -1 does accept channel 0, and a matching slot filter
// overrides the group filter, as with slot 5 and group 3 against a group filter of 1.
TEST_F(CVizExchangeTest, FiltersPickPacketsBySlotGroupAndChannel)
{
    struct Case
    {
        const char* what;
        int32_t slotFilter, groupFilter, channelFilter;
        int32_t slot, group, channel;
        bool received;
    };
    const Case cases[] = {
        {"channel filter takes its channel", -1, -1, 2, -1, 0, 2, true},
        {"channel filter takes every-channel packets", -1, -1, 2, -1, 0, -1, true},
        {"channel filter refuses another channel", -1, -1, 2, -1, 0, 3, false},
        {"the meters' filters refuse an exported copy", -1, -1, -1, 5, 0, 0, false},
        {"slot filter takes its slot whatever the group", 5, 1, -1, 5, 3, 0, true},
        {"slot filter refuses the source's own", 5, -1, -1, -1, 0, 0, false},
        {"group filter takes its group", -1, 1, -1, -1, 1, 0, true},
        {"group filter refuses another group", -1, 1, -1, -1, 2, 0, false},
    };
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui);
    ASSERT_NE(exchange, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VizProbe probe;
        exchange->subscribe(&probe, CString(kOut), c.slotFilter, c.groupFilter, c.channelFilter);
        // The order here is time, value, channel, group, slot, the reverse of the slot, group,
        // channel order in the table. All are plain numbers, so a swap would compile unnoticed.
        MeterSpec packet{1.0, 1, c.channel, c.group, c.slot};
        ASSERT_TRUE(answer(*exchange, vizDataBody(1.0, {{kOut, {packet}}})).empty());
        EXPECT_EQ(probe.calls.size(), c.received ? 1u : 0u);
        // The exchange outlives the probe of this round, and the next row sends to the same stream
        // name, so the probe has to leave before it goes out of scope.
        exchange->unsubscribe(&probe, CString(kOut));
    }
}

// Checks that the pair of listener and stream name is the unit of subscription, both for the
// commands sent and for the client's list of listeners.
TEST_F(CVizExchangeTest, EachListenerAndNameListensOnceAndLeavesOnce)
{
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui);
    ASSERT_NE(exchange, nullptr);
    // Drops the slot name request that was sent at setup, so the full list of commands can be
    // compared below.
    editor.connector->sent.clear();
    // Listeners are walked in address order: first's callbacks come before second's.
    VizProbe probes[2];
    VizProbe& first = probes[0];
    VizProbe& second = probes[1];
    exchange->subscribe(&first, CString(kOut), -1, -1, -1);
    exchange->subscribe(&first, CString(kOut), 3, 3, 3);   // keeps its filters, sends nothing
    exchange->subscribe(&second, CString(kOut), -1, -1, -1);
    exchange->subscribe(&first, CString(kDiff), -1, -1, -1);
    exchange->unsubscribe(&second, CString(kDiff));         // never subscribed: nothing
    // Five calls give three commands: the repeated subscription and the unsubscription of a pair
    // that never existed send nothing.
    EXPECT_EQ(sentCommands(editor), (std::vector<std::string>{"listen-viz", "listen-viz", "listen-viz"}));
    // The second subscription asked for 3 in all filters; the stored -1 shows that the first one's
    // filters stand.
    EXPECT_EQ(exchange->subscriptions.find(CString(kOut))->value.find(&first)->value.channelFilter, -1);
    EXPECT_EQ(editor.client->vizListeners.size(), 3);

    exchange->unsubscribe(&first, CString(kOut));
    EXPECT_EQ(sentCommands(editor).back(), "unlisten-viz");
    EXPECT_EQ(editor.client->vizListeners.size(), 2);
    exchange->unsubscribe(&first, CString(kDiff));
    EXPECT_EQ(exchange->subscriptions.find(CString(kDiff)), nullptr) << "the last one takes its subscription along";

    // A subscriber that leaves from inside its own callback, and one it takes along.
    first.during = [&] {
        // Removes the subscription, and with it the listener being served, while the exchange is
        // still delivering. The delivery loop must therefore cope with entries vanishing, both the
        // current one and those not yet reached.
        exchange->unsubscribe(&first, CString(kOut));
        exchange->unsubscribe(&second, CString(kOut));
    };
    exchange->subscribe(&first, CString(kOut), -1, -1, -1);
    // Two packets are sent so that a listener that stayed subscribed would show it: first gets
    // only value 1, and second gets neither.
    ASSERT_TRUE(answer(*exchange, vizDataBody(1.0, {{kOut, {{1.0, 1}, {1.0, 2}}}})).empty());
    EXPECT_EQ(first.values, (std::vector<double>{1}));
    EXPECT_EQ(second.values, (std::vector<double>{})) << "taken along before its turn";
    EXPECT_EQ(exchange->subscriptions.find(CString(kOut)), nullptr);
    EXPECT_EQ(editor.client->vizListeners.size(), 0);

    // The exchange's uninit ends what is left; the client no longer forwards to it.
    exchange->subscribe(&second, CString(kDiff), -1, -1, -1);
    // Taken after the last subscription, so the one extra block found afterwards can only come
    // from destroying the exchange.
    const size_t sentBefore = editor.connector->sent.size();
    destroyObject(exchange);
    ASSERT_EQ(editor.connector->sent.size(), sentBefore + 1);
    EXPECT_EQ(interfacetest::commandOf(editor.connector->sent.back()), "unlisten-viz");
    // Only the client is looked at from here on, since the exchange pointer is no longer valid
    // after destroyObject.
    EXPECT_EQ(editor.client->vizProcessor, nullptr);
}

// Separates two effects: stopping halts the idle count but not the polling, while clearing
// notifies subscribers whatever their idle state and discards queued packets.
TEST_F(CVizExchangeTest, StopFreezesTheIdleCountsAndClearTellsEveryoneAndEmptiesTheQueue)
{
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui);
    ASSERT_NE(exchange, nullptr);
    VizProbe active;
    VizProbe told;   // never received anything: counts as told from the start
    exchange->subscribe(&active, CString(kOut), -1, -1, -1);
    exchange->subscribe(&told, CString(kDiff), -1, -1, -1);
    // Value 1 is delivered, which makes this subscriber eligible for an inactivity notice, and
    // value 2 stays queued for time 5.0 so that clearing has something to discard.
    ASSERT_TRUE(answer(*exchange, vizDataBody(1.0, {{kOut, {{1.0, 1}, {5.0, 2}}}})).empty());

    editor.client->vizProcessor->stopViz();
    const int requests = countSent(editor, "request-viz-data");
    // At the limit of 8 that the first test lists for a 20 ms period, a running exchange would
    // give notice on the ninth of these twenty ticks.
    for (int k = 0; k < 20; ++k) {
        clock.advance(20);
        pumpRun();
    }
    EXPECT_EQ(countSent(editor, "request-viz-data") - requests, 20) << "requests go on while stopped";
    EXPECT_EQ(active.calls.size(), 1u) << "nobody is told while stopped";
    EXPECT_EQ(exchange->subscriptions.find(CString(kOut))->value.find(&active)->value.idleTicks, 0);

    editor.client->vizProcessor->startViz();
    editor.client->vizProcessor->clearClient();
    EXPECT_EQ(active.calls.back(), "inactive");
    EXPECT_EQ(told.calls, (std::vector<std::string>{"inactive"})) << "also one already told";
    EXPECT_EQ(exchange->pendingCount(), 0);
    // Time 6.0 is past the queued packet's 5.0, so value 2 would be delivered now if clearing had
    // left it in the queue.
    ASSERT_TRUE(answer(*exchange, vizDataBody(6.0, {})).empty());
    EXPECT_EQ(active.values, (std::vector<double>{1})) << "the cleared packet never comes";
}

// The limit applies to a stream on its own, and what goes is the packet with the earliest time in
// that stream.
TEST_F(CVizExchangeTest, PendingPacketsOfAStreamKeepTheNewestThousandTwentyFour)
{
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui);
    ASSERT_NE(exchange, nullptr);
    VizProbe out;
    VizProbe diff;
    exchange->subscribe(&out, CString(kOut), -1, -1, -1);
    exchange->subscribe(&diff, CString(kDiff), -1, -1, -1);
    constexpr int kExtra = 6;
    SourceSpec many{kOut, {}};
    // Times start at 10.0 and rise by 0.001 while values count up from 0, so a value tells the
    // packet's place in time. Six more are sent than fit, so values 0 to 5 are the ones to go.
    for (int k = 0; k < CVizExchange::kPendingPerStream + kExtra; ++k)
        many.packets.push_back({10.0 + k * 0.001, static_cast<double>(k)});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The answer's time is 1.0, so nothing is due yet. The packet at 9.0 in the other stream is
    // earlier than all of the long one's, so a limit shared between streams would have dropped it
    // first.
    ASSERT_TRUE(answer(*exchange, vizDataBody(1.0, {{kDiff, {{9.0, 0}, {nan, 1}, {10.5, 2}}}, many})).empty());
    EXPECT_EQ(exchange->pendingCount(), CVizExchange::kPendingPerStream + 2) << "a time that is no number never waits";

    // Late enough to release all that waits, which makes the kept packets visible through the
    // probes.
    ASSERT_TRUE(answer(*exchange, vizDataBody(100.0, {})).empty());
    ASSERT_EQ(out.values.size(), size_t(CVizExchange::kPendingPerStream));
    EXPECT_EQ(out.values.front(), kExtra) << "the earliest went";
    EXPECT_EQ(out.values.back(), CVizExchange::kPendingPerStream + kExtra - 1);
    EXPECT_EQ(diff.values, (std::vector<double>{0, 2})) << "another stream keeps its own";
    EXPECT_EQ(exchange->pendingCount(), 0);
    // The per-stream counts are held apart from the queue and must fall as packets leave, or a
    // stream would seem full while nothing of it waits.
    for (auto* stream : exchange->pendingStreams)
        EXPECT_EQ(stream->value, 0) << "no packet of " << pwtest::str(stream->key) << " waits";
}

// Damaged data costs only what follows the damage. The answer's time is read first, so once it is
// known the waiting packets are released even if a later part fails.
TEST_F(CVizExchangeTest, ABrokenAnswerKeepsWhatCameBeforeTheBreak)
{
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui);
    ASSERT_NE(exchange, nullptr);
    VizProbe probe;
    exchange->subscribe(&probe, CString(kOut), -1, -1, -1);
    ASSERT_TRUE(answer(*exchange, vizDataBody(1.0, {{kOut, {{1.5, 1}}}})).empty());

    // Cut inside the second packet of the entry: the first is delivered (after the waiting
    // one, whose time the answer reached), the rest dropped.
    std::vector<uint8_t> body = vizDataBody(2.0, {{kOut, {{2.0, 2}, {2.0, 3}}}, {kDiff, {{2.0, 4}}}});
    // Offset of the first packet: 8 bytes of time, 4 of packet count, 4 of name length and the
    // name itself, 26 characters here, which makes 42.
    const size_t entry = 8 + 4 + 4 + std::strlen(kOut);
    // Before its stored data a packet has 4 bytes of kind and 4 of size.
    const size_t packetEntry = 8 + CAudioVizDataMeter::kStoredBytes;
    // The 12 extra bytes hold the second packet's kind and size and the first 4 bytes of its data,
    // so the break comes after a header that reads correctly.
    body.resize(entry + packetEntry + 12);
    EXPECT_FALSE(answer(*exchange, body).empty());
    EXPECT_EQ(probe.values, (std::vector<double>{1, 2}));

    // No time at all: nothing is delivered, also not what waits.
    ASSERT_TRUE(answer(*exchange, vizDataBody(1.0, {{kOut, {{3.0, 5}}}})).empty());
    // Three bytes are too few for the 8-byte time, and without a time nothing can be judged due,
    // so value 5 stays in the queue.
    EXPECT_FALSE(answer(*exchange, std::vector<uint8_t>{0, 0, 0}).empty());
    EXPECT_EQ(exchange->pendingCount(), 1);

    // A packet of a kind without data of its own is passed over in place.
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeDouble(4.0), nullptr);
    // The count covers the packets that follow the name, the unknown one included.
    ASSERT_EQ(buffer.writeUInt32(2), nullptr);
    ASSERT_EQ(buffer.writeString(CString(kOut)), nullptr);
    ASSERT_EQ(buffer.writeUInt32(5), nullptr);   // an unknown kind of 3 bytes
    // The stated size is what lets the reader step over a kind it does not know and find the next
    // packet at the right place.
    ASSERT_EQ(buffer.writeUInt32(3), nullptr);
    const uint8_t unknown[3] = {0xEE, 0xEE, 0xEE};
    ASSERT_EQ(buffer.write(unknown, 3), nullptr);
    ASSERT_EQ(buffer.writeUInt32(CAudioVizData::kKindMeter), nullptr);
    ASSERT_EQ(buffer.writeUInt32(CAudioVizDataMeter::kStoredBytes), nullptr);
    CAudioVizDataMeter* meter = CAudioVizDataMeter::create();
    meter->time = 4.0;
    meter->value1 = 6;
    ASSERT_EQ(meter->save(buffer), nullptr);
    // The buffer already holds the written bytes, so the reference from create can be given up
    // here.
    meter->release();
    // A packet count of zero ends the list of streams.
    ASSERT_EQ(buffer.writeUInt32(0), nullptr);
    EXPECT_TRUE(answer(*exchange, pwtest::takeWritten(buffer)).empty());
    // Value 5 had waited for time 3.0 and so comes before value 6 of this answer. The unknown
    // packet leaves no trace and no message.
    EXPECT_EQ(probe.values, (std::vector<double>{1, 2, 5, 6}));
}

TEST_F(CVizExchangeTest, ExportSlotNamesReplaceTheTableAndAreAnnounced)
{
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui);
    ASSERT_NE(exchange, nullptr);
    // The count is given apart from the entries, so a body can claim a negative number or more
    // entries than it holds.
    auto names = [](std::vector<std::pair<int32_t, const char*>> entries, int32_t count) {
        CMemoryWriteBuffer buffer;
        EXPECT_EQ(buffer.writeUInt32(static_cast<uint32_t>(count)), nullptr);
        for (const auto& [slot, name] : entries) {
            EXPECT_EQ(buffer.writeUInt32(static_cast<uint32_t>(slot)), nullptr);
            EXPECT_EQ(buffer.writeString(CString(name)), nullptr);
        }
        return pwtest::takeWritten(buffer);
    };
    auto table = [&] {
        std::vector<std::string> out;
        for (auto* node : exchange->exportSlotNames)
            out.push_back(std::to_string(node->key) + "=" + pwtest::str(node->value));
        return out;
    };
    auto read = [&](const std::vector<uint8_t>& body) {
        CMemoryReader reader(body.data(), static_cast<int32_t>(body.size()));
        return pwtest::takeLines(exchange->readExportSlotNames(reader));
    };
    // Slot 2 comes first and again last, so the result shows both that the later name wins and
    // that the table is walked by slot number, not by arrival.
    EXPECT_TRUE(read(names({{2, "3: Drums (Main)|color=5"}, {0, "1: Bass"}, {2, "3: Keys"}}, 3)).empty());
    EXPECT_EQ(table(), (std::vector<std::string>{"0=1: Bass", "2=3: Keys"})) << "a repeated number keeps the later";
    EXPECT_TRUE(read(names({}, -1)).empty());
    EXPECT_TRUE(table().empty()) << "a negative count empties the table";
    // Two entries are announced and one is present: reading reports the failure, yet slot 7 is
    // already in the table.
    EXPECT_FALSE(read(names({{7, "8: Pad"}}, 2)).empty());
    EXPECT_EQ(table(), (std::vector<std::string>{"7=8: Pad"})) << "entries read before a break stay";
}

// Covers three ways for the client lookup to fail. Setup must then leave no trace: no registration
// at the client and no request sent.
TEST_F(CVizExchangeTest, InitNeedsItsInterfaceClient)
{
    CPumpManualClock clock(1000);
    struct Case
    {
        const char* what;
        const char* client;
    };
    const Case cases[] = {
        {"no attribute", nullptr},
        {"a path to nothing", "^no-such-client"},
        {"an object of another class", "^capture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureEditor editor;
        std::vector<std::string> lines;
        viztest::makeExchange(editor.ui, "30.0", c.client, "core:timer", &lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("Interface client"), std::string::npos) << lines[0];
        EXPECT_EQ(editor.client->vizProcessor, nullptr);
        EXPECT_EQ(countSent(editor, "request-export-slot-names"), 0);
    }
}

// Runs whole message blocks through the client, so the step from command name to the exchange's
// methods is covered as well.
TEST_F(CVizExchangeTest, TheClientForwardsTheAudioSidesMessages)
{
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui);
    ASSERT_NE(exchange, nullptr);
    VizProbe probe;
    exchange->subscribe(&probe, CString(kOut), -1, -1, -1);
    // A message is the block for its command with the body appended directly after it.
    auto message = [](const char* command, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> block = interfacetest::blockOf(command);
        block.insert(block.end(), body.begin(), body.end());
        return block;
    };
    EXPECT_TRUE(clienttest::runOn(*editor.client, message("stop-viz", {})).empty());
    EXPECT_FALSE(exchange->running);
    EXPECT_TRUE(clienttest::runOn(*editor.client, message("start-viz", {})).empty());
    EXPECT_TRUE(exchange->running);
    EXPECT_TRUE(clienttest::runOn(*editor.client, message("viz-data", vizDataBody(1.0, {{kOut, {{0.5, 9}}}}))).empty());
    EXPECT_EQ(probe.values, (std::vector<double>{9}));
    EXPECT_TRUE(clienttest::runOn(*editor.client, message("clear-client", {})).empty());
    EXPECT_EQ(probe.calls.back(), "inactive");
    // Two bytes cannot hold the answer's time, so the exchange fails and the client adds its own
    // line to the report.
    const std::vector<std::string> lines = clienttest::runOn(*editor.client, message("viz-data", {1, 2}));
    // Gives the index of the first line that starts with the given source, or -1 if there is none,
    // so a missing exchange line fails the comparison with 0 as well.
    auto lineOf = [&](const char* source) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(source, 0) == 0)
                return static_cast<int>(i);
        return -1;
    };
    const int exchangeLine = lineOf("Sources/Other/Interface/CVizExchange(");
    EXPECT_GT(exchangeLine, 0) << "after the stream's own lines";
    EXPECT_GT(lineOf("Sources/Other/Interface/CAudioInterfaceClient("), exchangeLine)
        << ::testing::PrintToString(lines);
    exchange->unsubscribe(&probe, CString(kOut));
}

// A missing timer is tolerated, unlike a missing client: the exchange is made and still asks for
// the slot names, but never polls.
TEST_F(CVizExchangeTest, ATimerTagThatNamesNoTimerLeavesTheExchangeWithoutTicks)
{
    CPumpManualClock clock(1000);
    CaptureEditor editor;
    CVizExchange* exchange = viztest::makeExchange(editor.ui, "30.0", "^interface-client", "test:no-such-timer");
    ASSERT_NE(exchange, nullptr);
    // Fifty steps of 20 ms make one second, in which the 30.0 setting would otherwise send 50
    // requests.
    for (int k = 0; k < 50; ++k) {
        clock.advance(20);
        pumpRun();
    }
    EXPECT_EQ(countSent(editor, "request-viz-data"), 0);
    EXPECT_EQ(countSent(editor, "request-export-slot-names"), 1);
}
