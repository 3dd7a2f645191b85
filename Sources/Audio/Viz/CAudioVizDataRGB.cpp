/*
 * Stores and loads the colour packet: the shared base part, then red, green and blue as doubles.
 */
#include "Audio/Viz/CAudioVizDataRGB.h"

#include <initializer_list>

#include "Core/Base/CString.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

CAudioVizDataRGB* CAudioVizDataRGB::create()
{
    return new CAudioVizDataRGB();
}

CErrorChain* CAudioVizDataRGB::save(COutputStream& output) const
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = saveBase(output))
        return BRV_PASS(e, none);
    // The list fixes the stored order, and load must name the components in the same one.
    for (double component : {red, green, blue})
        if (CErrorChain* e = output.writeDouble(component))
            return BRV_PASS(e, none);
    return nullptr;
}

CErrorChain* CAudioVizDataRGB::load(CInputStream& input)
{
    const CString& none = CString::emptyString;
    if (CErrorChain* e = loadBase(input))
        return BRV_PASS(e, none);
    // The list holds pointers, so each read lands in the packet's own field, not in a copy.
    for (double* component : {&red, &green, &blue})
        if (CErrorChain* e = input.readDouble(component))
            return BRV_PASS(e, none);
    return nullptr;
}

} // namespace brv
