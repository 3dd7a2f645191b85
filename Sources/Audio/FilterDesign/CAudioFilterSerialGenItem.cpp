// The item is part of the chain's design: its location lines name the chain's source.
#define BRV_SOURCE_FILE "Sources/Audio/FilterDesign/CAudioFilterSerialGen.cpp"
#include "Audio/FilterDesign/CAudioFilterSerialGenItem.h"

#include "Audio/FilterDesign/CAudioFilterGen.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Core/Base/CStringList.h"

namespace brv {

CObject* CAudioFilterSerialGenItem::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterSerialGenItem(), handlers);
}

CErrorChain* CAudioFilterSerialGenItem::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);
    CAudioFilterGen* found = nullptr;
    if (CErrorChain* chain = findObjectByAttr(&found, CString("fltgen"), true))
        return BRV_PASS(chain, fullName);
    generator = found;

    CStringList pieces;
    getAttrString(CString("adjust")).split(pieces, ',', true);
    adjust.resize(0);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        // A piece that breaks the decimal rule counts as no scaling at all. ("," cannot
        // remain in a piece: it separates the factors.)
        double factor = 1.0;
        if (!CAudioParamConverter::parseDecimalText(pieces[i], &factor))
            factor = 1.0;
        adjust.append(factor);
    }
    return nullptr;
}

} // namespace brv
