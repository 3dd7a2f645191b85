// The step loop of CAudioProcessBase: availability tests, timed changes, input summing, the
// end of a step, the schedule rebuild and the input delay compensation.

#include <algorithm>
#include <cmath>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTKernels.h"
#include "Audio/Values/CAudioParamTimedChange.h"

namespace brv {

namespace {

/// Rounds to the nearest integer, halves away from zero.
int64_t roundHalfAway(double x)
{
    // 2.5 gives floor(3.0) = 3 and -2.5 gives -floor(3.0) = -3; adding 0.5 to negative values as
    // well would turn -2.5 into -2.
    return x >= 0.0 ? static_cast<int64_t>(std::floor(x + 0.5)) : -static_cast<int64_t>(std::floor(0.5 - x));
}

// Size of an input's leadInBuffers table, which is indexed by tag: tags 0 to 31 can have a
// lead-in, others are passed over.
constexpr int32_t kLeadInEntries = 32;

// The pieces every step of every process runs (availability, set-up, consumption) are
// inlined into the step loop's two ends: a call each would cost as much as their work.
#define BRV_STEP_INLINE inline __attribute__((always_inline))

/// CAudioProcessBase::appendSpan's work: queue takes one new reference to buffer.
BRV_STEP_INLINE void appendShared(QWELTContext* context, CAudioSpanQueue* queue, QWELTBufferHandle buffer,
                                  int32_t frames)
{
    if (queue == nullptr)
        return;
    // The reference is taken before the span is queued and given back if the queue refuses it, so
    // the count stays balanced either way.
    context->addRef(buffer);
    if (!queue->append(buffer, frames))
        context->releaseBuffer(buffer);
}

// A port's channel records and a stream's tag table hold every channel of one port.
static_assert(CAudioPort::kMaxChannels == kPortChannels && CAudioStream::kMaxQueues == kPortChannels);

} // namespace

// --- availability

BRV_STEP_INLINE bool CAudioProcessBase::testInput(CAudioPortInput* input)
{
    // readHeads in a loop that tests the chain's end once a channel: an input always has a
    // current queue.
    CAudioSpanQueue* queue = input->currentQueue;
    CAudioSpan* const first = queue->head;
    input->headSpans[0] = first;
    for (int32_t i = 1; i < CAudioPortInput::kMaxChannels && (queue = queue->next) != nullptr; ++i)
        input->headSpans[i] = queue->head;
    // With offset and mask both 0 this is just the frame count. Were they 1 and -1, 64 frames
    // would give 63 ^ -1 = -64 and an empty head -1 ^ -1 = 0, so one value tells a running stream,
    // a new one and an empty one apart.
    const int32_t v = (first->frames - input->newStreamOffset) ^ input->newStreamMask;
    input->framesAvailable = v;
    if (v > 0) {
        stepFrames = std::min(stepFrames, v);
    } else if (v < 0) {
        // The input switched to a new stream: its layout is taken up at the rebuild.
        input->streamChannelCount = input->current()->queueCount;
        input->streamRate = input->current()->rate;
        // Later code tests pendingInputs only for being above zero, and scheduleStep resets it, so
        // counting the same input again on a retried step changes nothing.
        ++pendingInputs;
        ++*input->eventCounter;
        input->framesAvailable = -v;
        stepFrames = std::min(stepFrames, -v);
    } else {
        // A required input without frames stops the whole step. An optional one is counted as
        // pending instead, and scheduleStep then removes it from its port.
        if (input->required)
            return false;
        ++pendingInputs;
        ++*input->eventCounter;
    }
    return true;
}

// Sets up one step: stepFrames becomes the largest length that all inputs with frames can supply,
// and the channel sources are pointed at it. False means that a required input is dry or that no
// input has frames. After true the step is worked through and closed with stepDone, which consumes
// the same stepFrames.
bool CAudioProcessBase::nextStep()
{
    if (!flatReady)
        return prepareStep();
    stepFrames = kNoStepBound;
    for (CAudioPortInput* const* entry = flatInputs.data(); *entry != nullptr; ++entry)
        if (!testInput(*entry))
            return false;
    // Still at its starting value: the inputs tested were all optional and empty, or there were
    // none, so there is no length to run.
    if (stepFrames == kNoStepBound)
        return false;
    // passList ends in nullptr, so a first entry other than nullptr means at least one delay line
    // has to run.
    if (pendingInputs > 0 || changesPending || *passList.data() != nullptr) {
        // Out of line, so that a steady step saves and restores none of what its set-up uses.
        auto setUp = [](CAudioProcessBase* process) __attribute__((noinline)) { return process->finishStepSetup(); };
        return setUp(this);
    }
    // A steady step: no rebuild, no change due, no delay line; only the channels' spans to take.
    for (const FlatCopy* copy = flatCopies.data(); copy->source != nullptr; ++copy)
        *copy->destination = *copy->source;
    return true;
}

// The same test as nextStep, walked over ports and inputs, for the time when the flat tables are
// not valid: before the first rebuild, with summed channels, or with a port that has no inputs.
bool CAudioProcessBase::prepareStep()
{
    stepFrames = kNoStepBound;
    for (CAudioPort* port : ports)
        for (CAudioPortInput* input : port->inputs)
            if (!testInput(input))
                return false;
    if (stepFrames == kNoStepBound)
        return false;
    return finishStepSetup();
}

// The order matters: the rebuild settles layout and rate, the timed changes may shorten the step,
// the delay lines then process exactly that many frames, and last the channels take or sum the
// delayed buffers.
BRV_STEP_INLINE bool CAudioProcessBase::finishStepSetup()
{
    // scheduleStep stands first so that it runs whenever inputs are pending; with freshStart in
    // front, a fresh start would skip the rebuild.
    if (pendingInputs > 0 && (scheduleStep() || freshStart != 0)) {
        rescheduled = 1;
        // After a rebuild each copy with a mask is reported as changed in all groups, so prepare
        // sees the full set instead of only the latest changes.
        for (auto* node : paramValues)
            if (node->value->changeMask != nullptr)
                *node->value->changeMask = -1;
        // Makes applyTimedChanges clear the masks again after prepare, even if no queued change
        // was due.
        changesApplied = 1;
        applyTimedChanges();
        // Cleared only now, so freshStart still holds during the prepare call inside
        // applyTimedChanges.
        freshStart = 0;
    } else if (changesPending) {
        applyTimedChanges();
    }
    for (CAudioInputDelay* const* entry = passList.data(); *entry != nullptr; ++entry)
        passBuffer(*entry);
    // Tested anew because the rebuild above can have switched the flat form on or off.
    if (flatReady) {
        for (const FlatCopy* copy = flatCopies.data(); copy->source != nullptr; ++copy)
            *copy->destination = *copy->source;
        return true;
    }
    for (CAudioPort* port : ports) {
        // The feeders of all channels lie in one list, channel after channel. With 1, 3 and 1
        // feeders the channels start at 0, 1 and 4.
        int32_t start = 0;
        for (int32_t k = 0; k < port->channelCount; ++k) {
            const int32_t n = std::max(port->channels[k].feeders, 1);
            if (n == 1)
                port->channelSources[k] = *port->feeders[start];
            else
                sumChannel(port, k, start);
            start += n;
        }
    }
    return true;
}

QWELTBufferHandle CAudioProcessBase::stepBuffer()
{
    // Eight bytes for each frame of the step.
    return context->acquireBuffer(stepFrames * 8);
}

// Sums a channel's feeders in groups, carrying the partial sum along as the first operand of the
// next group. Five feeders run add4 over the first four, then add2 over that sum and the fifth.
// The feeders' own buffers stay with their spans.
void CAudioProcessBase::sumChannel(CAudioPort* port, int32_t k, int32_t start)
{
    CAudioChannelRec& channel = port->channels[k];
    const int32_t n = channel.feeders;
    QWELTBufferHandle pending[3] = {kQWELTNoBuffer, kQWELTNoBuffer, kQWELTNoBuffer};
    int32_t count = 0;
    QWELTBufferHandle partial = kQWELTNoBuffer;
    for (int32_t f = 0; f < n; ++f) {
        const QWELTBufferHandle h = (*port->feeders[start + f])->buffer;
        if (count < 3) {
            pending[count++] = h;
            continue;
        }
        const QWELTBufferHandle sum = stepBuffer();
        context->run(kQWELT_add4, stepFrames, 0.0, sum, pending[0], pending[1], pending[2], h);
        // The earlier partial sum was an operand of the add4 just run, so it can be released only
        // after that call.
        if (partial != kQWELTNoBuffer)
            context->releaseBuffer(partial);
        partial = sum;
        pending[0] = sum;
        count = 1;
    }
    const bool weighted = def != nullptr && def->isWeightedInput;
    // Weighted inputs are averaged: four feeders give a scale of 0.25, applied by mulc to their
    // finished sum.
    const double scale = 1.0 / n;
    QWELTBufferHandle result = kQWELTNoBuffer;
    // One pending buffer is left after 4, 7, 10 and so on feeders, when the last add4 took them
    // all in.
    if (count == 1 && !weighted) {
        result = partial;           // a partial sum is the result itself
        partial = kQWELTNoBuffer;
    } else {
        result = stepBuffer();
        if (count == 1)
            context->run(kQWELT_mulc, stepFrames, scale, result, pending[0]);
        else if (count == 2)
            context->run(weighted ? kQWELT_add2mul : kQWELT_add2, stepFrames, scale, result, pending[0], pending[1]);
        else
            context->run(weighted ? kQWELT_add3mul : kQWELT_add3, stepFrames, scale, result, pending[0], pending[1],
                         pending[2]);
    }
    // Releases the partial sum that the last kernel read. Where it became the result itself it was
    // set to kQWELTNoBuffer above and is kept.
    if (partial != kQWELTNoBuffer)
        context->releaseBuffer(partial);
    // The channel record now holds the reference to the sum; stepDoneOverPorts releases it for
    // channels with more than one feeder.
    channel.buffer = result;
    port->channelSources[k] = &channel;
}

// --- timed changes

void CAudioProcessBase::applyTimedChanges()
{
    noteStructureChange();
    // Due is whatever falls before the end of the current sample period, not before the end of the
    // step; stepFrames is cut below so that the next change starts a step of its own.
    double limit = time + samplePeriod;
    horizon = limit;
    timedFlags.raiseBefore(limit);
    // The flags are compared with unshifted time, the queued changes with time moved back by the
    // latency: a change recorded at t takes effect at t + timeShift.
    limit -= timeShift;
    horizon = limit;
    // A process without copies (a container) leaves its due changes to its own prepare,
    // which consumes them; otherwise notices no copy takes are dropped here with the rest.
    if (!paramValues.isEmpty()) {
        changeQueue.takeBefore(limit, [this](CAudioParamTimedChange* record) {
            auto* node = paramValues.find(record->parameter);
            if (node == nullptr)
                return;
            CAudioParamValueEntry* entry = node->value;
            entry->value.storage.storeValues(record->change);
            if (entry->changeMask != nullptr) {
                // One bit per group, with groups 32 apart sharing one: group 33 sets bit 1. A
                // change for all groups sets the whole mask.
                const int32_t g = record->change.groupIndex;
                *entry->changeMask |= g == kAllGroups ? -1 : static_cast<int32_t>(1u << (g & 31));
            }
            changesApplied = 1;
        });
    }
    // Runs with the new values stored and the masks, changesApplied and rescheduled still set;
    // they are cleared only afterwards, as they tell it what changed.
    prepare();
    if (changesApplied) {
        changesApplied = 0;
        for (auto* node : paramValues)
            if (node->value->changeMask != nullptr)
                *node->value->changeMask = 0;
    }
    rescheduled = 0;
    // Worked out after prepare, which may itself have consumed changes from the queue.
    changesPending = !changeQueue.isEmpty() || !timedFlags.isEmpty();
    if (!changesPending)
        return;
    double next = timedFlags.isEmpty() ? HUGE_VAL : timedFlags.earliest();
    // The whole queue is searched for the earliest change, and its time gets the shift added to be
    // comparable with the flags.
    for (const CAudioParamChangeQueue::Node* node = changeQueue.first(); node != nullptr; node = node->next)
        next = std::min(next, node->record->time + timeShift);
    // Frames until the next change. At 48000 Hz a change 2.5 ms ahead gives 120, so a step of 512
    // frames is cut to 120.
    const int64_t f = roundHalfAway((next - time) * sampleRate);
    // A change at most one frame away still leaves a step of one frame, so that time moves on.
    if (f <= 1) {
        stepFrames = 1;
        return;
    }
    // Compared in 64 bits first: a far-off change can lie beyond the range of int32_t, while the
    // smaller of the two fits.
    stepFrames = static_cast<int32_t>(std::min<int64_t>(stepFrames, f));
}

int32_t CAudioProcessBase::roundedCount(double x, int32_t nanValue)
{
    // NaN has to be caught before the clamp, which would let it through to the integer conversion.
    if (std::isnan(x))
        return nanValue;
    // Clamped before rounding, so huge or infinite values end at plus or minus kMostCount instead
    // of overflowing the conversion.
    const int64_t r = roundHalfAway(std::clamp(x, -double(kMostCount), double(kMostCount)));
    return static_cast<int32_t>(r);
}

// Reads this process's element from a copy, or fallback while the copy has no layout yet. The
// group 0 and element 0 flags replace the process's own index by 0.
double CAudioProcessBase::getStackValue(const CAudioParamValue& values, double fallback) const
{
    if (!values.storage.isLayoutSet)
        return fallback;
    const int32_t g = values.useGroup0 ? 0 : groupIndex;
    const int32_t e = values.useElement0 ? 0 : elementIndex;
    return values.storage.elementValue(g, e);
}

// --- end of a step

void CAudioProcessBase::appendSpan(CAudioSpanQueue* queue, QWELTBufferHandle buffer, int32_t frames)
{
    appendShared(context, queue, buffer, frames);
}

namespace {

/// Every output stream from index from on takes the span with one new reference.
__attribute__((noinline)) void shareOutput(CAudioProcessBase& process, int32_t from, int32_t tag,
                                           QWELTBufferHandle buffer, int32_t frames)
{
    for (int32_t o = from; o < process.outputCount; ++o)
        if (process.outputStreams[o] != nullptr)
            appendShared(process.context, process.outputStreams[o]->queueFor(tag), buffer, frames);
}

/// appendOutput in full: the first queue that takes the span takes the caller's reference;
/// each further one takes a new reference. None taking it gives the caller's reference back.
__attribute__((noinline)) void appendOutputToAll(CAudioProcessBase& process, int32_t tag, QWELTBufferHandle buffer,
                                                 int32_t frames)
{
    for (int32_t o = 0; o < process.outputCount; ++o) {
        CAudioSpanQueue* queue = process.outputStreams[o] != nullptr ? process.outputStreams[o]->queueFor(tag) : nullptr;
        // Outputs before o have refused the span, so only those after it are offered one, each
        // with its own reference.
        if (queue != nullptr && queue->append(buffer, frames))
            return shareOutput(process, o + 1, tag, buffer, frames);
    }
    process.context->releaseBuffer(buffer);
}

} // namespace

// Takes over the caller's reference to buffer: it goes to the first output queue that accepts the
// span, or is released if none does. The caller must not release it afterwards.
void CAudioProcessBase::appendOutput(int32_t tag, QWELTBufferHandle buffer, int32_t frames)
{
    // The common case, a first stream whose queue has room, is written here without a call
    // or a saved register; the rest goes on out of line.
    if (outputCount > 0 && outputStreams[0] != nullptr) {
        CAudioSpanQueue* queue = outputStreams[0]->queueFor(tag);
        if (queue != nullptr && !queue->isFull()) {
            // The span at tail is a free one of the queue's ring: it is filled in place and tail
            // moves on, which is why the queue must not be full.
            CAudioSpan* span = queue->tail;
            span->buffer = buffer;
            span->frames = frames;
            queue->tail = span->next;
            if (outputCount > 1)
                shareOutput(*this, 1, tag, buffer, frames);
            return;
        }
    }
    appendOutputToAll(*this, tag, buffer, frames);
}

// Takes stepFrames off the current stream of one input and moves on to the next waiting stream
// when it runs empty. Returns true if the input has neither frames nor another stream left.
BRV_STEP_INLINE bool CAudioProcessBase::consumeInput(CAudioPortInput* input)
{
    bool switched = false;
    bool usedUp = true;
    if (!input->currentQueue->isEmpty()) {
        CAudioSpan* h = input->currentQueue->head;
        h->frames -= stepFrames;
        if (h->frames > 0) {
            // The span stays queued with its handle moved to the first unread frame: 512 frames
            // less a step of 128 leave 384, starting 128 frames further on.
            h->buffer = advanceHandle(h->buffer, stepFrames);
            // The other channels follow the first one's decision without a test of their own, so
            // spans at the heads of one stream must have equal lengths.
            for (CAudioSpanQueue* q = input->currentQueue->next; q != nullptr; q = q->next) {
                if (q->isEmpty())
                    continue;
                q->head->frames -= stepFrames;
                q->head->buffer = advanceHandle(q->head->buffer, stepFrames);
            }
        } else {
            // A used span must read 0 frames, because testInput looks at the head's frame count
            // without asking whether the queue is empty.
            h->frames = 0;
            context->releaseBuffer(h->buffer);
            input->currentQueue->head = h->next;
            for (CAudioSpanQueue* q = input->currentQueue->next; q != nullptr; q = q->next) {
                if (q->isEmpty())
                    continue;
                q->head->frames = 0;
                context->releaseBuffer(q->head->buffer);
                q->head = q->head->next;
            }
        }
    }
    if (!input->currentQueue->isEmpty()) {
        usedUp = false;
    } else if (input->streams.count() > 1) {
        input->dropCurrent();
        switched = true;
        usedUp = false;
    }
    // After a switch the two values stay as they are, so that the next testInput reports the
    // stream as new; the first step that ends without a switch clears them.
    if (!switched) {
        input->newStreamOffset = 0;
        input->newStreamMask = 0;
    }
    return usedUp;
}

// True only in the steady state with a single required input, one stream, no delay lines, and
// nothing queued in any of its channels. A queued span would have to be played before one taken
// ahead.
bool CAudioProcessBase::takesSpansAhead() const
{
    // A count of 2 is one input and the terminator.
    if (!flatReady || pendingInputs > 0 || rebufferCount > 0 || flatInputs.count() != 2)
        return false;
    if (!passList.isEmpty() && passList[0] != nullptr)
        return false;
    const CAudioPortInput* input = flatInputs[0];
    if (!input->required || input->streams.count() != 1 || input->newStreamMask != 0)
        return false;
    for (const CAudioSpanQueue* queue = input->currentQueue; queue != nullptr; queue = queue->next)
        if (!queue->isEmpty())
            return false;
    return true;
}

BRV_STEP_INLINE bool CAudioProcessBase::stepDoneFlat()
{
    // The flat tables exist only while every channel has one feeder: there is no sum to
    // release, and the forwards and inputs are listed in port order as the general form
    // walks them.
    for (const FlatForward* forward = flatForwards.data(); forward->channelSources != nullptr; ++forward) {
        // A forward gets its stream only in scheduleStep; until then there is nowhere to put the
        // spans.
        if (forward->stream == nullptr)
            continue;
        for (int32_t k = 0; k < forward->channelCount; ++k) {
            const CAudioChannelHead* source = forward->channelSources[k];
            // The stream takes its own reference here, before the inputs are consumed: consumption
            // releases the buffer or moves the handle past this step's frames.
            appendShared(context, forward->stream->queueFor(source->tag), source->buffer, stepFrames);
        }
    }
    bool usedUp = true;
    for (CAudioPortInput* const* entry = flatDoneInputs.data(); *entry != nullptr; ++entry)
        usedUp = consumeInput(*entry) && usedUp;
    return usedUp;
}

namespace {

/// stepDone's general form, over ports and inputs instead of the flat tables.
__attribute__((noinline)) bool stepDoneOverPorts(CAudioProcessBase& process)
{
    QWELTContext* const context = process.context;
    const int32_t stepFrames = process.stepFrames;
    bool usedUp = true;
    for (CAudioPort* port : process.ports) {
        for (int32_t f = 0; f < port->forwardCount; ++f) {
            CAudioStream* stream = port->forwards[f].stream;
            if (stream == nullptr)
                continue;   // its stream opens at the coming rebuild
            for (int32_t k = 0; k < port->channelCount; ++k) {
                const CAudioChannelHead* source = port->channelSources[k];
                appendShared(context, stream->queueFor(source->tag), source->buffer, stepFrames);
            }
        }
        // Sums belong to this step only. The forwards above have taken their own references, so
        // releasing the channel's leaves those buffers alive.
        for (int32_t k = 0; k < port->channelCount; ++k) {
            if (port->channels[k].feeders > 1 && port->channels[k].buffer != kQWELTNoBuffer) {
                context->releaseBuffer(port->channels[k].buffer);
                port->channels[k].buffer = kQWELTNoBuffer;
            }
        }
        for (CAudioPortInput* input : port->inputs)
            usedUp = process.consumeInput(input) && usedUp;
    }
    return usedUp;
}

} // namespace

// Closes the step that nextStep set up: forwards the port channels downstream and consumes the
// inputs. True means no input has frames or a further stream left.
bool CAudioProcessBase::stepDone()
{
    // The flat form is every steady step's end: inlined here it costs no call of its own,
    // and the general form stays out of its way.
    if (flatReady)
        return stepDoneFlat();
    return stepDoneOverPorts(*this);
}

// --- schedule rebuild

bool CAudioProcessBase::scheduleStep()
{
    noteStructureChange();
    // Lead-ins go in first, since they replace the heads whose tags, groups and latencies are read
    // below, and can shorten the step.
    if (rebufferCount > 0) {
        rebufferCount = 0;
        alignInputTimes();
    }
    const int32_t oldLatency = maxLatency;
    const double oldRate = sampleRate;
    pendingInputs = 0;
    maxLatency = 0;
    bool rateTaken = false;
    bool layoutChanged = false;
    bool flatAllowed = true;
    // p moves on only when a port is kept; after a removal the next port has slid into the same
    // place. The input loop below works the same way.
    for (int32_t p = 0; p < ports.count();) {
        CAudioPort* port = ports[p];
        for (int32_t i = 0; i < port->inputs.count();) {
            CAudioPortInput* input = port->inputs[i];
            if (!input->required && input->framesAvailable == 0) {
                port->inputs.removeAt(i);
                port->retireInput(input);
            } else {
                ++i;
            }
        }
        if (port->inputs.isEmpty() && port->forwardCount == 0)
            port->active = false;
        // A port with neither inputs nor forwards is deleted, except the one with id 0, which
        // stays even when inactive.
        if (!port->active && port->id != 0) {
            delete port;
            ports.removeAt(p);
            layoutChanged = true;
            continue;
        }
        ++p;
        const int32_t e = port->channelCount;
        int32_t d = 0;
        if (port->inputs.isEmpty()) {
            flatAllowed = false;
        } else {
            for (CAudioPortInput* input : port->inputs) {
                // The first input met, in port order, sets the process's rate.
                if (!rateTaken) {
                    sampleRate = input->streamRate;
                    samplePeriod = 1.0 / sampleRate;
                    rateTaken = true;
                }
                for (int32_t i = 0; i < input->streamChannelCount; ++i)
                    if (tagPort(input->headSpans[i]->tag) == input->sourcePort)
                        maxLatency = std::max(maxLatency, input->headSpans[i]->latency);
            }
            // Gathered channel by channel, each list in input order: only feeders of the
            // first feeder's group are summed into a channel.
            int32_t gathered = 0;
            port->feeders.resize(0);
            // Spare inputs taken into service beside these (a switch whose outgoing child
            // still holds frames) bring the channels their streams were laid out for: the
            // room is made now, while the graph is built or resumed, rather than in the
            // block of the switch.
            int32_t heads = 0;
            for (const CAudioPortInput* input : port->inputs)
                heads += input->streamChannelCount;
            for (const CAudioPortInput* spare : port->spareInputs)
                heads += spare->current()->queueCount;
            (void)port->feeders.reserve(heads);
            // Walking by channel number puts the channels in ascending order whatever the order of
            // the inputs.
            for (int32_t c = 0; c < kPortChannels; ++c) {
                const int32_t listStart = gathered;
                int32_t group = 0;
                for (CAudioPortInput* input : port->inputs) {
                    for (int32_t i = 0; i < input->streamChannelCount; ++i) {
                        const CAudioSpan* s = input->headSpans[i];
                        if (tagPort(s->tag) != input->sourcePort || tagChannel(s->tag) != c)
                            continue;
                        // The first feeder found decides the channel's group: of feeders in groups
                        // 1, 1 and 2 only the first two are summed.
                        if (gathered > listStart && s->group != group)
                            continue;
                        if (gathered == listStart)
                            group = s->group;
                        // The address of the headSpans entry is kept, not the span itself, so the
                        // list stays valid as heads move on from step to step.
                        port->feeders.append(&input->headSpans[i]);
                        ++gathered;
                    }
                }
                const int32_t length = gathered - listStart;
                // Channels nobody feeds take no place: with only 0 and 2 fed, the port has two
                // channels with tags 0 and 2.
                if (length == 0)
                    continue;
                BRV_RT_SOFT_ASSERT_RETURN(d < CAudioPort::kMaxChannels, true);
                CAudioChannelRec& channel = port->channels[d];
                if (channel.tag != c || channel.group != group)
                    layoutChanged = true;
                channel.tag = c;
                channel.group = group;
                channel.latency = maxLatency;
                channel.feeders = length;
                if (length > 1)
                    flatAllowed = false;
                // Lets prepare read the new layout through channelSources; finishStepSetup puts
                // the step's span or sum here afterwards.
                port->channelSources[d] = &channel;
                ++d;
            }
            if (d == 0)
                flatAllowed = false;
        }
        port->channelCount = d;
        if (d != e) {
            // Dropped channels lose their tag, so one that comes back later compares as changed.
            for (int32_t k = d; k < e; ++k)
                port->channels[k].tag = -1;
            layoutChanged = true;
        }
    }
    if (!rateTaken) {
        sampleRate = 44100.0;
        samplePeriod = 1.0 / 44100.0;
    }
    // Latency in frames turned into seconds: 480 frames at 48000 Hz give 0.01.
    timeShift = useTimeShift ? maxLatency / sampleRate : 0.0;
    for (CAudioPort* port : ports) {
        const bool events = port->inputEvents > 0;
        port->inputEvents = 0;
        for (int32_t f = 0; f < port->forwardCount; ++f) {
            CAudioForward& forward = port->forwards[f];
            // A forward added while inputs were pending has no stream yet: it gets one now
            // whatever the port's events.
            if (!events && forward.stream != nullptr)
                continue;
            // After input events the forward gets a further stream laid out for the new channels,
            // instead of having its present one altered under spans already queued.
            forward.stream = forward.input->appendStream(sampleRate);
            if (forward.stream != nullptr)
                forward.stream->layOut(port->channels, port->channelCount);
        }
    }
    // The flat form needs at least one input on the first port and exactly one feeder for each
    // channel.
    flatReady = flatAllowed && !ports.isEmpty() && !ports[0]->inputs.isEmpty();
    if (flatReady)
        rebuildFlatTables();
    mainPort = ports[0];
    // A new rate makes the contents of the delay lines useless, so they are reset, and it counts
    // as a change of layout.
    if (sampleRate != oldRate) {
        updateInputDelays(true);
        return true;
    }
    updateInputDelays(false);
    // Tells finishStepSetup whether prepare has to see the process as rescheduled; a new stream
    // with the same layout, latency and rate does not need that.
    return maxLatency != oldLatency || layoutChanged;
}

void CAudioProcessBase::rebuildFlatTables()
{
    flatInputs.resize(0);
    flatDoneInputs.resize(0);
    flatCopies.resize(0);
    // The tables end in a terminator that the steps look for: without room for every entry
    // and its terminator the process steps the ordinary way.
    int32_t inputs = 1;
    int32_t channels = 1;
    for (CAudioPort* port : ports) {
        inputs += port->inputs.count();
        channels += port->channelCount;
    }
    // One port with two inputs and two channels needs three entries in each table, the terminator
    // included.
    if (!flatInputs.reserve(inputs) || !flatDoneInputs.reserve(inputs) || !flatCopies.reserve(channels)) {
        // Cleared within the rebuild, so this very step already goes through the general loop of
        // finishStepSetup.
        flatReady = 0;
        return;
    }
    for (CAudioPort* port : ports) {
        for (CAudioPortInput* input : port->inputs) {
            flatInputs.append(input);
            flatDoneInputs.append(input);
        }
        for (int32_t k = 0; k < port->channelCount; ++k)
            flatCopies.append(FlatCopy{port->feeders[k], &port->channelSources[k]});
    }
    flatInputs.append(nullptr);
    flatDoneInputs.append(nullptr);
    flatCopies.append(FlatCopy{nullptr, nullptr});
    rebuildFlatForwards();
}

// Delays an input that starts late by putting a lead-in buffer in front of its first span, one for
// each channel. Runs from scheduleStep, before the layout is read.
void CAudioProcessBase::alignInputTimes()
{
    for (CAudioPort* port : ports) {
        for (CAudioPortInput* input : port->inputs) {
            // The offset in seconds becomes frames: 0.01 s at 48000 Hz is 480. Zero or negative
            // results need no lead-in.
            const int64_t d = roundHalfAway(input->timeOffset * input->streamRate);
            if (d > 0) {
                // Capped so that the lead-in's size, at 8 bytes a frame, stays within the offset a
                // handle can express.
                const int32_t lead = static_cast<int32_t>(std::min<int64_t>(d, kQWELTMaxHandleOffset / 8));
                for (int32_t i = 0; i < input->streamChannelCount; ++i) {
                    const int32_t t = input->headSpans[i]->tag;
                    if (t < 0 || t >= kLeadInEntries)
                        continue;
                    CAudioSpanQueue* queue = input->streams[0]->queueFor(t);
                    // The lead-in goes into the ring's span before the head, so one span must be
                    // free.
                    BRV_RT_SOFT_ASSERT_RETURN(queue != nullptr && !queue->isFull());
                    int32_t f = 0;
                    for (CAudioPortInput* other : port->inputs) {
                        if (other == input)
                            continue;
                        int32_t queued = 0;
                        for (CAudioStream* stream : other->streams)
                            if (stream->queueCount > 0)
                                if (CAudioSpanQueue* q = stream->queueFor(t))
                                    queued += q->queuedFrames();
                        // f ends as the largest number of frames that any other input of the port
                        // has queued for this tag.
                        f = std::max(f, queued);
                    }
                    const QWELTBufferHandle b = context->acquireBuffer(lead * 8);
                    // Splits the lead-in: with 480 frames of lead and 200 queued elsewhere, the
                    // first 200 come from fill0 and the other 280 from filld, which reads the
                    // buffer of the present head.
                    const int32_t m = std::min(f, lead);
                    if (m > 0)
                        context->run(kQWELT_fill0, m, 0.0, b);
                    if (lead > m)
                        context->run(kQWELT_filld, lead - m, 0.0, advanceHandle(b, m), input->headSpans[i]->buffer);
                    if (input->leadInBuffers == nullptr) {
                        input->leadInBuffers = static_cast<QWELTBufferHandle*>(
                            allocateBlock(sizeof(QWELTBufferHandle) * kLeadInEntries));
                        BRV_RT_SOFT_ASSERT_RETURN(input->leadInBuffers != nullptr);
                        std::fill(input->leadInBuffers, input->leadInBuffers + kLeadInEntries, kQWELTNoBuffer);
                    }
                    // Remembered so that updateInputDelays can tell that a channel's head is still
                    // its lead-in.
                    input->leadInBuffers[t] = b;
                    CAudioSpan* before = queue->head;
                    // The spans are linked one way in a ring, so the one before the head is found
                    // by going all the way round.
                    while (before->next != queue->head)
                        before = before->next;
                    before->buffer = b;
                    before->frames = lead;
                    queue->head = before;
                }
                // The lead-in bounds the step whether or not the stream is newly current
                // (then v is negative): a step longer than the lead-in would read past it.
                const int32_t v = input->readHeads();
                input->framesAvailable = v < 0 ? -v : v;
                if (v != 0)
                    stepFrames = std::min(stepFrames, input->framesAvailable);
            }
            // Cleared so that the same offset is not applied again at a later rebuild.
            input->timeOffset = 0.0;
        }
    }
}

// --- input delay compensation

void CAudioProcessBase::updateInputDelays(bool rateChanged)
{
    int32_t records = 0;
    for (CAudioPort* port : ports) {
        for (CAudioPortInput* input : port->inputs) {
            // Mark and sweep: records start as unused, the channels that need a delay mark theirs,
            // and the rest are deleted below.
            for (CAudioInputDelay* record : input->delays)
                if (record != nullptr)
                    record->used = false;
            bool inLeadIn = false;
            for (int32_t i = 0; i < input->streamChannelCount; ++i) {
                CAudioSpan* s = input->headSpans[i];
                const int32_t t = s->tag;
                if (input->leadInBuffers != nullptr && t >= 0 && t < kLeadInEntries) {
                    // A channel still in its lead-in gets no delay and does not mark its record,
                    // so a record left from before is swept.
                    if (input->leadInBuffers[t] == s->buffer) {
                        inLeadIn = true;
                        continue;
                    }
                    // The head has moved past the lead-in, so the entry is cleared and cannot
                    // match a later buffer with the same handle.
                    input->leadInBuffers[t] = kQWELTNoBuffer;
                }
                if (tagPort(t) != input->sourcePort)
                    continue;
                // Brings each channel up to the largest latency: with a maximum of 512 a channel
                // at 128 is delayed by 384, and one at 512 needs no line.
                const int32_t delay = maxLatency - s->latency;
                if (delay <= 0)
                    continue;
                CAudioInputDelay*& record = input->delays[tagChannel(t)];
                if (record == nullptr) {
                    record = new CAudioInputDelay;
                    record->line.configure(context, 1024, 512, 0.0, true, false);
                } else if (rateChanged) {
                    record->line.reset();
                }
                // Refreshed at each rebuild, because a channel may now come from another place in
                // headSpans.
                record->headSpan = &input->headSpans[i];
                record->line.outputTap.set(delay, 0.5);
                record->used = true;
            }
            // The table goes once no channel of the input is at its lead-in; a later alignment
            // allocates it afresh.
            if (!inLeadIn && input->leadInBuffers != nullptr) {
                freeBlock(input->leadInBuffers);
                input->leadInBuffers = nullptr;
            }
            for (CAudioInputDelay*& record : input->delays) {
                if (record != nullptr && !record->used) {
                    delete record;
                    record = nullptr;
                }
                records += record != nullptr ? 1 : 0;
            }
        }
    }
    passList.resize(0);
    passList.reserve(records + 1);
    for (CAudioPort* port : ports)
        for (CAudioPortInput* input : port->inputs)
            for (CAudioInputDelay* record : input->delays)
                if (record != nullptr)
                    passList.append(record);
    // The loops in nextStep and finishStepSetup run up to this nullptr, so it is needed even with
    // no records; the reserve above counts it in.
    passList.append(nullptr);
}

void CAudioProcessBase::passBuffer(CAudioInputDelay* record)
{
    CAudioSpan* h = *record->headSpan;
    const QWELTBufferHandle b = h->buffer;
    const int32_t n = stepFrames;
    CModUtilDelay& line = record->line;
    if (b == kQWELTNoBuffer)
        return;
    // This span holds the only reference, so the delay can overwrite the frames in place.
    if (context->slots[handleSlot(b)].refCount == 1) {
        line.primeHold(b, n);
        line.process(b, b, n);
        return;
    }
    // Another reader shares the buffer: the delayed frames go into a private copy.
    const QWELTBufferHandle fresh = context->acquireBuffer(handleOffset(b) + h->frames * 8);
    if (fresh == kQWELTNoBuffer)
        return;
    const QWELTBufferHandle copy = makeHandle(handleSlot(fresh), handleOffset(b));
    line.primeHold(b, n);
    line.process(b, copy, n);
    // The frames after this step are carried over undelayed; later steps read them from the copy
    // and run them through the line then.
    if (h->frames > n)
        context->run(kQWELT_copy, h->frames - n, 0.0, advanceHandle(copy, n), advanceHandle(b, n));
    // Released only after the delay and the copy have read from it; from here on the span refers
    // to the private copy.
    context->releaseBuffer(b);
    h->buffer = copy;
}

} // namespace brv
