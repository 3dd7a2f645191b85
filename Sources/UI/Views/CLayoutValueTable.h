#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"
#include "UI/Views/CLayoutProgram.h"

namespace brv {

class CViewArea;

/// A list of areas, each at most once, with room for four inside the list.
using CLayoutAreaList = CSmallArray<CViewArea*, 4>;

/// The numeric store of one view tree's layout: every position, size, border, slot and
/// scroll quantity of every area is a value cell here. A value is a constant or a postfix
/// program (CLayoutProgram) over constants and other values; the table keeps the graph of
/// who reads whom and, on every change of more than 1e-4, evaluates the readers again and
/// queues the owning areas in its changed list. A chain deeper than 200 steps is cut with
/// one log line.
///
/// A change is followed in dependency order: the values it can reach are put in order
/// first (readers after what they read), then each is evaluated once, from its inputs'
/// final numbers, when one of them changed. Following each path on its own, as a
/// depth-first walk does, evaluates a value again for every path that reaches it: the slots
/// of a row of siblings read one another, so a window's width change would ripple through
/// each row once per sibling. The owners are queued as the walk would queue them (readers'
/// owners before the owners of what they read). When the reachable values hold a cycle, or
/// a path longer than the recursion limit allows, the change is followed depth first,
/// path by path, so that cycles settle or are cut exactly where the limit says.
///
/// Programs are checked when installed: a program that would overflow the 256-number
/// stack, pop more than it pushed, read a released value or an entry outside the constant
/// pool is refused (logged), and the value keeps its old definition. Ids run from 0 to
/// 0xFFFE (0xFFFF is "none"); when all are live, createValue refuses.
///
/// The table also holds the tree's four area queues (relayout, re-measure, updated,
/// changed), which the layout drain detaches and works off (CViewArea::performLayout).
/// Detached lists are recycled, so a steady tree queues and drains without allocating; so
/// is the scratch of the ordered walk.
///
/// Owned by the tree's root area; user-interface thread only (the evaluation stack is
/// shared by the whole recursion).
class CLayoutValueTable : public CPooled
{
public:
    static constexpr int32_t kChunkCells = 512;
    static constexpr int32_t kMaxChunks = 128;
    static constexpr uint16_t kNoId = 0xFFFF;
    static constexpr int32_t kMaxIds = 0xFFFF;          // ids 0 … 0xFFFE
    static constexpr int32_t kStackSize = 256;
    static constexpr int32_t kMaxLevel = 200;
    /// Changes of this much or less are no changes: they stop the propagation.
    static constexpr double kNoChange = 1e-4;

    /// The four queues, by index.
    enum EList : int32_t
    {
        kRelayout = 0,      // areas whose children's arrangement must be rebuilt
        kRemeasure = 1,     // areas whose views re-measure their content
        kUpdated = 2,       // areas whose views are to be redrawn
        kChanged = 3,       // areas whose values changed: rectangles to recompute
        kListCount = 4,
    };

    CLayoutValueTable();
    ~CLayoutValueTable();

    /// A new live value owned by owner: number 0, no program, no dependants. *cell gets the
    /// address of its number, valid until the value is released. -1 (and *cell null) when
    /// every id is live or no chunk can be had.
    int32_t createValue(CViewArea* owner, float** cell);
    /// Gives the cell back: the values that read it lose their programs and become 0
    /// (without propagation), it leaves the dependant lists it was in, and its id is the
    /// next one handed out.
    void releaseValue(int32_t id);
    /// Installs a copy of program as the value's definition and evaluates it. False, with
    /// the value unchanged and one log line, when the program fails its check.
    bool setProgram(int32_t id, const CLayoutProgram& program);
    /// Drops the value's program and sets its number to x (as a 32-bit float), propagating.
    void setConstant(int32_t id, double x);
    /// Drops the value's program, keeping its number; it no longer follows what it read.
    void dropProgram(int32_t id);
    /// The index of x in the constant pool: the first entry within 1e-4, else x appended.
    int32_t internConstant(float x);

    /// Reading, for tests and diagnostics (areas read through their cell addresses).
    float valueOf(int32_t id) const;
    int32_t programCount(int32_t id) const;
    int32_t dependantCount(int32_t id) const;
    bool isLive(int32_t id) const;
    int32_t constantCount() const { return constants.count(); }
    float constantAt(int32_t index) const { return constants[index]; }
    int32_t cellCapacity() const { return chunkCount * kChunkCells; }
    int32_t liveCount() const { return liveCells; }

    /// On (the default), a change is followed in dependency order, each value it reaches
    /// evaluated once; off, every change is followed depth first, path by path. Both give
    /// the same numbers; the switch is there to compare them.
    void setOrderedPropagation(bool on) { isOrdered = on; }

    // --- queues

    /// Enters area into list unless it is there.
    void queue(EList list, CViewArea* area);
    void queueChangedLayout(CViewArea* area) { queue(kChanged, area); }
    void queueAreaRelayout(CViewArea* area) { queue(kRemeasure, area); }
    bool isQueued(EList list, const CViewArea* area) const;
    /// The list as it stands (null before its first use).
    const CLayoutAreaList* list(EList list) const { return lists[list]; }
    /// Takes the list out of the table when it holds an area (later queueing starts a new
    /// one) and returns it; null when it is empty. Give it back with recycle. An area
    /// destroyed meanwhile is replaced by null in it.
    CLayoutAreaList* detach(EList list);
    /// Empties a detached list of kind list and keeps it for that kind's next use, so that
    /// each queue keeps the room it grew to.
    void recycle(EList list, CLayoutAreaList* entries);
    /// Empties list in place, keeping its storage (the renderer, after taking the updated
    /// list).
    void clear(EList list);
    /// Takes area out of every queue and every detached list (the area's destructor).
    void forget(CViewArea* area);
    /// The detached changed list whose rectangles the drain is working off (null: none); the
    /// previous one is returned, for a nested drain to put back.
    CLayoutAreaList* exchangeRectPass(CLayoutAreaList* entries);
    /// Has area's rectangles recomputed in the rectangle pass under way, else in the next
    /// one (the changed list).
    void addToRectPass(CViewArea* area);

private:
    struct CCell
    {
        CLayoutProgram program;
        CViewArea* owner;
        float value;
        uint16_t nextFree;
        bool live;
        uint8_t marks;          // what the ordered walk numbered walkEpoch knows of it
        uint8_t evalMarks;      // what the evaluation numbered evalEpoch knows of it
        uint16_t height;        // longest path below the cell in that walk
        uint32_t walkEpoch;
        uint32_t evalEpoch;
        CSmallArray<uint16_t, 4> dependants;
    };
    struct CChunk : public CPooled
    {
        CCell cells[kChunkCells];
    };
    /// A cell on the ordered walk's path: its id and the next of its dependants to visit.
    struct CWalkStep
    {
        uint16_t id;
        uint16_t next;
    };

    // Ids are never negative here: unsigned arithmetic spares the sign fix-up of / and %.
    CCell& cell(int32_t id)
    {
        const auto at = static_cast<uint32_t>(id);
        return chunks[at / kChunkCells]->cells[at % kChunkCells];
    }
    const CCell& cell(int32_t id) const
    {
        const auto at = static_cast<uint32_t>(id);
        return chunks[at / kChunkCells]->cells[at % kChunkCells];
    }
    bool addChunk();
    /// Stores x as the value's number when it is a change, follows it to the readers (in
    /// dependency order when ordered and the walk allows, else depth first), and queues the
    /// owners.
    void setValue(int32_t id, float x, int32_t level, bool ordered);
    void evaluateDepthFirst(int32_t id, int32_t level);
    /// Follows the change of id's number to everything that reads it, in dependency order.
    /// False, with nothing evaluated, when the reachable values hold a cycle or a path that
    /// the limit at level would cut, or when the walk's scratch cannot grow.
    bool propagateOrdered(int32_t id, int32_t level);
    /// Puts the values reachable from id in order, readers before what they read (id itself
    /// last), and the longest path from id in *height; false as propagateOrdered.
    bool orderReachable(int32_t id, int32_t level, CSmallArray<uint16_t, 64>& order, int32_t* height);
    /// Marks a reader of a changed value for the evaluation under way.
    void markDirty(int32_t reader);
    /// Whether two programs read the same values in the same order (their dependant links
    /// are then the same).
    static bool readsSameValues(const CLayoutProgram& a, const CLayoutProgram& b);
    /// Runs the value's program; false when it leaves no number or several (an empty
    /// program gives 0).
    bool run(const CCell& entry, float* result);
    /// Links (or unlinks) id in the dependant lists of the values its program reads; skip is
    /// an id left alone (-1: none).
    void updateReferences(int32_t id, bool unlink, int32_t skip = -1);
    /// Empty when program may run: its stack stays within kStackSize, every code finds its
    /// operands, every value it reads is live and every constant is in the pool; else the
    /// reason for the log.
    const char* checkProgram(const CLayoutProgram& program, int32_t* detail) const;

    CSmallArray<float, 8> constants;
    uint16_t freeHead = kNoId;
    CLayoutAreaList* lists[kListCount] = {};
    /// Owned, empty, by kind: two each, as a queue refills while its detached list drains.
    static constexpr int32_t kSparesPerList = 2;
    CLayoutAreaList* spareLists[kListCount][kSparesPerList] = {};
    CSmallArray<CLayoutAreaList*, 4> drainingLists;  // owned, detached and being worked off
    CLayoutAreaList* rectPass = nullptr;            // one of them, see exchangeRectPass
    float stack[kStackSize] = {};
    int32_t chunkCount = 0;
    int32_t liveCells = 0;
    CChunk* chunks[kMaxChunks] = {};
    bool isOrdered = true;
    uint32_t walkEpoch = 0;
    uint32_t evalEpoch = 0;
    CSmallArray<CWalkStep, 32> walkPath;    // scratch of the ordered walk, kept for the next
    /// The orders of the last two walks: a window's width changes frame after frame, and
    /// between two changes the views' scroll values change. An order serves while no
    /// dependant list and no cell changed (graphVersion).
    struct CWalk
    {
        int32_t source = -1;
        uint32_t version = 0;
        int32_t height = 0;
        CSmallArray<uint16_t, 64> order;
    };
    CWalk walks[2];
    int32_t lastWalk = 0;
    uint32_t graphVersion = 0;

    CLayoutValueTable(const CLayoutValueTable&) = delete;
    CLayoutValueTable& operator=(const CLayoutValueTable&) = delete;
};

} // namespace brv
