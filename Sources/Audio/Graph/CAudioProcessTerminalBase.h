#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioModuleParamSlot.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/ModuleItem.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioModule;

/// What every terminal module shares whatever its module class: the items (one per channel
/// of the main port, or one for the whole signal), the flat tables the step loop walks
/// (modules, flatOutputs), the parameter slots of the definition's allocations and the
/// crossfade settings. The class template CAudioProcessTerminal<T> adds the spare modules
/// and the steps that make, update and crossfade modules of class T; see there for the
/// life cycle.
///
/// Owned like any process; audio thread only, or while the graph is built.
class CAudioProcessTerminalBase : public CAudioProcessBase
{
public:
    static constexpr int32_t kMaxOutputChannels = 32;
    /// The longest crossfade, in frames (six minutes at 48000 Hz): a document's
    /// "xfade-length" beyond it would not fit the frame counts.
    static constexpr int32_t kMaxXfadeFrames = 1 << 24;

    CAudioProcessTerminalBase() = default;
    /// Destroys every item, modules and ramps with it (destroyModuleItem).
    ~CAudioProcessTerminalBase() override;

    /// Slot 7: *value = the copy of the parameter slot with index. When no slot has it the
    /// pointer is left as it was and "regModuleParam error <index> <name>" is logged.
    virtual void regModuleParam(int32_t index, CAudioParamValue** value);
    /// Slot 8: for a module reading a second port (a side chain), out[i] = the entry of
    /// port portId's channelSources matching keys[i] (an entry of the module's own inputs;
    /// its record's tag and group are the key). One key: the first channel of equal tag and
    /// group, else the last of equal group, else null. Several: the first of equal tag and
    /// group, else null. No such port: every out entry null.
    virtual void findPortChannels(CAudioChannelHead* const** out, CAudioChannelHead* const* const* keys,
                                  int32_t count, int32_t portId);

    /// Rebuilds modules: each item's module, then its outgoing module while it crossfades.
    void collectActiveItems();
    /// Rebuilds the output channel table from the items' modules, opens a stream at the
    /// modules' output rate on every output link laid out with those channels, and refills
    /// flatOutputs.
    void rebuildOutputStreams();
    /// flatOutputs = the address of every output record of every item's module, item order.
    void refillFlatOutputs();
    /// Releases every ramp buffer of item and empties its ramps.
    static void releaseRamps(ModuleItem* item);
    /// Releases item's ramps, deletes its outgoing module and its module, then the item.
    static void destroyModuleItem(ModuleItem* item);

    // --- fields, in this order

    uint8_t outputsDirty = 0;           // rebuildOutputStreams at the next prepare
    CAudioSpan* flatOutputs[kMaxOutputChannels] = {};  // the output records the step loop hands on
    int32_t flatOutputCount = 0;
    uint8_t outputListDirty = 0;        // flatOutputs must be refilled
    uint8_t moduleListDirty = 0;        // modules must be rebuilt
    CSmallArray<ModuleItem*, 4> items;              // owned
    CSmallArray<CAudioModule*, 4> modules;          // null-terminated while not empty
    int32_t moduleCount = 0;                        // without the terminator
    CSmallArray<ModuleItem*, 4> retiringItems;      // the crossfading items; borrowed
    int32_t xfadeFrames = 0;            // from xfadeSeconds at every reschedule
    double xfadeSeconds = 0.0001;       // "xfade-length", at least 0.0001
    CSmallArray<CAudioModuleParamSlot, 2> paramSlots;   // by the definition's index order

protected:
    /// The set-up every terminal's init runs: one parameter slot per allocation of the
    /// definition, in index order, bound through registerParams; reads "xfade-length".
    void setUpTerminal();
    /// Ends item's crossfade at once; its outgoing module is returned (to the spares).
    CAudioModule* endCrossfade(ModuleItem* item);

private:
    CAudioProcessTerminalBase(const CAudioProcessTerminalBase&) = delete;
    CAudioProcessTerminalBase& operator=(const CAudioProcessTerminalBase&) = delete;
};

} // namespace brv
