/*
 * Turns the attributes of one document node into a checked parameter description. The steps build
 * on each other: the element size bounds the data type and the number of converter names, and the
 * flags are settled from the strongest down. Converters, ranges and defaults are parsed last, from
 * what the earlier steps stored.
 */
#include "Audio/Params/CAudioParamDef.h"

namespace brv {

// The constructor is private, so code outside the class gets its definitions here; init is not run
// by this call.
CObject* CAudioParamDef::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioParamDef(), handlers);
}

CErrorChain* CAudioParamDef::init()
{
    if (CErrorChain* chain = CObject::init())
        return BRV_PASS(chain, fullName);

    info.elementSize = getAttrInt(CString("element-size"));
    // The message quotes the attribute's text rather than the parsed number, so it shows what the
    // document really holds.
    if (info.elementSize < 1)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                         getAttrString(CString("element-size")));

    const CString& dataType = getAttrString(CString("data-type"));
    if (dataType == CString("string") || dataType == CString("str") || dataType == CString("1"))
        info.dataType = CAudioParamInfo::kDataTypeString;
    else if (dataType == CString("raw"))
        info.dataType = CAudioParamInfo::kDataTypeRaw;
    else
        info.dataType = CAudioParamInfo::kDataTypeNumeric;
    // Text and raw parameters hold one component per element: "raw" with size 2 fails here, while
    // a numeric parameter of size 2 passes.
    if (info.dataType != CAudioParamInfo::kDataTypeNumeric && info.elementSize > 1)
        return BRV_ERROR(fullName,
                         "@brvstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data "
                         "specified.",
                         CString::fromInt(info.elementSize, 0, 10));

    info.isSingleGroup = getAttrBool(CString("is-single-group"));
    info.isSingleElement = getAttrBool(CString("is-single-element"));
    info.isPersistent = getAttrBool(CString("is-persistent"));
    // Must follow isPersistent and precede isGlobal, which reads both. With "is-persistent" and
    // "is-storable" both true, the result is persistent, not storable, and global, whatever
    // "is-global" says.
    info.isStorable = info.isPersistent ? false : getAttrBool(CString("is-storable"));
    info.isGlobal = (info.isPersistent || info.isStorable) ? true : getAttrBool(CString("is-global"));
    info.isDiscrete = getAttrBool(CString("is-discrete"));
    info.isUndoDisabled = getAttrBool(CString("is-undo-disabled"));

    info.visualName = getAttrString(CString("visual-name"));
    info.paramName = fullName;
    info.registryName = getAttrString(CString("param-registry"));

    // One name per component, an absent attribute giving an empty one, which the resolution
    // below then refuses.
    info.converterNames.append(getAttrString(CString("converter")));
    // The first name has no number, so size 3 reads "converter", "converter2" and "converter3",
    // and size 1 skips the loop.
    for (int32_t i = 2; i <= info.elementSize; ++i) {
        CString attribute("converter");
        attribute.append(CString::fromInt(i, 0, 10));
        info.converterNames.append(getAttrString(attribute));
    }

    if (CErrorChain* chain = info.parseConverterNames())
        return BRV_PASS(chain, fullName);
    if (CErrorChain* chain =
            info.convertMinMaxValues(getAttrString(CString("min-values")), getAttrString(CString("max-values"))))
        return BRV_PASS(chain, fullName);
    if (CErrorChain* chain = info.parseDefValues(getAttrString(CString("def-values"))))
        return BRV_PASS(chain, fullName);
    // Parsing can succeed and still yield no group, so a definition that passes init has at least
    // one group of defaults.
    if (info.defGroups.count() == 0)
        return BRV_ERROR(fullName, "@brvstr_CAudioParamDef_init_NoDefValues No default values specified.");
    return nullptr;
}

} // namespace brv
