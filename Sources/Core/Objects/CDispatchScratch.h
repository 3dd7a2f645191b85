#pragma once

#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CKeptAttrEntries.h"
#include "Core/Objects/CNotifyServer.h"

namespace brv {

class CErrorChain;
class CObject;

/// What a sender keeps for its own dispatches of an event it sends every frame (a window's
/// "render"), so that once the first dispatches have grown it a steady dispatch takes
/// nothing from the allocator: the delivery list, whose entries keep their room, the
/// attribute set the handlers get (between dispatches it holds only "sender" and
/// "event-name"), and the copies of the two names.
///
/// Owned by the sender and freed with it (release, from its destructor): nothing of it stays
/// with the notify server between dispatches, so when the sender's tree goes, the scratch
/// goes too. A sender destroyed by a handler of the dispatch that uses its scratch leaves the
/// scratch to that dispatch, which frees it at its end.
/// The sender's thread only.
class CDispatchScratch : public CPooled
{
public:
    CDispatchScratch();
    ~CDispatchScratch();

    /// As CObject::sendEvent, from sender through scratch, which sender owns (made here at
    /// the first send): a steady send allocates nothing. A send nested in one that uses
    /// scratch goes as CObject::sendEvent does.
    [[nodiscard]] static CErrorChain* send(CObject* sender, const CString& event, CDispatchScratch*& scratch);
    /// The function through which a send passes a failure on, with the sender's name, which
    /// stays readable after a listener destroyed the sender.
    using PassOn = CErrorChain* (*)(CErrorChain* error, const CString& senderName);
    /// As send, a failure passed on through passOn (with its caller's location) instead.
    [[nodiscard]] static CErrorChain* send(CObject* sender, const CString& event, CDispatchScratch*& scratch,
                                           PassOn passOn);
    /// For the owner's destructor: frees scratch now, or, while a dispatch uses it, marks it
    /// for that dispatch to free. scratch is null afterwards (null already: nothing happens).
    static void release(CDispatchScratch*& scratch);
    /// Ends a dispatch's use of scratch: frees it when its owner released it meanwhile.
    static void endUse(CDispatchScratch* scratch);

    /// Drops what the last dispatch's handlers added to the set: "sender" and "event-name"
    /// stay, with their texts, for the next dispatch to compare and keep.
    void clearAdded();

    CNotifyServer::CDeliveryList list;  // on the event's delivery stack while a dispatch runs
    CAttrMap attributes;
    /// The entries "sender" and "event-name" of attributes, which every dispatch writes.
    static constexpr const char* kNameAttributes[2] = {"sender", "event-name"};
    CKeptAttrEntries<2> nameEntries{kNameAttributes};
    CString senderName;                 // copies: the sender and the texts named may go
    CString eventName;
    bool inUse = false;                 // a dispatch runs with it
    /// The server on which the named sender's event had no listener, at its listener count
    /// quietChanges: the next sends skip the lookups while that count stands. Null: none.
    CNotifyServer* quietServer = nullptr;
    uint64_t quietChanges = 0;
    /// The sender object (with its object id) that send found quiet: its next sends compare
    /// no names. An object's full name never changes.
    CObject* quietSender = nullptr;
    int32_t quietSenderId = -1;
    /// The record of eventName on recordServer (whose identifier was recordServerId) that
    /// the last dispatch found: a record lives as long as its server. Null: none kept.
    CNotifyServer::CEventRecord* record = nullptr;
    CNotifyServer* recordServer = nullptr;
    int32_t recordServerId = 0;
    /// The listeners entry of senderName in record that the last dispatch found, at the
    /// server's listener count listenersChanges: while that count stands no entry went, and
    /// the next dispatch of the same sender through the same record takes it without a
    /// lookup. Null: none kept (the sender had no entry then, or nothing was kept).
    CStringMap<CNotifyServer::CListenerMap>::Node* listeners = nullptr;
    uint64_t listenersChanges = 0;
    bool released = false;              // its owner went meanwhile: the dispatch frees it

private:
    CDispatchScratch(const CDispatchScratch&) = delete;
    CDispatchScratch& operator=(const CDispatchScratch&) = delete;
};

} // namespace brv
