#pragma once

#include "Core/Base/CCheckedObject.h"

namespace brv {

class CAttrMap;
class CErrorChain;

/// A per-thread event queue: what CNotifyServer::dispatch and the bridged operations
/// (postObjectEvent, CObject::releaseBridged) hand an event to when its handler must run on
/// another thread, or later. A thread anchor's field eventBridge points to one; the anchor
/// owns it (CStdEventBridge and its CUIEventBridge).
class CObjectEventBridge : public CCheckedObject
{
public:
    ~CObjectEventBridge() override = default;

    /// Accepts an event for later delivery on the queue's thread: keeps a copy of
    /// attributes as they are now (the caller keeps its set, unchanged). Any thread; may be
    /// called with an event lock of a notify server held. Null on success.
    [[nodiscard]] virtual CErrorChain* postEvent(const CAttrMap& attributes) = 0;
};

} // namespace brv
