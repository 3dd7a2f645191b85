#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Kernels/QWELTKernelCall.h"
#include "Audio/Kernels/QWELTTapeHook.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioVizSource;
class QWELTCallTape;
struct CAudioParamValue;

/// A two-value readout of a meter waiting to become a packet: its buffer of two f64 from
/// the kernel context, and the ready flag the context sets once the kernel that writes it
/// has run (the buffer's notify flag watches it).
struct CModMeterReading
{
    uint8_t ready = 0;
    uint8_t watched = 0;
    QWELTBufferHandle buffer = kQWELTNoBuffer;
};

/// The meter's module: measures its channel and, every packet period, takes a reading that
/// becomes a visualisation packet (CAudioVizDataMeter) of its source.
///
/// Modes. Plain: reading 0 a released RMS level (instant rise, falling with "release"),
/// reading 1 the peak of the last packets ("peak-time"), both times "gain", reading 1 also
/// times "peakgain". Compression ("is-compression"): the same with minima. Difference
/// ("is-diff"): the square root of the ratio of the mean powers of the channel and of a
/// reference (side port 1; the module's second input, else the channel itself). Inverted
/// meters send 1 / reading 0 and peakgain / reading 1.
///
/// Timing. A packet lasts P = round(rate / fps) frames (at least 1; fps falls back to 30
/// when it is no positive number); readings are taken every max(P, 32) frames, each stamped
/// with the audio time at the end of the step that produced it (less the module's latency).
/// A change of any time parameter, or a reset, restarts the measurement from the start value.
///
/// Owned by its terminal (CModMeter); audio thread. The state and ring buffers come from the
/// kernel context and are released with the module; packets come from the source's room.
///
/// A replayed block (CAudioBlockReplay) runs the meter's own step again, as a hook on the tape,
/// on the input buffers its recorded step read: its countdown to the next reading and its
/// time move on as in the step loop, and its packets go out. Its readings are taken into a
/// buffer the module holds (kHeldReadings of them a step), never into one the pool hands out
/// mid-replay, which the replayed calls may be using.
class CModMeterModule : public CAudioModule, public QWELTTapeHook
{
public:
    /// Readings kept inline: a step of 512 frames at the shortest reading period, 32.
    static constexpr int32_t kInlineReadings = 16;
    /// Readings a step takes into the module's own buffer; a step that could take more is not
    /// replayed (and takes the rest from the pool).
    static constexpr int32_t kHeldReadings = 16;
    /// A steady step runs its kernels on its own buffers and the step's input, and records
    /// itself as a hook for the rest.
    static constexpr bool kReplaysSteadily = true;

    CModMeterModule() = default;
    /// Releases the state and ring buffers and drops the unsent readings.
    ~CModMeterModule() override;

    /// Binds keys 0 to 9.
    void init(QWELTContext* context, CAudioProcessDefBase* def, CAudioProcessEnv* env) override;
    /// The creation step: source, packet rate, mode and kernels.
    void setUp();
    void update();
    void processStep();
    /// Runs the steady modules of a step (see CAudioProcessTerminal::runModules): the
    /// channels whose steps line up (the same kernels, step length, reading period and
    /// countdown, and gain) step together, one lanes call a chunk between readings, which
    /// gives each the state, readings, packets and times its own step would; the others step
    /// alone (processStep).
    static void processSteady(CModMeterModule* const* modules, int32_t count);
    /// A replayed block's step: frames frames of the input in and the reference other. The
    /// entries of a joint step's modules after the first (frames kJoinedStep) only keep their
    /// buffers; the first module's entry, recorded after them, runs the joint step again.
    void replayTapeEntry(int32_t frames, int32_t in, int32_t other, double* data) override;
    /// After a reset: unsent readings dropped; a configured meter restarts its timing and
    /// state.
    void restart();

    /// (Re)creates the state and the ring from the parameters and runs the set-up kernel.
    void initMeter();
    /// The step over stepFrames frames of in (the reference other).
    void stepOn(QWELTBufferHandle in, QWELTBufferHandle other);
    /// Runs the meter over frames of the step from measured on; with withReading it also
    /// takes a reading.
    void processChunk(int32_t frames, bool withReading, QWELTBufferHandle in, QWELTBufferHandle other);
    /// Fills a packet of the source's with the reading's two values and hands it on.
    void sendReading(const double* values);

    /// A module of a joint step with the buffers its step read.
    struct JointLane
    {
        CModMeterModule* module;
        QWELTBufferHandle in;
        QWELTBufferHandle other;
    };
    /// The frame count a joint step records for the modules after its first.
    static constexpr int32_t kJoinedStep = -1;
    /// Steps lanes[0 .. count) (count >= 1, lined up as processSteady groups them) together
    /// over the first module's stepFrames.
    static void stepJointly(const JointLane* lanes, int32_t count);
    /// stepJointly while a block is recorded: the calls stay off the tape, which keeps the
    /// modules' entries, the first module's last.
    static void recordJointStep(const JointLane* lanes, int32_t count, QWELTCallTape& tape);

    // Parameters by key: 0 "peak-time", 1 "rms-time", 2 "gain", 3 "bias-time", 4 "use-bias",
    // 5 "release", 6 "peakgain", 7 "rms-time2", 8 "release2", 9 "use-time2".
    static constexpr int32_t kParams = 10;
    const CAudioParamValue* values[kParams] = {};
    uint8_t changed[kParams] = {};

    CAudioVizSource* source = nullptr;          // borrowed from the collector; null: no packets
    double fps = 30.0;
    uint8_t inverted = 0;
    const QWELTKernelDesc* plainKernel = nullptr;
    const QWELTKernelDesc* readingKernel = nullptr;
    double initialValue = 0.0;
    uint8_t isDiff = 0;
    CAudioChannelHead* const* reference = nullptr;
    double gain = 1.0;
    double peakGain = 1.0;
    QWELTBufferHandle state = kQWELTNoBuffer;
    QWELTBufferHandle ring = kQWELTNoBuffer;
    QWELTBufferHandle heldReadings = kQWELTNoBuffer;    // kHeldReadings readings of 2 values
    int32_t packetLength = 1;        // P, frames
    int32_t readingPeriod = 32;      // frames between readings
    int32_t framesToReading = 32;
    int32_t measured = 0;            // frames of the current step already measured
    double moduleTime = 0.0;         // s
    uint8_t meterReady = 0;
    uint8_t readingsReady = 0;
    CSmallArray<CModMeterReading, kInlineReadings> pending;   // oldest first
    /// The modules of the joint step this module's latest recorded step led (itself first),
    /// which a replay of its entry runs again; 0 when that step was its own. The channels of
    /// a meter that step together in one step of a steady block do so in every step of it:
    /// their countdowns move alike.
    CModMeterModule* joint[kMaxChannels] = {};
    int32_t jointCount = 0;
    /// The buffers of this module's replayed entry in a joint step another module leads.
    QWELTBufferHandle joinedIn = kQWELTNoBuffer;
    QWELTBufferHandle joinedOther = kQWELTNoBuffer;

private:
    /// The parameter of key, fallback without values.
    double param(int32_t key, double fallback) const;
    /// Packet timing and module time from the current rate and latency, then initMeter.
    void restartTiming();
    void dropReadings();
    /// Whether the module's step can run: configured, with an input and its buffers.
    bool canStep() const;
    /// Appends a reading whose buffer the next call writes (armed to tell it); null, nothing
    /// appended, when the list cannot grow.
    CModMeterReading* openReading();
    /// Takes back the last reading opened, whose call did not run.
    void abandonReading();
    /// Sends the readings that are ready, in order, and keeps the others.
    void sendReadyReadings();
    /// Runs one chunk of a joint step: frames frames of each lane from its measured frame on,
    /// with a reading when withReading.
    static void runJointChunk(const JointLane* lanes, int32_t count, int32_t frames, bool withReading);

    CModMeterModule(const CModMeterModule&) = delete;
    CModMeterModule& operator=(const CModMeterModule&) = delete;
};

} // namespace brv
