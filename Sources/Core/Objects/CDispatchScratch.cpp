#include "Core/Objects/CDispatchScratch.h"

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CObject.h"

namespace brv {

CDispatchScratch::CDispatchScratch()
{
    list.isKept = true;
}

CDispatchScratch::~CDispatchScratch() = default;

namespace {

CErrorChain* passHere(CErrorChain* error, const CString& senderName)
{
    return BRV_PASS(error, senderName);
}

} // namespace

CErrorChain* CDispatchScratch::send(CObject* sender, const CString& event, CDispatchScratch*& scratch)
{
    return send(sender, event, scratch, &passHere);
}

CErrorChain* CDispatchScratch::send(CObject* sender, const CString& event, CDispatchScratch*& scratch,
                                    PassOn passOn)
{
    CNotifyServer* server = sender->notifyServer;
    if (server == nullptr)
        return nullptr;
    // Nobody listened when this sender sent the event last, and no listener came or went.
    if (scratch != nullptr && scratch->quietSender == sender && scratch->quietServer == server &&
        scratch->quietSenderId == sender->objectId && scratch->quietChanges == server->listenerChangeCount() &&
        scratch->eventName == event)
        return nullptr;
    if (scratch == nullptr)
        scratch = new CDispatchScratch();
    if (scratch == nullptr || scratch->inUse) {
        // A plain send; the name is copied first, as a listener may destroy the sender.
        const CString senderName(sender->fullName);
        CErrorChain* error = sender->sendEvent(event);
        return error != nullptr ? passOn(error, senderName) : nullptr;
    }
    // A listener may destroy the sender, which then leaves the scratch to this send: from
    // here on only the local pointer serves, and the scratch keeps the sender's name for the
    // error line.
    CDispatchScratch* kept = scratch;
    kept->inUse = true;
    kept->quietSender = nullptr;
    const int32_t senderId = sender->objectId;
    CErrorChain* error = server->dispatchKept(*kept, sender->fullName, event);
    if (error != nullptr)
        error = passOn(error, kept->senderName);
    else if (kept->quietServer == server && !kept->released) {
        // Quiet: no listener ran, so the sender is still there.
        kept->quietSender = sender;
        kept->quietSenderId = senderId;
    }
    endUse(kept);
    return error;
}

void CDispatchScratch::release(CDispatchScratch*& scratch)
{
    CDispatchScratch* kept = scratch;
    scratch = nullptr;
    if (kept == nullptr)
        return;
    if (kept->inUse)
        kept->released = true;
    else
        delete kept;
}

void CDispatchScratch::endUse(CDispatchScratch* scratch)
{
    if (scratch->released)
        delete scratch;
    else
        scratch->inUse = false;
}

void CDispatchScratch::clearAdded()
{
    const CString senderKey("sender");
    const CString eventKey("event-name");
    for (;;) {
        CAttrMap::Node* added = nullptr;
        for (CAttrMap::Node* node : attributes) {
            if (!(node->key == senderKey) && !(node->key == eventKey)) {
                added = node;
                break;
            }
        }
        if (added == nullptr)
            return;
        attributes.erase(added);
    }
}

} // namespace brv
