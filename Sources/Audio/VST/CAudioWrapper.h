#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/Graph/CAudioPort.h"
#include "Audio/Kernels/QWELTTapeHook.h"
#include "Audio/Params/CAudioInterfaceDataProvider.h"
#include "Audio/Params/CAudioParamDeferredListener.h"
#include "Audio/Values/CAudioParamReservedChanges.h"
#include "Audio/VST/CAudioExtParamHostBridge.h"
#include "Core/App/CApplicationDataBridge.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CLiveCount.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Bridges/CBridge.h"
#include "Core/Bridges/COwnedBridge.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CApplicationData;
class CAudioBlockReplay;
class CAudioCCTable;
class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBaseRole;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioParamUndo;
class CAudioPortInput;
class CAudioProcessBase;
class CAudioProcessDefBase;
class CAudioStream;
class CAudioVizCollector;
struct CAudioParamLockScope;
class CDataBuffer;
class CModOutput;
class CObject;
class CQWELTContextObject;
class QWELTContext;

/// The half of a plug-in instance that does not depend on the host's plug-in interface. It
/// owns the instance's object tree (built from the shared document), the graph's main and
/// output processes, the parameters through which host conditions (offline rendering,
/// tempo, recording, latency, oversampling) reach the graph, the global settings mirrored
/// into parameters, and the lookup from an edited parameter to the index the host sees.
/// The host adapter derives from it and implements the host-facing virtuals.
///
/// Life cycle, in the order the adapter calls:
///  1. construction (cannot fail);
///  2. init (creation thread) – the adapter's own init runs this one first;
///  3. the adapter's own set-up (counts, labels), then prime (one start and one stop);
///     from then on `primed` is set and the wrapper may call the host-facing virtuals;
///  4. any number of resume / suspend cycles: under a GraphHold the adapter sets the
///     environment's block size, calls applySampleRate, applyOfflineState, sets the channel
///     counts (setChannelCounts) and the output terminal's format, then start; suspend is
///     stop;
///  5. per host block on the audio thread, inside an AudioBlockScope: applyOfflineState /
///     applyHostTempo / applyHostRecording when the host reports a change, then
///     processBlock; then the host's ioChanged when takeIoChange answers true;
///  6. destruction (closing thread).
///
/// Threads and locks: the graph takes no lock of its own, so `graphLock` keeps everything
/// that changes the graph (start, stop, reset, rate and layout changes) apart from the
/// audio thread. Those operations take it and may wait; processBlock only tries it and
/// writes a silent block when it cannot have it, so the audio thread never waits. The
/// environment's lock guards the running flag, the sample rate, the channel counts and
/// layoutChanged; `lock` (the wrapper lock) guards inChannelLabels. Parameter writes take
/// each parameter's own lock, except on the audio thread: there the host conditions (offline,
/// oversampling mode, tempo, recording, latency change) are written only when the
/// parameter's locks and the environment's lock are free at once, each into a change record
/// made ahead by the start (CHostWrite::records), and otherwise kept for the next block
/// (hostWrites): such a write neither waits nor allocates.
/// The host's ioChanged does not wait for that write: ioChangePending is set at once.
class CAudioWrapper : public CAudioExtParamHostBridge, public CAudioInterfaceDataProvider, public QWELTTapeHook
{
public:
    /// A global setting of the application-data stores mirrored both ways into one
    /// parameter, across every instance of the process: a change of the parameter is stored
    /// as the item, a store of the item (by any instance) is applied to the parameter.
    ///
    /// Owned by the wrapper (globalParams). Its own bridge is filed at the parameter
    /// collector under the parameter; its data bridge at the store under the item name.
    /// Lock order: the store is written only after the parameter's lock was left (the
    /// parameter's bridge defers the write), so a store notification may take parameter
    /// locks and no thread ever holds a parameter lock while it waits for the store.
    class CGlobalParam : public CBridge, public CAudioParamDeferredListener
    {
    public:
        /// Hears every store of the item, in any instance; applies it unless the owner
        /// wrote it.
        class CDataBridge : public CApplicationDataBridge<CGlobalParam>
        {
        public:
            explicit CDataBridge(CGlobalParam* owner) : CApplicationDataBridge<CGlobalParam>(owner) {}
            void onNotify(const CBridgeNotice* notice) override;
            /// The item changed; origin: who stored it.
            void onDataChanged(const void* origin);
        };

        /// Both bridges unattached, empty texts.
        CGlobalParam();
        /// Detaches both bridges.
        ~CGlobalParam() override;

        /// Binds parameter parameterName of collector to item itemName of store: reads the
        /// item (defaultText when absent) into the parameter, then follows both. Never
        /// fails: read errors are logged, a text the converter rejects leaves the value.
        void setup(CAudioParamCollector* collector, const CString& parameterName, CApplicationData* store,
                   const CString& itemName);
        /// The parameter's bridge: a change made by anybody but this object is deferred
        /// (written to the store once the parameter's lock is left).
        void onNotify(const CBridgeNotice* notice) override;
        void onParamChanged(const void* origin, CAudioParamLockScope* scope);
        /// The deferred write of the parameter's current value into the store.
        void onDeferredValue(int32_t index, double value) override;

        /// Loads the item (defaultText when absent) and writes it into the parameter; with
        /// reload, from its file rather than this process's copy. True when the item holds the
        /// value by its state's name, which the converter itself does not read.
        bool applyStoredItem(bool reload);

        CDataBridge dataBridge{this};
        CAudioParam* parameter = nullptr;       // the collector's
        CApplicationData* store = nullptr;      // process-wide store, not owned
        CString name;                           // the item
        CString defaultText;                    // the parameter's first default as text

    private:
        CGlobalParam(const CGlobalParam&) = delete;
        CGlobalParam& operator=(const CGlobalParam&) = delete;
    };

    /// Tells the host of program changes of the master registry (selection, rename,
    /// preset or bank activation) once the wrapper is primed. Embedded in the wrapper,
    /// attached by the priming to the registry's bridge base with no key.
    class CProgramChangeBridge : public COwnedBridge<CAudioWrapper>
    {
    public:
        explicit CProgramChangeBridge(CAudioWrapper* owner) : COwnedBridge<CAudioWrapper>(owner) {}
        void onNotify(const CBridgeNotice* notice) override;
        void onProgramChanged(const void* origin);
    };

    /// Follows "plugin.modMain.main-window-size" when window resizing is on; the new size
    /// is applied once the parameter's lock is left (it may reach the host).
    class CWinSizeParamListener : public COwnedBridge<CAudioWrapper>, public CAudioParamDeferredListener
    {
    public:
        explicit CWinSizeParamListener(CAudioWrapper* owner) : COwnedBridge<CAudioWrapper>(owner) {}
        void onNotify(const CBridgeNotice* notice) override;
        void onDeferredValue(int32_t index, double value) override;
    };

    /// Holds graphLock for a scope: the adapter's resume and suspend hold it around their
    /// whole work, so no process call sees a half-changed layout. Not on the audio thread.
    class GraphHold
    {
    public:
        explicit GraphHold(CAudioWrapper& wrapper) : lock(wrapper.graphLock) { lock.enter(); }
        ~GraphHold() { lock.leave(); }

    private:
        CCriticalSection& lock;
        GraphHold(const GraphHold&) = delete;
        GraphHold& operator=(const GraphHold&) = delete;
        static void* operator new(decltype(sizeof(0))) = delete;
    };

    /// Marks the host block under way on the audio thread, from the adapter's process call
    /// (graphLock held) to its end: host conditions found meanwhile are written into their
    /// parameters only when the parameters' locks are free at once, never waited for.
    class AudioBlockScope
    {
    public:
        explicit AudioBlockScope(CAudioWrapper& wrapper) : wrapper(wrapper), outer(wrapper.inAudioBlock)
        {
            wrapper.inAudioBlock = true;
        }
        ~AudioBlockScope() { wrapper.inAudioBlock = outer; }

    private:
        CAudioWrapper& wrapper;
        bool outer;
        AudioBlockScope(const AudioBlockScope&) = delete;
        AudioBlockScope& operator=(const AudioBlockScope&) = delete;
        static void* operator new(decltype(sizeof(0))) = delete;
    };

    /// The host conditions written into "plugin.modMain." parameters, in the order a block
    /// finds them.
    enum HostCondition
    {
        kHostOffline,
        kHostOversamplingMode,
        kHostBpm,
        kHostRec,
        kHostLatencyChange,
        kHostConditionCount
    };

    /// A host condition's newest value, kept until it is written into its parameter. The
    /// audio thread writes only when the parameter's locks and the environment's lock are
    /// free at once and one of the condition's change records made ahead is free again;
    /// otherwise the value waits here for the next block that finds them so, or for the
    /// next silent frame, which waits for the locks. Read and written under graphLock.
    struct CHostWrite
    {
        CAudioParam* param = nullptr;   // the collector's; null when the project does not use it
        double value = 0.0;
        bool timed = false;             // stamped with the running time of the write
        std::atomic<bool> pending{false};
        /// The audio thread's change records for param, made by every start.
        CAudioParamReservedChanges records;
    };

    /// An empty wrapper: no tree, nothing found, ioChangePending set, not primed.
    CAudioWrapper();
    /// Flushes the kernel context, detaches the bridges, deletes both processes, then the
    /// object tree, the global parameters, the listener and the labels.
    ~CAudioWrapper() override;

    // --- host-facing virtuals, in slot order after the destructor. The wrapper calls none
    // of them before `primed` is set.

    /// Reports host parameter index's new normalised value (0 to 1). The wrapper's own
    /// version sends nothing and answers 0.
    intptr_t automate(int32_t index, double value) override;
    /// Builds the instance (see the class comment). Null on success; on failure the chain's
    /// first line names the cause and the instance must be destroyed.
    [[nodiscard]] virtual CErrorChain* init();
    /// Asks the host to re-read names and values. Wrapper: nothing, false.
    virtual bool updateDisplay();
    /// An edit gesture on host parameter index begins / ends. Wrapper: nothing, false.
    virtual bool beginEdit(int32_t index);
    virtual bool endEdit(int32_t index);
    /// Asks the host to resize the editor to width × height pixels. Wrapper: nothing, 0.
    virtual int32_t sizeWindow(int32_t width, int32_t height);
    /// The graph's output latency changed and stands (followLatency): the host must hear of
    /// it at the block's end, and "plugin.modMain.host-latency-change" becomes 1 until the
    /// next resume acknowledges it.
    /// Inside an AudioBlockScope the write never waits (see CHostWrite).
    virtual void onLatencyChanged();

    // --- initialisation helpers

    /// pluginCode from the project attribute "plugin-code": exactly four characters, the
    /// first in the top byte ("582k" gives 0x3538326B).
    [[nodiscard]] CErrorChain* acquirePluginCode();
    /// versionMajor, versionMinor, versionBuild from "app-version": two or three numbers
    /// joined by "." (empty pieces skipped), none negative ("1.4" gives 1, 4, 0).
    [[nodiscard]] CErrorChain* parseVersion();
    /// parseVersion's refusal of a malformed "app-version", with its string id (%1: the text).
    static const char* const kInvalidVersionMessage;
    /// The editor size from the main-window-size parameter, when window resizing is on: 0
    /// when off or the parameter holds nothing; the result of sizeWindow when the size
    /// changed on a primed wrapper; else 1.
    int32_t applyWindowSize();
    /// Writes value into element 0 of group 0 of param (when it holds numbers), timed at
    /// time (s) or untimed; source null names the parameter itself. Takes the parameter's
    /// lock and runs its deferred notifications after leaving it.
    void setParamValue(CAudioParam* param, double value, bool timed, double time, const void* source);
    /// Writes value into element 0 of group 0 of param, whose lock scope token the caller
    /// holds, as one deferred change of origin at time (s, relative to the next block).
    static void writeFirstElement(CAudioParam* param, double value, const void* origin, CAudioParamLockScope* token,
                                  double time, CAudioParamReservedChanges* reserved = nullptr);
    /// A new global parameter, appended to globalParams (owned) and not yet set up; null
    /// when out of memory.
    CGlobalParam* addGlobalParam();
    /// Hands value (timed: at the running time) to the host condition's parameter: written
    /// now, waiting for the parameter's locks, outside an AudioBlockScope; inside one only
    /// when they are free at once, else kept for the next block or silent frame. A newer
    /// value of the same condition replaces one still kept. Under graphLock.
    void writeHostCondition(HostCondition condition, double value, bool timed);
    /// Writes the host conditions still kept, in HostCondition order: mayWait false (the
    /// audio thread) writes those whose locks are free at once and keeps the others. Then
    /// gives each condition's parameter the late notice an earlier block had to keep
    /// (CAudioParam::deliverLateNotice), on the same terms.
    void writeKeptHostConditions(bool mayWait);

    // --- run loop (not the audio thread unless stated; all but processBlock take
    // graphLock themselves and may also run under a GraphHold)

    /// Once, at the end of the adapter's init: connects the data provider and the
    /// program-change bridge, attaches the registries, starts and stops, sets primed.
    void prime();
    /// The host resumes: running, "start-viz" (and "clear-client" unless the visualisation
    /// is always active), the children the graph keeps out of service primed again
    /// (primeKeptAgain), one silent frame, room in the kernel pool (reserveSignalRoom).
    /// Nothing while running.
    void start();
    /// The host suspends: not running, one silent frame, the graph reset, the visualisation
    /// told and reset. Nothing while stopped.
    void stop();
    /// Makes room in the kernel pool, at the host's block size and channel count, for the
    /// signal buffers the graph holds at once at the largest oversampling factor (start,
    /// after its silent frame). A refusal counts as a failed acquire.
    void reserveSignalRoom();
    /// Runs the graph for one frame of silence: carries out a pending layout change,
    /// delivers the pending parameter changes and lets the graph compute its latency.
    void runSilentFrame();
    /// Runs frames (1..kSliceFrames) of silence through the graph, its output dropped, and
    /// advances the running time; nothing is delivered. Under graphLock.
    void runSilence(int32_t frames);
    /// Whether the graph is between two states: a process of it (the output terminal's
    /// included) has yet to take a change handed out before time, the running time in
    /// seconds, or its output runs at another rate than the host's.
    bool graphUnsettledBefore(double time) const;
    /// When the graph is between two states after the resume's silent frame: runs silence
    /// until the latency stands (followLatency), at most kLatencySettleSeconds of it, so that
    /// the latency a host reads at resume is the one the output keeps from its first block.
    /// Whether it ran any. Under graphLock, not on the audio thread.
    bool settleLatency();
    /// After a run of frames frames of the graph: calls onLatencyChanged when the latency
    /// differs from the one the host was last given (toldLatency) and stands: every change
    /// handed out before it last moved has reached every process, and runs that began so have
    /// gone by without moving it, kSliceFrames long. A host hears of a change once, with the
    /// latency the output settles at.
    void followLatency(int32_t frames);
    /// The host's sample rate in Hz; takes effect at the next start. Equal rate: nothing.
    /// A rate that is not a positive number is ignored; any other is held within
    /// kLowestSampleRate..kHighestSampleRate (one log line when it was not).
    void applySampleRate(double rate);
    /// The host's input and output channel counts (inputs: main plus side-chain; sidechain:
    /// how many of them, from the end, are side-chain inputs); take effect at the next start.
    /// Counts are held within 0..32 (the graph's channel limit).
    void setChannelCounts(int32_t inputs, int32_t sidechain, int32_t outputs);
    /// The host's process level went to or from offline: "plugin.modMain.host-offline" and
    /// the oversampling mode (0..3) follow. Under graphLock (a resume's GraphHold or a host
    /// block); inside an AudioBlockScope it waits for no lock.
    void applyOfflineState(bool offline);
    /// The host's tempo in BPM (when the project uses it): written when it changed.
    void applyHostTempo(double tempo);
    /// The host's recording state (when the project uses it): written when it changed.
    void applyHostRecording(bool recording);
    /// After the adapter reported the latency to the host (resume): clears the pending I/O
    /// change once, and "plugin.modMain.host-latency-change" becomes 0.
    void acknowledgeLatency();

    /// Audio thread, one host block. inputs/outputs: the host's channel arrays (32-bit or
    /// 64-bit by inDouble/outDouble; one interleaved buffer by inInterleaved/outInterleaved;
    /// null entries read as silence / are skipped); frames: the block's length (<= 0 runs no
    /// slice). Runs the visualisation step and the pending parameter changes, then slices of
    /// at most kSliceFrames through the graph into the outputs, advances the running time and
    /// calls onLatencyChanged on a latency change that stands (followLatency). When graphLock
    /// is held elsewhere (a resume or suspend under way) the block is written silent and false
    /// is answered; when a writer holds the environment's lock the pending changes wait for
    /// the next block: the audio thread never waits. After the first blocks it allocates nothing.
    ///
    /// Where replay is allowed (from init on, see allowBlockReplay), a steady block (nothing but audio moving,
    /// the same length as the blocks before it) runs from the recorded kernel calls of the
    /// blocks before it (CAudioBlockReplay): the host's input is converted straight into the
    /// buffers those blocks used and the output read from the buffers they wrote, with the
    /// same bits as the step loop. A block without outputs is never replayed.
    bool processBlock(const void* const* inputs, void* const* outputs, int32_t frames);
    /// Lets steady host blocks run from their recorded kernel calls, or not (every block
    /// runs the step loop); takes graphLock. False when the room for the recordings cannot
    /// be had (replay then stays off).
    bool allowBlockReplay(bool allowed);
    /// A replayed block's conversion of host input channel q (see feedSlice): frames frames
    /// from offset into data.
    void replayTapeEntry(int32_t q, int32_t frames, int32_t offset, double* data) override;
    /// Zeros outChannelCount host output channels over frames from offset: 64-bit samples
    /// when doubleSamples, else 32-bit; one interleaved buffer when outInterleaved.
    void writeSilence(void* const* outputs, int32_t frames, int32_t offset, bool doubleSamples);
    /// A block the graph could not be had for: counted in silencedBlocks, its outputs zeroed
    /// (samples as wide as doubleSamples says).
    void silenceBlock(void* const* outputs, int32_t frames, bool doubleSamples);
    /// True once when the host must be told of an I/O change (ioChangePending is then
    /// cleared): the adapter calls its host's ioChanged after each block.
    bool takeIoChange();
    /// Logs the kernel pool's refusals counted on the audio thread since the last report,
    /// in one line. Called by start and stop. Not on the audio thread.
    void reportPoolRefusals();
    /// The host's idle while the instance runs (any thread but the audio thread; now: a
    /// steady clock in seconds): logs the refusals of a burst in one line once an idle finds
    /// none newer than the last, or after kPoolReportSeconds of a burst that goes on.
    void followPoolRefusals(double now);

    /// Host slices: the graph runs at most this many frames at a time.
    static constexpr int32_t kSliceFrames = 512;
    /// The largest editor edge in pixels: the host's rectangle holds 16-bit signed edges.
    static constexpr int32_t kMostEditorPixels = 32767;
    /// The most host channels of either direction the graph carries.
    static constexpr int32_t kMaxHostChannels = 32;
    /// The host sample rates the graph is built and tested for, in Hz: the lowest rate hosts
    /// offer, up to the highest (384 kHz) times the largest oversampling factor (8), a rate
    /// the graph already runs at inside when such a host oversamples.
    static constexpr double kLowestSampleRate = 8000.0;
    static constexpr double kHighestSampleRate = 384000.0 * 8;
    /// The range of "oversampling-level" that makes a difference: the offline mode, level
    /// + 1 to level - 1 by the rate, is held within the graph's modes 0 to 3.
    static constexpr int32_t kLowestOversamplingLevel = -1;
    static constexpr int32_t kHighestOversamplingLevel = 4;

    // --- host state chunk (defined with the exported parameters, CAudioWrapperChunk.cpp)

    /// out: the chunk of the current preset (preset) or bank, with the 16-byte head when
    /// withHeader. Null on success.
    [[nodiscard]] CErrorChain* getStateChunk(CDataBuffer& out, bool preset, bool withHeader);
    /// Restores a chunk of size bytes at data (read only within size); 16 bytes or less
    /// with the head restore nothing and succeed. Null on success.
    [[nodiscard]] CErrorChain* setStateChunk(const uint8_t* data, int32_t size, bool preset, bool withHeader);

    // --- data provider (editor thread; resume's thread for broadcasts)

    int32_t getInternalChannelCount() override;
    int32_t getGroupCount() override;
    int32_t getInChannelCount() override;
    int32_t getOutChannelCount() override;
    int32_t getSidechainChannelCount() override;
    double getCurrentSampleRate() override;
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    void importChannelLabels() override;

    // --- members, in this order. References point into the object tree, which rootObject
    // owns; the wrapper owns rootObject, the two processes, the listener, the global
    // parameters and the labels.

    CObject* rootObject = nullptr;                  // owned
    CObject* projectObject = nullptr;               // "shared::project"
    CObject* pluginObject = nullptr;                // "plugin"
    CAudioExtParamList* extParamList = nullptr;     // "plugin.ext-param-list"
    CAudioParamRegistry* paramRegistry = nullptr;   // "plugin.param-registry"
    uint32_t pluginCode = 0;
    int32_t internalChannelCount = 0;               // 1..32; the adapter may set it to 2
    int32_t groupCount = 0;                         // 1..8
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t versionBuild = 0;
    bool force2ch = false;
    std::atomic<bool> ioChangePending{true};        // written on the audio thread too
    bool hasSidechain = false;
    bool vizAlwaysActive = false;
    QWELTContext* kernelContext = nullptr;          // the context object's
    CAudioPortInput* inputFeed = nullptr;           // mainProcess's external input
    CAudioStream* inputStream = nullptr;            // its current stream
    /// kSliceFrames silent frames shared by the input channels no route reads: such a channel
    /// gets a reference to them instead of a conversion. Made at the first need; one reference
    /// kept until the wrapper goes.
    QWELTBufferHandle silentInput = kQWELTNoBuffer;
    int32_t inChannelCount = 0;                     // under the environment's lock
    // The output layout is also read by a block that finds the graph busy (a resume under way
    // on the host's thread) to write its silence: atomic, as that block takes no lock.
    std::atomic<int32_t> outChannelCount{0};
    bool layoutChanged = false;
    const void* const* sidechainBuffers = nullptr;  // the host's, per block
    int32_t sidechainChannelCount = 0;
    CSmallArray<CString*, 4> inChannelLabels;       // owned; under lock
    CCriticalSection lock;                          // the wrapper lock
    bool primed = false;
    CAudioEnv* env = nullptr;                       // "plugin.audio-env"
    CAudioInterfaceBaseRole* interfaceBase = nullptr;   // "plugin.interface-base"
    CAudioParamUndo* undoHistory = nullptr;         // the same object's undo history, or null
    CQWELTContextObject* kernelContextObject = nullptr; // "plugin.qwelt-context"
    CAudioProcessEnv processSetup;                  // environment, context, collector
    CAudioParamCollector* paramCollector = nullptr; // "plugin.param-collector"
    CAudioVizCollector* vizCollector = nullptr;     // "plugin.viz-collector"
    CString appName;
    CString appVendor;
    CAudioProcessDefBase* mainDef = nullptr;        // "shared::audio.modMain"
    CString mainName;
    CAudioProcessBase* mainProcess = nullptr;       // owned
    CAudioProcessDefBase* outputDef = nullptr;      // "shared::audio.modOutput"
    CString outputName;
    CAudioProcessBase* outputProcess = nullptr;     // owned
    CModOutput* outputModule = nullptr;             // outputProcess as the terminal
    CAudioCCTable* ccTable = nullptr;               // "plugin.cctable"
    /// Exported parameters by parameter, then by group + 256 × element: host index.
    COrderedMap<CAudioParam*, COrderedMap<int32_t, int32_t>> extParamIndexMap;
    bool inDouble = false;
    bool inInterleaved = false;
    std::atomic<bool> outDouble{false};             // atomic: see outChannelCount
    std::atomic<bool> outInterleaved{false};
    bool sidechainDouble = false;
    bool sidechainInterleaved = false;
    bool latencyAcknowledged = false;
    int32_t toldLatency = 0;       // frames: the latency the host was given last, or is to be told
    int32_t latencySeen = 0;       // frames: the graph's latency after the latest run
    double latencyMark = 0.0;      // running time at which latencySeen last moved
    bool latencyHeld = false;      // graphUnsettledBefore(latencyMark) after the latest run
    int32_t latencyQuietFrames = kSliceFrames;  // frames run since, settled, the latency unmoved
    int32_t autoOversamplingRtMode = 0;
    int32_t oversamplingLevel = 1;
    int32_t hostOversamplingMode = 0;
    double hostBpm = -1.0;
    bool hostRecording = false;
    bool useHostBpm = false;
    bool useHostRecording = false;
    bool hostOffline = false;
    CAudioParam* hostOversamplingModeParam = nullptr;
    CAudioParam* hostOfflineParam = nullptr;
    CAudioParam* hostLatencyChangeParam = nullptr;
    CAudioParam* hostBpmParam = nullptr;
    CAudioParam* hostRecParam = nullptr;
    CAudioParam* bypassParam = nullptr;
    CAudioParam* mainWindowSizeParam = nullptr;
    int32_t windowWidth = 0;                        // pixels
    int32_t windowHeight = 0;
    bool useWindowResizing = false;
    CWinSizeParamListener* winSizeListener = nullptr;   // owned
    CSmallArray<CGlobalParam*, 4> globalParams;     // owned
    CProgramChangeBridge programChangeBridge{this};

    /// Keeps graph changes apart from the audio thread (see the class comment).
    CCriticalSection graphLock;
    /// The longest a burst of pool refusals goes unreported while it lasts, in seconds.
    static constexpr double kPoolReportSeconds = 10.0;
    /// The longest a change takes to reach every process is the graph's longest path, a
    /// linear-phase chain of about 60 ms at the lowest host rate; a second of audio bounds the
    /// wait for a process that would never take its change.
    static constexpr double kLatencySettleSeconds = 1.0;
    /// Guards the refusal counts below (reportPoolRefusals, followPoolRefusals), which run
    /// on the host's threads but never on the audio thread. Taken after graphLock.
    CCriticalSection poolReportLock;
    /// The kernel pool's refusal counts already reported, those the last look found, and
    /// when the burst not yet reported began (-1: none under way), in followPoolRefusals'
    /// seconds.
    int32_t reportedFailedAcquires = 0;
    int32_t reportedRefusedCalls = 0;
    int32_t seenFailedAcquires = 0;
    int32_t seenRefusedCalls = 0;
    double poolBurstSince = -1.0;
    /// Blocks written silent because graphLock was held elsewhere (any thread reads).
    std::atomic<int32_t> silencedBlocks{0};
    /// Host conditions not yet written into their parameters (CHostWrite), by HostCondition.
    CHostWrite hostWrites[kHostConditionCount];
    /// Set by AudioBlockScope while a host block runs on the audio thread (under graphLock).
    bool inAudioBlock = false;
    /// Steady blocks replayed from their recorded kernel calls (null until the kernel context
    /// exists); owned. Armed and disarmed on the audio thread, allowed under graphLock.
    CAudioBlockReplay* blockReplay = nullptr;
    /// The host's input channels of the block being replayed (replayTapeEntry reads them).
    const void* const* replayInputs = nullptr;

private:
    /// init's steps after the shared objects were found: the exported parameters bound to
    /// this wrapper and entered into extParamIndexMap.
    void bindExtParams();
    /// init's reading of "oversampling-level": oversamplingLevel held within
    /// kLowestOversamplingLevel..kHighestOversamplingLevel, one log line when it was not.
    void holdOversamplingLevel();
    /// init's steps 8–9: the instance objects by path and type.
    [[nodiscard]] CErrorChain* findInstanceObjects();
    /// init's step 21 and applyOfflineState's step 3: a new oversampling mode written.
    void setHostOversamplingMode(int32_t mode);
    /// Logs the refusals between the reported counts and failed / refused in one line, if
    /// any, and takes them as reported. Under poolReportLock.
    void writePoolRefusals(int32_t failed, int32_t refused);
    /// Writes a kept host condition: waiting for its locks when mayWait, else only when they
    /// are free at once (otherwise it stays kept).
    void writeKeptHostCondition(CHostWrite& write, bool mayWait);
    /// setParamValue's write, the parameter's lock scope token already held; reserved: the
    /// audio thread's open write of param (null elsewhere).
    void writeHeldValue(CAudioParam* param, double value, bool timed, double time, const void* source,
                        CAudioParamLockScope* token, CAudioParamReservedChanges* reserved = nullptr);
    /// start's first step, off the audio thread: each host condition's change records and
    /// room in the collector's queues for the audio thread's writes, and room for every
    /// group a host parameter writes in its parameter's audio-side values and copies.
    void reserveHostWrites();
    /// Rebuilds inputStream for inChannelCount channels at the environment's rate.
    void rebuildInputStream();
    /// Feeds one slice (frames at offset of the host block) into inputStream. A channel that
    /// the graph says it will not read (settledInputReads) gets the shared silence.
    void feedSlice(const void* const* inputs, int32_t frames, int32_t offset);
    /// Converts host channel q (main or side-chain) of inputs, frames frames from offset,
    /// into out: 64-bit copies or 32-bit widened, silence for a channel the host left null.
    void convertInput(const void* const* inputs, int32_t q, double* out, int32_t frames, int32_t offset) const;
    /// Appends frames of silentInput to queue; false when it could not be made or the queue
    /// is full (the caller then converts the channel).
    bool appendSilentInput(CAudioSpanQueue* queue, int32_t frames);
    /// beginParamEdit / endParamEdit: the host index of (param, group, element), or -1.
    int32_t findExtParamIndex(CAudioParam* param, int32_t group, int32_t element);
    /// The editor size from the UI scale: value × scale rounded half away from zero, held
    /// within 0..kMostEditorPixels.
    static int32_t scaledPixels(double value);

    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;
    BRV_COUNT_LIVE(CAudioWrapper);
};

} // namespace brv
