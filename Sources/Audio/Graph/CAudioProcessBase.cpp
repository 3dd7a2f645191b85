/*
 * Keeps the wiring and life cycle of an audio graph node, and answers questions about its state. A
 * link is made in one of three ways: a producer opens an input at the consumer and feeds its
 * stream, a container without children forwards its port 0, and a container with children passes
 * the link on to each of them. Removing a link clears the input's required mark instead of
 * deleting the input. Wiring changes bump the context's generation, and the flat forward table has
 * to be rebuilt to follow them while flatReady is set. Wiring, reset and destruction must not
 * overlap a run.
 */
#include "Audio/Graph/CAudioProcessBase.h"

#include <cmath>

#include "Audio/Graph/CAudioPortInput.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamModuleBinding.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Base/SoftAssert.h"

namespace brv {

namespace {

/// One stream in use, no new one coming, every queue of it empty.
bool holdsNothing(const CAudioPortInput* input)
{
    // An input with no stream at all fails here too, so a true result also means that there is a
    // current stream to look at.
    if (input->streams.count() != 1 || input->newStreamMask != 0)
        return false;
    for (const CAudioSpanQueue* queue = input->currentQueue; queue != nullptr; queue = queue->next)
        if (!queue->isEmpty())
            return false;
    return true;
}

/// Marks a process busy for one run of process.
class CRunScope
{
public:
    // A count rather than a flag lets runs nest: the process is idle again only when each
    // increment has been matched. The destructor makes the match on every way out of the scope.
    explicit CRunScope(std::atomic<int32_t>& counter) : runs(counter) { runs.fetch_add(1, std::memory_order_acq_rel); }
    ~CRunScope() { runs.fetch_sub(1, std::memory_order_acq_rel); }

private:
    std::atomic<int32_t>& runs;
};

} // namespace

CAudioProcessBase::CAudioProcessBase()
{
    // The list ends at a null entry, and isQuiet and reset read it without asking for its length.
    // The terminator must therefore exist before the first delay line does.
    passList.append(nullptr);
    mainPort = findOrCreatePort(0);
}

CAudioProcessBase::~CAudioProcessBase()
{
    // The result is ignored because destruction cannot be called off; the call only raises the
    // debug assert.
    notRunning();
    while (listeners != nullptr) {
        // The head moves on before the binding is released: the node belongs to its parameter, so
        // its ownerLink must not be read afterwards.
        CAudioParamModuleBinding* binding = listeners;
        listeners = binding->ownerLink;
        binding->param->releaseBinding(binding);
    }
    // Aliases are counted because several processes can register the same one. With a useCount of
    // 3 the entry stays at 2; with 1 it is erased. This has to come before the strings in
    // aliasNames are deleted, since they are the lookup keys.
    if (CAudioParamCollector* c = collector()) {
        for (const CString* alias : aliasNames) {
            auto* node = c->links.find(*alias);
            if (node == c->links.end())
                continue;
            if (node->value.useCount <= 1)
                c->links.erase(node);
            else
                --node->value.useCount;
        }
    }
    // The map holds pointers, so the entries are deleted one by one before the map is emptied.
    for (auto* node : paramValues)
        delete node->value;
    paramValues.clear();
    for (CAudioParamFilter* filter : paramFilters)
        delete filter;
    paramFilters.destroy();
    for (CString* alias : aliasNames)
        delete alias;
    aliasNames.destroy();
    for (CAudioPort* port : ports)
        delete port;
    ports.destroy();
    changeQueue.clear();
}

bool CAudioProcessBase::notRunning() const
{
#if BRV_DEBUG_GUARDS
    // With guards compiled in, a run under way gives false, and reset and disconnectAll then
    // return early. Without them the function always gives true, so the caller alone has to keep
    // runs and wiring apart.
    BRV_RT_SOFT_ASSERT_RETURN(activeRuns.load(std::memory_order_acquire) == 0, false);
#endif
    return true;
}

void CAudioProcessBase::run()
{
#if BRV_DEBUG_GUARDS
    CRunScope scope(activeRuns);
#endif
    process();
    // The check follows process because it judges the state the run left behind, such as spans
    // still queued or changes still waiting.
    if (context != nullptr && context->tape != nullptr)
        checkRunOnTape();
}

bool CAudioProcessBase::replaysSteadily() const
{
    return false;
}

bool CAudioProcessBase::isQuiet() const
{
    // The last test reads the first entry of passList: null there means that the process has no
    // delay lines.
    if (pendingInputs > 0 || rebufferCount > 0 || freshStart != 0 || changesPending || !changeQueue.isEmpty() ||
        !timedFlags.isEmpty() || *passList.data() != nullptr)
        return false;
    for (const CAudioPort* port : ports) {
        for (const CAudioPortInput* input : port->inputs)
            if (!holdsNothing(input))
                return false;
    }
    return true;
}

// Looks at this process first, then at the subtree. The comparison is strict: with before at 1.0,
// a change at 0.9 counts and one at exactly 1.0 does not.
bool CAudioProcessBase::holdsChangeBefore(double before) const
{
    for (const CAudioParamChangeQueue::Node* node = changeQueue.first(); node != nullptr; node = node->next)
        if (node->record->time < before)
            return true;
    if (!timedFlags.isEmpty() && timedFlags.earliest() < before)
        return true;
    // visitChildren takes a plain function pointer, which cannot capture anything, so the limit
    // and the answer travel through the user pointer.
    struct Search
    {
        double before;
        bool found;
    } search{before, false};
    visitChildren(
        [](CAudioProcessBase* child, void* user) {
            auto* s = static_cast<Search*>(user);
            // Once one child has answered true, the later siblings are still visited but no longer
            // searched.
            s->found = s->found || child->holdsChangeBefore(s->before);
        },
        &search);
    return search.found;
}

void CAudioProcessBase::checkRunOnTape() const
{
    // Either failure spoils the tape. The context and its tape are used unchecked, so callers test
    // both first.
    if (!replaysSteadily() || !isQuiet())
        context->tape->spoil();
}

void CAudioProcessBase::visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const
{
    (void)visit;
    (void)user;
}

void CAudioProcessBase::primeKeptAgain()
{
    visitChildren([](CAudioProcessBase* child, void*) { child->primeKeptAgain(); }, nullptr);
}

bool CAudioProcessBase::canStepWith(const CAudioProcessBase* other) const
{
    (void)other;
    return false;
}

bool CAudioProcessBase::takesOrderedState() const
{
    // The cautious answer: a wrong false would let containers interleave their children and change
    // the order in which shared state is taken.
    return true;
}

bool CAudioProcessBase::canChainFrom(const CAudioProcessBase* feeder) const
{
    (void)feeder;
    return false;
}

void CAudioProcessBase::processJointly(CAudioProcessBase* const* members, int32_t count)
{
    // Calls process rather than run, because runJointly already does the busy marking and the tape
    // check for every member.
    for (int32_t i = 0; i < count; ++i)
        members[i]->process();
}

void CAudioProcessBase::runJointly(CAudioProcessBase* const* members, int32_t count)
{
    if (count < 1)
        return;
#if BRV_DEBUG_GUARDS
    for (int32_t i = 0; i < count; ++i)
        members[i]->activeRuns.fetch_add(1, std::memory_order_acq_rel);
#endif
    // The first member's class picks the implementation for the whole group, which is why the
    // members must be able to step with one another.
    members[0]->processJointly(members, count);
    // Only the first member's context is tested, yet checkRunOnTape uses each member's own. All
    // members must therefore have a context with a tape whenever the first has.
    if (members[0]->context != nullptr && members[0]->context->tape != nullptr)
        for (int32_t i = 0; i < count; ++i)
            members[i]->checkRunOnTape();
#if BRV_DEBUG_GUARDS
    for (int32_t i = 0; i < count; ++i)
        members[i]->activeRuns.fetch_sub(1, std::memory_order_acq_rel);
#endif
}

bool CAudioProcessBase::feeds(const CAudioProcessBase* other) const
{
    // A container's links are recorded here even when its children deliver the audio, so the
    // container itself counts as feeding the consumer.
    for (const CAudioOutputLink& link : outputs)
        if (link.consumer == other)
            return true;
    for (const CAudioPort* port : ports)
        for (int32_t f = 0; f < port->forwardCount; ++f)
            if (port->forwards[f].destination == other)
                return true;
    return false;
}

bool CAudioProcessBase::settledInputReads(int32_t, uint32_t&) const
{
    return false;
}

bool CAudioProcessBase::inputsAtRest(int32_t portId) const
{
    // Unlike isQuiet, this requires valid flat tables and ignores timed flags and delay lines,
    // which do not make the next set-up rebuild.
    if (!flatReady || pendingInputs > 0 || rebufferCount > 0 || freshStart != 0 || changesPending ||
        !changeQueue.isEmpty())
        return false;
    for (const CAudioPort* port : ports) {
        if (port->id != portId)
            continue;
        // A port without inputs is not at rest; otherwise the loop below would pass without having
        // tested anything.
        if (port->inputs.isEmpty())
            return false;
        for (const CAudioPortInput* input : port->inputs)
            if (!holdsNothing(input))
                return false;
        return true;
    }
    return false;
}

// --- ports and forwards

CAudioPort* CAudioProcessBase::findOrCreatePort(int32_t portId)
{
    // Looking for the id first keeps port ids unique, which lets other lookups settle on a single
    // match.
    for (CAudioPort* port : ports)
        if (port->id == portId)
            return port;
    CAudioPort* port = appendOwned(ports, new CAudioPort(portId));
    // The flat tables know nothing of the new port, so the general step form must take over until
    // they are rebuilt.
    if (port != nullptr)
        flatReady = 0;
    return port;
}

CAudioPortInput* CAudioProcessBase::newInput(int32_t portId, double offset, int32_t sourcePort)
{
    CAudioPort* port = findOrCreatePort(portId);
    CAudioPortInput* input = port != nullptr ? port->addInput(context, offset, sourcePort) : nullptr;
    if (input == nullptr)
        return nullptr;
    // An offset is the producer's time minus this process's time. A producer at 0.50 s feeding a
    // process at 0.25 s gives 0.25, which counts as an input to be aligned; equal times give 0 and
    // do not.
    if (std::fabs(offset) >= kSameTime)
        ++rebufferCount;
    flatReady = 0;
    return input;
}

void CAudioProcessBase::releaseInput(CAudioProcessBase* destination, int32_t destPort, CAudioPortInput* input)
{
    CAudioPort* port = destination->findOrCreatePort(destPort);
    // Only the required mark is cleared, so spans already queued can still be consumed and the
    // process no longer waits for more. The input is looked up by address in the port before it is
    // touched.
    if (CAudioPortInput* found = port != nullptr ? port->findInput(input) : nullptr)
        found->required = false;
}

void CAudioProcessBase::addForward(int32_t portId, CAudioProcessBase* destination, int32_t destPort)
{
    noteStructureChange();
    BRV_RT_SOFT_ASSERT_RETURN(destination != nullptr);
    CAudioPort* port = findOrCreatePort(portId);
    if (port == nullptr)
        return;
    BRV_RT_SOFT_ASSERT_RETURN(port->forwardCount < CAudioPort::kMaxForwards);
    // Out of memory the forward is not made: no input of the destination waits for it.
    CAudioPortInput* input = destination->newInput(destPort, time - destination->time, 0);
    if (input == nullptr)
        return;
    CAudioForward& forward = port->forwards[port->forwardCount++];
    forward = CAudioForward{destination, destPort, input, nullptr};
    port->active = true;
    // While this process has pending inputs its coming rebuild opens the forward's stream
    // with the port's new layout (its inputEvents are raised); nothing is appended before.
    if (pendingInputs != 0) {
        ++port->inputEvents;
        return;
    }
    forward.stream = forward.input->appendStream(sampleRate);
    // The stream takes the port's present channel layout before any span is appended to it.
    if (forward.stream != nullptr)
        forward.stream->layOut(port->channels, port->channelCount);
    // The flat table copies stream pointers and channel counts, so a forward added later stays
    // unseen until the table is rebuilt.
    if (flatReady)
        rebuildFlatForwards();
}

void CAudioProcessBase::removeForward(int32_t portId, CAudioProcessBase* destination, int32_t destPort)
{
    noteStructureChange();
    CAudioPort* port = nullptr;
    for (CAudioPort* candidate : ports)
        if (candidate->id == portId)
            port = candidate;
    if (port == nullptr || port->forwardCount == 0)
        return;
    int32_t index = 0;
    while (index < port->forwardCount
           && !(port->forwards[index].destination == destination && port->forwards[index].destPort == destPort))
        ++index;
    if (index == port->forwardCount)
        return;
    // The input's address is read from the forward's slot, so this must come before the shift
    // below overwrites it.
    releaseInput(destination, destPort, port->forwards[index].input);
    // Closes the gap and keeps the order: removing index 1 of three forwards moves index 2 down
    // and leaves a count of 2.
    for (int32_t f = index + 1; f < port->forwardCount; ++f)
        port->forwards[f - 1] = port->forwards[f];
    --port->forwardCount;
    if (pendingInputs == 0 && flatReady)
        rebuildFlatForwards();
}

void CAudioProcessBase::rebuildFlatForwards()
{
    // Starts at 1 to leave room for the terminator: ports with 2 and 1 forwards need 4 entries.
    int32_t total = 1;
    for (CAudioPort* port : ports)
        total += port->forwardCount;
    flatForwards.resize(0);
    if (!flatForwards.reserve(total)) {
        // Out of memory the general form steps the process until a rebuild finds room.
        flatForwards.append(FlatForward{nullptr, nullptr, 0});
        flatReady = 0;
        return;
    }
    for (CAudioPort* port : ports)
        for (int32_t f = 0; f < port->forwardCount; ++f)
            flatForwards.append(FlatForward{port->forwards[f].stream, port->channelSources, port->channelCount});
    flatForwards.append(FlatForward{nullptr, nullptr, 0});
}

// --- connections

void CAudioProcessBase::connectOutput(CAudioProcessBase* destination, int32_t destPort, int32_t sourcePort)
{
    noteStructureChange();
    BRV_RT_SOFT_ASSERT_RETURN(destination != nullptr);
    BRV_RT_SOFT_ASSERT_RETURN(outputs.count() < kMaxOutputs);
    // Out of memory the link is not made: no input of the destination waits for it.
    CAudioPortInput* input = nullptr;
    if (isProducer) {
        // Room for the link is secured before the input is made. If the append failed afterwards,
        // the destination would be left with an input that nobody feeds.
        if (!outputs.reserve(outputs.count() + 1))
            return;
        input = destination->newInput(destPort, time - destination->time, sourcePort);
        if (input == nullptr)
            return;
    }
    if (outputs.append(CAudioOutputLink{destination, destPort, sourcePort, nullptr}) == nullptr)
        return;
    const int32_t index = outputs.count() - 1;
    outputCount = outputs.count();
    // The caller's own buffer reference serves the first output stream, so three links need 2
    // more. Without links the value is -1.
    extraOutputRefs = outputCount - 1;
    if (isProducer) {
        outputs[index].input = input;
        CAudioStream* stream = input->appendStream(outputRate);
        if (stream != nullptr)
            stream->layOut(outputChannels, outputChannelCount);
        // outputStreams runs parallel to outputs, index for index; removeLink has to keep the two
        // in step.
        outputStreams[index] = stream;
    } else if (outputChildren.isEmpty()) {
        addForward(0, destination, destPort);
    } else {
        // Each child makes its own link to the consumer, so a consumer gets separate inputs from
        // separate children.
        for (CAudioProcessBase* child : outputChildren)
            child->connectOutput(destination, destPort, sourcePort);
    }
}

void CAudioProcessBase::removeLink(int32_t index)
{
    outputs.removeAt(index);
    // Moves the later streams down by one to match the links: removing link 0 of three brings
    // streams 1 and 2 to places 0 and 1. The freed last slot is then cleared.
    for (int32_t i = index; i + 1 < kMaxOutputs; ++i)
        outputStreams[i] = outputStreams[i + 1];
    outputStreams[kMaxOutputs - 1] = nullptr;
    outputCount = outputs.count();
    extraOutputRefs = outputCount - 1;
}

void CAudioProcessBase::disconnectOutput(CAudioProcessBase* destination, int32_t destPort, int32_t sourcePort)
{
    noteStructureChange();
    int32_t index = 0;
    // All three values must match. If the same connection was made twice, only the first is
    // removed.
    while (index < outputs.count()
           && !(outputs[index].consumer == destination && outputs[index].consumerPort == destPort
                && outputs[index].sourcePort == sourcePort))
        ++index;
    if (index == outputs.count())
        return;
    if (isProducer) {
        releaseInput(destination, destPort, outputs[index].input);
    } else if (outputChildren.isEmpty()) {
        removeForward(0, destination, destPort);
    } else {
        for (CAudioProcessBase* child : outputChildren)
            child->disconnectOutput(destination, destPort, sourcePort);
    }
    // Comes last because the release above still reads the link's input.
    removeLink(index);
}

void CAudioProcessBase::addOutputChild(CAudioProcessBase* child)
{
    BRV_RT_SOFT_ASSERT_RETURN(child != nullptr);
    if (outputChildren.append(child) == nullptr)
        return;
    const bool first = outputChildren.count() == 1;
    for (const CAudioOutputLink& link : outputs) {
        // The first child replaces the pass-through. Unless the forward goes, the consumer would
        // receive the container's own input along with the child's output.
        if (first)
            removeForward(0, link.consumer, link.consumerPort);
        child->connectOutput(link.consumer, link.consumerPort, link.sourcePort);
    }
}

void CAudioProcessBase::removeOutputChild(CAudioProcessBase* child)
{
    int32_t index = 0;
    while (index < outputChildren.count() && outputChildren[index] != child)
        ++index;
    if (index == outputChildren.count())
        return;
    // The links are taken from the child while outputs still lists them; the container's own
    // records stay, ready for another child or for the pass-through.
    for (const CAudioOutputLink& link : outputs)
        child->disconnectOutput(link.consumer, link.consumerPort, link.sourcePort);
    outputChildren.removeAt(index);
    if (!outputChildren.isEmpty())
        return;
    for (const CAudioOutputLink& link : outputs)
        addForward(0, link.consumer, link.consumerPort);
}

void CAudioProcessBase::rehearseOutputChild(CAudioProcessBase* child)
{
    BRV_RT_SOFT_ASSERT_RETURN(child != nullptr);
    // All at once, as a child in service holds them.
    for (const CAudioOutputLink& link : outputs)
        child->connectOutput(link.consumer, link.consumerPort, link.sourcePort);
    // The inputs made above remain at the consumers without their required mark, so none of them
    // waits for audio from this child.
    for (const CAudioOutputLink& link : outputs)
        child->disconnectOutput(link.consumer, link.consumerPort, link.sourcePort);
}

void CAudioProcessBase::disconnectAll()
{
    noteStructureChange();
    if (!notRunning())
        return;
    while (!outputs.isEmpty()) {
        // Taken by value, because removeLink(0) shifts the array and a reference would then name
        // the next link or none.
        const CAudioOutputLink link = outputs[0];
        if (isProducer) {
            releaseInput(link.consumer, link.consumerPort, link.input);
        } else if (!outputChildren.isEmpty()) {
            for (CAudioProcessBase* child : outputChildren)
                child->disconnectOutput(link.consumer, link.consumerPort, link.sourcePort);
        } else {
            removeForward(0, link.consumer, link.consumerPort);
        }
        removeLink(0);
    }
    // The children are dropped only after the loop has used them to undo the links. They are
    // borrowed, so none is deleted.
    outputChildren.resize(0);
    for (CAudioPort* port : ports) {
        // Releases the forwards the loop above did not reach, such as those into a container's
        // children. The inputs of this process's own ports stay; their producers must let go of
        // them.
        for (int32_t f = 0; f < port->forwardCount; ++f)
            releaseInput(port->forwards[f].destination, port->forwards[f].destPort, port->forwards[f].input);
        port->forwardCount = 0;
    }
    // Leaves the table with just its terminator, so that a flat step no longer reaches the streams
    // of removed forwards.
    if (flatReady)
        rebuildFlatForwards();
}

CAudioPortInput* CAudioProcessBase::openExternalInput(int32_t portId, int32_t sourcePort, double at)
{
    noteStructureChange();
    // A writer starting at 2.0 s on a process at 1.5 s gets an offset of 0.5 s, handled like that
    // of a producer running ahead.
    return newInput(portId, at - time, sourcePort);
}

// --- reset

void CAudioProcessBase::reset()
{
    noteStructureChange();
    if (!notRunning())
        return;
    for (CAudioPort* port : ports) {
        for (CAudioPortInput* input : port->inputs) {
            // Older streams go until one is left, and that one is emptied but kept, so a
            // producer's pointer to its newest stream stays valid. Queued parameter changes and
            // the process time are not touched.
            while (input->streams.count() > 1)
                input->dropCurrent();
            input->current()->releaseSpans();
        }
    }
    // Without this, audio from before the reset would still come out of the delay lines.
    for (CAudioInputDelay* const* entry = passList.data(); *entry != nullptr; ++entry)
        (*entry)->line.reset();
}

} // namespace brv
