// The wrapper's run loop: priming, start and stop, the silent frame, host conditions and the
// host block's slices.
#define BRV_SOURCE_FILE "Sources/Audio/VST/CAudioWrapper.cpp"

#include <atomic>
#include <cmath>
#include <cstring>

#include "Audio/Graph/CAudioBlockReplay.h"
#include "Audio/Graph/CAudioPortInput.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioStream.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/Modules/CModResampler.h"
#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioInterfaceBaseRole.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Base/CDebugLog.h"

namespace brv {

namespace {

/// The running time, which the visualisation collector reads from the editor's thread.
void advanceRunningTime(CAudioEnv& env, double seconds)
{
    std::atomic_ref<double> time(env.audioTime);
    time.store(time.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
}

/// Signal buffers a host channel's share of the graph holds at once, at most, with the room
/// to spare that a switch's first blocks take (the product graph holds about 11 per channel
/// at 8x, its crossfades included).
constexpr int32_t kSignalBuffersPerChannel = 16;

/// Oversampling modes the graph's resampling modules know: 0 to 3.
int32_t clampMode(int32_t mode)
{
    return mode < 0 ? 0 : (mode > 3 ? 3 : mode);
}

} // namespace

void CAudioWrapper::prime()
{
    CLockScope hold(graphLock);
    interfaceBase->setDataProvider(this);
    programChangeBridge.attach(paramRegistry, int64_t{0});
    paramCollector->attachRegistries();
    start();
    stop();
    primed = true;
}

void CAudioWrapper::start()
{
    CLockScope hold(graphLock);
    {
        CLockScope envHold(env->lock);
        if (env->isActive)
            return;
        env->isActive = true;
    }
    reserveHostWrites();
    vizCollector->reserveEnableWrites();
    interfaceBase->sendStartViz(-1);
    if (!vizAlwaysActive)
        interfaceBase->sendClearClient();
    // What the graph keeps out of service meets the layout, rate and block size the host
    // resumes with in the silent frame, here, rather than in the block of a later switch.
    mainProcess->primeKeptAgain();
    runSilentFrame();
    if (settleLatency()) {
        // The silence moved every follower and delay line on: the host's first block meets
        // them at their start, as after any resume, in the structure the silence settled.
        mainProcess->reset();
        outputModule->reset();
        mainProcess->primeKeptAgain();
        runSilentFrame();
    }
    reserveSignalRoom();
    // What the resume handed out is folded here: a suspend that comes before any block (some
    // hosts suspend on their audio thread) then takes nothing from the heap for it.
    paramCollector->foldHandedOutChanges();
    // The blocks after a resume record anew.
    if (blockReplay != nullptr)
        blockReplay->disarm();
    kernelContext->flush();
    reportPoolRefusals();
}

void CAudioWrapper::reserveSignalRoom()
{
    // No signal buffer is longer than a slice at the largest oversampling factor: the pool
    // has room for as many as the channels hold at once before the first switch of factor
    // or algorithm asks for them on the audio thread.
    int32_t frames = env->blockSize < kSliceFrames ? env->blockSize : kSliceFrames;
    frames = (frames < 1 ? kSliceFrames : frames) << CModResampler::kMostDoublings;
    int32_t channels = inChannelCount > outChannelCount ? inChannelCount : outChannelCount.load();
    channels = channels < 2 ? 2 : channels;
    if (!kernelContext->reserveRoom(kSignalBuffersPerChannel * channels, frames * static_cast<int32_t>(sizeof(double))))
        kernelContext->failedAcquires.fetch_add(1, std::memory_order_relaxed);
}

void CAudioWrapper::stop()
{
    CLockScope hold(graphLock);
    {
        CLockScope envHold(env->lock);
        if (!env->isActive)
            return;
        env->isActive = false;
    }
    runSilentFrame();
    mainProcess->reset();
    outputModule->reset();
    if (!vizAlwaysActive)
        interfaceBase->sendStopViz(-1);
    vizCollector->reset();
    if (vizAlwaysActive)
        interfaceBase->sendClearClient();
    kernelContext->flush();
    reportPoolRefusals();
}

void CAudioWrapper::runSilentFrame()
{
    CLockScope hold(graphLock);
    // A frame outside the host's blocks: no recording stands for the blocks after it.
    if (blockReplay != nullptr)
        blockReplay->disarm();
    bool rebuild = false;
    {
        CLockScope envHold(env->lock);
        rebuild = layoutChanged;
        layoutChanged = false;
    }
    if (rebuild) {
        interfaceBase->sendIOChannelCounts(-1);
        rebuildInputStream();
    }
    // Whatever a block could not write goes in now, before the changes are delivered.
    writeKeptHostConditions(true);
    vizCollector->processBlock();
    paramCollector->dispatchPendingChanges(std::atomic_ref<double>(env->audioTime).load());
    runSilence(1);
    followLatency(1);
}

void CAudioWrapper::runSilence(int32_t frames)
{
    if (inputStream != nullptr) {
        for (int32_t q = 0; q < inputStream->queueCount; ++q) {
            const QWELTBufferHandle buffer =
                kernelContext->acquireBuffer(frames * static_cast<int32_t>(sizeof(double)));
            double* samples = kernelContext->resolve(buffer);
            if (samples == nullptr)
                continue;   // counted as a refusal by the pool
            std::memset(samples, 0, sizeof(double) * static_cast<size_t>(frames));
            if (!inputStream->queues[q]->append(buffer, frames))
                kernelContext->releaseBuffer(buffer);
        }
    }
    mainProcess->run();
    outputModule->writeOutputs(nullptr, frames, 0);
    advanceRunningTime(*env, frames / env->sampleRate);
}

bool CAudioWrapper::graphUnsettledBefore(double time) const
{
    // Frames of a stream at another rate than the host's at the output (a resampler's input
    // passing while it takes a new factor) mean the graph is between two factors.
    return outputProcess->sampleRate != env->sampleRate || mainProcess->holdsChangeBefore(time) ||
           outputProcess->holdsChangeBefore(time);
}

bool CAudioWrapper::settleLatency()
{
    CLockScope hold(graphLock);
    // A graph whose latency has not moved may still be between two states (its output at a
    // raised rate is not counted): from now on it has to stand as after any move.
    const double now = std::atomic_ref<double>(env->audioTime).load(std::memory_order_relaxed);
    if (latencyQuietFrames >= kSliceFrames && graphUnsettledBefore(now)) {
        latencyMark = now;
        latencyQuietFrames = 0;
        latencyHeld = true;
    }
    // The silence carries the changes handed out so far through the graph, as the host's
    // first blocks would, but before the host reads the latency.
    const double most = kLatencySettleSeconds * env->sampleRate;
    double run = 0.0;
    for (; run < most && latencyQuietFrames < kSliceFrames; run += kSliceFrames) {
        runSilence(kSliceFrames);
        followLatency(kSliceFrames);
    }
    return run > 0.0;
}

void CAudioWrapper::followLatency(int32_t frames)
{
    const int32_t latency = env->latency;
    const double now = std::atomic_ref<double>(env->audioTime).load(std::memory_order_relaxed);
    if (latency != latencySeen) {
        // Whatever moved it was handed out before now; this run does not count as quiet.
        latencySeen = latency;
        latencyMark = now;
        latencyQuietFrames = 0;
        latencyHeld = true;
    }
    // A change reaches each process when the audio it stands for does: until the last one
    // has taken it, the output carries the latency of a path half changed (the raised rate's
    // frames counted as the host's), which no host can line a track up by; and the spans a
    // process makes after taking it reach the output a run later. So the latency stands once
    // runs that began with every change taken have gone by without moving it, a slice long.
    if (latencyQuietFrames < kSliceFrames) {
        const bool heldBefore = latencyHeld;
        latencyHeld = graphUnsettledBefore(latencyMark);
        latencyQuietFrames = heldBefore || latencyHeld ? 0 : latencyQuietFrames + frames;
    }
    if (latency == toldLatency)
        return;
    // A graph that never settles (a process that would not take its change) has its latency
    // told all the same, kLatencySettleSeconds after it last moved.
    if (latencyQuietFrames < kSliceFrames && now - latencyMark < kLatencySettleSeconds)
        return;
    toldLatency = latency;
    onLatencyChanged();
}

void CAudioWrapper::rebuildInputStream()
{
    if (inputFeed == nullptr)
        return;
    // appendStream drops the streams at the end whose queues hold nothing; a stream still
    // holding input stays until the graph has consumed it.
    inputStream = inputFeed->appendStream(env->sampleRate);
    if (inputStream == nullptr)
        return;
    CAudioChannelRec layout[kMaxHostChannels];
    const int32_t count = inChannelCount < kMaxHostChannels ? inChannelCount : kMaxHostChannels;
    for (int32_t i = 0; i < count; ++i) {
        layout[i].tag = i;
        layout[i].group = 0;
        layout[i].latency = 0;
    }
    inputStream->layOut(layout, count);
}

void CAudioWrapper::applySampleRate(double rate)
{
    // A rate the graph cannot divide by is the host's fault; the last good rate stays.
    if (!(rate > 0.0))
        return;
    // Beyond its range the graph's timing breaks down (a tiny rate makes one frame last for
    // ages, a huge one overflows the shapers): the graph runs at the nearest rate it is built
    // for, which is wrong for such a host but stays sound.
    const double held =
        rate < kLowestSampleRate ? kLowestSampleRate : (rate > kHighestSampleRate ? kHighestSampleRate : rate);
    if (held != rate)
        debugLogFormat("%s: the host's sample rate %g Hz lies outside %g to %g Hz; the graph runs at %g Hz",
                       mainName.narrowed().text8(), rate, kLowestSampleRate, kHighestSampleRate, held);
    rate = held;
    CLockScope hold(graphLock);
    {
        CLockScope envHold(env->lock);
        if (rate == env->sampleRate)
            return;
        env->sampleRate = rate;
        layoutChanged = true;
    }
    interfaceBase->sendSampleRate(-1);
}

void CAudioWrapper::setChannelCounts(int32_t inputs, int32_t sidechain, int32_t outputs)
{
    const auto clampCount = [](int32_t n) { return n < 0 ? 0 : (n > kMaxHostChannels ? kMaxHostChannels : n); };
    inputs = clampCount(inputs);
    outputs = clampCount(outputs);
    sidechain = sidechain < 0 ? 0 : (sidechain > inputs ? inputs : sidechain);
    CLockScope hold(graphLock);
    CLockScope envHold(env->lock);
    if (inputs != inChannelCount || sidechain != sidechainChannelCount) {
        inChannelCount = inputs;
        sidechainChannelCount = sidechain;
        layoutChanged = true;
    }
    if (outputs != outChannelCount) {
        outChannelCount = outputs;
        layoutChanged = true;
    }
    outputModule->isDoublePrecision = outDouble ? 1 : 0;
    outputModule->isInterleaved = outInterleaved ? 1 : 0;
    outputModule->hostOutputCount = outChannelCount;
}

void CAudioWrapper::applyOfflineState(bool offline)
{
    if (offline != hostOffline) {
        hostOffline = offline;
        writeHostCondition(kHostOffline, offline ? 1.0 : 0.0, true);
    }
    int32_t mode = 0;
    if (offline) {
        // The caller holds graphLock, under which alone the rate changes: it is read without
        // the environment's lock, which the audio thread may not wait for.
        const double rate = env->sampleRate;
        mode = rate < 72000.0 ? oversamplingLevel + 1 : (rate < 144000.0 ? oversamplingLevel : oversamplingLevel - 1);
        mode = clampMode(mode);
    } else {
        // The real-time mode comes from the document; held within the graph's modes too.
        mode = clampMode(autoOversamplingRtMode - 1);
    }
    if (mode != hostOversamplingMode)
        setHostOversamplingMode(mode);
}

void CAudioWrapper::applyHostTempo(double tempo)
{
    if (!useHostBpm || tempo == hostBpm)
        return;
    hostBpm = tempo;
    writeHostCondition(kHostBpm, tempo, true);
}

void CAudioWrapper::applyHostRecording(bool recording)
{
    if (!useHostRecording || recording == hostRecording)
        return;
    hostRecording = recording;
    writeHostCondition(kHostRec, recording ? 1.0 : 0.0, true);
}

void CAudioWrapper::onLatencyChanged()
{
    ioChangePending.store(true);
    latencyAcknowledged = false;
    writeHostCondition(kHostLatencyChange, 1.0, false);
}

void CAudioWrapper::acknowledgeLatency()
{
    toldLatency = env != nullptr ? env->latency : 0;
    latencySeen = toldLatency;
    if (latencyAcknowledged)
        return;
    ioChangePending.store(false);
    latencyAcknowledged = true;
    // Replaces a 1 a block could not write yet: the acknowledgement is the newer state.
    writeHostCondition(kHostLatencyChange, 0.0, false);
}

bool CAudioWrapper::takeIoChange()
{
    return ioChangePending.exchange(false);
}

void CAudioWrapper::writeSilence(void* const* outputs, int32_t frames, int32_t offset, bool doubleSamples)
{
    if (outputs == nullptr || frames <= 0)
        return;
    // Each read once: a resume on another thread may change them meanwhile.
    const int32_t channels = outChannelCount.load(std::memory_order_relaxed);
    const int32_t count = channels < kMaxHostChannels ? channels : kMaxHostChannels;
    if (outInterleaved.load(std::memory_order_relaxed)) {
        if (outputs[0] == nullptr)
            return;
        const size_t width = doubleSamples ? sizeof(double) : sizeof(float);
        std::memset(static_cast<uint8_t*>(outputs[0]) + width * static_cast<size_t>(offset) * count, 0,
                    width * static_cast<size_t>(frames) * count);
        return;
    }
    for (int32_t c = 0; c < count; ++c) {
        if (outputs[c] == nullptr)
            continue;
        if (doubleSamples)
            std::memset(static_cast<double*>(outputs[c]) + offset, 0, sizeof(double) * static_cast<size_t>(frames));
        else
            std::memset(static_cast<float*>(outputs[c]) + offset, 0, sizeof(float) * static_cast<size_t>(frames));
    }
}

void CAudioWrapper::silenceBlock(void* const* outputs, int32_t frames, bool doubleSamples)
{
    silencedBlocks.fetch_add(1, std::memory_order_relaxed);
    writeSilence(outputs, frames, 0, doubleSamples);
}

void CAudioWrapper::feedSlice(const void* const* inputs, int32_t frames, int32_t offset)
{
    if (inputStream == nullptr)
        return;
    // Channels the graph will not read cost no conversion: silence shared by reference.
    uint32_t read = ~0u;
    uint32_t settled = 0;
    if (mainProcess != nullptr && mainProcess->settledInputReads(0, settled))
        read = settled;
    for (int32_t q = 0; q < inputStream->queueCount; ++q) {
        if ((read >> q & 1u) == 0 && appendSilentInput(inputStream->queues[q], frames))
            continue;
        const QWELTBufferHandle buffer = kernelContext->acquireBuffer(frames * static_cast<int32_t>(sizeof(double)));
        double* out = kernelContext->resolve(buffer);
        if (out == nullptr)
            continue;   // counted by the pool; the graph sees a short input on this channel
        convertInput(inputs, q, out, frames, offset);
        // A block being recorded: its replay converts this channel into the same buffer.
        if (kernelContext->tape != nullptr)
            kernelContext->tape->recordHook(this, q, frames, offset, out);
        if (!inputStream->queues[q]->append(buffer, frames))
            kernelContext->releaseBuffer(buffer);
    }
}

void CAudioWrapper::convertInput(const void* const* inputs, int32_t q, double* out, int32_t frames, int32_t offset) const
{
    const int32_t mainCount = inChannelCount - sidechainChannelCount;
    const bool isSidechain = q >= mainCount;
    const void* const* source = isSidechain ? sidechainBuffers : inputs;
    const int32_t channel = isSidechain ? q - mainCount : q;
    const int32_t stride = isSidechain ? sidechainChannelCount : mainCount;
    const bool isDouble = isSidechain ? sidechainDouble : inDouble;
    const bool interleaved = isSidechain ? sidechainInterleaved : inInterleaved;
    const void* channelData = nullptr;
    int64_t start = offset;
    int64_t step = 1;
    if (source != nullptr) {
        if (interleaved) {
            channelData = source[0];
            start = int64_t{offset} * stride + channel;
            step = stride;
        } else {
            channelData = source[channel];
        }
    }
    if (channelData == nullptr) {
        std::memset(out, 0, sizeof(double) * static_cast<size_t>(frames));
    } else if (isDouble) {
        const double* in = static_cast<const double*>(channelData);
        for (int32_t t = 0; t < frames; ++t)
            out[t] = in[start + t * step];
    } else {
        const float* in = static_cast<const float*>(channelData);
        for (int32_t t = 0; t < frames; ++t)
            out[t] = static_cast<double>(in[start + t * step]);
    }
}

void CAudioWrapper::replayTapeEntry(int32_t q, int32_t frames, int32_t offset, double* data)
{
    convertInput(replayInputs, q, data, frames, offset);
}

bool CAudioWrapper::allowBlockReplay(bool allowed)
{
    CLockScope hold(graphLock);
    if (blockReplay == nullptr)
        return !allowed;
    if (allowed && !blockReplay->reserve())
        return false;
    blockReplay->setAllowed(allowed);
    return true;
}

bool CAudioWrapper::appendSilentInput(CAudioSpanQueue* queue, int32_t frames)
{
    if (silentInput == kQWELTNoBuffer) {
        const QWELTBufferHandle made = kernelContext->acquireBuffer(kSliceFrames * static_cast<int32_t>(sizeof(double)));
        double* data = kernelContext->resolve(made);
        if (data == nullptr)
            return false;
        std::memset(data, 0, sizeof(double) * kSliceFrames);
        silentInput = made;
    }
    if (frames > kSliceFrames || queue->isFull())
        return false;
    kernelContext->addRef(silentInput);
    queue->append(silentInput, frames);
    return true;
}

bool CAudioWrapper::processBlock(const void* const* inputs, void* const* outputs, int32_t frames)
{
    // A resume, suspend or rate change under way owns the graph: this block stays silent
    // rather than wait for it or run a graph being rebuilt.
    if (!graphLock.tryEnter()) {
        silenceBlock(outputs, frames, outDouble);
        return false;
    }
    AudioBlockScope audioBlock(*this);
    // Host conditions an earlier block had to keep reach the graph with this block's changes.
    writeKeptHostConditions(false);
    vizCollector->processBlock();
    // A writer queueing its change holds the environment's lock only briefly; the block does
    // not wait for it, and the changes come with the next block.
    paramCollector->dispatchPendingChanges(std::atomic_ref<double>(env->audioTime).load(std::memory_order_relaxed),
                                           false);
    // A block without outputs writes nothing a replay could stand for.
    const bool replayable = blockReplay != nullptr && outputs != nullptr && frames > 0;
    if (!replayable && blockReplay != nullptr)
        blockReplay->disarm();
    if (replayable && blockReplay->beginBlock(frames, paramCollector->handedOutChanges)) {
        replayInputs = inputs;
        outputModule->replayOutputs = outputs;
        blockReplay->replay();
    } else {
        for (int32_t offset = 0; offset < frames;) {
            const int32_t slice = frames - offset < kSliceFrames ? frames - offset : kSliceFrames;
            feedSlice(inputs, slice, offset);
            mainProcess->run();
            outputModule->writeOutputs(outputs, slice, offset);
            offset += slice;
        }
        if (replayable)
            blockReplay->endBlock(paramCollector->handedOutChanges);
    }
    if (frames > 0)
        advanceRunningTime(*env, frames / env->sampleRate);
    followLatency(frames > 0 ? frames : 0);
    graphLock.leave();
    return true;
}

void CAudioWrapper::reportPoolRefusals()
{
    if (kernelContext == nullptr)
        return;
    CLockScope hold(poolReportLock);
    const int32_t failed = kernelContext->failedAcquires.load(std::memory_order_relaxed);
    const int32_t refused = kernelContext->refusedCalls.load(std::memory_order_relaxed);
    seenFailedAcquires = failed;
    seenRefusedCalls = refused;
    poolBurstSince = -1.0;
    writePoolRefusals(failed, refused);
}

void CAudioWrapper::followPoolRefusals(double now)
{
    if (kernelContext == nullptr)
        return;
    CLockScope hold(poolReportLock);
    const int32_t failed = kernelContext->failedAcquires.load(std::memory_order_relaxed);
    const int32_t refused = kernelContext->refusedCalls.load(std::memory_order_relaxed);
    const bool growing = failed != seenFailedAcquires || refused != seenRefusedCalls;
    seenFailedAcquires = failed;
    seenRefusedCalls = refused;
    if (failed == reportedFailedAcquires && refused == reportedRefusedCalls) {
        poolBurstSince = -1.0;
        return;
    }
    if (growing) {
        // A starved pool refuses on every block: the line waits for the burst to end, or
        // for kPoolReportSeconds of it.
        if (poolBurstSince < 0.0) {
            poolBurstSince = now;
            return;
        }
        if (now - poolBurstSince < kPoolReportSeconds)
            return;
    }
    writePoolRefusals(failed, refused);
    poolBurstSince = growing ? now : -1.0;
}

void CAudioWrapper::writePoolRefusals(int32_t failed, int32_t refused)
{
    if (failed == reportedFailedAcquires && refused == reportedRefusedCalls)
        return;
    // One line for everything refused since the last report.
    debugLogFormat("%s: the kernel buffer pool refused %i buffer requests and %i kernel calls since the last report",
                   mainName.narrowed().text8(), failed - reportedFailedAcquires, refused - reportedRefusedCalls);
    reportedFailedAcquires = failed;
    reportedRefusedCalls = refused;
}

} // namespace brv
