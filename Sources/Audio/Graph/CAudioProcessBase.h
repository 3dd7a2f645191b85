#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/Graph/CAudioParamValue.h"
#include "Audio/Graph/CAudioPort.h"
#include "Audio/Graph/CAudioPrivateSlots.h"
#include "Audio/Graph/CAudioTimedFlags.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioEnv;
class CAudioParam;
class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioProcessDefBase;
class CErrorChain;
class CString;
struct CAudioParamModuleBinding;

/// Where a process's output goes: the consumer, its port, the producer's output port the
/// link carries and the consumer's input (by address, while the link lives).
struct CAudioOutputLink
{
    class CAudioProcessBase* consumer = nullptr;
    int32_t consumerPort = 0;
    int32_t sourcePort = 0;
    CAudioPortInput* input = nullptr;
};

/// A node of the audio graph: a container, a routing process or a terminal module. Audio
/// reaches it as spans queued per channel in the streams of its ports' inputs and leaves
/// it as spans appended to the streams of its output links; a container hands its ports on
/// through forwards to its children. The process advances in steps (nextStep, stepDone):
/// a step lasts as long as every input can supply without crossing a span's end and no
/// longer than the time to the next due parameter change or timed flag.
///
/// Owned by its container's slot table or by the host wrapper. Made, wired and destroyed
/// while the host does not process the instance, or on the audio thread between steps by a
/// container's rebuild; stepped on the audio thread. The graph takes no lock: reset,
/// disconnectAll and destruction must never overlap a run of process (the host wrapper
/// serialises them); debug builds catch an overlap with a soft assert, and the call then
/// does nothing (destruction still proceeds).
///
/// The fixed tables (64 forwards a port, 32 channels and queues, 16 output links, 32 delay
/// lines an input, 15 spans a ring) refuse what does not fit with a soft assert; nothing is
/// written past them.
class CAudioProcessBase : public CCheckedObject
{
public:
    static constexpr int32_t kNoStepBound = 99999999;
    static constexpr int32_t kMaxOutputs = 16;
    static constexpr int32_t kMaxChannels = 32;
    static constexpr int32_t kAllGroups = 9999;
    /// Two process times closer than this (2^-52 s) count as equal.
    static constexpr double kSameTime = 2.220446049250313e-16;
    /// The most processes one joint run holds (processJointly keeps them in fixed tables).
    static constexpr int32_t kMaxJointRun = 8;

    /// Counts 0, pointers null, a producer, 44100 Hz, the main port made.
    CAudioProcessBase();
    /// Unlinks every listener from its parameter, gives the alias references back to the
    /// collector, deletes the copies, the parameter filters and the ports (inputs, streams,
    /// delay lines; queued spans released) and releases every change still queued. The
    /// collector must still exist when a process that bound parameters is destroyed.
    ~CAudioProcessBase() override;

    // --- slots

    [[nodiscard]] virtual CErrorChain* init() { return nullptr; }
    /// Empties the pipeline without touching the wiring: each input keeps only its newest
    /// stream, empty and newly current; every delay line is cleared. Not while processing.
    virtual void reset();
    /// Called by the scheduler when due changes were applied; modules recompute here.
    virtual void prepare() {}
    /// Runs the process over what its inputs hold (see nextStep / stepDone). Call run().
    virtual void process() {}
    /// Removes every output link and every forward of the ports. Not while processing.
    virtual void disconnectAll();
    /// Called by the creator before init: processes that are not terminal modules bind
    /// their own parameters here. Nothing in the base.
    virtual void bindParams() {}
    /// Calls visit(child, user) for every child process this container has in service, so
    /// that a walk reaches a whole subtree (a container that keeps a child aside leaves it
    /// out). Nothing in the base.
    virtual void visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const;
    /// Has every child kept out of service below this process (a switch's parked
    /// alternatives, a resampler's parked pairs) reset and run the coming step again beside
    /// the children in service, so that what a child makes at a layout, rate or block size
    /// the graph has not met before (modules, queues, links) exists before a change takes it
    /// into service. The host wrapper calls it while the host resumes, before the step that
    /// carries the new layout. The base passes it to its children in service.
    virtual void primeKeptAgain();

    /// Runs process(), marking the process busy so that debug builds catch a reset,
    /// disconnectAll or destruction that overlaps it. While a block is recorded for replay,
    /// a process after which the block could not be run again from its tape spoils the tape
    /// (see replaysSteadily).
    void run();

    // --- replayed blocks (audio thread)

    /// Whether a block in which this process ran, with nothing pending in it before or
    /// after, leaves it as it was but for its time and the audio: every change of state its
    /// steps make is in its kernel calls, its time (advanceTime) or the hooks it records on
    /// the tape, and nothing it decides depends on what a buffer holds. A class answers true
    /// only where that holds of its own steps; it may answer false while a state of its own
    /// is under way (a switch priming its alternatives). False here.
    virtual bool replaysSteadily() const;
    /// Nothing pending: no change queued or waiting, no timed flag, no rebuild, first step
    /// or delay line, and every input holding one stream whose queues are empty.
    bool isQuiet() const;
    /// Whether a change handed out before time (the graph's clock, in seconds) is still to be
    /// taken by this process or by one in service below it. A process takes a change when
    /// the audio it stands for reaches it (its time shift), so until the last one has, the
    /// graph is half changed. Audio thread between runs, or while the host does not process;
    /// allocates nothing.
    bool holdsChangeBefore(double time) const;
    /// Adds the step's length to time, as every step loop does, and keeps the addition on
    /// the tape of a block being recorded, so that a replay adds the very same double.
    void advanceTime()
    {
        const double delta = stepFrames / sampleRate;
        time += delta;
        if (context != nullptr && context->tape != nullptr)
            context->tape->recordTime(&time, delta);
    }
    /// The tape's check after this process ran in a recorded block (see run()).
    void checkRunOnTape() const;
    /// Tells the kernel context that the graph's wiring or state changed in a way no
    /// recorded block stands for (QWELTContext::generation).
    void noteStructureChange()
    {
        if (context != nullptr)
            context->bumpGeneration();
    }

    // --- joint steps (audio thread)

    /// Whether this process can step together with other: true only where both are
    /// processes of one class whose steps can share calls (see processJointly). False here.
    /// A container asks it while it orders its children, and, of children of containers
    /// stepping side by side, during a step. Every override is an equivalence (one class).
    virtual bool canStepWith(const CAudioProcessBase* other) const;
    /// Whether running this process takes state shared across the graph whose order matters
    /// (the instance's noise seeds): containers step side by side only where none of their
    /// children does, since that interleaves the children. True here, as what a process holds
    /// is unknown.
    virtual bool takesOrderedState() const;
    /// Whether this process, which feeder feeds, can still share a joint run with it
    /// (feeder earlier in the run): where the class chains its steps, one call runs the
    /// feeder's step and this process's step on the feeder's output of that step (see
    /// CAudioProcessTerminal). Asked by a container ordering its children. False here.
    virtual bool canChainFrom(const CAudioProcessBase* feeder) const;
    /// Runs members[0..count) (this is members[0]; each pair canStepWith, none reading an
    /// output or a forward of another but where canChainFrom allows it, and then only of
    /// an earlier member) as process() would run each of them in turn, to the bit, but in
    /// steps taken side by side where the class can share their work. Here: each one's
    /// process() in turn. Call runJointly.
    virtual void processJointly(CAudioProcessBase* const* members, int32_t count);
    /// Runs processJointly on members[0], marking every member busy as run() does.
    static void runJointly(CAudioProcessBase* const* members, int32_t count);
    /// Whether some output link or port forward of this process leads into other.
    bool feeds(const CAudioProcessBase* other) const;

    // --- input channels read (audio thread, between runs)

    /// Which channels of what reaches port portId this process, and every process it hands
    /// them on to, will read at its coming steps: bit t of tags for the channel tagged t.
    /// True only where nothing that could change that before those steps is pending (a queued
    /// change, a rebuild, input still queued); false when it cannot say, and a writer then
    /// fills every channel. False here: a process is taken to read all it receives.
    virtual bool settledInputReads(int32_t portId, uint32_t& tags) const;
    /// Whether the inputs of port portId hold nothing and will not make the next step's
    /// set-up rebuild: each has one stream in use, every queue of it empty, and the process
    /// waits for no rebuild or first step.
    bool inputsAtRest(int32_t portId) const;

    // --- wiring (not while processing)

    /// The port with id, made (inactive, empty) when absent.
    CAudioPort* findOrCreatePort(int32_t portId);
    /// Forwards this process's port portId into destination's port destPort.
    void addForward(int32_t portId, CAudioProcessBase* destination, int32_t destPort);
    /// Removes that forward; the destination's input drains (required clear).
    void removeForward(int32_t portId, CAudioProcessBase* destination, int32_t destPort);
    void rebuildFlatForwards();
    /// Connects this process's output (port sourcePort of it) to destination's port destPort.
    void connectOutput(CAudioProcessBase* destination, int32_t destPort, int32_t sourcePort);
    /// Removes the connection made with the same values; nothing when there is none.
    void disconnectOutput(CAudioProcessBase* destination, int32_t destPort, int32_t sourcePort);
    /// On a container: child's output becomes part of this container's output.
    void addOutputChild(CAudioProcessBase* child);
    /// On a container: undoes addOutputChild; the last one gone restores the pass-through.
    void removeOutputChild(CAudioProcessBase* child);
    /// On a container: links child's output to this container's consumers and unlinks it
    /// again, leaving the container's own links and forwards as they are, so that what a
    /// later addOutputChild(child) takes exists from then on: the child's room for the links
    /// and, at each consumer, an input (drained, then kept as a spare) whose stream is laid
    /// out for the child's present output channels. For a child kept out of service.
    void rehearseOutputChild(CAudioProcessBase* child);
    /// Opens an input on port portId for a writer outside the graph; time in seconds. The
    /// writer appends spans to the returned input's streams as a producer would.
    CAudioPortInput* openExternalInput(int32_t portId, int32_t sourcePort, double time);

    // --- parameter binding (while the graph is built, before the first block)

    /// Binds one parameter allocation of the definition: *value receives this process's
    /// copy and mask becomes the copy's change mask. The parameter is shared when the
    /// collector's links send its full name (name + "." + the allocation's name) elsewhere
    /// or its definition is global; the process then listens to it for its group and
    /// element. Otherwise the copy is private: the definition's defaults for the process's
    /// group and element, which no change reaches. A second binding of one identity fills
    /// nothing; beyond CAudioPrivateSlots' capacity a private one is refused (soft assert).
    /// Does not fail.
    void registerParams(const CAudioParamAllocDef* alloc, CAudioParamValue** value, int32_t* mask);
    /// registerParams for the definition's allocation with index; nothing when it has none.
    void registerRouterParams(int32_t index, CAudioParamValue** value, int32_t* mask);
    /// Listens to the collector parameter fullName into the caller's own record (not an
    /// entry of paramValues): every group when allGroups or the definition's "is-group0",
    /// every element when allElements or "is-element0", else the process's own. Without a
    /// collector (a graph built on its own) the record is left without a parameter. The
    /// parameter's current values arrive as timed changes before the first step; a process
    /// that listens takes its due changes in its own prepare (paramValues holds none of them).
    void listenParam(const CString& fullName, CAudioParamValue& record, bool allElements, bool allGroups);
    /// Makes, initialises and attaches one parameter filter of the definition; its names
    /// resolve against the process's name. The filter's failure comes back with this
    /// source's location; the filter is then deleted.
    [[nodiscard]] CErrorChain* addParamFilter(CAudioParamFilterDef* filterDef);
    /// Registers the alias from -> to (full names) in the collector's links and keeps from
    /// in aliasNames, so that the destructor gives the reference back.
    void addAlias(const CString& from, const CString& to);
    /// The instance's collector (from env), or null.
    CAudioParamCollector* collector() const;

    // --- scheduling (audio thread)

    /// Sets up the next step; false when none is possible now (nothing consumed).
    bool nextStep();
    /// The general form of nextStep, over ports and inputs instead of the flat tables.
    bool prepareStep();
    /// Applies due timed flags and changes, calls prepare and bounds stepFrames by the next.
    void applyTimedChanges();
    /// Consumes stepFrames from every input and forwards the step; true when every input is
    /// used up.
    bool stepDone();
    /// stepDone over the flat tables (flatForwards, flatDoneInputs); only while flatReady.
    /// Same effects as the general form.
    bool stepDoneFlat();
    /// Rebuilds the input picture; true when the process must re-prepare.
    bool scheduleStep();
    /// Puts lead-ins in front of inputs whose producer runs ahead.
    void alignInputTimes();
    /// Creates, retunes and deletes the input delay lines; rebuilds passList.
    void updateInputDelays(bool rateChanged);
    /// Delays the step's frames of one channel.
    void passBuffer(CAudioInputDelay* record);
    /// The value of a parameter copy for this process's group and element; fallback when
    /// its layout was never set.
    double getStackValue(const CAudioParamValue& values, double fallback) const;
    /// A stored real read as a count (band count, stack depth): rounded half away from zero
    /// and held within +-kMostCount, so that the conversion is defined; NaN gives nanValue.
    static int32_t roundedCount(double x, int32_t nanValue);
    static constexpr int32_t kMostCount = 1000000;
    /// Consumes stepFrames frames from input's current stream; true when it is used up.
    bool consumeInput(CAudioPortInput* input);
    /// Whether nextStep, once the producer of this process's input has appended one span to
    /// each of its channels, takes the step's length from those spans alone and reads none of
    /// their frames: a single input (flat tables), required, its only stream in use and
    /// empty, no rebuild waiting and no delay line. A producer may then hand its outputs on
    /// before it writes them (a chained step).
    bool takesSpansAhead() const;

    /// Appends one output span (buffer, frames) to each output stream's queue for tag,
    /// adding one buffer reference per further stream; the caller's reference goes to the
    /// first. A producer's helper; a refused span gives its reference back.
    void appendOutput(int32_t tag, QWELTBufferHandle buffer, int32_t frames);
    /// Appends span to queue taking one new reference; a full ring refuses (soft assert).
    void appendSpan(CAudioSpanQueue* queue, QWELTBufferHandle buffer, int32_t frames);

    struct FlatCopy
    {
        CAudioSpan** source;
        CAudioChannelHead** destination;
    };
    struct FlatForward
    {
        CAudioStream* stream;
        CAudioChannelHead** channelSources;
        int32_t channelCount;
    };

    // --- fields, in this order

    QWELTContext* context = nullptr;            // borrowed
    uint8_t isProducer = 1;
    uint8_t useAllParamGroups = 0;
    uint8_t hasGroupIndex = 0;
    uint8_t useAllParamElements = 0;
    uint8_t useTimeShift = 0;
    CString* name = nullptr;                    // borrowed
    CAudioProcessDefBase* def = nullptr;        // borrowed
    CAudioProcessEnv* env = nullptr;            // borrowed
    int32_t groupIndex = 0;
    uint8_t isStackElement = 0;
    int32_t elementIndex = 0;
    CAudioEnv* audioEnv = nullptr;              // borrowed
    CAudioParamChangeQueue changeQueue;
    CSmallArray<CAudioPort*, 4> ports;          // owned
    CAudioPort* mainPort = nullptr;
    int32_t stepFrames = kNoStepBound;
    double time = 0.0;                          // s
    double horizon = 0.0;
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    int32_t maxLatency = 0;
    double timeShift = 0.0;
    uint8_t rescheduled = 0;
    uint8_t flatReady = 0;
    /// Set on a process taken back into service (CAudioKeptProcess::wake): its next step
    /// set-up reschedules as a new process's first does, whatever its inputs say; 2 also
    /// tells it that its parameter copies were refreshed in place.
    uint8_t freshStart = 0;
    CSmallArray<CAudioProcessBase*, 4> outputChildren;     // borrowed
    CAudioStream* outputStreams[kMaxOutputs] = {};
    CSmallArray<CAudioOutputLink, 2> outputs;
    int32_t outputCount = 0;
    int32_t extraOutputRefs = -1;
    double outputRate = 44100.0;
    CAudioChannelRec outputChannels[kMaxChannels];
    int32_t outputChannelCount = 0;
    int32_t rebufferCount = 0;
    int32_t pendingInputs = 0;
    CSmallArray<CAudioPortInput*, 4> flatInputs;           // null-terminated
    CSmallArray<CAudioPortInput*, 4> flatDoneInputs;       // null-terminated
    CSmallArray<FlatCopy, 2> flatCopies;                   // null-terminated
    CSmallArray<FlatForward, 2> flatForwards;              // null stream ends it
    CSmallArray<CAudioInputDelay*, 4> passList;            // null-terminated
    /// Every binding this process holds in a parameter, chained through ownerLink. The
    /// nodes belong to their parameters.
    CAudioParamModuleBinding* listeners = nullptr;
    CSmallArray<CString*, 4> aliasNames;                   // owned
    CSmallArray<CAudioParamFilter*, 4> paramFilters;       // owned
    /// Identity (a collector parameter or a private slot) to this process's copy.
    COrderedMap<const void*, CAudioParamValueEntry*> paramValues;   // entries owned
    uint8_t changesApplied = 0;
    bool changesPending = false;
    CAudioTimedFlags timedFlags;
    CAudioPrivateSlots privateSlots;
    /// Debug builds: runs of process under way (see run()).
    std::atomic<int32_t> activeRuns{0};

protected:
    /// False, with a soft assert in debug builds, while process runs.
    bool notRunning() const;

private:
    /// A new input of this process's port portId for a producer offset seconds ahead.
    CAudioPortInput* newInput(int32_t portId, double offset, int32_t sourcePort);
    /// Clears required of the input at address input of destination's port destPort.
    static void releaseInput(CAudioProcessBase* destination, int32_t destPort, CAudioPortInput* input);
    /// Removes output link index and its stream entry.
    void removeLink(int32_t index);
    /// A new entry of paramValues for identity (absent); null (soft assert) out of memory.
    CAudioParamValueEntry* insertValue(const void* identity, int32_t* mask, bool useGroup0, bool useElement0);
    /// The availability test of one input; false when a required input is empty.
    bool testInput(CAudioPortInput* input);
    /// Steps 4 to 6 of a step's set-up: rebuild, timed changes, delays, channel inputs.
    bool finishStepSetup();
    /// Sums the feeders of port channel k into the channel's buffer.
    void sumChannel(CAudioPort* port, int32_t k, int32_t feederStart);
    /// Drops inputs, deletes ports, rebuilds the channels of the ports; see scheduleStep.
    void rebuildFlatTables();
    /// The buffer of a step's sum: stepFrames frames, one reference.
    QWELTBufferHandle stepBuffer();

    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;
};

} // namespace brv
