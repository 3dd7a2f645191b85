/*
 * Keeps a stack of definition copies per channel group in step with the ports' channels and the
 * requested depth, and feeds input buffers straight into layer 0. prepare rebuilds in a fixed
 * order: entries follow the main port's groups, syncPort settles slots and columns, setDepth adds
 * or cuts layers, and the child list, port-to-slot map and fan-out list are then derived from the
 * result. process works from the child and fan-out lists alone, so they must be renewed whenever
 * cells or streams change. Entries own layers, layers own cells and cells own processes, while
 * children and fanOut only borrow.
 */
#include "Audio/Graph/CAudioProcessStack.h"

#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

namespace {

// A tag serves as a bit number in 32-bit masks and as an index into tables of kTags entries, so 31
// is the highest that fits.
bool validTag(int32_t tag)
{
    return tag >= 0 && tag < CAudioProcessStack::kTags;
}

bool validGroup(int32_t group)
{
    return group >= 0 && group < CAudioProcessStack::kGroups;
}

/// The cell of column in layer, or null where the layer has none there.
CAudioProcessStack::Cell* cellAt(const CAudioProcessStack::Layer* layer, int32_t column)
{
    // layer itself must not be null. A layer that ran out of room is shorter than the entry's
    // columnCount, so the column is checked against the layer's own count.
    return column >= 0 && column < layer->cells.count() ? layer->cells[column] : nullptr;
}

} // namespace

CAudioProcessStack::Layer::~Layer()
{
    for (int32_t i = cells.count() - 1; i >= 0; --i)
        delete cells[i];
}

CAudioProcessStack::GroupEntry::~GroupEntry()
{
    // Deepest layer first, so a process is deleted before the one that feeds it.
    for (int32_t i = layers.count() - 1; i >= 0; --i)
        delete layers[i];
}

CAudioProcessStack::CAudioProcessStack()
{
    isProducer = 0;
}

CAudioProcessStack::~CAudioProcessStack()
{
    notRunning();
    // fanOut points at streams of the cells' inputs and children at their processes, so both lists
    // go before the entries that own the cells.
    fanOut.destroy();
    children.destroy();
    for (int32_t i = entries.count() - 1; i >= 0; --i)
        delete entries[i];
    entries.destroy();
}

CErrorChain* CAudioProcessStack::init()
{
    // Without a collector (a graph built on its own) there is no depth parameter: depth 1.
    if (!def->stackParam->isEmpty())
        listenParam(CAudioProcessDefBase::resolveName(*def->stackParam, *name), depthValues, false, false);
    children.resize(0);
    fanOut.resize(0);
    // process walks the list up to a null stream without checking a count, so the closing entry
    // has to be there even before the first rebuild.
    fanOut.append(FanOut{nullptr, nullptr});
    return nullptr;
}

// --- rebuild

void CAudioProcessStack::prepare()
{
    bool changed = false;
    changeQueue.takeBefore(horizon, [this, &changed](CAudioParamTimedChange* record) {
        if (depthValues.param != nullptr && record->parameter == depthValues.param) {
            depthValues.storage.storeValues(record->change);
            changed = true;
        }
    });
    // With neither a new depth nor a new schedule the cells and both run lists still hold, and the
    // step costs no rebuild.
    if (!changed && !rescheduled)
        return;
    // The mask starts as the groups present at the main port; entries that already exist clear
    // their bit, and what is left needs a new entry. With groups 0 and 2 present and entries for 0
    // and 1, the mask is 101 binary: entry 0 stays and leaves 100, entry 1 is removed, and group 2
    // gets an entry.
    uint32_t groups = 0;
    for (int32_t k = 0; k < mainPort->channelCount; ++k)
        if (validGroup(mainPort->channels[k].group))
            groups |= 1u << mainPort->channels[k].group;
    for (int32_t i = 0; i < entries.count();) {
        const uint32_t bit = 1u << entries[i]->group;
        if (groups & bit) {
            groups &= ~bit;
            ++i;
        } else {
            // i stays put, since the next entry moves into the freed place.
            removeEntry(i);
        }
    }
    for (int32_t g = 0; g < kGroups; ++g)
        if (groups & (1u << g)) {
            // Out of memory the group has no entry and reaches no cell.
            auto* entry = appendOwned(entries, new GroupEntry);
            if (entry != nullptr)
                entry->group = g;
        }
    // Removing an entry shifts the indices behind it, so the table is refilled from scratch; -1
    // marks a group without an entry.
    for (int32_t& index : groupTable)
        index = -1;
    for (int32_t i = 0; i < entries.count(); ++i)
        groupTable[entries[i]->group] = i;

    // syncPort and setDepth may delete processes, so the borrowed pointers are dropped here and
    // collected again once an entry has its final cells.
    children.resize(0);
    for (GroupEntry* entry : entries) {
        // Slots and columns come before the depth: a new entry has no layers yet, so syncPort
        // merely records its columns, and setDepth then makes layers with that many cells.
        for (CAudioPort* port : ports)
            syncPort(entry, port);
        setDepth(entry);
        // Clearing the masks makes buildFanOut open a fresh stream on each input it reaches in
        // this rebuild.
        if (!entry->layers.isEmpty())
            for (Cell* cell : entry->layers[0]->cells)
                if (cell != nullptr)
                    cell->setupMask = 0;
        // Layer by layer is the order process runs the children in, so a cell runs after the one
        // below it has produced its output.
        for (Layer* layer : entry->layers)
            for (Cell* cell : layer->cells)
                if (cell != nullptr && cell->process != nullptr)
                    children.append(cell->process);
        // Out of memory no port reaches the entry's cells.
        if (!entry->portSlotMap.resize(ports.count()))
            entry->portSlotMap.resize(0);
        for (int32_t j = 0; j < entry->portSlotMap.count(); ++j) {
            entry->portSlotMap[j] = -1;
            for (int32_t s = 0; s < entry->slots.count(); ++s)
                if (entry->slots[s].portId == ports[j]->id)
                    entry->portSlotMap[j] = s;
        }
    }
    buildFanOut();
}

void CAudioProcessStack::removeEntry(int32_t index)
{
    GroupEntry* entry = entries[index];
    // Consumers are linked to the last layer's processes, so these leave the output children and
    // drop their connections before the entry deletes them.
    if (!entry->layers.isEmpty())
        for (Cell* cell : entry->layers[entry->layers.count() - 1]->cells)
            if (cell != nullptr && cell->process != nullptr) {
                removeOutputChild(cell->process);
                cell->process->disconnectAll();
            }
    entries.removeAt(index);
    delete entry;
}

int32_t CAudioProcessStack::requestedDepth(const GroupEntry* entry) const
{
    if (depthValues.param == nullptr)
        return 1;
    // With isGroup0 every group reads the depth of group 0, so all stacks are equally deep. The
    // depth is 1 while the storage has no layout.
    const int32_t g = def->isGroup0 ? 0 : entry->group;
    const CAudioParamStorage& depths = depthValues.storage;
    const int32_t d = roundedCount(depths.isLayoutSet ? depths.firstValue(g) : 1.0, 1);
    // Layers can only be removed down to none: a negative depth asks for none.
    return d < 0 ? 0 : d;
}

CAudioProcessStack::Cell* CAudioProcessStack::makeCell(GroupEntry* entry, int32_t layer)
{
    auto* cell = new Cell;
    if (cell == nullptr)
        return nullptr;
    // Three results are possible: null without memory, a cell with a null process when creation
    // fails, or a complete cell. A half-made process is deleted and its pointer cleared, so that
    // the cell's destructor does not delete it again.
    if (CErrorChain* chain = def->createProcess(&cell->process, name, env, time, entry->group, layer, true, true,
                                                false)) {
        CErrorChain::logAndFree(chain);
        delete cell->process;
        cell->process = nullptr;
    }
    return cell;
}

void CAudioProcessStack::setDepth(GroupEntry* entry)
{
    int32_t d = requestedDepth(entry);
    const int32_t current = entry->depth;
    if (d == current)
        return;
    // The last layer is about to change, so its processes stop being output children here, and
    // those of the new last layer are added at the end.
    if (!entry->layers.isEmpty())
        for (Cell* cell : entry->layers[entry->layers.count() - 1]->cells)
            if (cell != nullptr && cell->process != nullptr)
                removeOutputChild(cell->process);
    const bool hadLayers = !entry->layers.isEmpty();
    if (d < current) {
        // Going from depth 4 to 2, layer 1 is kept and layer 2 is the first one cut: the links
        // between them are undone first, then layers 3 and 2 are deleted. At depth 0 no layer is
        // kept and there is nothing to unlink.
        if (d >= 1) {
            Layer* kept = entry->layers[d - 1];
            Layer* cut = entry->layers[d];
            for (int32_t c = 0; c < kept->cells.count() && c < cut->cells.count(); ++c)
                if (kept->cells[c] != nullptr && cut->cells[c] != nullptr && kept->cells[c]->process != nullptr &&
                    cut->cells[c]->process != nullptr)
                    kept->cells[c]->process->disconnectOutput(cut->cells[c]->process, 0, 0);
        }
        for (int32_t i = entry->layers.count() - 1; i >= d; --i) {
            delete entry->layers[i];
            entry->layers.removeAt(i);
        }
    } else {
        for (int32_t i = current; i < d; ++i) {
            // Out of memory the stack stays as deep as the layers it could make.
            auto* layer = new Layer;
            // Room for the layer and all its cells is reserved before any cell is made, so the
            // appends below find their place.
            if (layer == nullptr || !entry->layers.reserve(i + 1) || !layer->cells.reserve(entry->columnCount)) {
                delete layer;
                d = i;
                break;
            }
            for (int32_t c = 0; c < entry->columnCount; ++c) {
                // A cell that could not be made keeps its column's place as null.
                Cell* cell = makeCell(entry, i);
                layer->cells.append(cell);
                if (cell == nullptr)
                    continue;
                if (i == 0) {
                    // Inputs are indexed by slot, so each slot gets a null placeholder now; the
                    // inputs themselves are opened once the layers stand.
                    if (cell->inputs.reserve(entry->slots.count()))
                        for (int32_t s = 0; s < entry->slots.count(); ++s)
                            cell->inputs.append(nullptr);
                } else {
                    Cell* belowCell = cellAt(entry->layers[i - 1], c);
                    CAudioProcessBase* below = belowCell != nullptr ? belowCell->process : nullptr;
                    if (below != nullptr && cell->process != nullptr)
                        below->connectOutput(cell->process, 0, 0);
                }
            }
            entry->layers.append(layer);
        }
    }
    // depth always equals the number of layers. When memory ran out it is below the request, so
    // the next rebuild tries again.
    entry->depth = d;
    if (d < 1)
        return;
    // syncPort ran while there was no layer 0 to open inputs on, so the slots that carry channels
    // get theirs here.
    if (!hadLayers)
        for (Cell* cell : entry->layers[0]->cells)
            for (int32_t s = 0; cell != nullptr && s < entry->slots.count() && s < cell->inputs.count(); ++s)
                if (entry->slots[s].count > 0 && cell->inputs[s] == nullptr)
                    cell->inputs[s] = createCellInput(cell, entry->slots[s]);
    for (Cell* cell : entry->layers[entry->layers.count() - 1]->cells)
        if (cell != nullptr && cell->process != nullptr)
            addOutputChild(cell->process);
}

// --- channel routing

void CAudioProcessStack::syncPort(GroupEntry* entry, CAudioPort* port)
{
    int32_t s = 0;
    while (s < entry->slots.count() && entry->slots[s].portId != port->id)
        ++s;
    if (s == entry->slots.count()) {
        PortSlot slot;
        slot.portId = port->id;
        // Out of memory the port reaches none of the entry's cells.
        if (entry->slots.append(slot) == nullptr)
            return;
        // The null keeps inputs and slots aligned. A cell that already has fewer inputs than slots
        // is left short, because an append would land at the wrong index.
        if (!entry->layers.isEmpty())
            for (Cell* cell : entry->layers[0]->cells)
                if (cell != nullptr && cell->inputs.count() == s)
                    cell->inputs.append(nullptr);
    }
    // The slot's tags are compared with the port's as a mask, so a tag that occurs twice in the
    // port counts once. With tags 0, 1, 2 in the slot and 1, 2, 5 at the port, tag 0 is dropped, 1
    // and 2 move to places 0 and 1, and the bit left over adds 5 at place 2.
    uint32_t wanted = 0;
    for (int32_t k = 0; k < port->channelCount; ++k)
        if (port->channels[k].group == entry->group && validTag(port->channels[k].tag))
            wanted |= 1u << port->channels[k].tag;
    int32_t kept = 0;
    for (int32_t i = 0; i < entry->slots[s].count; ++i) {
        const int32_t tag = entry->slots[s].tags[i];
        if (wanted & (1u << tag)) {
            wanted &= ~(1u << tag);
            entry->slots[s].tags[kept++] = tag;
            continue;
        }
        --entry->totalChannels;
        --entry->useCount[tag];
        // useCount is the number of slots carrying the tag. With isChannelStack a column goes with
        // the last use of its tag; otherwise the shared column stays until the group has no
        // channel left.
        if (entry->useCount[tag] <= 0 && (def->isChannelStack || entry->totalChannels <= 0))
            removeColumn(entry, tag);
    }
    entry->slots[s].count = kept;
    for (int32_t tag = 0; tag < kTags; ++tag)
        if (wanted & (1u << tag)) {
            // The count grows before addChannel runs, since addChannel opens inputs for slots
            // whose count is above zero.
            entry->slots[s].tags[entry->slots[s].count++] = tag;
            addChannel(entry, tag);
        }
    if (entry->layers.isEmpty())
        return;
    const PortSlot& slot = entry->slots[s];
    for (Cell* cell : entry->layers[0]->cells) {
        if (cell == nullptr || s >= cell->inputs.count())
            continue;
        // A slot that lost its last channel gives up its input, which still belongs to the
        // process; one that gained its first channel opens an input on the cells that were already
        // there.
        if (slot.count == 0 && cell->inputs[s] != nullptr) {
            cell->inputs[s]->required = false;
            cell->inputs[s] = nullptr;
        } else if (slot.count > 0 && cell->inputs[s] == nullptr) {
            cell->inputs[s] = createCellInput(cell, slot);
        }
    }
}

void CAudioProcessStack::addChannel(GroupEntry* entry, int32_t tag)
{
    const bool hadChannel = entry->totalChannels > 0;
    ++entry->totalChannels;
    const bool inUse = entry->useCount[tag]++ > 0;
    // A tag already arriving through another port shares that tag's column. Without isChannelStack
    // just the group's first channel makes a column, and later tags keep their tagToColumn of 0,
    // which is that column.
    if (inUse || (!def->isChannelStack && hadChannel))
        return;
    const int32_t column = entry->columnCount;
    if (column >= kTags)
        return;
    entry->tagToColumn[tag] = column;
    entry->columnToTag[column] = tag;
    ++entry->columnCount;
    for (int32_t i = 0; i < entry->layers.count(); ++i) {
        // A cell that could not be made keeps its column's place as null where the layer
        // has room for it; a layer without room reaches no further column.
        Cell* cell = makeCell(entry, i);
        // Cells are found by their column, so appending to a layer that is already short would put
        // this cell in another column's place.
        if (entry->layers[i]->cells.count() != column || entry->layers[i]->cells.append(cell) == nullptr) {
            delete cell;
            continue;
        }
        if (cell == nullptr)
            continue;
        if (i == 0) {
            if (cell->inputs.reserve(entry->slots.count()))
                for (const PortSlot& slot : entry->slots)
                    cell->inputs.append(slot.count > 0 ? createCellInput(cell, slot) : nullptr);
        } else {
            Cell* belowCell = cellAt(entry->layers[i - 1], column);
            CAudioProcessBase* below = belowCell != nullptr ? belowCell->process : nullptr;
            if (below != nullptr && cell->process != nullptr)
                below->connectOutput(cell->process, 0, 0);
        }
        if (i == entry->layers.count() - 1 && cell->process != nullptr)
            addOutputChild(cell->process);
    }
}

void CAudioProcessStack::removeColumn(GroupEntry* entry, int32_t tag)
{
    const int32_t column = entry->tagToColumn[tag];
    if (column >= entry->columnCount)
        return;
    // The first loop must read columnToTag before the second shifts it. With columns for tags 0,
    // 2, 5, removing tag 2 takes tagToColumn of 5 from 2 to 1, and columnToTag then begins 0, 5.
    for (int32_t c = column + 1; c < entry->columnCount; ++c)
        --entry->tagToColumn[entry->columnToTag[c]];
    for (int32_t c = column + 1; c < entry->columnCount; ++c)
        entry->columnToTag[c - 1] = entry->columnToTag[c];
    --entry->columnCount;
    for (int32_t i = 0; i < entry->layers.count(); ++i) {
        Layer* layer = entry->layers[i];
        if (column >= layer->cells.count())
            continue;
        Cell* cell = layer->cells[column];
        if (cell != nullptr && cell->process != nullptr) {
            if (i == entry->layers.count() - 1)
                removeOutputChild(cell->process);
            cell->process->disconnectAll();
        }
        layer->cells.removeAt(column);
        delete cell;
    }
}

CAudioPortInput* CAudioProcessStack::createCellInput(Cell* cell, const PortSlot& slot)
{
    // A cell without a process has nothing to open an input on; its null input makes buildFanOut
    // skip the channel.
    if (cell->process == nullptr)
        return nullptr;
    return cell->process->openExternalInput(slot.portId, 0, time);
}

void CAudioProcessStack::buildFanOut()
{
    fanOut.resize(0);
    for (int32_t j = 0; j < ports.count(); ++j) {
        CAudioPort* port = ports[j];
        for (int32_t k = 0; k < port->channelCount; ++k) {
            const CAudioChannelRec& channel = port->channels[k];
            if (!validGroup(channel.group) || !validTag(channel.tag) || groupTable[channel.group] < 0)
                continue;
            GroupEntry* entry = entries[groupTable[channel.group]];
            if (entry->depth == 0 || entry->layers.isEmpty() || j >= entry->portSlotMap.count())
                continue;
            const int32_t slot = entry->portSlotMap[j];
            const int32_t column = entry->tagToColumn[channel.tag];
            Layer* first = entry->layers[0];
            if (slot < 0 || column >= first->cells.count())
                continue;
            Cell* cell = first->cells[column];
            CAudioPortInput* input = cell != nullptr && slot < cell->inputs.count() ? cell->inputs[slot] : nullptr;
            if (input == nullptr)
                continue;
            const int32_t bit = 1 << (slot & 31);
            CAudioStream* stream = input->writeStream;
            // The first channel to reach an input opens its stream and sets the slot's bit; later
            // ones join that stream with a queue of their own. Tags 0 and 1 of one port in a
            // shared column thus give one stream with two queues.
            if ((cell->setupMask & bit) == 0) {
                stream = input->appendStream(sampleRate);
                if (stream == nullptr)
                    continue;
                cell->setupMask |= bit;
            }
            CAudioChannelHead head;
            head.tag = channel.tag;
            head.group = channel.group;
            head.latency = maxLatency;
            // Room for the closing entry stays: out of memory a channel reaches no cell.
            if (!stream->addQueue(head) || !fanOut.reserve(fanOut.count() + 2))
                continue;
            // The address of the source entry is stored, not the head it points to, so process
            // follows the current source at each step without a new list.
            fanOut.append(FanOut{stream, &port->channelSources[k]});
        }
    }
    fanOut.append(FanOut{nullptr, nullptr});
}

// --- running

void CAudioProcessStack::process()
{
    if (!nextStep())
        return;
    for (;;) {
        // Input goes in before the children run, as layer 0 reads this step's frames; time
        // advances after both, since stepDone and nextStep judge the step just finished.
        for (const FanOut* entry = fanOut.data(); entry->stream != nullptr; ++entry) {
            const CAudioChannelHead* source = *entry->source;
            appendSpan(entry->stream->queueFor(source->tag), source->buffer, stepFrames);
        }
        for (CAudioProcessBase* child : children)
            child->run();
        advanceTime();
        if (stepDone() || !nextStep())
            return;
    }
}

void CAudioProcessStack::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : children)
        child->reset();
}

void CAudioProcessStack::disconnectAll()
{
    for (GroupEntry* entry : entries)
        for (Layer* layer : entry->layers)
            for (Cell* cell : layer->cells)
                if (cell != nullptr && cell->process != nullptr)
                    cell->process->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

void CAudioProcessStack::visitChildren(void (*visit)(CAudioProcessBase* child, void* user), void* user) const
{
    for (CAudioProcessBase* child : children)
        if (child != nullptr)
            visit(child, user);
}

} // namespace brv
