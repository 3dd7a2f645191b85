#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

/// An object that owns an event bridge and replays what was queued on it: the bridge calls
/// runPostedEvent on the bridge's own thread with the set it stored. The one such class is
/// CStdEventBridge (type "ui:ui-event-bridge").
class CObjectEventBridgeHandler : public CObject
{
public:
    /// Replays one queued attribute set (the bridge's copy, which the handler may change).
    /// Runs on the bridge's thread only, with no lock of the bridge held. Null on success.
    [[nodiscard]] virtual CErrorChain* runPostedEvent(CAttrMap& attributes) = 0;
};

} // namespace brv
