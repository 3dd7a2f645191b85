#pragma once

#include <cstdint>

#include "Core/CErrorChain.h"
#include "Platform/UIPump.h"

namespace brv {

/// Posted messages: the thin service through which the event bridge (CUIEventBridge) and
/// the file dialogs hand work to the thread that owns a message target of the pump. Keeps
/// no state. (The clipboard services of the same Part are CClipboard.)
class CSystem
{
public:
    /// Posts message to window's queue with the first parameter 0 and the second parameter
    /// widened with its sign, and returns at once; the target's owner serves it at its next
    /// pump run. Any thread. Fails with "Post message error %1." (%1 the pump's errno, in
    /// decimal: EBADF for a target that does not exist (any more), EAGAIN for a full queue).
    [[nodiscard]] static CErrorChain* sendEvent(PumpTarget window, uint32_t message, int32_t parameter);

private:
    CSystem() = delete;
};

} // namespace brv
