#include "Other/Interface/CParamInterfaceMessage.h"

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"

namespace brv {

CParamInterfaceMessage::CParamInterfaceMessage(const CString& command)
{
    noteFailure(buffer.writeString(command));
}

void CParamInterfaceMessage::putInt32(int32_t value)
{
    noteFailure(buffer.writeUInt32(static_cast<uint32_t>(value)));
}

void CParamInterfaceMessage::putUInt32(uint32_t value)
{
    noteFailure(buffer.writeUInt32(value));
}

void CParamInterfaceMessage::putDouble(double value)
{
    noteFailure(buffer.writeDouble(value));
}

void CParamInterfaceMessage::putString(const CString& text)
{
    noteFailure(buffer.writeString(text));
}

void CParamInterfaceMessage::noteFailure(CErrorChain* error)
{
    if (error != nullptr)
        CErrorChain::logAndFree(BRV_PASS(error, CString::emptyString));
}

void CParamInterfaceMessage::take(CDataBuffer& block)
{
    noteFailure(buffer.takeData(block, false));
}

} // namespace brv
