/*
 * Stores and loads the info packet by handling the shared base part first, then the text, then the
 * number.
 */
#include "Audio/Viz/CAudioVizDataInfo.h"

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

CAudioVizDataInfo* CAudioVizDataInfo::create()
{
    return new CAudioVizDataInfo();
}

CErrorChain* CAudioVizDataInfo::save(COutputStream& output) const
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = saveBase(output))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeString(text))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeUInt32(number))
        return BRV_PASS(e, none);
    return nullptr;
}

// Must read in the order of save. The text has no fixed length, so the number's place is known
// only once the text has been read.
CErrorChain* CAudioVizDataInfo::load(CInputStream& input)
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = loadBase(input))
        return BRV_PASS(e, none);
    if (CErrorChain* e = input.readString(text))
        return BRV_PASS(e, none);
    if (CErrorChain* e = input.readUInt32(&number))
        return BRV_PASS(e, none);
    return nullptr;
}

} // namespace brv
