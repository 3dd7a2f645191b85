/*
 * Stores and loads the meter packet: the shared base part, then the two readings in a fixed order.
 */
#include "Audio/Viz/CAudioVizDataMeter.h"

#include "Core/Base/CString.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

CAudioVizDataMeter* CAudioVizDataMeter::create()
{
    return new CAudioVizDataMeter();
}

CErrorChain* CAudioVizDataMeter::save(COutputStream& output) const
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = saveBase(output))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeDouble(value1))
        return BRV_PASS(e, none);
    if (CErrorChain* e = output.writeDouble(value2))
        return BRV_PASS(e, none);
    return nullptr;
}

// Reads straight into the fields, so a failure at value2 leaves the new value1 in place;
// readPacket releases such a packet instead of handing it out.
CErrorChain* CAudioVizDataMeter::load(CInputStream& input)
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = loadBase(input))
        return BRV_PASS(e, none);
    if (CErrorChain* e = input.readDouble(&value1))
        return BRV_PASS(e, none);
    if (CErrorChain* e = input.readDouble(&value2))
        return BRV_PASS(e, none);
    return nullptr;
}

} // namespace brv
