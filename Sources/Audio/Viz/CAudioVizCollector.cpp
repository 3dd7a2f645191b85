#include "Audio/Viz/CAudioVizCollector.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamReservedChanges.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

namespace {

// An output stream over one growing block, emptied between packets without giving its block
// back: each packet is saved here first, so that its length is known before its entry's head.
class CPacketScratch : public COutputStream
{
public:
    CPacketScratch() = default;
    ~CPacketScratch() override
    {
        if (data != inlineData)
            freeBlock(data);
    }

    CErrorChain* write(const void* buffer, int32_t count) override
    {
        if (count < 0 || int64_t{size} + count > 0x7FFFFFFF)
            return BRV_ERROR(CString::emptyString,
                             CString("@brvstr_CAudioVizCollector_write_TooLong Packet too long (%1 bytes)."),
                             CString::fromInt(size, 0, 10));
        if (size + count > capacity) {
            int64_t grown = int64_t{capacity} * 2;
            while (grown < int64_t{size} + count)
                grown *= 2;
            if (grown > 0x7FFFFFFF)
                grown = 0x7FFFFFFF;
            auto* block = static_cast<uint8_t*>(allocateBlock(static_cast<size_t>(grown)));
            if (block == nullptr)
                return BRV_ERROR(CString::emptyString,
                                 CString("@brvstr_CAudioVizCollector_write_NoMemory Out of memory."));
            std::memcpy(block, data, static_cast<size_t>(size));
            if (data != inlineData)
                freeBlock(data);
            data = block;
            capacity = static_cast<int32_t>(grown);
        }
        std::memcpy(data + size, buffer, static_cast<size_t>(count));
        size += count;
        return nullptr;
    }

    void empty() { size = 0; }

    static constexpr int32_t kInlineBytes = 128;   // every kind but long texts and spectra
    uint8_t inlineData[kInlineBytes];
    uint8_t* data = inlineData;
    int32_t size = 0;
    int32_t capacity = kInlineBytes;

private:
    CPacketScratch(const CPacketScratch&) = delete;
    CPacketScratch& operator=(const CPacketScratch&) = delete;
};

CErrorChain* writePacketEntry(COutputStream& output, const CAudioVizData& packet, CPacketScratch& scratch)
{
    const CString& none = CString::emptyString;
    scratch.empty();
    if (CErrorChain* e = packet.save(scratch))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(packet.kind))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(scratch.size)))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.write(scratch.data, scratch.size))
        return BRV_PASS(e, none);
    return nullptr;
}

} // namespace

CObject* CAudioVizCollector::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioVizCollector(), handlers);
}

CAudioVizCollector::CAudioVizCollector()
{
    for (int32_t& index : exportSlotIndex)
        index = -1;
}

CAudioVizCollector::~CAudioVizCollector()
{
    delete exportSlotListener;
    delete groupNamesListener;
    delete instanceNameListener;
    delete exportColorListener;
    delete pendingSubscriptions;
    for (auto* node : sources)
        delete node->value;
    sources.clear();
}

CErrorChain* CAudioVizCollector::init()
{
    if (CErrorChain* e = CObject::init())
        return BRV_PASS(e, fullName);
    if (CErrorChain* e = findObjectChecked(&enableDef, CString("shared::audio.param-enable-viz")))
        return BRV_PASS(e, fullName);
    if (CErrorChain* e = findObjectByAttr(&env, CString("env"), true))
        return BRV_PASS(e, fullName);
    if (CErrorChain* e = findObjectByAttr(&paramCollector, CString("param-collector"), true))
        return BRV_PASS(e, fullName);
    if (getAttrString(CString("export-slot-param")).isEmpty()) {
        slotManager = nullptr;
        return nullptr;
    }
    attachExport();
    return nullptr;
}

void CAudioVizCollector::uninit()
{
    for (CBridge* listener : {static_cast<CBridge*>(exportSlotListener), static_cast<CBridge*>(groupNamesListener),
                              static_cast<CBridge*>(instanceNameListener), static_cast<CBridge*>(exportColorListener)})
        if (listener != nullptr)
            listener->attach(nullptr, int64_t{0});
    uninitExport();
    CObject::uninit();
}

// --- sources

CAudioVizSource* CAudioVizCollector::findSource(const CString& name)
{
    CLockScope hold(sourceLock);
    auto* node = sources.find(name);
    return node != sources.end() ? node->value : nullptr;
}

CAudioVizSource* CAudioVizCollector::acquireSource(const CString& name)
{
    if (CAudioVizSource* known = findSource(name))
        return known;
    // Found before the source lock is taken: the parameter collector's lock (and the
    // registries behind it) must never be taken inside the collector's own locks.
    CAudioParam* enableParam = nullptr;
    if (paramCollector != nullptr) {
        CString enableName(name);
        enableName.append("-enable");
        enableParam = paramCollector->acquireParam(enableName);
        // Now, off the audio thread, rather than by the block that meets the first listener.
        defineEnable(enableParam, nullptr);
    }
    CLockScope hold(sourceLock);
    auto* node = sources.find(name);
    if (node != sources.end())
        return node->value;
    auto* source = new CAudioVizSource(this, name);
    if (source == nullptr)
        return nullptr;
    if (!source->isReady() || sources.findOrInsert(name, source) == nullptr) {
        delete source;
        return nullptr;
    }
    source->enableParam = enableParam;
    // Made before the source is published, so that no block can be opening them. A record
    // the allocator refuses leaves fewer to pick from: the writes wait longer for a free one.
    if (enableParam != nullptr)
        (void)source->enableRecords.make();
    source->next = firstSource.load(std::memory_order_relaxed);
    firstSource.store(source, std::memory_order_release);
    return source;
}

void CAudioVizCollector::incSourceListeners(CAudioVizSource* source)
{
    if (source != nullptr)
        source->pendingDelta.fetch_add(1, std::memory_order_relaxed);
}

void CAudioVizCollector::decSourceListeners(CAudioVizSource* source)
{
    if (source != nullptr)
        source->pendingDelta.fetch_sub(1, std::memory_order_relaxed);
}

double CAudioVizCollector::audioTime() const
{
    if (env == nullptr)
        return 0.0;
    return std::atomic_ref<double>(env->audioTime).load(std::memory_order_relaxed);
}

// --- audio thread

void CAudioVizCollector::pushDataExporting(CAudioVizSource* source, CAudioVizData* packet)
{
    if (packet == nullptr)
        return;
    if (source == nullptr) {
        packet->release();
        return;
    }
    CAudioVizSlot* target = nullptr;
    int32_t consumers = 0;
    CAudioVizData* copy = slotManager != nullptr ? makeExportCopy(source, *packet, &target, &consumers) : nullptr;
    packet->slot = -1;
    source->push(packet);
    if (copy != nullptr)
        slotManager->pushSlotPacket(target, source->name, copy, audioTime(), consumers);
}

void CAudioVizCollector::processBlock()
{
    if (slotManager != nullptr)
        processExportBlock();
    for (CAudioVizSource* source = firstSource.load(std::memory_order_acquire); source != nullptr;
         source = source->next) {
        // An enable write whose bridges could not be told (another thread was notifying) is
        // told by the first block after that finds them free.
        if (source->enableParam != nullptr)
            source->enableParam->deliverLateNotice(false);
        // Read first: the usual block has no change, and a read costs less than an exchange.
        if (source->pendingDelta.load(std::memory_order_relaxed) == 0)
            continue;
        const int32_t d = source->pendingDelta.exchange(0, std::memory_order_acq_rel);
        if (d != 0 && !applyListenerChange(source, d, -1, false))
            source->pendingDelta.fetch_add(d, std::memory_order_acq_rel);
    }
}

bool CAudioVizCollector::applyListenerChange(CAudioVizSource* source, int32_t d, int32_t position, bool mayWait)
{
    const int32_t c = source->listenerCount;
    bool write = false;
    double value = 0.0;
    if (c == 0 && d > 0) {
        write = true;
        value = 1.0;
    } else if (c != 0 && d != 0 && c + d == 0) {
        write = true;
        value = 0.0;
    }
    if (write && !writeEnable(source, value, mayWait))
        return false;
    if (position >= 0 && position < kPositions) {
        source->slotListenerTotal += d;
        source->slotListeners[position] += d;
    }
    source->listenerCount = std::max(0, c + d);
    return true;
}

bool CAudioVizCollector::writeEnable(CAudioVizSource* source, double value, bool mayWait)
{
    CAudioParam* param = source->enableParam;
    if (param == nullptr)
        return true;
    // The audio thread takes the locks only when they are free now.
    CAudioParamScopedLock hold = mayWait ? CAudioParamScopedLock(param, nullptr)
                                         : CAudioParamScopedLock(param, CAudioParamScopedLock::kTryOnly);
    if (!hold.isHeld())
        return false;
    // The audio thread does not define: the source was given its definition when made.
    if (mayWait)
        defineEnable(param, hold.token());
    else if (!param->info.isValid && enableDef != nullptr)
        return false;
    CAudioParamChange change;
    change.groupIndex = 0;
    change.elementStart = 0;
    change.elementCount = 1;
    change.origin = this;
    change.layout = param->infoLayout();
    change.values = &value;
    change.items = &param->values.items;
    if (mayWait || env == nullptr) {
        param->setValues(&change, hold.token(), nullptr);
    } else {
        // So are the environment's lock, under which the change joins the pending ones, and
        // a record made ahead that no queue holds any more: the audio thread makes none.
        CAudioParamReservedChanges::OpenScope open(source->enableRecords, env->lock);
        if (!open.isOpen())
            return false;
        CAudioParamChangeContext context;
        context.reserved = &source->enableRecords;
        param->setValues(&change, hold.token(), &context);
    }
    // The scope's end leaves the lock, then runs the deferred notifications.
    hold.release();
    return true;
}

void CAudioVizCollector::defineEnable(CAudioParam* param, CAudioParamLockScope* token)
{
    if (param == nullptr || enableDef == nullptr)
        return;
    CAudioParamScopedLock hold(param, token);
    if (!param->info.isValid)
        param->setValuesByName(&enableDef->info, hold.token(), nullptr);
}

void CAudioVizCollector::reserveEnableWrites()
{
    for (CAudioVizSource* source = firstSource.load(std::memory_order_acquire); source != nullptr;
         source = source->next) {
        if (source->enableParam == nullptr)
            continue;
        (void)source->enableRecords.make();
        if (paramCollector != nullptr)
            paramCollector->reserveRoom(source->enableParam, CAudioParamReservedChanges::kRecords);
    }
}

void CAudioVizCollector::reset()
{
    for (CAudioVizSource* source = firstSource.load(std::memory_order_acquire); source != nullptr;
         source = source->next)
        source->dropQueued();
    if (slotManager != nullptr)
        resetExport();
}

// --- answers

CErrorChain* CAudioVizCollector::writeSourcePackets(COutputStream& output, const CString& name,
                                                    const CAudioVizData* const* packets, int32_t count)
{
    if (CErrorChain* e = output.writeUInt32(static_cast<uint32_t>(count)))
        return BRV_PASS(e, CString::emptyString);
    if (CErrorChain* e = output.writeString(name))
        return BRV_PASS(e, CString::emptyString);
    CPacketScratch scratch;
    for (int32_t i = 0; i < count; ++i)
        if (CErrorChain* e = writePacketEntry(output, *packets[i], scratch))
            return BRV_PASS(e, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioVizCollector::writeSlotPacket(COutputStream& output, const CString& name,
                                                 const CAudioVizData& packet)
{
    const CAudioVizData* one = &packet;
    if (CErrorChain* e = writeSourcePackets(output, name, &one, 1))
        return BRV_PASS(e, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioVizCollector::writeVizData(COutputStream& output)
{
    // The sources in address order: the order carries no meaning, but it is the order
    // that every answer keeps.
    CSmallArray<CAudioVizSource*, 8> ordered;
    for (CAudioVizSource* source = firstSource.load(std::memory_order_acquire); source != nullptr;
         source = source->next)
        ordered.append(source);
    std::sort(ordered.begin(), ordered.end());

    if (CErrorChain* e = output.writeDouble(audioTime()))
        return BRV_PASS(e, fullName);
    CAudioVizData* taken[CAudioVizSource::kQueueCapacity];
    for (CAudioVizSource* source : ordered) {
        const int32_t count = source->takeQueued(taken);
        if (count == 0)
            continue;
        CErrorChain* e = writeSourcePackets(output, source->name, taken, count);
        for (int32_t i = 0; i < count; ++i)
            taken[i]->release();
        if (e != nullptr)
            return BRV_PASS(e, fullName);
    }
    if (slotManager != nullptr)
        if (CErrorChain* e = writeExportedPackets(output))
            return BRV_PASS(e, fullName);
    if (CErrorChain* e = output.writeUInt32(0))
        return BRV_PASS(e, fullName);
    return nullptr;
}

CErrorChain* CAudioVizCollector::writeExportSlotNames(COutputStream& output)
{
    if (slotManager == nullptr) {
        if (CErrorChain* e = output.writeUInt32(0))
            return BRV_PASS(e, fullName);
        return nullptr;
    }
    // Published here too, without telling the name bridges (this may run inside their call):
    // the next answer notices the new version and tells them.
    updateExportSlotNames();
    if (CErrorChain* e = slotManager->writeSlotNames(output))
        return BRV_PASS(e, fullName);
    return nullptr;
}

} // namespace brv
