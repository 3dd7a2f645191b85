#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CAudioInterfaceVizProcessor.h"

namespace brv {

class CAudioVizData;
class CAudioVizPacketRoom;
class CInputStream;
class CVizListener;
struct CTypeHandlers;

/// Type "ui:viz-exchange": the editor side's hub of visualisation data ("ui.viz-exchange").
/// On every tick of its timer it asks the audio side for the packets queued since the last
/// answer ("request-viz-data" through its interface client); each answer carries the audio
/// side's running time, and every packet is handed to the subscribers of its stream name
/// once an answer's time has reached the packet's time. Packets not yet due wait in a
/// time-ordered pending queue. A subscriber that received nothing for the inactivity limit's
/// ticks is told inactive, once. The exchange also keeps the export slots' names.
///
/// Attributes, read once by init: "viz-fps" (requests per second; below 1 counts as 1),
/// "timer-tag" (the type of the child "timer" that ticks: "core:timer" is the framework
/// timer on the editor thread's pump, which a host's editor idle call runs) and
/// "interface-client" (the path of the editor's CAudioInterfaceClient; without it init
/// fails, since the exchange cannot work without its client).
///
/// Bounds: the pending queue keeps at most kPendingPerStream packets of one stream name, the
/// earliest dropped first, as the audio side's source queues do; a packet whose time is not
/// a number is never due and is dropped on arrival.
///
/// Threads: the editor's thread only, no lock; owned by the editor's tree. The listeners are
/// not owned; the packets in the pending queue are.
class CVizExchange : public CObject, public CAudioInterfaceVizProcessor
{
public:
    /// Pending packets kept per stream name (the audio side's per-source queue size).
    static constexpr int32_t kPendingPerStream = 1024;

    /// One subscriber of a stream name, in the subscription of that name.
    struct CSubscriber
    {
        int32_t listenerId = -1;        // the interface client's "listen-viz" id
        int32_t slotFilter = -1;        // -1: the source's own packets; 0 to 47: that export slot's copies
        int32_t groupFilter = -1;       // -1: any group
        int32_t channelFilter = -1;     // -1: any channel
        int32_t idleTicks = 0;          // ticks without a packet, up to the inactivity limit
        bool toldInactive = true;       // a new subscriber counts as inactive until its first packet
        bool removed = false;           // unsubscribed during a walk; erased when the walk ends
    };
    /// A stream name's subscribers, by listener (not owned).
    using CSubscription = COrderedMap<CVizListener*, CSubscriber>;
    /// Pending packets per stream name; the node's key is the name the pending items share.
    using CStreamCounts = CStringMap<int32_t>;
    /// A packet waiting for its time: the time, its stream's count node and the packet
    /// (owned).
    struct CPendingItem
    {
        double time;
        CStreamCounts::Node* stream;
        CAudioVizData* packet;
    };
    /// The waiting packets in time order and, per time, in arrival order. An array whose
    /// room is kept, and count nodes kept at zero: packets that wait at every answer ask
    /// the allocator for nothing once the room has grown.
    using CPendingList = CSmallArray<CPendingItem, 16>;

    static CObject* create(CTypeHandlers* handlers);
    /// "release-child-bridged" (CObject's) and "on-timer" (onTimer).
    static void buildHandlerMap(CTypeHandlers* handlers);

    CVizExchange() = default;
    /// Frees the export-slot names, the subscriptions and the pending queue with its packets.
    ~CVizExchange() override;

    /// CObject::init; binds the interface client and registers as its viz processor (no
    /// client: fails); frame rate and inactivity limit from "viz-fps"; the child "timer" of
    /// type "timer-tag" with "fps" = the frame rate, its "tick" served by onTimer; then asks
    /// for the export-slot names. Running from here on.
    [[nodiscard]] CErrorChain* init() override;
    /// Unregisters from the interface client, ends the audio side's listening of every
    /// subscriber ("unlisten-viz"), then CObject::uninit.
    void uninit() override;

    /// Each tick: while running, counts every subscriber's idle ticks and tells those that
    /// reached the limit (once); then, running or not, "request-viz-data".
    [[nodiscard]] CErrorChain* onTimer();

    /// Subscribes listener to stream's packets that pass the three filters (-1: any; a slot
    /// filter of -1 takes the source's own packets, 0 to 47 that export slot's copies). A
    /// listener already subscribed to stream keeps its filters and nothing is sent; otherwise
    /// "listen-viz" through the interface client.
    void subscribe(CVizListener* listener, const CString& stream, int32_t slotFilter, int32_t groupFilter,
                   int32_t channelFilter);
    /// Ends listener's subscription to stream ("unlisten-viz"); nothing for one it does not have.
    void unsubscribe(CVizListener* listener, const CString& stream);

    // --- CAudioInterfaceVizProcessor

    void startViz() override;
    void stopViz() override;
    void clearClient() override;
    [[nodiscard]] CErrorChain* readVizData(CInputStream& input) override;
    [[nodiscard]] CErrorChain* readExportSlotNames(CInputStream& input) override;
    double getVizFps() override { return frameRate; }

    /// The packets now in the pending queue (all streams).
    int32_t pendingCount() const;

    // --- fields, in this order

    bool running = false;                       // the audio side processes; subscribers read it
    CTarget<CAudioInterfaceClient*> interfaceClient;
    double frameRate = 1.0;                     // requests per second, >= 1
    CIntMap<CString> exportSlotNames;           // export slot index -> name, as last received
    CStringMap<CSubscription> subscriptions;    // stream name -> its subscribers
    int32_t inactivityLimit = 0;                // ticks without a packet before a subscriber is told
    CPendingList pendingQueue;                  // in time order
    CStreamCounts pendingStreams;               // stream name -> its packets in the pending queue (0 kept)

private:
    /// Hands packet of stream to every subscriber of stream whose filters take it.
    void deliver(const CString& stream, const CAudioVizData& packet);
    /// Queues packet (owned from here on) of stream under its time, keeping the bound.
    void enqueue(const CString& stream, CAudioVizData* packet);
    /// Frees item's packet and lowers its stream's count.
    void dropItem(const CPendingItem& item);
    /// Removes the earliest pending item of stream.
    void dropEarliest(CStreamCounts::Node* stream);
    /// Frees every pending item.
    void clearPending();
    /// Erases the records that were unsubscribed while a walk ran, and empty subscriptions.
    void sweepRemoved();

    CObject* timer = nullptr;      // the child "timer"; the tree owns it
    // What every answer's reading reuses: the meter packets (this thread takes them, their
    // release gives them back) and the room of the stream names, in answer order.
    static constexpr int32_t kKeptStreamNames = 8;
    CAudioVizPacketRoom* meterPackets = nullptr;   // owned; made at the first answer
    CString streamNames[kKeptStreamNames];
    int32_t walkDepth = 0;          // > 0 while subscriber records are being walked
    bool removedDuringWalk = false;

    CVizExchange(const CVizExchange&) = delete;
    CVizExchange& operator=(const CVizExchange&) = delete;
};

} // namespace brv
