/*
 * Measures one channel with a meter kernel and turns its two-value readings into visualisation
 * packets. setUp picks the source and kernels, update starts or restarts the measurement, and each
 * step is cut into chunks at the countdown to the next reading. A reading is opened and armed
 * before its kernel call, and sent at the end of a step once its ready flag is up. Channels that
 * line up share one lanes call a chunk, and a recorded block keeps the step as a hook for replay.
 * The single and joint paths must move countdown, time and offset alike.
 */
#include "Audio/Modules/CModMeterModule.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Audio/Graph/CAudioPort.h"
#include "Audio/Graph/CAudioProcessTerminalBase.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Kernels/QWELTSignalKernels.h"
#include "Audio/Modules/CModMeter.h"
#include "Audio/Modules/CModMeterDef.h"
#include "Audio/Modules/CModMeterTiming.h"
#include "Audio/Modules/ModuleLanes.h"
#include "Audio/Modules/ModuleParams.h"
#include "Audio/Params/CAudioEnv.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Audio/Viz/CAudioVizSource.h"

namespace brv {

namespace {

// Each key indexes values, changed and kFallbacks alike, so reordering keys means reordering the
// fallbacks too: kRmsTime, key 1, falls back to 0.15.
enum Key : int32_t
{
    kPeakTime = 0,
    kRmsTime = 1,
    kGain = 2,
    kBiasTime = 3,
    kUseBias = 4,
    kRelease = 5,
    kPeakGain = 6,
    kRmsTime2 = 7,
    kRelease2 = 8,
    kUseTime2 = 9,
};

/// The value each parameter reads while its copy holds none.
constexpr double kFallbacks[CModMeterModule::kParams] = {1.0, 0.15, 1.0, 1.0, 0.0, 0.0, 1.0, 0.15, 0.0, 0.0};

} // namespace

CModMeterModule::~CModMeterModule()
{
    if (context == nullptr)
        return;
    // Comes before the buffers are released and the list destroyed, because the context may still
    // hold pointers to the ready flags in this module.
    dropReadings();
    context->releaseBuffer(state);
    context->releaseBuffer(ring);
    context->releaseBuffer(heldReadings);
    pending.destroy();
}

void CModMeterModule::init(QWELTContext*, CAudioProcessDefBase*, CAudioProcessEnv*)
{
    for (int32_t key = 0; key < kParams; ++key)
        bindParam(key, &values[key], &changed[key]);
    pending.reserve(kInlineReadings);
}

double CModMeterModule::param(int32_t key, double fallback) const
{
    return moduleParam(*this, values[key], fallback);
}

void CModMeterModule::setUp()
{
    auto* meter = dynamic_cast<CModMeter*>(terminal);
    auto* meterDef = dynamic_cast<CModMeterDef*>(def);
    // Without a collector or a name the source stays null: the meter still measures, and
    // sendReading returns early.
    source = meter != nullptr && meter->collector != nullptr && name != nullptr ? meter->collector->acquireSource(*name)
                                                                               : nullptr;
    const double envFps = env != nullptr && env->audioEnv != nullptr ? env->audioEnv->vizFps : 0.0;
    fps = CModMeterTiming::packetRate(meterDef != nullptr ? meterDef->fps : CString(), envFps);
    // Stays 0 until update has set the timing, which keeps canStep false and makes restart leave
    // the timing alone.
    meterReady = 0;
    inverted = meterDef != nullptr && meterDef->isInverted ? 1 : 0;
    isDiff = meterDef != nullptr && meterDef->isDiff ? 1 : 0;
    // Difference is tested first, so a definition with both flags set meters the difference. The
    // two kernels of a mode work on the same state and ring, so they must be chosen as a pair.
    if (isDiff) {
        plainKernel = &kQWELT_meterd;
        readingKernel = &kQWELT_metersubd;
        initialValue = 1.0;
    } else if (meterDef != nullptr && meterDef->isCompression) {
        plainKernel = &kQWELT_meterc;
        readingKernel = &kQWELT_metersubc;
        initialValue = 1.0;
    } else {
        plainKernel = &kQWELT_meter;
        readingKernel = &kQWELT_metersub;
        initialValue = 0.0;
    }
}

void CModMeterModule::dropReadings()
{
    for (CModMeterReading& reading : pending) {
        // Disarmed before the release, so that a kernel finishing later does not set a flag in a
        // reading that is gone.
        if (reading.watched)
            context->armNotify(reading.buffer, nullptr, nullptr);
        context->releaseBuffer(reading.buffer);
    }
    pending.resize(0);
}

void CModMeterModule::restartTiming()
{
    // The order matters: the reading period derives from the packet length, and initMeter sizes
    // the ring from it. At 48000 frames a second and 30 packets, a packet is 1600 frames and so is
    // the reading period; at 3000 packets it is 16 frames and the period stays at 32.
    packetLength = CModMeterTiming::packetLength(inputRate, fps);
    readingPeriod = CModMeterTiming::readingPeriod(packetLength);
    framesToReading = readingPeriod;
    const double now = env != nullptr && env->audioEnv != nullptr ? env->audioEnv->audioTime : 0.0;
    // Latency is counted in frames, so dividing by the rate gives seconds. From here on the steps
    // advance this time by the frames they measure.
    moduleTime = now - latency / inputRate;
    initMeter();
}

void CModMeterModule::update()
{
    // A change of any time parameter restarts the whole measurement. The two gains are left out,
    // since they can change without touching the state or the ring.
    const bool timing = needsInit || changed[kPeakTime] || changed[kRmsTime] || changed[kBiasTime]
                        || changed[kUseBias] || changed[kRelease] || changed[kRmsTime2] || changed[kRelease2]
                        || changed[kUseTime2];
    if (timing) {
        reference = nullptr;
        if (inputCount > 0)
            terminal->findPortChannels(&reference, &inputs[0], 1, 1);
        // Falls back to the module's second input when port 1 has no match. If that is missing
        // too, processStep uses the channel itself as reference.
        if (reference == nullptr && inputCount > 1)
            reference = inputs[1];
        // A meter is a sink: it gives up its outputs and tells the terminal that they changed.
        if (outputCount != 0) {
            outputCount = 0;
            terminal->outputsDirty = 1;
        }
        // Cleared together with the pending readings it announces; otherwise the next step would
        // scan the list for nothing.
        readingsReady = 0;
        meterReady = 1;
        dropReadings();
        restartTiming();
    }
    if (needsInit || changed[kGain])
        gain = param(kGain, kFallbacks[kGain]);
    // Applied when a packet is filled, not in the kernel, so a new value also affects readings
    // still waiting. gain, by contrast, is fixed when the reading call is issued.
    if (needsInit || changed[kPeakGain])
        peakGain = param(kPeakGain, kFallbacks[kPeakGain]);
}

void CModMeterModule::restart()
{
    readingsReady = 0;
    dropReadings();
    // Before the first update there is no timing to restart; that update will set it.
    if (meterReady)
        restartTiming();
}

// Builds the measurement afresh: the state is filled here from the parameters, then the set-up
// kernel runs on ring and state. A state or ring that could not be acquired makes canStep refuse
// the steps.
void CModMeterModule::initMeter()
{
    context->releaseBuffer(state);
    state = context->acquireBuffer(kQWELTMeterStateElements * 8);
    // The switch selects integration and release as a pair, so the two sets of times are never
    // mixed.
    const bool useTime2 = param(kUseTime2, kFallbacks[kUseTime2]) >= 0.5;
    const double integration = useTime2 ? param(kRmsTime2, kFallbacks[kRmsTime2]) : param(kRmsTime, kFallbacks[kRmsTime]);
    const double release = useTime2 ? param(kRelease2, kFallbacks[kRelease2]) : param(kRelease, kFallbacks[kRelease]);
    const int32_t ringLength =
        CModMeterTiming::ringLength(param(kPeakTime, kFallbacks[kPeakTime]), inputRate, packetLength);
    double* s = context->resolve(state);
    if (s != nullptr)
        CModMeterTiming::configureState(s, initialValue, ringLength, packetLength, integration, release,
                                        param(kBiasTime, kFallbacks[kBiasTime]),
                                        param(kUseBias, kFallbacks[kUseBias]) >= 0.5);
    context->releaseBuffer(ring);
    ring = context->acquireBuffer(ringLength * 8);
    context->run(kQWELT_meteri, 0, inputRate, ring, state);
    // Acquired once and kept across restarts: 16 readings of two 8-byte values, 256 bytes.
    if (heldReadings == kQWELTNoBuffer)
        heldReadings = context->acquireBuffer(kHeldReadings * 2 * 8);
}

CModMeterReading* CModMeterModule::openReading()
{
    CModMeterReading* reading = pending.append(CModMeterReading{});
    if (reading == nullptr)
        return nullptr;
    // Into the module's own buffer while it has room (it holds one reference more for each).
    const int32_t index = pending.count() - 1;
    // Reading 3 gets elements 6 and 7 of the held buffer. The extra reference lets dropReadings,
    // abandonReading and sendReadyReadings release either kind of buffer in the same way.
    if (heldReadings != kQWELTNoBuffer && index < kHeldReadings) {
        context->addRef(heldReadings);
        reading->buffer = advanceHandle(heldReadings, 2 * index);
    } else {
        reading->buffer = context->acquireBuffer(2 * 8);
    }
    reading->watched = 1;
    // Armed before the caller issues the kernel call, so a call that completes at once is not
    // missed. The second flag tells sendReadyReadings that a scan is worthwhile.
    context->armNotify(reading->buffer, &reading->ready, &readingsReady);
    return reading;
}

void CModMeterModule::abandonReading()
{
    // A call the context refused never completes: its reading would wait for ever.
    CModMeterReading& reading = pending[pending.count() - 1];
    context->armNotify(reading.buffer, nullptr, nullptr);
    context->releaseBuffer(reading.buffer);
    pending.resize(pending.count() - 1);
}

// Both inputs are offset by the frames already measured in this step, so measured may advance only
// after this call. A plain chunk updates ring and state alone; a reading chunk also writes the two
// values.
void CModMeterModule::processChunk(int32_t frames, bool withReading, QWELTBufferHandle in, QWELTBufferHandle otherIn)
{
    const QWELTBufferHandle input = advanceHandle(in, measured);
    const QWELTBufferHandle other = advanceHandle(otherIn, measured);
    if (!withReading) {
        if (isDiff)
            context->run(*plainKernel, frames, 0.0, ring, state, input, other);
        else
            context->run(*plainKernel, frames, 0.0, ring, state, input);
        return;
    }
    CModMeterReading* reading = openReading();
    // The reading kernel needs a buffer to write to, so no call runs. The caller still moves
    // countdown and time on, which keeps the reading grid in place.
    if (reading == nullptr)
        return;
    const bool ran = isDiff ? context->run(*readingKernel, frames, gain, ring, state, reading->buffer, input, other)
                            : context->run(*readingKernel, frames, gain, ring, state, reading->buffer, input);
    if (!ran)
        abandonReading();
}

void CModMeterModule::sendReading(const double* readings)
{
    if (source == nullptr)
        return;
    CAudioVizDataMeter* packet = source->newMeterPacket();
    if (packet == nullptr)
        return;
    // With a peak gain of 2 and a second reading of 0.5, a plain meter sends 1.0 and an inverted
    // one 2 / 0.5 = 4.0. The first value never takes the peak gain.
    if (inverted) {
        packet->value1 = 1.0 / readings[0];
        packet->value2 = peakGain / readings[1];
    } else {
        packet->value1 = readings[0];
        packet->value2 = readings[1] * peakGain;
    }
    // A channel without a tag has a negative one and is reported as channel 0.
    packet->channel = channelTag >= 0 ? channelTag : 0;
    packet->group = group;
    packet->band = elementIndex;
    // The time has already moved to the end of the step, so all packets sent by one step carry the
    // same stamp.
    packet->time = moduleTime;
    source->collector->pushData(source, packet);
}

bool CModMeterModule::canStep() const
{
    return meterReady && inputCount >= 1 && state != kQWELTNoBuffer && ring != kQWELTNoBuffer;
}

void CModMeterModule::processStep()
{
    if (!canStep())
        return;
    const QWELTBufferHandle in = inputBuffer(0);
    const QWELTBufferHandle other = reference != nullptr ? (*reference)->buffer : in;
    QWELTCallTape* const tape = context->tape;
    if (tape == nullptr) {
        stepOn(in, other);
        return;
    }
    // A block being recorded: the step's calls stay off the tape, which keeps the step
    // itself, to be run again by a replay. A step that could take more readings than the
    // module holds would take buffers from the pool, which a replay must not.
    if (stepFrames / std::max(readingPeriod, 1) + 1 > kHeldReadings)
        tape->spoil();
    context->tape = nullptr;
    stepOn(in, other);
    context->tape = tape;
    // Marks the entry as this module's own step. A count left from an earlier joint step would
    // make the replay step the other modules as well.
    jointCount = 0;
    tape->recordHook(this, stepFrames, in, other, nullptr);
}

namespace {

/// The meter kernels' lanes forms.
constexpr QWELTLanesForm kLanesForms[] = {
    {&kQWELT_meter, &kQWELT_meterlanes},   {&kQWELT_metersub, &kQWELT_metersublanes},
    {&kQWELT_meterc, &kQWELT_meterclanes}, {&kQWELT_metersubc, &kQWELT_metersubclanes},
    {&kQWELT_meterd, &kQWELT_meterdlanes}, {&kQWELT_metersubd, &kQWELT_metersubdlanes},
};

const QWELTLanesForm* lanesFormOf(const QWELTKernelDesc* kernel)
{
    return findLanesForm(kernel, kLanesForms, static_cast<int32_t>(std::size(kLanesForms)));
}

/// Whether m steps with lead: the same kernels, step, reading period, countdown and gain
/// (the lanes call's one scalar), and every buffer its calls name at hand.
bool stepsWith(const CModMeterModule& lead, const CModMeterModule& m, QWELTBufferHandle in, QWELTBufferHandle other)
{
    // Equal period and countdown at the start keep the lanes in line for the whole step. The gain
    // is compared by its bits, so 0.0 and -0.0 do not match but identical NaNs do. The reference
    // counts only for a difference meter.
    return m.plainKernel == lead.plainKernel && m.readingKernel == lead.readingKernel && m.isDiff == lead.isDiff
           && m.stepFrames == lead.stepFrames && m.readingPeriod == lead.readingPeriod
           && m.framesToReading == lead.framesToReading && std::memcmp(&m.gain, &lead.gain, sizeof m.gain) == 0
           && m.context == lead.context && in != kQWELTNoBuffer && (!m.isDiff || other != kQWELTNoBuffer);
}

} // namespace

// Each module not yet served gathers the later ones that line up with it. If channels 0, 2 and 4
// match each other and 1 and 3 do too, the step makes two joint steps: 0, 2, 4 and then 1, 3.
void CModMeterModule::processSteady(CModMeterModule* const* modules, int32_t count)
{
    if (count > kMaxChannels)
        count = kMaxChannels;
    // In the modules' order, but that a joint step runs where its first module stands.
    bool served[kMaxChannels] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (served[i])
            continue;
        CModMeterModule& lead = *modules[i];
        // Both kernels need a lanes form, since a step may mix plain chunks and reading chunks.
        if (!lead.canStep() || lanesFormOf(lead.plainKernel) == nullptr || lanesFormOf(lead.readingKernel) == nullptr) {
            lead.processStep();
            continue;
        }
        JointLane lanes[kMaxChannels];
        int32_t taken[kMaxChannels];
        int32_t n = 0;
        // Starting at i is enough: every earlier module has been stepped by now, alone or in a
        // group.
        for (int32_t j = i; j < count; ++j) {
            CModMeterModule& m = *modules[j];
            if (served[j] || !m.canStep())
                continue;
            const QWELTBufferHandle in = m.inputBuffer(0);
            const QWELTBufferHandle other = m.reference != nullptr ? (*m.reference)->buffer : in;
            if (!stepsWith(lead, m, in, other))
                continue;
            taken[n] = j;
            lanes[n++] = {&m, in, other};
        }
        // One channel alone gains nothing from the lanes form.
        if (n < 2) {
            // Nothing is marked served here: if the only lane found is not the lead, that module
            // still gets its turn later in the loop.
            lead.processStep();
            continue;
        }
        for (int32_t l = 0; l < n; ++l)
            served[taken[l]] = true;
        // The first lane is the lead, unless the lead's input is missing (it then steps alone).
        QWELTCallTape* const tape = lanes[0].module->context->tape;
        if (tape == nullptr) {
            stepJointly(lanes, n);
        } else {
            recordJointStep(lanes, n, *tape);
        }
        if (!served[i])
            lead.processStep();
    }
}

void CModMeterModule::recordJointStep(const JointLane* lanes, int32_t n, QWELTCallTape& tape)
{
    CModMeterModule& first = *lanes[0].module;
    // Recorded as processStep records each step, the calls off the tape: the entries of
    // the modules after the first come first and hand a replay their buffers, then the
    // first module's entry runs the joint step again.
    for (int32_t l = 0; l < n; ++l)
        if (lanes[l].module->stepFrames / std::max(lanes[l].module->readingPeriod, 1) + 1 > kHeldReadings)
            tape.spoil();
    // Taken off the context for the kernel calls and put back before the hooks are recorded, so
    // the tape gets the hooks alone.
    first.context->tape = nullptr;
    stepJointly(lanes, n);
    first.context->tape = &tape;
    // Three lanes are recorded as lane 1, lane 2, lane 0. On replay the first two entries store
    // their handles, and the last finds them when it steps all three.
    for (int32_t l = 1; l < n; ++l) {
        lanes[l].module->jointCount = 0;
        tape.recordHook(lanes[l].module, kJoinedStep, lanes[l].in, lanes[l].other, nullptr);
    }
    for (int32_t l = 0; l < n; ++l)
        first.joint[l] = lanes[l].module;
    first.jointCount = n;
    tape.recordHook(&first, first.stepFrames, lanes[0].in, lanes[0].other, nullptr);
}

// Walks the step as stepOn does, for all lanes at once. For 512 frames with a countdown of 200 and
// a period of 160, the chunks are 200 and 160 with a reading, then 152 without, which leaves a
// countdown of 8 for the next step.
void CModMeterModule::stepJointly(const JointLane* lanes, int32_t count)
{
    CModMeterModule& lead = *lanes[0].module;
    int32_t remaining = lead.stepFrames;
    for (int32_t l = 0; l < count; ++l)
        lanes[l].module->measured = 0;
    while (remaining > 0) {
        // Every module counts down alike: the first one's countdown is each one's.
        const bool withReading = remaining >= lead.framesToReading;
        // Both values are taken before the loop below, which changes the lead's own countdown in
        // its first pass.
        const int32_t chunk = withReading ? lead.framesToReading : remaining;
        for (int32_t l = 0; l < count; ++l) {
            CModMeterModule& m = *lanes[l].module;
            m.framesToReading = withReading ? m.readingPeriod : m.framesToReading - remaining;
            m.moduleTime += chunk / m.inputRate;
        }
        // Runs before measured advances, because each lane's input offset is read from it.
        runJointChunk(lanes, count, chunk, withReading);
        if (!withReading)
            break;
        remaining -= chunk;
        for (int32_t l = 0; l < count; ++l)
            lanes[l].module->measured += chunk;
    }
    // Sending waits until the last chunk, so the packets carry the time at the end of the step, as
    // in stepOn.
    for (int32_t l = 0; l < count; ++l)
        lanes[l].module->sendReadyReadings();
}

// Packs one row of handles per lane in the order processChunk passes them: ring, state, the
// reading if one is taken, input, and the reference for a difference meter. That is three handles
// for a plain chunk and five for a difference reading.
void CModMeterModule::runJointChunk(const JointLane* lanes, int32_t count, int32_t frames, bool withReading)
{
    const CModMeterModule& lead = *lanes[0].module;
    const QWELTKernelDesc& kernel = withReading ? *lead.readingKernel : *lead.plainKernel;
    // A joint step is taken only by kernels with a lanes form.
    const QWELTLanesForm& form = *lanesFormOf(&kernel);
    const int32_t perLane = static_cast<int32_t>(kernel.bufferCount);
    QWELTBufferHandle handles[kMaxChannels * kQWELTMaxBuffers];
    CModMeterModule* running[kMaxChannels];
    int32_t n = 0;
    for (int32_t l = 0; l < count; ++l) {
        CModMeterModule& m = *lanes[l].module;
        // Rows are placed by n, not l, so a skipped lane leaves no gap: its half-filled row is
        // overwritten by the next. If lane 1 of three gets no reading, rows 0 and 1 belong to
        // lanes 0 and 2.
        QWELTBufferHandle* h = handles + perLane * n;
        int32_t k = 0;
        h[k++] = m.ring;
        h[k++] = m.state;
        if (withReading) {
            // A reading that cannot be had runs no call, as the module's own chunk runs none.
            const CModMeterReading* reading = m.openReading();
            if (reading == nullptr)
                continue;
            h[k++] = reading->buffer;
        }
        h[k++] = advanceHandle(lanes[l].in, m.measured);
        if (m.isDiff)
            h[k++] = advanceHandle(lanes[l].other, m.measured);
        running[n++] = &m;
    }
    if (n == 0)
        return;
    bool ran[kMaxChannels];
    runLanesOrEach(*lead.context, form, frames, handles, n, ran, withReading ? lead.gain : 0.0);
    // The results follow the packed rows, so a refused call is matched through running rather than
    // lanes. Its reading is still the last in that module's list.
    if (withReading)
        for (int32_t l = 0; l < n; ++l)
            if (!ran[l])
                running[l]->abandonReading();
}

void CModMeterModule::replayTapeEntry(int32_t frames, int32_t in, int32_t other, double*)
{
    if (frames == kJoinedStep) {
        // Its step runs in the joint step of the entry that follows.
        joinedIn = in;
        joinedOther = other;
        return;
    }
    if (jointCount > 0) {
        JointLane lanes[kMaxChannels];
        for (int32_t l = 0; l < jointCount; ++l) {
            // Lane 0 is this module, whose buffers come with the entry itself; the others use the
            // handles their own entries stored just before.
            CModMeterModule& m = *joint[l];
            m.stepFrames = frames;
            lanes[l] = {&m, l == 0 ? in : m.joinedIn, l == 0 ? other : m.joinedOther};
        }
        stepJointly(lanes, jointCount);
        return;
    }
    stepFrames = frames;
    stepOn(in, other);
}

// Cuts the step at the countdown, which carries over between steps, so readings stay evenly spaced
// whatever the step length.
void CModMeterModule::stepOn(QWELTBufferHandle in, QWELTBufferHandle other)
{
    int32_t remaining = stepFrames;
    measured = 0;
    while (remaining > 0) {
        // Strictly less: when the frames left equal the countdown, the reading is taken at the end
        // of the step and the countdown starts again from the full period.
        if (remaining < framesToReading) {
            framesToReading -= remaining;
            moduleTime += remaining / inputRate;
            processChunk(remaining, false, in, other);
            break;
        }
        const int32_t chunk = framesToReading;
        framesToReading = readingPeriod;
        moduleTime += chunk / inputRate;
        processChunk(chunk, true, in, other);
        remaining -= chunk;
        measured += chunk;
    }
    sendReadyReadings();
}

void CModMeterModule::sendReadyReadings()
{
    if (!readingsReady)
        return;
    // Lowered before the scan, so that a call completing later raises it again for a following
    // step.
    readingsReady = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < pending.count(); ++i) {
        CModMeterReading& reading = pending[i];
        if (!reading.ready) {
            pending[kept++] = reading;
            continue;
        }
        // Sent before the release, since the values are read straight from the reading's buffer.
        sendReading(context->resolve(reading.buffer));
        context->releaseBuffer(reading.buffer);
    }
    pending.resize(kept);
}

} // namespace brv
