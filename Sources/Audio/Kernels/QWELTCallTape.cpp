#include "Audio/Kernels/QWELTCallTape.h"

#include <cstring>
#include <new>

#include "Audio/Kernels/QWELTTapeHook.h"

namespace brv {

namespace {

bool sameBits(double x, double y)
{
    return std::memcmp(&x, &y, sizeof(double)) == 0;
}

bool sameCall(const QWELTKernelCall& x, const QWELTKernelCall& y)
{
    if (x.desc != y.desc || x.frames != y.frames || !sameBits(x.scalar, y.scalar))
        return false;
    for (uint32_t k = 0; k < x.desc->bufferCount && k < static_cast<uint32_t>(kQWELTMaxBuffers); ++k)
        if (x.pointers[k] != y.pointers[k])
            return false;
    return true;
}

} // namespace

QWELTCallTape::~QWELTCallTape()
{
    delete[] entries;
    delete[] records;
}

bool QWELTCallTape::reserve(int32_t entryTotal, int32_t recordTotal)
{
    delete[] entries;
    delete[] records;
    entries = entryTotal > 0 ? new (std::nothrow) Entry[static_cast<size_t>(entryTotal)] : nullptr;
    records = recordTotal > 0 ? new (std::nothrow) QWELTKernelCall[static_cast<size_t>(recordTotal)] : nullptr;
    const bool made = entries != nullptr && records != nullptr;
    if (!made) {
        delete[] entries;
        delete[] records;
        entries = nullptr;
        records = nullptr;
    }
    entryRoom = made ? entryTotal : 0;
    recordRoom = made ? recordTotal : 0;
    clear();
    return made;
}

void QWELTCallTape::recordCall(QWELTKernelFn kernel, const QWELTKernelCall* first, int32_t lanes)
{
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
    if (spoiled || other.spoiled || entryCount != other.entryCount)
        return false;
    for (int32_t i = 0; i < entryCount; ++i) {
        const Entry& x = entries[i];
        const Entry& y = other.entries[i];
        if (x.kind != y.kind)
            return false;
        switch (x.kind) {
        case Entry::kCall:
            if (x.kernel != y.kernel || x.lanes != y.lanes)
                return false;
            for (int32_t l = 0; l < x.lanes; ++l)
                if (!sameCall(records[x.first + l], other.records[y.first + l]))
                    return false;
            break;
        case Entry::kTime:
            if (x.field != y.field || !sameBits(x.delta, y.delta))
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
    for (const Entry* entry = entries, *end = entries + entryCount; entry != end; ++entry) {
        switch (entry->kind) {
        case Entry::kCall:
            entry->kernel(&records[entry->first]);
            break;
        case Entry::kTime:
            *entry->field += entry->delta;
            break;
        default:
            entry->hook->replayTapeEntry(entry->a, entry->b, entry->c, entry->field);
            break;
        }
    }
}

} // namespace brv
