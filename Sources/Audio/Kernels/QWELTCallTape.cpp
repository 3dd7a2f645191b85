/*
 * Records the kernel calls, hook calls and time additions of one block into arrays sized
 * beforehand, then compares two such recordings or runs one again. Entries hold the order of calls
 * and hooks; a call entry points by index at a run of lane records, while time additions sit in
 * arrays of their own. Recording never allocates: running out of room sets the spoiled flag, which
 * makes every comparison fail until clear.
 */
#include "Audio/Kernels/QWELTCallTape.h"

#include <cstring>
#include <new>

#include "Audio/Kernels/QWELTTapeHook.h"

namespace brv {

namespace {

bool sameBits(double x, double y)
{
    // Compares bytes because == would take 0.0 and -0.0 as equal and a NaN as unlike itself.
    return std::memcmp(&x, &y, sizeof(double)) == 0;
}

bool sameCall(const QWELTKernelCall& x, const QWELTKernelCall& y)
{
    if (x.desc != y.desc || x.frames != y.frames || !sameBits(x.scalar, y.scalar))
        return false;
    // The descriptors are already known to be equal, so x's buffer count serves both; pointers
    // beyond it are ignored.
    for (uint32_t k = 0; k < x.desc->bufferCount && k < static_cast<uint32_t>(kQWELTMaxBuffers); ++k)
        if (x.pointers[k] != y.pointers[k])
            return false;
    return true;
}

} // namespace

QWELTCallTape::~QWELTCallTape()
{
    release();
}

void QWELTCallTape::release()
{
    delete[] entries;
    delete[] records;
    delete[] timeFields;
    delete[] timeDeltas;
    entries = nullptr;
    records = nullptr;
    timeFields = nullptr;
    timeDeltas = nullptr;
}

bool QWELTCallTape::reserve(int32_t entryTotal, int32_t recordTotal)
{
    // The old room goes first, so a failed reserve leaves none, not the previous one.
    release();
    if (entryTotal > 0 && recordTotal > 0) {
        const size_t n = static_cast<size_t>(entryTotal);
        entries = new (std::nothrow) Entry[n];
        records = new (std::nothrow) QWELTKernelCall[static_cast<size_t>(recordTotal)];
        timeFields = new (std::nothrow) double*[n];
        timeDeltas = new (std::nothrow) double[n];
    }
    // A total of zero or less skips the allocations, leaves all four null and so also returns
    // false.
    const bool made = entries != nullptr && records != nullptr && timeFields != nullptr && timeDeltas != nullptr;
    if (!made)
        release();
    entryRoom = made ? entryTotal : 0;
    recordRoom = made ? recordTotal : 0;
    clear();
    return made;
}

void QWELTCallTape::recordCall(QWELTKernelFn kernel, const QWELTKernelCall* first, int32_t lanes)
{
    // Checked before an entry is taken, so no entry refers to records that were not copied. With
    // room for 8 and 6 used, 2 lanes fit but 3 spoil the tape.
    if (lanes < 1 || recordCount + lanes > recordRoom) {
        spoiled = true;
        return;
    }
    Entry* entry = nextEntry();
    if (entry == nullptr)
        return;
    entry->kind = Entry::kCall;
    entry->kernel = kernel;
    entry->first = recordCount;
    entry->lanes = lanes;
    const QWELTKernelCall* from = first;
    for (int32_t l = 0; l < lanes; ++l, from = from->next) {
        QWELTKernelCall& to = records[recordCount + l];
        to.desc = from->desc;
        to.frames = from->frames;
        to.scalar = from->scalar;
        for (int32_t k = 0; k < kQWELTMaxBuffers; ++k) {
            to.slot[k] = from->slot[k];
            to.pointers[k] = from->pointers[k];
        }
        // The lanes of one call stay chained as the kernel walks them.
        to.next = l + 1 < lanes ? &records[recordCount + l + 1] : nullptr;
    }
    recordCount += lanes;
}

void QWELTCallTape::recordHook(QWELTTapeHook* hook, int32_t a, int32_t b, int32_t c, double* data)
{
    Entry* entry = nextEntry();
    if (entry == nullptr)
        return;
    entry->kind = Entry::kHook;
    entry->hook = hook;
    entry->a = a;
    entry->b = b;
    entry->c = c;
    entry->field = data;
}

bool QWELTCallTape::sameAs(const QWELTCallTape& other) const
{
    if (spoiled || other.spoiled || entryCount != other.entryCount || timeCount != other.timeCount)
        return false;
    for (int32_t i = 0; i < timeCount; ++i)
        if (timeFields[i] != other.timeFields[i] || !sameBits(timeDeltas[i], other.timeDeltas[i]))
            return false;
    for (int32_t i = 0; i < entryCount; ++i) {
        const Entry& x = entries[i];
        const Entry& y = other.entries[i];
        if (x.kind != y.kind)
            return false;
        // Slots are reused without being reset, so only the fields of the entry's own kind are
        // compared; the others may be left from an earlier block.
        switch (x.kind) {
        case Entry::kCall:
            if (x.kernel != y.kernel || x.lanes != y.lanes)
                return false;
            for (int32_t l = 0; l < x.lanes; ++l)
                if (!sameCall(records[x.first + l], other.records[y.first + l]))
                    return false;
            break;
        default:
            if (x.hook != y.hook || x.a != y.a || x.b != y.b || x.c != y.c || x.field != y.field)
                return false;
            break;
        }
    }
    return true;
}

void QWELTCallTape::replay() const
{
    // The spoiled flag is not looked at here, so callers must check it first.
    for (const Entry* entry = entries, *end = entries + entryCount; entry != end; ++entry) {
        if (entry->kind == Entry::kCall)
            entry->kernel(&records[entry->first]);
        else
            entry->hook->replayTapeEntry(entry->a, entry->b, entry->c, entry->field);
    }
    // Adds to each field's present value, so every replay advances it again.
    for (int32_t i = 0; i < timeCount; ++i)
        *timeFields[i] += timeDeltas[i];
}

} // namespace brv
