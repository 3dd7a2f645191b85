#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/Viz/CAudioVizSource.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Bridges/CBridge.h"
#include "Core/Bridges/CBridgeBase.h"
#include "Core/Objects/CObject.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAudioEnv;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizData;
class CAudioVizSlotManager;
class COutputStream;
struct CAudioParamLockScope;
struct CAudioVizSlot;
struct CTypeHandlers;

/// Type "audio:viz-collector", the child "viz-collector" of each instance's "plugin" object:
/// the audio side's store of visualisation data. Meter modules acquire a named source at
/// set-up and push packets for it on the audio thread; the editor's requests (through the
/// audio-side parameter interface) register listeners and take the queued packets as the
/// "viz-data" answer; the host wrapper runs processBlock at the start of every host block and
/// reset when processing starts and stops.
///
/// Each source has a parameter named after it with "-enable" appended, defined by
/// "shared::audio.param-enable-viz": 1.0 while the source has listeners, 0.0 when the last
/// one leaves. The document binds each meter's bypass state to it, so a meter only runs
/// while somebody watches.
///
/// Optionally (attribute "export-slot-param" not empty; empty in the product) the collector
/// publishes its sources into the process-wide export slots (CAudioVizSlotManager) that
/// other instances' editors can subscribe to, and reads what it subscribed to.
///
/// Attributes: "env" (CAudioEnv, required), "param-collector" (CAudioParamCollector,
/// required), "export-slot-param" and "export-color-param" (parameter names, may be empty).
///
/// Owned by its parent in the instance's tree; sources live as long as the collector.
///
/// Threads: without export slots the audio thread never waits and allocates nothing of its
/// own. pushData and the packet rooms are lock-free (see CAudioVizSource); listener changes
/// are summed atomically per source and applied by processBlock, which writes an enable
/// parameter only when its locks can be had at once, and otherwise keeps the change for the
/// next block. Such a write also takes the environment's lock only when it is free now, and
/// queues one of the source's change records made ahead (reserveEnableWrites) instead of
/// making one; when another thread's notify holds the parameter collector's bridge-base
/// lock, the write's bridges hear of it at a later block (CAudioParam::deliverLateNotice).
/// The editor's threads take the source lock to find or make a source and the
/// subscription lock for slot subscriptions. With export slots the audio thread also takes
/// the slots' locks (each for one list operation), allocates the copies it publishes and
/// their records, and waits for the parameter locks of the enable writes that slot
/// subscriptions call for.
class CAudioVizCollector : public CObject, public CBridgeBase
{
public:
    /// Export positions (channel groups) of an instance.
    static constexpr int32_t kPositions = CAudioVizSource::kPositions;

    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);
    /// Gives back every queued packet and frees the sources, subscriptions and listeners. The
    /// process-wide slot manager is not touched.
    ~CAudioVizCollector() override;

    /// Runs CObject::init, finds "shared::audio.param-enable-viz" (a CAudioParamDef),
    /// resolves "env" and "param-collector"; with "export-slot-param" not empty attaches to
    /// the slot manager, acquires the four export parameters, attaches their listeners and
    /// applies the export-slot parameter once. The first failure ends it.
    [[nodiscard]] CErrorChain* init() override;
    /// Detaches the parameter listeners, clears the names of the slots this instance owns and
    /// releases them, then runs CObject::uninit.
    void uninit() override;

    // --- producers and listeners

    /// The source named name, made on first use (with its packet room and its "-enable"
    /// parameter, given the enable definition when it has none); the same name gives the
    /// same source for the collector's life. Null only when memory was refused. Any thread
    /// but the audio thread (it allocates and locks).
    CAudioVizSource* acquireSource(const CString& name);
    /// Counts a listener of source in (+1) or out (-1) at the next processBlock. Any thread;
    /// never waits. A null source is ignored.
    void incSourceListeners(CAudioVizSource* source);
    void decSourceListeners(CAudioVizSource* source);
    /// Queues packet (ownership passes) for source with slot -1, dropping the source's oldest
    /// packet when kQueueCapacity are queued; with export slots, first copies it for the slot
    /// of its group when somebody watches the source there. Audio thread; lock-free without
    /// export slots. A null packet is ignored; a null source releases the packet.
    void pushData(CAudioVizSource* source, CAudioVizData* packet)
    {
        // Inline for the product's case, no export slots and a queue with room.
        if (slotManager == nullptr && source != nullptr && packet != nullptr) {
            packet->slot = -1;
            source->push(packet);
            return;
        }
        pushDataExporting(source, packet);
    }

    // --- the host wrapper

    /// Audio thread, at the start of every host block before the parameter collector's
    /// pending changes are dispatched: export steps, then per source the late notice of an
    /// earlier enable write and the summed listener change through the enable rule. Never
    /// waits: a change whose enable write cannot take the parameter's locks at once stays
    /// for the next block, and so does a late notice.
    void processBlock();
    /// Drops every queued packet (and with export slots the packets of the slots it owns);
    /// listener counts, sources and enable parameters stay. When processing starts and stops.
    void reset();
    /// Off the audio thread while no block runs (graph set-up, every resume): makes the
    /// missing change records of each source's enable writes and gives the parameter
    /// collector room for them, so that the block step's enable writes allocate nothing. A
    /// source made later has its records but not that room until the next call.
    void reserveEnableWrites();

    // --- the editor's answers

    /// The "viz-data" body: the audio time, one entry per source with queued packets (the
    /// sources in address order, each one's packets oldest first), then with export slots the
    /// subscribed copies not yet read by this instance, then u32 0. Takes the queued packets:
    /// each is written at most once. A failing write loses what it had taken. Editor thread.
    [[nodiscard]] CErrorChain* writeVizData(COutputStream& output);
    /// The "export-slot-names" body: u32 0 without export slots, else the slot manager's names.
    [[nodiscard]] CErrorChain* writeExportSlotNames(COutputStream& output);
    /// One source entry: u32 count, the name, count packet entries (kind, length, stored form).
    [[nodiscard]] static CErrorChain* writeSourcePackets(COutputStream& output, const CString& name,
                                                         const CAudioVizData* const* packets, int32_t count);
    /// One exported packet entry: a source entry of count 1.
    [[nodiscard]] static CErrorChain* writeSlotPacket(COutputStream& output, const CString& name,
                                                      const CAudioVizData& packet);

    // --- export-slot subscriptions (editor thread)

    /// Subscribes (or unsubscribes) this instance to name in slot index (0 to 47; any other
    /// index means no slot and is ignored).
    void addSlotListener(int32_t slot, const CString& name);
    void removeSlotListener(int32_t slot, const CString& name);

    /// Recomputes the export-slot names when one of the four export parameters was written
    /// since the last time, and publishes them in the slot manager; true when they changed.
    /// Runs on the editor's thread (from writeVizData), not inside the parameter listeners,
    /// which are called inside the parameter collector's bridge lock. Nothing without export.
    bool updateExportSlotNames();

    /// The source named name, or null; for tests and diagnostics.
    CAudioVizSource* findSource(const CString& name);
    /// The running audio time of the environment, seconds (0 without one). Read without a lock.
    double audioTime() const;

    // --- fields, in this order (those of the export slots first)

    CAudioVizSlotManager* slotManager = nullptr;   // process-wide; null when export is off
    std::atomic<int32_t> seenNamesVersion{-1};
    CAudioParamDef* enableDef = nullptr;           // "shared::audio.param-enable-viz"
    int32_t exportSlotIndex[kPositions];           // slot index wanted per position, -1 none
    CAudioVizSlot* exportSlotRecord[kPositions] = {};   // bound slot per position, or null
    int32_t boundPositions = 0;
    /// Set by the export-slot parameter's listener, taken by processBlock.
    std::atomic<bool> exportSlotsChanged{false};
    /// Set by the listeners of the four export parameters, taken by updateExportSlotNames.
    std::atomic<bool> exportNamesChanged{false};
    int32_t instanceNumber = 0;                    // in the slot manager; with export only
    CAudioEnv* env = nullptr;                      // not owned
    CAudioParamCollector* paramCollector = nullptr;   // not owned

    /// Guards sources (find and insert).
    CCriticalSection sourceLock{CCriticalSection::kDefaultSpinCount};
    CStringMap<CAudioVizSource*> sources;          // owned records, by name
    /// Every source, newest first, for the audio thread to walk without a lock.
    std::atomic<CAudioVizSource*> firstSource{nullptr};

    /// A slot and a subscription count (or a pending change of one).
    struct CSlotCount
    {
        int32_t slot;
        int32_t count;
    };
    using CSlotCounts = CSmallArray<CSlotCount, 4>;

    /// Guards pendingSubscriptions.
    CCriticalSection subscriptionLock{CCriticalSection::kDefaultSpinCount};
    CStringMap<CSlotCounts>* pendingSubscriptions = nullptr;   // owned, or null
    CStringMap<CSlotCounts> slotSubscriptions;     // the editor's writeVizData only

    /// Hears writes of the export-slot parameter.
    class CExportSlotParamListener : public CBridge
    {
    public:
        explicit CExportSlotParamListener(CAudioVizCollector* collector) : collector(collector) {}
        void onNotify(const CBridgeNotice* notice) override;

    private:
        CAudioVizCollector* collector;
    };
    /// Hears writes of the group-names, instance-name and export-colour parameters.
    class CNameParamListener : public CBridge
    {
    public:
        explicit CNameParamListener(CAudioVizCollector* collector) : collector(collector) {}
        void onNotify(const CBridgeNotice* notice) override;

    private:
        CAudioVizCollector* collector;
    };

    CExportSlotParamListener* exportSlotListener = nullptr;   // owned
    CAudioParam* exportSlotParam = nullptr;
    CAudioParam* groupNamesParam = nullptr;
    CAudioParam* instanceNameParam = nullptr;
    CAudioParam* exportColorParam = nullptr;
    CNameParamListener* groupNamesListener = nullptr;     // owned
    CNameParamListener* instanceNameListener = nullptr;   // owned
    CNameParamListener* exportColorListener = nullptr;    // owned

private:
    CAudioVizCollector();

    /// pushData with export slots (and for a null source or packet).
    void pushDataExporting(CAudioVizSource* source, CAudioVizData* packet);
    /// The enable rule: applies listener change d to source (at export position, or -1 for
    /// direct listeners), writing the enable value it calls for. With mayWait false the write
    /// takes the parameter's locks only when free at once; false (nothing changed) when not.
    bool applyListenerChange(CAudioVizSource* source, int32_t d, int32_t position, bool mayWait);
    /// Writes value into group 0, element 0 of source's "-enable" parameter, giving it the
    /// enable definition first when it has none and mayWait is on. With mayWait off the
    /// write queues one of the source's records made ahead; false (nothing written) when the
    /// parameter's lock or the environment's lock was busy, every record was still queued
    /// or the parameter has no definition yet.
    bool writeEnable(CAudioVizSource* source, double value, bool mayWait);
    /// Gives param the enable definition when it has none. Not on the audio thread: the
    /// definition's writes make change records and wait for the locks they need.
    void defineEnable(CAudioParam* param, CAudioParamLockScope* token);

    // --- export slots (CAudioVizCollectorExport.cpp)

    void attachExport();
    /// Reads the wanted slot index of each position; false when mayWait is off and the
    /// parameter's lock was busy.
    bool readSlotIndices(int32_t indices[kPositions], bool mayWait);
    /// Rebinds the positions whose wanted slot changed; false (nothing done) when the
    /// parameter's lock was busy and mayWait is off.
    bool applyExportSlots(bool mayWait);
    /// Expires the slot's old packets and folds in its subscription changes.
    void runSlotStep(int32_t position);
    void processExportBlock();
    void resetExport();
    void uninitExport();
    /// The copy of packet for its group's slot when somebody watches source there, else null;
    /// *target receives the slot and *consumers the count of watchers.
    CAudioVizData* makeExportCopy(CAudioVizSource* source, const CAudioVizData& packet, CAudioVizSlot** target,
                                  int32_t* consumers);
    void changeSlotSubscription(int32_t slot, const CString& name, int32_t delta);
    /// The export steps of writeVizData: names version, subscription fold, subscribed copies.
    [[nodiscard]] CErrorChain* writeExportedPackets(COutputStream& output);
    void foldSubscriptions();

    CAudioVizCollector(const CAudioVizCollector&) = delete;
    CAudioVizCollector& operator=(const CAudioVizCollector&) = delete;
};

} // namespace brv
