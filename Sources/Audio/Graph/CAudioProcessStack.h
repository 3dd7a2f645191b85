#pragma once

#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioParamValue.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

/// The container process of a definition with "is-stacked" (and not "is-multiband"): it
/// splits the channels arriving at its ports by their group and runs, per group present at
/// its main port, a chain of copies of its own definition. Layer 0 hears the group's channels,
/// each further layer the layer before, and the last layer's copies are output children, so
/// consumers hear every group. The depth (layers) is "stack-param" for the group, 1 without
/// one. With "is-channel-stack" each channel of a group gets a chain (a column) of its own.
/// A copy is made with the group as its group index, hasGroupIndex set and its layer as its
/// element index.
///
/// The stack hands each input channel's buffer to the layer-0 cell that serves it by
/// reference (the fan-out list), one span per step, rather than forwarding whole ports.
///
/// Made by createProcess, owned by its parent. Entries, cells and the fan-out list are
/// rebuilt on the audio thread, between steps, in every prepare that follows a depth change
/// or a rebuilt schedule; what still fits stays with its state. Until then port 0 passes
/// straight through, and again whenever no group has cells.
///
/// Sound limits: groups outside 0..7 and tags outside 0..31 reach no cell (the tables hold
/// that many); a depth below 0 counts as 0; a copy whose creation fails is logged and left
/// out (its column keeps its place, nothing is connected to it).
class CAudioProcessStack : public CAudioProcessBase
{
public:
    static constexpr int32_t kGroups = 8;
    static constexpr int32_t kTags = 32;

    /// A container port as one group entry sees it: the tags of the group's channels it
    /// carries, in the order they were added.
    struct PortSlot
    {
        int32_t portId = 0;
        int32_t tags[kTags] = {};
        int32_t count = 0;
    };

    /// One copy of the definition: its process and, in layer 0, its input per port slot.
    struct Cell : public CPooled
    {
        CSmallArray<CAudioPortInput*, 4> inputs;   // by port slot; borrowed from the process
        int32_t setupMask = 0;                     // bit (slot & 31): input has a fresh stream
        CAudioProcessBase* process = nullptr;      // owned; null when its creation failed
        ~Cell() { delete process; }
    };

    struct Layer : public CPooled
    {
        CSmallArray<Cell*, 4> cells;               // owned, by column
        ~Layer();
    };

    /// The chains of one group.
    struct GroupEntry : public CPooled
    {
        int32_t group = 0;
        CSmallArray<PortSlot, 2> slots;
        int32_t totalChannels = 0;                 // (slot, tag) pairs
        int32_t useCount[kTags] = {};
        int32_t tagToColumn[kTags] = {};
        int32_t columnToTag[kTags] = {};
        int32_t columnCount = 0;
        CSmallArray<int32_t, 4> portSlotMap;       // by the container's port index
        int32_t depth = 0;
        CSmallArray<Layer*, 4> layers;             // owned
        ~GroupEntry();
    };

    /// Where one input channel's buffer goes at each step.
    struct FanOut
    {
        CAudioStream* stream;                      // null ends the list
        CAudioChannelHead** source;                // the container port's channelSources entry
    };

    CAudioProcessStack();
    /// Destroys the entries (last first); nothing is disconnected.
    ~CAudioProcessStack() override;

    /// Listens to "stack-param" when it names one. Never fails.
    [[nodiscard]] CErrorChain* init() override;
    void reset() override;
    /// Takes the container's due depth changes, then rebuilds entries, cells, the child list
    /// and the fan-out list after a depth change or a rebuilt schedule.
    void prepare() override;
    /// Per step: delivers the channels to the cells, runs them, then finishes its own step.
    void process() override;
    /// Its own steps only fan the input out and run the children.
    bool replaysSteadily() const override { return true; }
    /// The processes of the run order.
    void visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const override;
    /// Disconnects every cell (entry by entry, layer by layer, column by column), then itself.
    void disconnectAll() override;

    // --- fields after the base's, in this order

    CAudioParamValue depthValues;                      // its param null without "stack-param"
    CSmallArray<GroupEntry*, 4> entries;               // owned
    int32_t groupTable[kGroups] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CSmallArray<CAudioProcessBase*, 8> children;       // run order; borrowed
    CSmallArray<FanOut, 8> fanOut;                     // null-terminated

private:
    void removeEntry(int32_t index);
    /// Brings entry's slot for port up to date (channel routing).
    void syncPort(GroupEntry* entry, CAudioPort* port);
    void addChannel(GroupEntry* entry, int32_t tag);
    void removeColumn(GroupEntry* entry, int32_t tag);
    void setDepth(GroupEntry* entry);
    /// A new cell of entry's layer (element index layer); its process may be null.
    Cell* makeCell(GroupEntry* entry, int32_t layer);
    /// A new input of cell for slot, set up as a connection from this container makes one.
    CAudioPortInput* createCellInput(Cell* cell, const PortSlot& slot);
    void buildFanOut();
    /// The requested depth of entry's group, 0 or more.
    int32_t requestedDepth(const GroupEntry* entry) const;
};

} // namespace brv
