#pragma once

#include "Core/Objects/CObjectEventBridgeHandler.h"

namespace brv {

class CUIEventBridge;

/// Type "ui:ui-event-bridge": the thread anchor of the subtree below it. It records the
/// thread that constructs it (the thread that builds its document) and owns a
/// CUIEventBridge whose message target belongs to that thread. Deliveries for listeners
/// below it that are sent from other threads (or queued), postObjectEvent calls and
/// release requests (CObject::releaseBridged) are queued there and replayed on that thread
/// by runPostedEvent, when the thread's pump runs.
///
/// The editor's document places one, "ui", directly below the editor's root. Created by
/// its factory and destroyed with its tree (destroyObject); its destructor deletes the
/// bridge, dropping what is still queued.
class CStdEventBridge : public CObjectEventBridgeHandler
{
public:
    /// Anchors the calling thread: creates the bridge, sets anchorThreadId to this thread,
    /// eventBridge to the bridge and inheritsThread to false.
    CStdEventBridge();
    /// Deletes the bridge (its target and every queued set), then the CObject part.
    ~CStdEventBridge() override;

    /// Replays a queued set on this object's thread: finds the object that "listener" names
    /// (not found: null, dropped), checks that its objectId equals "listener-id" (differs:
    /// the registered object is gone and another bears its name; null, dropped), then runs
    /// its handler "listener-proc" with the set as CObject::runEvent does. An error gets
    /// this bridge's location line.
    [[nodiscard]] CErrorChain* runPostedEvent(CAttrMap& attributes) override;

    /// The factory of "ui:ui-event-bridge"; its builder is CObject::buildHandlerMap.
    static CObject* create(CTypeHandlers* handlers);

    CUIEventBridge* uiEventBridge = nullptr;    // owned; also eventBridge
};

} // namespace brv
