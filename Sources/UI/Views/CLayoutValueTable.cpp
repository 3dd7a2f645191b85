/*
 * Stores layout numbers in chunked cells, re-evaluates the readers of a number that changes and
 * collects the affected areas in queues. setProgram and setConstant both end in setValue, which
 * stores the number, tries propagateOrdered and falls back to evaluateDepthFirst, which recurses
 * through setValue. updateReferences mirrors each program's value operands in the dependants
 * lists, so unlinking must happen while the old program is still in place and linking after the
 * new one is. Link changes and cell creation or release raise graphVersion, which retires the
 * cached orders.
 */
#include "UI/Views/CLayoutValueTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "Core/Base/CDebugLog.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

// Below this the safe divide takes its fallback.
constexpr float kDivideEpsilon = 1e-4f;
// The running maximum of max-of-N starts here.
constexpr float kMaxOfNFloor = -1e20f;

// Rounding the magnitude and restoring the sign makes 2.5 give 3 and -2.5 give -3; floor(a + 0.5)
// alone would turn -2.5 into -2. A NaN takes the second branch and stays NaN.
float roundHalfAway(float a)
{
    return a >= 0.0f ? std::floor(a + 0.5f) : -std::floor(0.5f - a);
}

bool isNoChange(float a, float b)
{
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= CLayoutValueTable::kNoChange;
}

// Marks of a cell in the ordered walk that last saw it …
constexpr uint8_t kMarkOnPath = 1;      // being visited: met again, the values form a cycle
constexpr uint8_t kMarkOrdered = 2;     // it and everything below it are in the order
// … and in the evaluation that last saw it.
constexpr uint8_t kMarkDirty = 1;       // something it reads changed: evaluate it
constexpr uint8_t kMarkChanged = 2;     // its number changed: queue its owner

uint8_t listBit(CLayoutValueTable::EList list)
{
    return static_cast<uint8_t>(1u << list);
}

} // namespace

CLayoutValueTable::CLayoutValueTable() = default;

CLayoutValueTable::~CLayoutValueTable()
{
    for (int32_t c = chunkCount - 1; c >= 0; --c) {
        for (CCell& entry : chunks[c]->cells)
            entry.~CCell();
        freeBlock(chunks[c]);
    }
    for (CLayoutAreaList*& list : lists)
        delete list;
    for (CLayoutAreaList* (&spares)[kSparesPerList] : spareLists)
        for (CLayoutAreaList* list : spares)
            delete list;
    for (CLayoutAreaList* list : drainingLists)
        delete list;
}

// Called when the free list is empty, since it replaces freeHead outright. Chunks never move,
// which keeps valid the number addresses given out by createValue and the programs that point into
// themselves.
bool CLayoutValueTable::addChunk()
{
    if (chunkCount >= kMaxChunks)
        return false;
    void* block = allocateBlock(sizeof(CChunk));
    if (block == nullptr)
        return false;
    auto* chunk = static_cast<CChunk*>(block);
    for (CCell& entry : chunk->cells)
        new (&entry) CCell{};
    const int32_t first = chunkCount * kChunkCells;
    chunks[chunkCount++] = chunk;
    // The last id, 0xFFFF, means "none": it is never handed out.
    const int32_t end = std::min(chunkCount * kChunkCells, kMaxIds);
    // Chains the new ids in ascending order. The 128th chunk would end at 65536 but is cut at
    // 65535, so its last id is 65534.
    for (int32_t id = first; id < end; ++id)
        cell(id).nextFree = id + 1 < end ? static_cast<uint16_t>(id + 1) : kNoId;
    freeHead = first < end ? static_cast<uint16_t>(first) : kNoId;
    return freeHead != kNoId;
}

int32_t CLayoutValueTable::createValue(CViewArea* owner, float** address)
{
    *address = nullptr;
    if (freeHead == kNoId && !addChunk()) {
        debugLogFormat("Layout value table full: %i values live", liveCells);
        return -1;
    }
    const int32_t id = freeHead;
    CCell& entry = cell(id);
    freeHead = entry.nextFree;
    entry.program.release();
    entry.dependants.destroy();
    entry.owner = owner;
    entry.value = 0.0f;
    entry.live = true;
    ++liveCells;
    ++graphVersion;
    *address = &entry.value;
    return id;
}

void CLayoutValueTable::releaseValue(int32_t id)
{
    if (id < 0 || id >= cellCapacity() || !cell(id).live)
        return;
    CCell& entry = cell(id);
    // The calls below pass id as skip so that this list does not shrink while it is walked by
    // index.
    for (int i = 0; i < entry.dependants.count(); ++i) {
        const int32_t reader = entry.dependants[i];
        if (reader >= cellCapacity())
            continue;
        // The reader loses its whole program: it also leaves the lists of the other values
        // it read, so that a later reuse of its id is not evaluated from them.
        updateReferences(reader, true, id);
        CCell& readerCell = cell(reader);
        readerCell.program.release();
        readerCell.value = 0.0f;
    }
    updateReferences(id, true);
    entry.program.release();
    entry.dependants.destroy();
    entry.value = 0.0f;
    entry.live = false;
    entry.owner = nullptr;
    entry.nextFree = freeHead;
    freeHead = static_cast<uint16_t>(id);
    --liveCells;
    // The skipped links went without a version change, and a cached order may still start from
    // this id.
    ++graphVersion;
}

// Simulates the stack depth, not the numbers: value 7, halve, constant 0, add gives depths 1, 1,
// 2, 1. A reason is a printf format with at most one integer, which the caller fills from detail.
// A final depth other than 1 is not refused here; run reports it.
const char* CLayoutValueTable::checkProgram(const CLayoutProgram& program, int32_t* detail) const
{
    int32_t depth = 0;
    int32_t lastConstant = -1;     // pool index pushed by the code just before, else -1
    const int n = program.count();
    for (int i = 0; i < n; ++i) {
        const uint16_t code = program[i];
        const int32_t constantBefore = lastConstant;
        lastConstant = -1;
        int32_t pops = 0;
        int32_t pushes = 1;
        switch (code) {
        case kCodeConstant:
        case kCodeValue: {
            if (i + 1 >= n)
                return "operand missing";
            const int32_t operand = program[++i];
            *detail = operand;
            if (code == kCodeConstant) {
                if (operand >= constants.count())
                    return "constant %i outside the pool";
                lastConstant = operand;
            } else if (operand >= cellCapacity() || !cell(operand).live) {
                return "value %i is not live";
            }
            pops = 0;
            break;
        }
        case kCodeHalve:
        case kCodeFloor:
        case kCodeRound:
            pops = 1;
            break;
        case kCodeDivide:
        case kCodeMax:
        case kCodeMin:
        case kCodeSubtract:
        case kCodeMultiply:
        case kCodeAdd:
            pops = 2;
            break;
        case kCodeSafeDivide:
        case kCodeClamp:
            pops = 3;
            break;
        case kCodeMaxOfN: {
            // The count must be a constant pushed right before: the check then knows how
            // many items the code takes.
            if (constantBefore < 0)
                return "max-of-N without a constant count";
            const float count = roundHalfAway(constants[constantBefore]);
            // Written as a negation so that a NaN count is refused too.
            if (!(count >= 0.0f) || count > static_cast<float>(kStackSize))
                return "max-of-N count out of range";
            // The count is popped along with its items: a count of 3 pops 4 and pushes 1, taking
            // depth 5 to 2. A count of 0 pops just itself.
            pops = count == 0.0f ? 1 : 1 + static_cast<int32_t>(count);
            break;
        }
        default:
            pops = 0;
            pushes = 0;
            break;
        }
        if (depth < pops) {
            *detail = i;
            return "code %i finds too few numbers";
        }
        depth += pushes - pops;
        if (depth > kStackSize)
            return "stack overflow";
    }
    return nullptr;
}

bool CLayoutValueTable::setProgram(int32_t id, const CLayoutProgram& program)
{
    if (id < 0 || id >= cellCapacity() || !cell(id).live) {
        debugLogFormat("Layout program refused: value %i is not live", id);
        return false;
    }
    int32_t detail = 0;
    if (const char* reason = checkProgram(program, &detail)) {
        char text[160];
        snprintf(text, sizeof(text), reason, detail);
        debugLogFormat("Layout program refused for value %i: %s", id, text);
        return false;
    }
    CCell& entry = cell(id);
    // A program rebuilt with other constants reads what the old one read: the links stay.
    const bool relink = !readsSameValues(entry.program, program);
    if (relink)
        updateReferences(id, true);
    if (!entry.program.assignCompact(program)) {
        // assignCompact left the old program in place, so linking now restores what was just
        // unlinked.
        if (relink)
            updateReferences(id, false);
        debugLogFormat("Layout program refused for value %i: no memory for %i codes", id, program.count());
        return false;
    }
    if (relink)
        updateReferences(id, false);
    float result = 0.0f;
    // When run finds no single number left, the program stays installed and the value keeps its
    // old number.
    if (run(entry, &result))
        setValue(id, result, 1, isOrdered);
    return true;
}

void CLayoutValueTable::setConstant(int32_t id, double x)
{
    if (id < 0 || id >= cellCapacity() || !cell(id).live)
        return;
    // Unlinking first matters in a cycle: with id gone from the lists of what it read, the
    // propagation cannot come back and overwrite x.
    dropProgram(id);
    setValue(id, static_cast<float>(x), 0, isOrdered);
}

void CLayoutValueTable::dropProgram(int32_t id)
{
    if (id < 0 || id >= cellCapacity() || !cell(id).live)
        return;
    updateReferences(id, true);
    cell(id).program.release();
}

// The tolerance merges near equals: with 0.5 in the pool, 0.50005 gets the index of 0.5, and
// programs then compute with 0.5.
int32_t CLayoutValueTable::internConstant(float x)
{
    for (int32_t i = 0; i < constants.count(); ++i)
        if (isNoChange(constants[i], x))
            return i;
    if (constants.append(x) == nullptr)
        return 0;
    return constants.count() - 1;
}

void CLayoutValueTable::setValue(int32_t id, float x, int32_t level, bool ordered)
{
    CCell& entry = cell(id);
    if (isNoChange(entry.value, x))
        return;
    // Checked before the store, so a value past level 200 keeps its old number and its readers are
    // not visited.
    if (level > kMaxLevel) {
        debugLogFormat("Too many recursions (level %i)", level);
        return;
    }
    entry.value = x;
    if (!ordered || (!entry.dependants.isEmpty() && !propagateOrdered(id, level)))
        for (int i = 0; i < entry.dependants.count(); ++i)
            evaluateDepthFirst(entry.dependants[i], level);
    if (entry.owner != nullptr)
        queue(kChanged, entry.owner);
}

// Recurses with setValue, one level per reader. A cycle ends when a step changes too little or the
// level limit cuts it: a change of 1 that halves at every step dies at the fourteenth, about
// 0.00006.
void CLayoutValueTable::evaluateDepthFirst(int32_t id, int32_t level)
{
    if (id >= cellCapacity())
        return;
    CCell& entry = cell(id);
    if (!entry.live)
        return;
    float result = 0.0f;
    // Passing false keeps the whole descent depth first. run has finished with the shared stack
    // before setValue recurses into it.
    if (run(entry, &result))
        setValue(id, result, level + 1, false);
}

// Walks depth first with an explicit path, appending a value once its readers are done. If b reads
// a, and c reads both, the order from a is c, b, a with heights 0, 1, 2. A failed walk may leave
// marks behind; the next epoch makes them meaningless, so nothing is reset.
bool CLayoutValueTable::orderReachable(int32_t id, int32_t level, CSmallArray<uint16_t, 64>& order,
                                       int32_t* height)
{
    if (++walkEpoch == 0) {
        // The numbering went round: marks of the first walks could pass for current ones.
        for (int32_t c = 0; c < chunkCount; ++c)
            for (CCell& entry : chunks[c]->cells)
                entry.walkEpoch = 0;
        walkEpoch = 1;
    }
    // A value at distance d from id is set at level + d; the walk may go no deeper than
    // the limit lets it.
    const int32_t deepest = kMaxLevel - level;
    const int32_t capacity = cellCapacity();
    order.resize(0);
    walkPath.resize(0);
    CCell& start = cell(id);
    start.walkEpoch = walkEpoch;
    start.marks = kMarkOnPath;
    start.height = 0;
    if (walkPath.append(CWalkStep{static_cast<uint16_t>(id), 0}) == nullptr)
        return false;
    while (!walkPath.isEmpty()) {
        CWalkStep& step = walkPath[walkPath.count() - 1];
        CCell& at = cell(step.id);
        if (step.next < at.dependants.count()) {
            const int32_t reader = at.dependants[step.next++];
            if (reader >= capacity)
                continue;
            CCell& next = cell(reader);
            if (!next.live)
                continue;
            if (next.walkEpoch != walkEpoch) {
                next.walkEpoch = walkEpoch;
                next.marks = kMarkOnPath;
                next.height = 0;
                // The path includes id, so its count is the distance the new reader would have.
                // From level 1 the limit is 199, which puts the farthest value at level 200.
                if (walkPath.count() > deepest || walkPath.append(CWalkStep{static_cast<uint16_t>(reader), 0}) == nullptr)
                    return false;
            } else if ((next.marks & kMarkOnPath) != 0) {
                // A value that reads itself ends here too, since id is marked before its readers
                // are visited.
                return false;
            } else if (next.height + 1 > at.height) {
                at.height = static_cast<uint16_t>(next.height + 1);
                if (at.height > deepest)
                    return false;
            }
            continue;
        }
        // Replaces kMarkOnPath, so meeting the cell again is a second path to it and not a cycle.
        at.marks = kMarkOrdered;
        if (order.append(step.id) == nullptr)
            return false;
        walkPath.resize(walkPath.count() - 1);
        if (!walkPath.isEmpty()) {
            CCell& above = cell(walkPath[walkPath.count() - 1].id);
            if (at.height + 1 > above.height) {
                above.height = static_cast<uint16_t>(at.height + 1);
                // Path length alone misses long routes through values already ordered: a value of
                // height 150 first met at distance 10 and again at distance 60 makes 210, which
                // shows only as heights are passed up.
                if (above.height > deepest)
                    return false;
            }
        }
    }
    *height = start.height;
    return true;
}

void CLayoutValueTable::markDirty(int32_t reader)
{
    if (reader >= cellCapacity())
        return;
    CCell& entry = cell(reader);
    // The first mark in an evaluation discards those of earlier ones, so no pass over the cells is
    // needed to reset them.
    if (entry.evalEpoch != evalEpoch) {
        entry.evalEpoch = evalEpoch;
        entry.evalMarks = 0;
    }
    entry.evalMarks |= kMarkDirty;
}

// With b and c reading a, and d reading both, d runs once, after b and c. Numbers are stored
// directly instead of through setValue, since the order already takes care of the readers.
bool CLayoutValueTable::propagateOrdered(int32_t id, int32_t level)
{
    CWalk* walk = nullptr;
    // The level matters as well as the version: an order of height 200 found at level 0 must not
    // serve a change starting at level 1, which would reach 201.
    for (CWalk& candidate : walks)
        if (candidate.source == id && candidate.version == graphVersion && level + candidate.height <= kMaxLevel)
            walk = &candidate;
    if (walk == nullptr) {
        // Overwrites the walk not used last, so two sources that change in turn both keep their
        // orders.
        walk = &walks[1 - lastWalk];
        // Marked unusable until the new order is whole, as a failed walk can leave it partly
        // filled.
        walk->source = -1;
        if (!orderReachable(id, level, walk->order, &walk->height))
            return false;
        walk->source = id;
        walk->version = graphVersion;
    }
    lastWalk = static_cast<int32_t>(walk - walks);
    if (++evalEpoch == 0) {
        for (int32_t c = 0; c < chunkCount; ++c)
            for (CCell& entry : chunks[c]->cells)
                entry.evalEpoch = 0;
        evalEpoch = 1;
    }
    // The order ends with id itself; the values before it are evaluated from the last,
    // each after everything it reads that the change reaches.
    const CSmallArray<uint16_t, 64>& order = walk->order;
    const int32_t count = order.count();
    for (uint16_t reader : cell(id).dependants)
        markDirty(reader);
    for (int32_t i = count - 2; i >= 0; --i) {
        CCell& entry = cell(order[i]);
        if (entry.evalEpoch != evalEpoch || (entry.evalMarks & kMarkDirty) == 0)
            continue;
        float result = 0.0f;
        // A change within the tolerance is not stored and marks no reader, so the propagation
        // stops on this branch.
        if (!run(entry, &result) || isNoChange(entry.value, result))
            continue;
        entry.value = result;
        entry.evalMarks |= kMarkChanged;
        for (uint16_t reader : entry.dependants)
            markDirty(reader);
    }
    // Owners go in readers first, as the depth-first walk queues them: each when the walk
    // is done with the first of its values. The caller queues id's own.
    for (int32_t i = 0; i < count - 1; ++i) {
        const CCell& entry = cell(order[i]);
        if (entry.evalEpoch == evalEpoch && (entry.evalMarks & kMarkChanged) != 0 && entry.owner != nullptr)
            queue(kChanged, entry.owner);
    }
    return true;
}

// Lets setProgram keep the links when only constants differ: value 5 times constant 2 and value 5
// times constant 7 both read just 5. The same values in another order give false, which only costs
// a relink.
bool CLayoutValueTable::readsSameValues(const CLayoutProgram& a, const CLayoutProgram& b)
{
    // The value operands of both, in order, as updateReferences reads them.
    int i = 0;
    int k = 0;
    for (;;) {
        // Constants are skipped with their operand, since a pool index of 13 would otherwise pass
        // for kCodeValue.
        while (i < a.count() && !(a[i] == kCodeValue && i + 1 < a.count()))
            i += a[i] == kCodeConstant ? 2 : 1;
        while (k < b.count() && !(b[k] == kCodeValue && k + 1 < b.count()))
            k += b[k] == kCodeConstant ? 2 : 1;
        const bool endA = i >= a.count();
        const bool endB = k >= b.count();
        if (endA || endB)
            return endA && endB;
        if (a[i + 1] != b[k + 1])
            return false;
        i += 2;
        k += 2;
    }
}

// Operands sit in push order, the last on top, and a result overwrites the lowest of them. No
// index is checked here, as setProgram installs only programs that passed checkProgram and
// releaseValue empties the readers of a released value.
bool CLayoutValueTable::run(const CCell& entry, float* result)
{
    const int n = entry.program.count();
    if (n == 0) {
        *result = 0.0f;
        return true;
    }
    const uint16_t* codes = entry.program.data();
    int32_t sp = 0;
    for (int i = 0; i < n; ++i) {
        switch (codes[i]) {
        case kCodeConstant:
            stack[sp++] = constants[codes[++i]];
            break;
        case kCodeValue:
            stack[sp++] = cell(codes[++i]).value;
            break;
        case kCodeDivide:
            --sp;
            stack[sp - 1] = stack[sp - 1] / stack[sp];
            break;
        case kCodeSafeDivide: {
            // After the drop, the divisor is at sp and the fallback just above it, both still
            // readable: 10, 0, 7 gives 7.
            sp -= 2;
            const float a = stack[sp - 1];
            const float b = stack[sp];
            stack[sp - 1] = std::fabs(b) > kDivideEpsilon ? a / b : stack[sp + 1];
            break;
        }
        case kCodeHalve:
            stack[sp - 1] = stack[sp - 1] * 0.5f;
            break;
        case kCodeFloor:
            stack[sp - 1] = std::floor(stack[sp - 1]);
            break;
        case kCodeMax:
            --sp;
            stack[sp - 1] = stack[sp - 1] > stack[sp] ? stack[sp - 1] : stack[sp];
            break;
        case kCodeMaxOfN: {
            const float count = roundHalfAway(stack[sp - 1]);
            if (count == 0.0f) {
                stack[sp - 1] = 0.0f;
                break;
            }
            const int32_t items = static_cast<int32_t>(count);
            // With 4, 9, 2 and the count 3 on the stack, sp goes from 4 to 3, the loop reads slots
            // 0 to 2, and 9 ends in slot 0 with sp at 1.
            --sp;
            float best = kMaxOfNFloor;
            for (int32_t k = sp - items; k < sp; ++k)
                if (stack[k] > best)
                    best = stack[k];
            sp -= items;
            stack[sp++] = best;
            break;
        }
        case kCodeMin:
            --sp;
            stack[sp - 1] = stack[sp - 1] < stack[sp] ? stack[sp - 1] : stack[sp];
            break;
        case kCodeClamp: {
            sp -= 2;
            const float a = stack[sp - 1];
            const float low = stack[sp];
            const float high = stack[sp + 1];
            const float m = low > a ? low : a;
            stack[sp - 1] = high < m ? high : m;
            break;
        }
        case kCodeSubtract:
            --sp;
            stack[sp - 1] = stack[sp - 1] - stack[sp];
            break;
        case kCodeMultiply:
            --sp;
            stack[sp - 1] = stack[sp - 1] * stack[sp];
            break;
        case kCodeAdd:
            --sp;
            stack[sp - 1] = stack[sp - 1] + stack[sp];
            break;
        case kCodeRound:
            stack[sp - 1] = roundHalfAway(stack[sp - 1]);
            break;
        default:
            break;
        }
    }
    if (sp != 1)
        return false;
    *result = stack[0];
    return true;
}

// A value read twice gets one link: value 5, value 5, add appends id once, and on unlinking the
// second operand finds nothing left to remove.
void CLayoutValueTable::updateReferences(int32_t id, bool unlink, int32_t skip)
{
    CCell& entry = cell(id);
    const uint16_t* codes = entry.program.data();
    const int n = entry.program.count();
    for (int i = 0; i < n; ++i) {
        if (codes[i] == kCodeConstant) {
            ++i;
            continue;
        }
        if (codes[i] != kCodeValue || i + 1 >= n)
            continue;
        const int32_t read = codes[++i];
        if (read == skip || read >= cellCapacity())
            continue;
        CSmallArray<uint16_t, 4>& readers = cell(read).dependants;
        if (!unlink) {
            // A value is in the lists of exactly the values its program reads, and linking
            // follows unlinking the old program: id can only be in this list already when an
            // earlier code of the same program read it, and then it was appended last.
            if (readers.isEmpty() || readers[readers.count() - 1] != id) {
                readers.append(static_cast<uint16_t>(id));
                ++graphVersion;
            }
            continue;
        }
        for (int k = 0; k < readers.count(); ++k)
            if (readers[k] == id) {
                readers.removeAt(k);
                ++graphVersion;
                break;
            }
    }
}

float CLayoutValueTable::valueOf(int32_t id) const
{
    return id >= 0 && id < cellCapacity() ? cell(id).value : 0.0f;
}

int32_t CLayoutValueTable::programCount(int32_t id) const
{
    return id >= 0 && id < cellCapacity() ? cell(id).program.count() : 0;
}

int32_t CLayoutValueTable::dependantCount(int32_t id) const
{
    return id >= 0 && id < cellCapacity() ? cell(id).dependants.count() : 0;
}

bool CLayoutValueTable::isLive(int32_t id) const
{
    return id >= 0 && id < cellCapacity() && cell(id).live;
}

// ---------------------------------------------------------------------------------------
// Queues

void CLayoutValueTable::queue(EList list, CViewArea* area)
{
    // The area carries one bit per queue, which makes the duplicate test independent of the list's
    // length.
    if ((area->queuedLists & listBit(list)) != 0)
        return;
    if (lists[list] == nullptr) {
        CLayoutAreaList** spare = nullptr;
        for (CLayoutAreaList*& candidate : spareLists[list])
            if (candidate != nullptr && (spare == nullptr || candidate->capacity() > (*spare)->capacity()))
                spare = &candidate;
        if (spare != nullptr) {
            lists[list] = *spare;
            *spare = nullptr;
        } else {
            lists[list] = new CLayoutAreaList();
            if (lists[list] == nullptr)
                return;
        }
    }
    // The bit follows the append, so an area that could not be entered can be queued again later.
    if (lists[list]->append(area) != nullptr)
        area->queuedLists |= listBit(list);
}

bool CLayoutValueTable::isQueued(EList list, const CViewArea* area) const
{
    return (area->queuedLists & listBit(list)) != 0;
}

CLayoutAreaList* CLayoutValueTable::detach(EList list)
{
    CLayoutAreaList* taken = lists[list];
    if (taken == nullptr || taken->isEmpty())
        return nullptr;
    // Recorded before it leaves the table, so that forget can find it; if recording fails, the
    // list stays queued as it was.
    if (drainingLists.append(taken) == nullptr)
        return nullptr;
    lists[list] = nullptr;
    const uint8_t bit = listBit(list);
    // With the bit off, an area can enter the next list while this one is being worked off.
    for (CViewArea* area : *taken)
        area->queuedLists &= static_cast<uint8_t>(~bit);
    return taken;
}

void CLayoutValueTable::recycle(EList list, CLayoutAreaList* entries)
{
    for (int i = 0; i < drainingLists.count(); ++i)
        if (drainingLists[i] == entries) {
            drainingLists.removeAt(i);
            break;
        }
    entries->resize(0);
    // The roomiest lists stay; a nested drain may give back more than there is room for.
    CLayoutAreaList** smallest = nullptr;
    for (CLayoutAreaList*& spare : spareLists[list]) {
        if (spare == nullptr) {
            spare = entries;
            return;
        }
        if (smallest == nullptr || spare->capacity() < (*smallest)->capacity())
            smallest = &spare;
    }
    // With spares of 4 and 16, a returned list of 32 replaces the one of 4, while a returned list
    // of 4 is itself deleted.
    if ((*smallest)->capacity() >= entries->capacity()) {
        delete entries;
        return;
    }
    delete *smallest;
    *smallest = entries;
}

void CLayoutValueTable::clear(EList list)
{
    CLayoutAreaList* entries = lists[list];
    if (entries == nullptr)
        return;
    const uint8_t bit = listBit(list);
    for (CViewArea* area : *entries)
        area->queuedLists &= static_cast<uint8_t>(~bit);
    entries->resize(0);
}

// queuedLists covers the current lists only; detach has cleared the bits for lists being drained,
// so those are searched in full. There the entry is nulled, not removed, which leaves the
// positions of the others unchanged.
void CLayoutValueTable::forget(CViewArea* area)
{
    for (int32_t list = 0; list < kListCount; ++list) {
        const uint8_t bit = listBit(static_cast<EList>(list));
        if ((area->queuedLists & bit) == 0 || lists[list] == nullptr)
            continue;
        CLayoutAreaList& entries = *lists[list];
        for (int i = 0; i < entries.count(); ++i)
            if (entries[i] == area) {
                entries.removeAt(i);
                break;
            }
    }
    area->queuedLists = 0;
    // A drain that is working off a detached list skips the entry from now on.
    for (CLayoutAreaList* draining : drainingLists)
        for (CViewArea*& entry : *draining)
            if (entry == area)
                entry = nullptr;
}

CLayoutAreaList* CLayoutValueTable::exchangeRectPass(CLayoutAreaList* entries)
{
    CLayoutAreaList* previous = rectPass;
    rectPass = entries;
    return previous;
}

void CLayoutValueTable::addToRectPass(CViewArea* area)
{
    // The append leaves queuedLists alone, so the area can still enter the changed list during the
    // pass.
    if (rectPass == nullptr || rectPass->append(area) == nullptr)
        queue(kChanged, area);
}

} // namespace brv
