/*
 * Posts a message and turns the pump's result code into null or an error object.
 */
#include "Core/CSystem.h"

namespace brv {

CErrorChain* CSystem::sendEvent(PumpTarget window, uint32_t message, int32_t parameter)
{
    // Widening keeps -1 as -1, so narrowing it on delivery restores the number.
    int error = pumpPost(window, message, 0, static_cast<intptr_t>(parameter));
    if (error == 0)
        return nullptr;
    return BRV_ERROR(CString::emptyString, "@brvstr_CSystem_sendEvent_PostMessage Post message error %1.",
                     CString::fromInt(error, 0, 10));
}

} // namespace brv
