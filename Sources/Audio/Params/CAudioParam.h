#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/CLiveCount.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Platform/CCriticalSection.h"

namespace brv {

class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamChangeRecorder;
class CAudioParamRegistryListener;
class CDataBuffer;
class CInputStream;
struct CAudioParamChange;
struct CAudioParamChangeContext;
struct CAudioParamLockScope;
struct CAudioParamModuleBinding;

/// The current values of one audio parameter of a plug-in instance, with the parameter
/// information that describes them, its default values, the filters that derive other
/// parameters from it and the registry that reacts to it.
///
/// Every write, whatever its source (host automation, an editor control, a preset, a
/// filter, an undo step, a reset), is one change record passed to setValues, which stores
/// it under the parameter's lock, records undo, and hands it on: to the collector (and so
/// to the process modules at the next audio block) or to the caller's queue, to the
/// registry, to the bridges filed under the parameter at the collector, and to the filters.
/// A change that the value storage refuses (a layout or revision that is not the
/// storage's, a change before any layout) goes no further. Reports to the host are
/// deferred into the lock scope and made after the lock is left.
///
/// Created and owned by its collector, inside a node of the collector's name map; never
/// copied or moved, so holders keep plain pointers for the collector's life.
///
/// Threads: any thread may write (the host's threads, the editor's, the audio thread for
/// direct changes). The fields from info to filters and registry are guarded by `lock`;
/// linkedPresetNames by `linkLock`; the collector's bookkeeping (bindings, audioValues,
/// inFlight, touchedSerial) only by the rule that the audio thread and graph set-up never
/// run at once; pendingCount and pendingSerial by the environment's lock.
///
/// Lock order (outermost first; every lock is recursive):
///  1. The collector's order lock (CAudioParamCollector::orderLock). Whoever will hold the
///     locks of more than one parameter at once takes it before any other: the outermost
///     lock scope of a parameter that has filters, a registry or linked preset-name
///     parameters (see lockScope), a filter's attach and detach, the registries' preset
///     operations, undo and redo, and CAudioParamCollector::attachRegistries.
///  2. A registry's lock, then the undo history's lock.
///  3. Parameter locks. Only the holder of the order lock holds more than one, in any
///     order; anyone else holds one at a time. Two writers of two sources of one filter, or
///     of two parameters linked to each other's preset names, are thus serialised by the
///     order lock instead of each holding the lock the other waits for.
///  4. A parameter's link lock, then (under the order lock) the linked parameters' locks.
///  5. The collector's lock: held briefly to find or create a parameter and to change the
///     registry lists, with a registry's parameter-list locks and a new parameter's own
///     lock under it. attachRegistries holds it while the registries activate their initial
///     presets, and has taken the order lock first.
///  6. The environment's lock and the collector's bridge-base lock. Nothing above is taken
///     under them: bridges called under the bridge-base lock defer what they report. The
///     audio thread only tries both (see propagateChange): an editor's or the host's notify
///     may hold the bridge-base lock while its bridges run.
class CAudioParam : public CPooled
{
public:
    /// A new parameter: both locks ready, information not valid, storages empty, no
    /// filters, no registry, no linked parameters, no collector, the shared empty name.
    CAudioParam();
    /// Releases the storages, lists, in-flight changes and binding blocks; the filters and
    /// linked parameters are not owned.
    ~CAudioParam();

    // --- lock scopes

    /// Opens scope on this parameter. Without token the scope is outermost: it enters the
    /// collector's order lock first when this parameter has filters, a registry or linked
    /// preset-name parameters, then the parameter's lock. With token (a scope on this
    /// parameter that the caller holds) it enters nothing and points at token's outermost
    /// scope. Any thread; the scope stays on that thread until unlock.
    void lockScope(CAudioParamLockScope& scope, CAudioParamLockScope* token);
    /// Opens scope as an outermost scope, like lockScope, but only when the locks it needs
    /// are free now: false (nothing entered, scope empty) when one is held elsewhere. For the
    /// audio thread, which may not wait; a caller that gets false tries again later.
    bool tryLockScope(CAudioParamLockScope& scope);
    /// Ends scope. An outermost scope leaves the parameter's lock and the order lock (when
    /// it entered them), then runs its deferred notifications in list order, re-reading the
    /// count after each; every scope then frees its own list.
    void unlock(CAudioParamLockScope* scope);

    // --- writes (none reports an error)

    /// Stores change and passes it on (see the class comment), within a scope opened with
    /// token. A change that starts beyond the end of its group is first widened to start
    /// there, the gap taking template-row elements (element e, or element 0 beyond the
    /// template row; zeros without one). context null: no undo, no queue, deferred, time 0.
    void setValues(const CAudioParamChange* change, CAudioParamLockScope* token,
                   const CAudioParamChangeContext* context);
    /// Writes text into element of group of a text parameter (data type 1) as one change of
    /// originator with the given undo step and queue (deferred, time 0). Nothing for another
    /// data type or an information that is not valid. Takes the lock itself.
    void setString(int32_t group, int32_t element, const CString* text, const void* originator,
                   CAudioParamChangeRecorder* undo, CAudioParamChangeQueue* queue);
    /// Fills result with a copy (same width) of the text of element of group (the template
    /// row's element, or its first, where the group holds none) and returns it; the shared
    /// empty text for a parameter that is not a valid text parameter. Takes the parameter's
    /// lock, so the text cannot be removed while it is copied.
    CString* getString(CString* result, int32_t group, int32_t element);
    /// Resets values to the defaults: every group (group < 0; groups the defaults do not
    /// hold are emptied), one whole group (element -1), or one element (gap elements before
    /// it taken from the template row, the element itself from the defaults, or from the
    /// defaults' group 0, element 0 with useFirstDefault). Nothing when the information is
    /// not valid or group is not below the group count.
    void setGroupValues(int32_t group, int32_t element, CAudioParamLockScope* token,
                        const CAudioParamChangeContext* context, bool useFirstDefault);
    /// Takes a copy of info (revision = the old revision + 1, valid), links the registry it
    /// names (element size 1, real values only) and writes its default groups into the
    /// values and defaults: group 0 of the information as the template row, the others as
    /// groups. Nothing when the current information is valid and has the same parameter
    /// name, element size and data type. The context's queue, direct flag and time are used;
    /// undo never is. False when a block was refused on the way: the information may then be
    /// left invalid or its values short, and the parameter is not fit for use.
    bool setValuesByName(const CAudioParamInfo* info, CAudioParamLockScope* token,
                         const CAudioParamChangeContext* context);
    /// Writes "User" into element 0 of group of every linked preset-name parameter that
    /// does not read exactly "User" (originator this parameter, the given undo step). The
    /// caller holds this parameter's lock (and so the order lock); the link lock and each
    /// linked parameter's lock are taken here, one linked parameter at a time.
    void setAsUser(int32_t group, CAudioParamChangeRecorder* undo);
    /// Appends filter (not owned) and runs it once for the template row and once for each
    /// group, direct, at time. The caller holds this parameter's lock and the order lock.
    void addFilter(CAudioParamFilter* filter, double time);
    /// Adds presetName (not owned) to linkedPresetNames, once, under this parameter's lock
    /// and link lock; from then on the outermost scopes of this parameter take the order
    /// lock. Called by a registry when it attaches this parameter.
    void addLinkedPresetName(CAudioParam* presetName);

    /// The steps of setValues after the store: the caller's queue or the collector, the
    /// registry (when toRegistry), the bridges (with scope), the filters. For writers that
    /// stored the values themselves, such as a whole-storage load.
    ///
    /// The audio thread's write (its context carries `reserved`) never waits for the
    /// collector's bridge-base lock: when another thread holds it, the notice is kept (a
    /// late notice) instead of given. A late notice is given, before anything newer, by the
    /// next write of this parameter on any thread, or by deliverLateNotice; the bridges then
    /// hear, per group the kept writes touched (a reset first, when one was kept), the
    /// group's values as they are by then, so none hears values older than it heard before.
    /// A reset written meanwhile replaces the late notice: the bridges hear the reset.
    void propagateChange(const CAudioParamChange* change, CAudioParamLockScope* scope,
                         const CAudioParamChangeContext* context, bool toRegistry);
    /// Gives the late notice of the audio thread's writes (see propagateChange), if one is
    /// kept. mayWait false (the audio thread): only when this parameter's locks and the
    /// collector's bridge-base lock are free now; what is not given stays kept for a later
    /// call. The writers on the audio thread call it once per block for the parameters they
    /// write. Takes this parameter's lock scope itself; any thread.
    void deliverLateNotice(bool mayWait);
    /// Whether a late notice is kept. A hint for a caller that skips the lock when none is;
    /// any thread.
    bool hasLateNotice() const { return lateNoticeKept.load(std::memory_order_acquire); }

    // --- stored values

    /// Writes the stored block of the values: the parameter name less its first
    /// prefixLength characters, then the storage's stored form of group (-1: all). Errors go
    /// to the diagnostic log.
    void saveValues(CDataBuffer* output, CAudioParamLockScope* token, int32_t group, int32_t prefixLength);
    /// Reads a stored block into the defaults (toDefaults), the whole values (group -1), a
    /// group, an element or the template row, writing through setValues.
    [[nodiscard]] CErrorChain* loadValues(const CDataBuffer* block, CAudioParamLockScope* token, bool toDefaults,
                                          const CAudioParamChangeContext* context, int32_t group, int32_t element,
                                          bool truncate);
    /// Writes the defaults into every group (group < 0), a group, an element or the
    /// template row.
    void loadElement(int32_t group, int32_t element, bool truncate, CAudioParamLockScope* token,
                     const CAudioParamChangeContext* context);

    // --- module bindings (the collector's and the process graph's)

    /// Unlinks binding from bindings and pushes it on the free list. No lock (graph
    /// set-up and the audio thread only).
    void releaseBinding(CAudioParamModuleBinding* binding);

    /// The template row's element count (0 without a layout).
    int32_t templateElementCount() const;
    /// The layout that the information describes (its revision in `reserved`).
    CAudioParamLayout infoLayout() const;

    /// The most binding blocks of 16 a parameter holds.
    static constexpr int32_t kBindingBlockSize = 16;
    static constexpr int32_t kMaxBindingBlocks = 32;

    // --- fields, in this order

    CCriticalSection lock;
    CAudioParamCollector* collector = nullptr;    // the owner; set by the collector
    CAudioParamInfo info;
    const CString* name = &CString::emptyString;  // the collector's map key once set
    CAudioParamStorage values;
    CAudioParamStorage defaults;
    CSmallArray<CAudioParamFilter*, 4> filters;   // filters with this parameter as a source
    CAudioParamModuleBinding* bindingBlocks[kMaxBindingBlocks] = {};  // owned
    int32_t bindingBlockCount = 0;
    CAudioParamModuleBinding* freeBindings = nullptr;
    CAudioParamModuleBinding* bindings = nullptr; // in use, newest first
    CAudioParamStorage audioValues;               // as the audio graph has them
    CAudioParamChangeQueue inFlight;              // handed to the modules, not yet folded
    // The groups, and the elements per group, that audioValues and the copies have room for
    // (CAudioParamCollector::reserveGroupRoom); grow, never fall.
    int32_t roomGroups = 0;
    int32_t roomElements = 0;
    // The dispatch serial at which the parameter was last listed as touched. It starts
    // below every serial, so a direct change made before the first dispatch (graph set-up)
    // is listed and folded too.
    int32_t touchedSerial = -1;
    // Records of the parameter in the collector's pending queue, counted since the dispatch
    // whose pending serial is pendingSerial (an older serial: none). Guarded by the
    // environment's lock, as the pending queue.
    int32_t pendingCount = 0;
    int32_t pendingSerial = -1;
    CAudioParamRegistryListener* registry = nullptr;   // not owned
    CCriticalSection linkLock;
    CSmallArray<CAudioParam*, 4> linkedPresetNames;   // not owned
    /// Set once the parameter has a filter, a registry or a linked preset-name parameter:
    /// its outermost scopes then take the order lock. Never cleared.
    std::atomic<bool> takesOrderLock{false};

private:
    /// setValues past its gap check, within scope.
    void storeAndPropagate(const CAudioParamChange& change, CAudioParamLockScope& scope,
                           const CAudioParamChangeContext& context);
    /// Widens change, which starts beyond its group's end at `current`, over the gap and
    /// writes it within scope.
    void fillGapAndWrite(const CAudioParamChange& change, int32_t current, CAudioParamLockScope& scope,
                         const CAudioParamChangeContext& context);
    /// loadValues' parts, past the stored name: the whole values (group -1), one group,
    /// element or template-row element, and a template-row element appended to the row.
    [[nodiscard]] CErrorChain* loadAllGroups(CInputStream& reader, CAudioParamLockScope& scope,
                                             const CAudioParamChangeContext* context);
    [[nodiscard]] CErrorChain* loadOneValue(CInputStream& reader, CAudioParamLockScope& scope,
                                            const CAudioParamChangeContext* context, int32_t group, int32_t element,
                                            bool truncate);
    void appendTemplateElement(CAudioParamStorage& scratch, int32_t element, CAudioParamLockScope& scope,
                               const CAudioParamChangeContext* context);
    /// setGroupValues for whole groups (group < 0: every group) and for one element, within
    /// scope.
    void resetGroups(int32_t group, CAudioParamLockScope& scope, const CAudioParamChangeContext* context);
    void resetElement(int32_t group, int32_t element, CAudioParamLockScope& scope,
                      const CAudioParamChangeContext* context, bool useFirstDefault);
    /// The value of element (its first component) of group of a valid storage layout: the
    /// group's, else the template row's element, else its first value; 0 without a layout.
    static double elementValue(const CAudioParamStorage& storage, int32_t group, int32_t element);
    /// Marks the parameter as one whose writes take the order lock.
    void requireOrderLock() { takesOrderLock.store(true); }
    /// Calls the bridges filed under this parameter at the collector with a notice of
    /// change within scope; without waiting unless mayWait. False when the bridge-base lock
    /// was held elsewhere and nobody was called.
    bool notifyBridges(const CAudioParamChange& change, CAudioParamLockScope* scope, bool mayWait);
    /// Adds change to the late notice. Under lock.
    void keepLateNotice(const CAudioParamChange& change);
    /// Gives the late notice within scope (see propagateChange); false when the bridge-base
    /// lock was held elsewhere before it was all given (the rest stays kept). Under lock.
    bool giveLateNotice(CAudioParamLockScope* scope, bool mayWait);
    /// Forgets the late notice. Under lock.
    void dropLateNotice();

    /// What the audio thread's writes kept from the bridges: a reset, the groups
    /// firstGroup..lastGroup (none while lastGroup < firstGroup) and the newest write's
    /// origin. Under lock; lateNoticeKept tells, without the lock, whether any is kept.
    struct CLateNotice
    {
        bool reset = false;
        int32_t firstGroup = 0;
        int32_t lastGroup = -1;
        const void* origin = nullptr;
    };
    CLateNotice lateNotice;
    std::atomic<bool> lateNoticeKept{false};

    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;
    BRV_COUNT_LIVE(CAudioParam);
};

} // namespace brv
