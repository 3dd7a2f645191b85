// CAudioWrapper's host state chunk: the current preset or the bank the host saves with its
// project, written and restored through CAudioStateChunk on the instance's master registry.
#define BRV_SOURCE_FILE "Sources/Audio/VST/CAudioWrapper.cpp"

#include "Audio/VST/CAudioWrapper.h"

#include "Audio/VST/CAudioStateChunk.h"

namespace brv {

CErrorChain* CAudioWrapper::getStateChunk(CDataBuffer& out, bool preset, bool withHeader)
{
    if (paramRegistry == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioWrapper_getStateChunk_NoRegistry The instance has no parameter registry.");
    if (CErrorChain* error = CAudioStateChunk::write(*paramRegistry, out, preset, withHeader))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioWrapper::setStateChunk(const uint8_t* data, int32_t size, bool preset, bool withHeader)
{
    if (paramRegistry == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CAudioWrapper_setStateChunk_NoRegistry The instance has no parameter registry.");
    if (CErrorChain* error = CAudioStateChunk::read(*paramRegistry, data, size, preset, withHeader))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace brv
