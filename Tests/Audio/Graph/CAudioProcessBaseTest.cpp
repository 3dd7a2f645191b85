/*
 * Checks how audio processes are linked, how they cut queued spans into steps and how references
 * to shared buffers are counted. Tests either feed an input's stream through an ExternalWriter or
 * connect a PassProcess to a SinkProcess, and then read the queues or the frames the sink
 * collected. A step is driven by run(), or by hand with nextStep() followed by stepDone(), and a
 * producer has to run before its consumer for the data to arrive. The context is declared ahead of
 * the processes and streams that point to it, so it is destroyed after them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Base/SoftAssert.h"
#include "Audio/Graph/GraphRunTestSupport.h"

using namespace brv;
using namespace brv::test;

namespace {

// Gives each sample a value that tells its channel and frame: tone(1, 4999) is 2000 + 4999 = 6999.
// The first sample is 1000 rather than 0, so a repeated first sample can be told from silence.
double tone(int c, int t)
{
    return (c + 1) * 1000.0 + t;
}

// A definition read only for "is-weighted-input".
class WeightingDef : public CAudioProcessDefBase
{
public:
    WeightingDef() = default;
    // Null is enough, because the test assigns the definition to the sink itself and creates no
    // process through it.
    CAudioProcessBase* newProcess() override { return nullptr; }
};

} // namespace

TEST(CAudioProcessBase, ConnectionsCountTimeDifferencesOfAtLeastTwoToTheMinus52)
{
    struct Case { const char* what; double offset; int rebuffers; };
    // 2^-52 is about 2.2e-16, so 1e-16 lies below the limit and 1e-15 above it.
    const Case cases[] = {
        {"equal times", 0.0, 0},
        {"below 2^-52", 1e-16, 0},
        {"at 2^-52 and more", 1e-15, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWELTContext context;
        PassProcess producer(&context, 2);
        SinkProcess sink(&context);
        // The time is set before connecting, because the count is read straight afterwards with no
        // step in between.
        producer.time = c.offset;
        producer.connectOutput(&sink, 0, 0);
        EXPECT_EQ(sink.rebufferCount, c.rebuffers);
    }
}

TEST(CAudioProcessBase, AddForwardOpensOneLaidOutStreamAtTheSourceRate)
{
    QWELTContext context;
    PassProcess container(&context, 0);
    SinkProcess child(&context);
    container.sampleRate = 48000.0;
    // No input feeds the container here, so its channel layout is written by hand for the forward
    // to copy.
    container.mainPort->channelCount = 3;
    for (int c = 0; c < 3; ++c) {
        container.mainPort->channels[c].tag = c;
        container.mainPort->channels[c].group = 5 + c;
        container.mainPort->channels[c].latency = 7 * c;
    }
    container.addForward(0, &child, 0);
    CAudioPortInput* input = child.mainPort->inputs[0];
    ASSERT_EQ(input->streams.count(), 1);
    EXPECT_EQ(input->streams[0]->rate, 48000.0);
    EXPECT_EQ(input->newStreamMask, -1);
    EXPECT_EQ(input->streams[0]->queueCount, 3);
    // Groups 5, 6, 7 and latencies 0, 7, 14 differ per channel, so a mixed-up channel would show
    // in its spans.
    for (int c = 0; c < 3; ++c)
        for (const CAudioSpan& span : input->streams[0]->queueFor(c)->spans) {
            ASSERT_EQ(span.group, 5 + c);
            ASSERT_EQ(span.latency, 7 * c);
        }
    // A forward is removed by the same port, child and input numbers that added it.
    container.removeForward(0, &child, 0);
    EXPECT_FALSE(input->required);
    EXPECT_EQ(container.mainPort->forwardCount, 0);
}

TEST(CAudioProcessBase, DisconnectAllLeavesNoLinkOrForward)
{
    QWELTContext context;
    PassProcess source(&context, 1);
    SinkProcess a(&context);
    SinkProcess b(&context);
    SinkProcess c(&context);
    source.connectOutput(&a, 0, 0);
    source.connectOutput(&b, 0, 0);
    // This count runs one below the number of links: two links give 1, and none gives -1 further
    // down.
    EXPECT_EQ(source.extraOutputRefs, 1);
    source.connectOutput(&c, 0, 0);
    // A forward is added beside the links, so disconnectAll has both kinds of connection to undo.
    source.addForward(0, &a, 1);
    source.disconnectAll();
    EXPECT_EQ(source.outputCount, 0);
    EXPECT_EQ(source.extraOutputRefs, -1);
    for (CAudioPort* port : source.ports)
        EXPECT_EQ(port->forwardCount, 0);
    // The inputs stay in the sinks' tables after the disconnect; they merely stop being required,
    // so they no longer hold up a step.
    EXPECT_FALSE(a.mainPort->inputs[0]->required);
    EXPECT_FALSE(c.mainPort->inputs[0]->required);
}

TEST(CAudioProcessBase, ResetKeepsOnlyTheNewestStreamEmptyAndNew)
{
    QWELTContext context;
    SinkProcess sink(&context);
    CAudioPortInput* input = sink.openExternalInput(0, 0, 0.0);
    // Each writer opens a further stream on the same input, so three writers leave three streams,
    // the last one being the newest.
    for (int s = 0; s < 3; ++s) {
        ExternalWriter writer(&context, input, 1);
        writer.append(10, tone);
    }
    ASSERT_EQ(input->streams.count(), 3);
    CAudioStream* newest = input->streams[2];
    sink.reset();
    ASSERT_EQ(input->streams.count(), 1);
    // Comparing the pointer proves that the existing stream was kept and not replaced by a fresh
    // one.
    EXPECT_EQ(input->streams[0], newest);
    EXPECT_TRUE(newest->queues[0]->isEmpty());
    EXPECT_EQ(input->newStreamOffset, 1);
    EXPECT_EQ(context.slots[0].refCount >= 0, true);
}

TEST(CAudioProcessBase, ContainerPassesThroughUntilItHasOutputChildren)
{
    QWELTContext context;
    PassProcess container(&context, 0);
    container.isProducer = 0;
    PassProcess child(&context, 1);
    SinkProcess x(&context);
    SinkProcess y(&context);
    container.connectOutput(&x, 0, 0);
    container.connectOutput(&y, 0, 0);
    // With no output child, the container serves each connected sink by a forward from its main
    // port, so two sinks make two forwards.
    EXPECT_EQ(container.mainPort->forwardCount, 2);
    // The child takes over both sinks as ordinary links and the forwards go; removing it below
    // turns them back.
    container.addOutputChild(&child);
    EXPECT_EQ(container.mainPort->forwardCount, 0);
    EXPECT_EQ(child.outputCount, 2);
    // Moves the container ten frames ahead, so the restored forwards are the first connections
    // here made between differing times. That is why x counts one rebuffering and not three.
    container.time = 10.0 / 44100.0;
    container.removeOutputChild(&child);
    EXPECT_EQ(container.mainPort->forwardCount, 2);
    // Each connection takes up the input its predecessor released, which holds nothing: the
    // forward's, then the child's link, then the forward again.
    EXPECT_EQ(x.mainPort->inputs.count(), 1);
    EXPECT_EQ(x.rebufferCount, 1);
    CAudioPortInput* forwarded = container.mainPort->forwards[0].input;
    ASSERT_NE(x.mainPort->findInput(forwarded), nullptr);
    EXPECT_TRUE(forwarded->required);
    // The offset is kept in seconds, and multiplying by the rate gives back ten frames; the
    // tolerance covers rounding in the division and multiplication.
    EXPECT_NEAR(forwarded->timeOffset * 44100.0, 10.0, 1e-9);
}

TEST(CAudioProcessBase, StepsFollowTheShortestHeadSpan)
{
    // The second pass first completes a small step of 8 frames so that flatReady is set, then
    // expects the same numbers as the first.
    for (bool secondRun : {false, true}) {
        SCOPED_TRACE(secondRun ? "flat form" : "general form");
        QWELTContext context;
        SinkProcess sink(&context);
        CAudioPortInput* first = sink.openExternalInput(0, 0, 0.0);
        CAudioPortInput* second = sink.openExternalInput(1, 0, 0.0);
        ExternalWriter a(&context, first, 1);
        ExternalWriter b(&context, second, 1);
        if (secondRun) {
            a.append(8, tone);
            b.append(8, tone);
            ASSERT_TRUE(sink.nextStep());
            sink.stepDone();
            ASSERT_TRUE(sink.flatReady);
        }
        a.append(512, tone);
        b.append(300, tone);
        ASSERT_TRUE(sink.nextStep());
        // The step is the shorter of the two heads, min(512, 300) = 300 frames.
        EXPECT_EQ(sink.stepFrames, 300);
        // Has to be read before stepDone(), which moves the head's handle on.
        const QWELTBufferHandle before = first->currentQueue->head->buffer;
        // No further step is possible: the second input is used up, although the first still holds
        // 512 - 300 = 212 frames.
        EXPECT_FALSE(sink.stepDone());
        EXPECT_EQ(first->currentQueue->head->frames, 212);
        // A partly consumed span stays in the ring and its handle is advanced in place, by 32768
        // for each frame.
        EXPECT_EQ(first->currentQueue->head->buffer, before + 300 * 32768);
    }
}

TEST(CAudioProcessBase, EmptyRequiredInputStopsTheStepAndAnOptionalOneIsPending)
{
    QWELTContext context;
    SinkProcess sink(&context);
    CAudioPortInput* first = sink.openExternalInput(0, 0, 0.0);
    CAudioPortInput* second = sink.openExternalInput(0, 0, 0.0);
    ExternalWriter a(&context, first, 1);
    ExternalWriter b(&context, second, 1);
    a.append(64, tone);
    // The first input has 64 frames ready, but the second is required and has none, so the step is
    // refused.
    EXPECT_FALSE(sink.nextStep());
    second->required = false;
    // With the second input made optional and the pending state cleared by hand, the step goes
    // ahead on the first input alone.
    sink.pendingInputs = 0;
    EXPECT_TRUE(sink.nextStep());
    EXPECT_EQ(sink.stepFrames, 64);
}

TEST(CAudioProcessBase, FiveFeedersSumAsAdd4ThenAdd2AndWeighted)
{
    for (bool weighted : {false, true}) {
        SCOPED_TRACE(weighted ? "weighted" : "plain");
        QWELTContext context;
        SinkProcess sink(&context);
        WeightingDef def;
        def.isWeightedInput = weighted;
        sink.def = &def;
        // All five writers feed port 0, which is what makes the sink sum them rather than keep
        // them apart.
        std::vector<ExternalWriter> writers;
        for (int i = 0; i < 5; ++i)
            writers.emplace_back(&context, sink.openExternalInput(0, 0, 0.0), 1);
        // Feeder i writes i + 1 + t, so frame 0 sums 1 + 2 + 3 + 4 + 5 = 15, or 3 when weighted by
        // a fifth.
        for (int i = 0; i < 5; ++i)
            writers[static_cast<size_t>(i)].append(16, [i](int, int t) { return (i + 1) * 1.0 + t; });
        ASSERT_TRUE(sink.nextStep());
        // Read between nextStep() and stepDone(), while the step still holds its summed buffer.
        const double* sum = context.resolve(sink.mainPort->channelSources[0]->buffer);
        for (int t = 0; t < 16; ++t) {
            // The comparison is exact, so the additions are spelled out in the order the kernels
            // make them: four feeders first, then the fifth. The weight is a final multiplication
            // by 0.2, since dividing by 5 could round differently.
            const double add4 = (((1.0 + t) + (2.0 + t)) + (3.0 + t)) + (4.0 + t);
            EXPECT_EQ(sum[t], weighted ? (add4 + (5.0 + t)) * 0.2 : add4 + (5.0 + t));
        }
        sink.stepDone();
    }
}

TEST(CAudioProcessBase, RandomBlockSplitsGiveBitIdenticalOutput)
{
    const int total = 5000;
    std::vector<std::vector<double>> reference;
    // Run 0 uses steady blocks of 512 and sets the reference; runs 1 to 3 draw lengths from 1 to
    // 700, each seeded with its run number.
    for (int run = 0; run < 4; ++run) {
        QWELTContext context;
        PassProcess pass(&context, 2);
        SinkProcess sink(&context);
        ExternalWriter writer(&context, pass.openExternalInput(0, 0, 0.0), 2);
        pass.connectOutput(&sink, 0, 0);
        std::mt19937 random(static_cast<unsigned>(run));
        std::uniform_int_distribution<int> length(1, 700);
        while (writer.position < total) {
            const int n = run == 0 ? 512 : std::min(length(random), total - writer.position);
            // The last block is cut to what is left: after nine blocks of 512, run 0 appends 5000
            // - 4608 = 392 frames.
            writer.append(std::min(n, total - writer.position), tone);
            pass.run();
            sink.run();
        }
        ASSERT_EQ(sink.frames.size(), 2u);
        ASSERT_EQ(sink.frames[0].size(), static_cast<size_t>(total));
        if (run == 0)
            reference = sink.frames;
        else
            EXPECT_EQ(sink.frames, reference);
    }
    // Ties the reference to a known value, 6999, so the runs cannot agree on a wrong last frame.
    EXPECT_EQ(reference[1][4999], tone(1, 4999));
}

TEST(CAudioProcessBase, LatenciesAreAlignedByDelayingTheEarlierInput)
{
    QWELTContext context;
    SinkProcess sink(&context);
    sink.useTimeShift = 1;
    // Both inputs start at the same time but declare latencies of 0 and 64 frames, so the first
    // must wait for the second.
    ExternalWriter early(&context, sink.openExternalInput(0, 0, 0.0), 1, 48000.0, 0);
    ExternalWriter late(&context, sink.openExternalInput(1, 0, 0.0), 1, 48000.0, 64);
    early.append(256, tone);
    late.append(256, tone);
    sink.run();
    EXPECT_EQ(sink.maxLatency, 64);
    // The shift is in seconds, at the writers' 48000 Hz rather than the default rate.
    EXPECT_DOUBLE_EQ(sink.timeShift, 64.0 / 48000.0);
    ASSERT_EQ(sink.frames.size(), 1u);
    // The gap is filled by holding the first sample, not with silence: frames 0 to 64 are all
    // 1000, frame 65 is 1001 and frame 255 is tone(0, 191).
    for (int t = 0; t < 256; ++t)
        ASSERT_EQ(sink.frames[0][static_cast<size_t>(t)], t < 64 ? tone(0, 0) : tone(0, t - 64)) << t;
}

#if BRV_DEBUG_GUARDS
TEST(CAudioProcessBase, DebugBuildsCatchAResetDuringProcess)
{
    class Resetting : public SinkProcess
    {
    public:
        using SinkProcess::SinkProcess;
        // run() reaches this override, so the reset arrives from inside processing.
        void process() override { reset(); }
    };
    QWELTContext context;
    Resetting process(&context);
    // The counter is a running total that other tests raise too, so only the difference is
    // compared.
    const uint32_t before = softAssertCount();
    process.run();
    EXPECT_EQ(softAssertCount(), before + 1);
}
#endif

TEST(CAudioProcessBase, AProducerAheadGetsALeadInOfItsRoundedFrames)
{
    struct Case { const char* what; double framesAhead; int leadIn; };
    const Case cases[] = {
        {"half a frame rounds up", 0.5, 1},
        {"0.4 frames gives none", 0.4, 0},
        {"ten frames", 10.0, 10},
    };
    // The offset is given in frames and turned into seconds at 44100 Hz. It rounds to the nearest
    // whole frame, so 0.5 becomes a lead-in of one frame and 0.4 becomes none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWELTContext context;
        SinkProcess sink(&context);
        ExternalWriter first(&context, sink.openExternalInput(0, 0, 0.0), 1);
        CAudioPortInput* ahead = sink.openExternalInput(0, 0, c.framesAhead / 44100.0);
        ExternalWriter second(&context, ahead, 1);
        first.append(64, tone);
        second.append(64, tone);
        ASSERT_TRUE(sink.nextStep());
        // A lead-in makes up the difference in time without counting as a rebuffering.
        EXPECT_EQ(sink.rebufferCount, 0);
        // The lead-in is a span of its own at the head of the queue, so with ten frames ahead the
        // first step is min(64, 10) = 10.
        EXPECT_EQ(sink.stepFrames, c.leadIn > 0 ? c.leadIn : 64) << "the lead-in bounds the first step";
        EXPECT_EQ(ahead->currentQueue->head->frames, c.leadIn > 0 ? c.leadIn : 64);
        if (c.leadIn > 0) {
            // The other input already queues 64 frames, so the lead-in is silent.
            EXPECT_EQ(context.resolve(ahead->currentQueue->head->buffer)[0], 0.0);
        }
        sink.stepDone();
    }
}

TEST(CAudioProcessBase, ASharedBufferIsDelayedIntoAPrivateCopy)
{
    QWELTContext context;
    SinkProcess sink(&context);
    CAudioPortInput* early = sink.openExternalInput(0, 0, 0.0);
    ExternalWriter a(&context, early, 1, 44100.0, 0);
    ExternalWriter b(&context, sink.openExternalInput(1, 0, 0.0), 1, 44100.0, 128);
    a.append(256, tone);
    b.append(256, tone);
    const QWELTBufferHandle shared = early->currentQueue->head->buffer;
    // The second reference means the delay cannot be written in place without changing what the
    // other holder reads. It also keeps the slot alive, so the handle can still be resolved after
    // the run.
    context.addRef(shared);   // another consumer reads the same buffer
    sink.run();
    const double* original = context.resolve(shared);
    for (int t = 0; t < 256; ++t)
        ASSERT_EQ(original[t], tone(0, t)) << "the other reader sees the undelayed data";
    ASSERT_EQ(sink.frames.size(), 1u);
    // The sink sees the delayed copy: frame 127 still holds the first sample, 1000, and frame 200
    // holds tone(0, 72) = 1072.
    for (int t = 0; t < 256; ++t)
        ASSERT_EQ(sink.frames[0][static_cast<size_t>(t)], t < 128 ? tone(0, 0) : tone(0, t - 128)) << t;
    // Gives back the reference the test added itself.
    context.releaseBuffer(shared);
}

TEST(CAudioProcessBase, AForwardAddedWhileInputsArePendingGetsItsStreamAtTheRebuild)
{
    QWELTContext context;
    PassProcess container(&context, 0);
    container.isProducer = 0;
    SinkProcess child(&context);
    ExternalWriter writer(&context, container.openExternalInput(0, 0, 0.0), 2);
    // Marks the port's layout as not yet settled, so the forward is recorded without a stream.
    container.pendingInputs = 1;
    container.addForward(0, &child, 0);
    EXPECT_EQ(container.mainPort->forwards[0].stream, nullptr);
    writer.append(32, tone);
    // The step rebuilds the port first, and the new stream takes its two queues from the
    // two-channel writer.
    ASSERT_TRUE(container.nextStep());
    CAudioStream* stream = container.mainPort->forwards[0].stream;
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->queueCount, 2);
    container.stepDone();
    // The child runs after the container's step has ended, and finds all 32 frames in the stream
    // opened during it.
    child.run();
    ASSERT_EQ(child.frames.size(), 2u);
    ASSERT_EQ(child.frames[1].size(), 32u);
    for (int t = 0; t < 32; ++t)
        ASSERT_EQ(child.frames[1][static_cast<size_t>(t)], tone(1, t));
}

TEST(CAudioProcessBase, FixedTablesRefuseWhatDoesNotFit)
{
    QWELTContext context;
    CAudioSpanQueue queue;
    // Fifteen spans fill the ring, and the next append returns false, notes a soft assert and
    // leaves the queue as it was.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(queue.append(context.acquireBuffer(8), 1));
    const uint32_t asserts = softAssertCount();
    EXPECT_FALSE(queue.append(kQWELTNoBuffer, 1)) << "a ring holds 15 spans";
    EXPECT_EQ(softAssertCount(), asserts + 1);

    PassProcess source(&context, 1);
    std::vector<SinkProcess*> sinks;
    // One more than the table holds: the 17th connection is refused and the count stays at 16.
    for (int i = 0; i < 17; ++i) {
        sinks.push_back(new SinkProcess(&context));
        source.connectOutput(sinks.back(), 0, 0);
    }
    EXPECT_EQ(source.outputCount, 16);
    // The same for forwards: of 65 requests 64 are kept.
    for (int i = 0; i < 65; ++i)
        source.addForward(0, sinks[0], 1);
    EXPECT_EQ(source.mainPort->forwardCount, 64);

    // A span refused by every full ring gives its buffer reference back.
    QWELTBufferHandle spans[15];
    CAudioStream* stream = source.outputStreams[0];
    for (int i = 0; i < 15; ++i) {
        spans[i] = context.acquireBuffer(8);
        stream->queues[0]->append(spans[i], 1);
    }
    // Leaves the full stream as the single target, so the extra span finds no taker.
    source.outputCount = 1;
    const QWELTBufferHandle extra = context.acquireBuffer(8);
    source.appendOutput(0, extra, 1);
    // The slot freed last is the first on the free list, which shows that the reference was
    // dropped.
    EXPECT_EQ(context.freeSlot, handleSlot(extra)) << "the refused span's slot went back to the free list";
    // Disconnecting comes before the sinks are deleted, because the source still refers to them.
    source.disconnectAll();
    for (SinkProcess* sink : sinks)
        delete sink;
    // This queue belongs to no process, so the test releases its buffers itself.
    while (!queue.isEmpty()) {
        context.releaseBuffer(queue.head->buffer);
        queue.head = queue.head->next;
    }
}

TEST(CAudioProcessBase, AnOutputSpanGoesToEveryStreamWithRoomWithOneReferenceEach)
{
    // Which of three output streams are absent or full: the others each queue the span and
    // hold one reference to its buffer; with none taking it, the caller's reference is gone.
    struct Case
    {
        const char* name;
        // The stream's pointer is set to null for the length of the append.
        bool absent[3];
        // The stream's ring is filled to its limit beforehand.
        bool full[3];
    };
    const Case cases[] = {
        {"all three with room", {false, false, false}, {false, false, false}},
        {"the first full", {false, false, false}, {true, false, false}},
        {"the first two full", {false, false, false}, {true, true, false}},
        {"the middle full", {false, false, false}, {false, true, false}},
        {"the first absent", {true, false, false}, {false, false, false}},
        {"the first absent, the second full", {true, false, false}, {false, true, false}},
        {"every one full", {false, false, false}, {true, true, true}},
        {"every one absent or full", {true, false, true}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWELTContext context;
        PassProcess source(&context, 1);
        SinkProcess sinks[3] = {SinkProcess(&context), SinkProcess(&context), SinkProcess(&context)};
        for (SinkProcess& sink : sinks)
            source.connectOutput(&sink, 0, 0);
        ASSERT_EQ(source.outputCount, 3);
        CAudioStream* streams[3];
        std::vector<QWELTBufferHandle> fillers;
        for (int o = 0; o < 3; ++o) {
            streams[o] = source.outputStreams[o];
            ASSERT_NE(streams[o], nullptr);
            ASSERT_NE(streams[o]->queueFor(0), nullptr);
            if (c.full[o]) {
                // Fillers are one frame long, so the five-frame span under test cannot be mistaken
                // for one of them.
                while (!streams[o]->queueFor(0)->isFull()) {
                    fillers.push_back(context.acquireBuffer(8));
                    streams[o]->queueFor(0)->append(fillers.back(), 1);
                }
            }
            // The local array keeps the pointer, so the stream can be put back at the end.
            if (c.absent[o])
                source.outputStreams[o] = nullptr;
        }
        const QWELTBufferHandle buffer = context.acquireBuffer(8);
        const uint32_t asserts = softAssertCount();
        source.appendOutput(0, buffer, 5);
        int32_t takers = 0;
        int32_t fullMet = 0;
        for (int o = 0; o < 3; ++o) {
            if (c.absent[o])
                continue;
            CAudioSpanQueue* queue = streams[o]->queueFor(0);
            // A full ring raises one soft assert and an absent stream none, so the case with two
            // absent and one full expects exactly one.
            if (c.full[o]) {
                ++fullMet;
                continue;
            }
            ++takers;
            ASSERT_FALSE(queue->isEmpty()) << "stream " << o;
            EXPECT_EQ(queue->head->buffer, buffer) << "stream " << o;
            EXPECT_EQ(queue->head->frames, 5) << "stream " << o;
            // The tail is the unused entry after the last span, so a head directly before it means
            // one span is queued.
            EXPECT_EQ(queue->head->next, queue->tail) << "stream " << o << " holds the one span";
        }
        EXPECT_EQ(softAssertCount(), asserts + static_cast<uint32_t>(fullMet)) << "each full ring is noted";
        // The caller's own reference is handed on and not added to: three takers leave a count of
        // 3, not 4.
        if (takers > 0)
            EXPECT_EQ(context.slots[handleSlot(buffer)].refCount, takers);
        else
            EXPECT_EQ(context.freeSlot, handleSlot(buffer)) << "the refused span's slot went back to the free list";
        // Restored first, so that disconnectAll finds the links as they were made.
        for (int o = 0; o < 3; ++o)
            source.outputStreams[o] = streams[o];
        source.disconnectAll();
    }
}

TEST(CAudioProcessBase, APortCarriesEveryChannelItsTablesHold)
{
    // Channels past the 16th used to share a tag with the next output port's and vanished;
    // with a later second input each also needs its own delay line.
    for (int channels : {17, 20, 32}) {
        for (bool aligned : {false, true}) {
            SCOPED_TRACE(std::to_string(channels) + (aligned ? " channels, aligned to a later input" : " channels"));
            QWELTContext context;
            PassProcess pass(&context, channels);
            SinkProcess sink(&context);
            ExternalWriter writer(&context, pass.openExternalInput(0, 0, 0.0), channels);
            pass.connectOutput(&sink, 0, 0);
            // Stays empty in the plain case, so the sink then has a single input and nothing to
            // align to.
            std::unique_ptr<ExternalWriter> late;
            if (aligned)
                late = std::make_unique<ExternalWriter>(&context, sink.openExternalInput(1, 0, 0.0), 1, 44100.0, 64);
            // Three blocks of 200 frames carry the delay lines across block borders and give the
            // 600 frames checked below.
            for (int block = 0; block < 3; ++block) {
                writer.append(200, tone);
                if (late)
                    late->append(200, tone);
                // The sink can only take what the pass has already put out, so the order within a
                // block matters.
                pass.run();
                sink.run();
            }
            EXPECT_EQ(pass.mainPort->channelCount, channels);
            ASSERT_EQ(sink.mainPort->channelCount, channels);
            ASSERT_EQ(sink.frames.size(), static_cast<size_t>(channels));
            // With a delay of 64, channel 31 at frame 100 must hold tone(31, 36) = 32036.
            const int delay = aligned ? 64 : 0;
            for (int c = 0; c < channels; ++c) {
                ASSERT_EQ(sink.frames[static_cast<size_t>(c)].size(), 600u) << "channel " << c;
                for (int t = 0; t < 600; ++t)
                    ASSERT_EQ(sink.frames[static_cast<size_t>(c)][static_cast<size_t>(t)],
                              tone(c, t < delay ? 0 : t - delay))
                        << "channel " << c << " frame " << t;
            }
        }
    }
    // A 33rd channel's tag names the next output port's first channel, which a stream's
    // tables, kept to one port, refuse with a soft assert.
    QWELTContext context;
    CAudioStream stream(44100.0, &context);
    CAudioChannelRec channel;
    const uint32_t asserts = softAssertCount();
    // Tags 0 to 31 belong to one port and fill the stream's table completely.
    for (int c = 0; c < 32; ++c) {
        channel.tag = c;
        ASSERT_TRUE(stream.addQueue(channel));
    }
    channel.tag = kPortChannels;
    EXPECT_EQ(tagPort(channel.tag), 1);
    EXPECT_FALSE(stream.addQueue(channel));
    EXPECT_EQ(softAssertCount(), asserts + 1);
}
