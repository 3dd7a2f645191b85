/*
 * Polls the interface client for visualization data at a fixed rate and hands the packets that
 * come back to the listeners subscribed to their stream. Each timer tick ages the subscribers and
 * sends a request; the answer arrives in readVizData, which delivers packets whose time has come
 * and queues the others for a later answer. Callbacks run inside walks over the subscriber
 * records, so walkDepth must be above zero around them, and sweepRemoved has to follow once the
 * walk has closed. A queued item points at its stream's node in pendingStreams, so the nodes must
 * outlive the queue's items.
 */
#include "Other/Interface/CVizExchange.h"

#include <cmath>

#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Viz/CAudioVizPacketRoom.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Streams/CInputStream.h"
#include "Other/Interface/CVizListener.h"

namespace brv {
namespace {

// The meter packets an editor's answers are read into without the heap: more than the
// packets of a frame's answer, and of the answers that wait for their time.
constexpr int32_t kMeterPackets = 256;

CErrorChain* onTimerEntry(CObject* object)
{
    if (CErrorChain* error = static_cast<CVizExchange*>(object)->onTimer())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// Keeps a walk over the subscriber records open: records unsubscribed meanwhile are only
// marked, and erased when the outermost walk ends, so a callback may unsubscribe.
class CWalkScope
{
public:
    explicit CWalkScope(int32_t& depth) : depth(depth) { ++depth; }
    ~CWalkScope() { --depth; }

private:
    int32_t& depth;
};

} // namespace

CObject* CVizExchange::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CVizExchange(), handlers);
}

void CVizExchange::buildHandlerMap(CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("on-timer"), &onTimerEntry);
}

CVizExchange::~CVizExchange()
{
    // Waiting packets may lie in meterPackets, so they are released before the room is deleted.
    clearPending();
    delete meterPackets;
    meterPackets = nullptr;
}

// ---------------------------------------------------------------------------------------
// Life

CErrorChain* CVizExchange::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    interfaceClient.init(this, CString::emptyString, CString::emptyString, nullptr, CString("interface-client"));
    interfaceClient.logIfMissing = true;
    running = true;
    // fmax keeps the rate at 1 or more, also when the attribute is zero, negative or not a number.
    frameRate = std::fmax(1.0, getAttrReal(CString("viz-fps")));

    CAudioInterfaceClient* client = interfaceClient.find();
    if (client == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CVizExchange_init_NoClient Interface client '%1' not found.",
                         interfaceClient.currentPath());
    client->vizProcessor = this;

    // A quarter of a second in ticks, rounded to the nearest: 60 frames per second give
    // floor(15.5) = 15, and 1 gives floor(0.75) = 0, where the first tick without data already
    // reports inactivity.
    inactivityLimit = static_cast<int32_t>(std::floor(0.25 * frameRate + 0.5));

    CAttrMap overrides;
    overrides.findOrInsertValue("fps").setReal(frameRate);
    if (CErrorChain* error =
            createChild(&timer, getAttrString(CString("timer-tag")), CString("timer"), false, &overrides, nullptr))
        return BRV_PASS(error, fullName);
    listenObject(timer->fullName, CString("tick"), CString("on-timer"));

    client->requestExportSlotNames();
    return nullptr;
}

void CVizExchange::uninit()
{
    if (CAudioInterfaceClient* client = interfaceClient.find()) {
        // Another exchange may have registered itself since, and its registration must stay.
        if (client->vizProcessor == this)
            client->vizProcessor = nullptr;
        for (auto* subscription : subscriptions)
            for (auto* record : subscription->value)
                if (!record->value.removed)
                    client->unlistenViz(record->value.listenerId);
    }
    CObject::uninit();
}

// ---------------------------------------------------------------------------------------
// Polling

CErrorChain* CVizExchange::onTimer()
{
    // A stopped exchange ages no subscriber, but the request for data below still goes out on each
    // tick.
    if (running) {
        CWalkScope walk(walkDepth);
        for (auto* subscription : subscriptions) {
            for (auto* record : subscription->value) {
                CSubscriber& subscriber = record->value;
                if (subscriber.removed)
                    continue;
                // The count rests at the limit instead of growing on. With a limit of 15, ticks 1
                // to 15 after the last packet count up and tick 16 calls onVizInactive, once,
                // until deliver resets both fields.
                if (subscriber.idleTicks != inactivityLimit) {
                    ++subscriber.idleTicks;
                } else if (!subscriber.toldInactive) {
                    subscriber.toldInactive = true;
                    record->key->onVizInactive();
                }
            }
        }
    }
    // Has an effect only here, after the walk scope has closed, and not when this call is itself
    // nested in another walk.
    sweepRemoved();
    if (CAudioInterfaceClient* client = interfaceClient.find())
        client->requestVizData();
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Subscribers

void CVizExchange::subscribe(CVizListener* listener, const CString& stream, int32_t slotFilter, int32_t groupFilter,
                             int32_t channelFilter)
{
    auto* subscription = subscriptions.findOrInsert(stream);
    auto* record = subscription->value.find(listener);
    // Subscribing twice to a stream changes nothing: the first filters and listener id stay.
    if (record != nullptr && !record->value.removed)
        return;
    CAudioInterfaceClient* client = interfaceClient.find();
    const int32_t id = client != nullptr ? client->listenViz(slotFilter, stream) : CParamInterfaceClient::kNoId;
    if (record == nullptr)
        record = subscription->value.findOrInsert(listener);
    // A record marked removed during a walk is revived in place. The reset clears its mark, so the
    // coming sweep keeps it, and it gets a new listener id because unsubscribe gave the old one
    // back.
    record->value = CSubscriber{};
    record->value.listenerId = id;
    record->value.slotFilter = slotFilter;
    record->value.groupFilter = groupFilter;
    record->value.channelFilter = channelFilter;
}

void CVizExchange::unsubscribe(CVizListener* listener, const CString& stream)
{
    auto* subscription = subscriptions.find(stream);
    if (subscription == nullptr)
        return;
    auto* record = subscription->value.find(listener);
    if (record == nullptr || record->value.removed)
        return;
    if (CAudioInterfaceClient* client = interfaceClient.find())
        client->unlistenViz(record->value.listenerId);
    // The client has already been told; only the erasing waits, since an outer loop may be
    // standing on this record or its subscription.
    if (walkDepth > 0) {
        record->value.removed = true;
        removedDuringWalk = true;
        return;
    }
    subscription->value.erase(record);
    if (subscription->value.isEmpty())
        subscriptions.erase(subscription);
}

void CVizExchange::sweepRemoved()
{
    if (walkDepth > 0 || !removedDuringWalk)
        return;
    removedDuringWalk = false;
    for (auto subscriptionAt = subscriptions.begin(); subscriptionAt != subscriptions.end();) {
        auto* subscription = *subscriptionAt;
        ++subscriptionAt;   // erasing a node leaves every other node where it is
        CSubscription& records = subscription->value;
        for (auto recordAt = records.begin(); recordAt != records.end();) {
            auto* record = *recordAt;
            // The iterator moves on before the erase, which would otherwise take the node from
            // under it.
            ++recordAt;
            if (record->value.removed)
                records.erase(record);
        }
        if (records.isEmpty())
            subscriptions.erase(subscription);
    }
}

void CVizExchange::deliver(const CString& stream, const CAudioVizData& packet)
{
    auto* subscription = subscriptions.find(stream);
    if (subscription == nullptr)
        return;
    CWalkScope walk(walkDepth);
    for (auto* record : subscription->value) {
        CSubscriber& subscriber = record->value;
        // The slot has no wildcard: the packet's slot must equal the filter exactly.
        if (subscriber.removed || packet.slot != subscriber.slotFilter)
            continue;
        // The group counts only for packets with a negative slot. With group filter 2, a packet of
        // group 3 is skipped at slot -1 but passes at slot 4.
        if (subscriber.groupFilter != -1 && subscriber.groupFilter != packet.group && packet.slot < 0)
            continue;
        // A channel of -1 matches on either side: filter 1 skips channel 0 but accepts channel 1
        // and a packet marked -1.
        if (subscriber.channelFilter != -1 && subscriber.channelFilter != packet.channel && packet.channel != -1)
            continue;
        // Reset before the callback, so the subscriber counts as active again and can be told of a
        // later silence.
        subscriber.idleTicks = 0;
        subscriber.toldInactive = false;
        record->key->onVizData(stream, packet);
    }
}

// ---------------------------------------------------------------------------------------
// The audio side's messages

void CVizExchange::startViz()
{
    running = true;
}

void CVizExchange::stopViz()
{
    running = false;
}

void CVizExchange::clearClient()
{
    // Drops waiting packets first, so that none of them is delivered after the listeners have been
    // told they are inactive.
    clearPending();
    {
        CWalkScope walk(walkDepth);
        for (auto* subscription : subscriptions) {
            for (auto* record : subscription->value) {
                if (record->value.removed)
                    continue;
                record->key->onVizInactive();
                // Keeps the timer from reporting the same silence again. The record is still there
                // even if the callback unsubscribed, because the open walk only lets it be marked.
                record->value.toldInactive = true;
            }
        }
    }
    sweepRemoved();
}

// Reads one answer: the current time, then for each stream a packet count, the stream's name and
// its packets, until a count of zero. A failure ends the reading, but packets already delivered or
// queued stay so.
CErrorChain* CVizExchange::readVizData(CInputStream& input)
{
    double now = 0.0;
    if (CErrorChain* error = input.readDouble(&now))
        return BRV_PASS(error, fullName);

    CErrorChain* failure = nullptr;
    {
        CWalkScope walk(walkDepth);
        // Due packets that waited go first, in time order and, per time, in arrival order.
        int32_t due = 0;
        // The queue is sorted by time, so the first later item ends the search: with times 1.0,
        // 1.5 and 2.0 and now at 1.5, due becomes 2.
        while (due < pendingQueue.count() && pendingQueue[due].time <= now)
            ++due;
        for (int32_t i = 0; i < due; ++i)
            deliver(pendingQueue[i].stream->key, *pendingQueue[i].packet);
        if (due > 0) {
            for (int32_t i = 0; i < due; ++i)
                dropItem(pendingQueue[i]);
            const int32_t left = pendingQueue.count() - due;
            // Closes the gap in one pass: with 5 items and 2 due, items 2 to 4 move to 0 to 2 and
            // the queue shrinks to 3.
            for (int32_t i = 0; i < left; ++i)
                pendingQueue[i] = pendingQueue[due + i];
            pendingQueue.resize(left);
        }

        // The outermost reading reads the k-th stream of the answer into the k-th kept name,
        // which held that stream's name in the last answer too, so its room fits; a reading
        // nested in a subscriber's call, and streams past the kept ones, use their own.
        CString ownStream;
        int32_t streamIndex = 0;
        if (meterPackets == nullptr) {
            meterPackets = new CAudioVizPacketRoom(kMeterPackets);
            if (meterPackets != nullptr && !meterPackets->isReady()) {
                delete meterPackets;
                meterPackets = nullptr;
            }
        }
        for (;;) {
            uint32_t count = 0;
            if (CErrorChain* error = input.readUInt32(&count)) {
                failure = BRV_PASS(error, fullName);
                break;
            }
            if (count == 0)
                break;
            CString& stream = walkDepth == 1 && streamIndex < kKeptStreamNames ? streamNames[streamIndex] : ownStream;
            ++streamIndex;
            if (CErrorChain* error = input.readString(stream)) {
                failure = BRV_PASS(error, fullName);
                break;
            }
            const int32_t packets = static_cast<int32_t>(count);
            for (int32_t k = 0; k < packets && failure == nullptr; ++k) {
                CAudioVizData* packet = nullptr;
                if (CErrorChain* error = CAudioVizData::readPacket(input, &packet, meterPackets)) {
                    failure = BRV_PASS(error, fullName);
                    break;
                }
                // A packet can be absent without an error; it still uses up one of the stream's
                // count.
                if (packet == nullptr)
                    continue;
                // A due packet is released right after delivery, while enqueue takes over the
                // reference to a later one. A time that is not a number fails this comparison and
                // goes to enqueue, which discards it.
                if (now >= packet->time) {
                    deliver(stream, *packet);
                    packet->release();
                } else {
                    enqueue(stream, packet);
                }
            }
            if (failure != nullptr)
                break;
        }
    }
    // Failures are carried out of the block instead of returned inside it, so the sweep also runs
    // after a broken answer.
    sweepRemoved();
    return failure;
}

CErrorChain* CVizExchange::readExportSlotNames(CInputStream& input)
{
    uint32_t count = 0;
    if (CErrorChain* error = input.readUInt32(&count))
        return BRV_PASS(error, fullName);
    // The new list replaces the old one. If reading fails midway, the entries read so far remain
    // and no change event is sent.
    exportSlotNames.clear();
    const int32_t entries = static_cast<int32_t>(count);
    for (int32_t k = 0; k < entries; ++k) {
        uint32_t slot = 0;
        if (CErrorChain* error = input.readUInt32(&slot))
            return BRV_PASS(error, fullName);
        CString name;
        if (CErrorChain* error = input.readString(name))
            return BRV_PASS(error, fullName);
        // When a slot occurs twice, its later name wins.
        exportSlotNames.findOrInsert(static_cast<int32_t>(slot))->value = name;
    }
    if (CErrorChain* error = sendEvent(CString("export-slot-names-changed")))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Pending queue

void CVizExchange::enqueue(const CString& stream, CAudioVizData* packet)
{
    // A time that is not a number is never due, and has no place in the time order.
    if (std::isnan(packet->time)) {
        packet->release();
        return;
    }
    CStreamCounts::Node* counted = pendingStreams.findOrInsert(stream, 0);
    // enqueue owns the packet from the start, so each path that cannot queue it has to release it.
    if (counted == nullptr) {
        packet->release();
        return;
    }
    const CPendingItem item{packet->time, counted, packet};
    // The append makes room at the end; the loop below then shifts later items up. Adding 3 to
    // times 1, 2, 4 moves 4 to index 3 and puts 3 at index 2. The strict comparison leaves equal
    // times in arrival order.
    if (pendingQueue.append(item) == nullptr) {
        packet->release();
        return;
    }
    // After every item of an earlier or the same time: the answers bring their packets in
    // time order, so the search from the end is short.
    int32_t at = pendingQueue.count() - 1;
    while (at > 0 && pendingQueue[at - 1].time > item.time) {
        pendingQueue[at] = pendingQueue[at - 1];
        --at;
    }
    pendingQueue[at] = item;
    // Bounds what one stream can keep waiting. The item dropped may be the new one, if its time is
    // the earliest of its stream.
    if (++counted->value > kPendingPerStream)
        dropEarliest(counted);
}

void CVizExchange::dropItem(const CPendingItem& item)
{
    item.packet->release();
    // The node stays even at zero, ready for the stream's next packet; clearPending is what
    // removes it.
    --item.stream->value;
}

void CVizExchange::dropEarliest(CStreamCounts::Node* stream)
{
    for (int32_t i = 0; i < pendingQueue.count(); ++i) {
        if (pendingQueue[i].stream != stream)
            continue;
        // Copied out first, because removeAt closes the gap and the slot no longer holds this
        // item.
        const CPendingItem item = pendingQueue[i];
        pendingQueue.removeAt(i);
        dropItem(item);
        return;
    }
}

void CVizExchange::clearPending()
{
    // The counts need no lowering here, as their nodes are cleared right after the queue that
    // points at them.
    for (const CPendingItem& item : pendingQueue)
        item.packet->release();
    pendingQueue.destroy();
    pendingStreams.clear();
}

int32_t CVizExchange::pendingCount() const
{
    // enqueue and dropItem keep the counts in step with the queue, so the sum is the number of
    // packets waiting.
    int32_t total = 0;
    for (auto* stream : pendingStreams)
        total += stream->value;
    return total;
}

} // namespace brv
