// Location lines of the items name the data set's source: the set is what callers know.
#define BRV_SOURCE_FILE "Sources/Audio/Values/CAudioParamData.cpp"

#include "Audio/Values/CAudioParamDataItemString.h"

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

namespace brv {

// The new item is built from this item's text, and whoever asked for the clone takes it over.
CAudioParamDataItem* CAudioParamDataItemString::clone() const
{
    return new CAudioParamDataItemString(text);
}

bool CAudioParamDataItemString::assignFrom(const CAudioParamDataItem& other)
{
    // The type number is what makes the static_cast below valid, so it is tested first; an item of
    // another type leaves this text unchanged.
    if (other.getType() != kTypeString)
        return false;
    text.assign(static_cast<const CAudioParamDataItemString&>(other).text);
    return true;
}

bool CAudioParamDataItemString::hasSameContent(const CAudioParamDataItem& other) const
{
    // The && stops at an item of another type, so the cast to a text item is never reached for a
    // raw one.
    return other.getType() == kTypeString && static_cast<const CAudioParamDataItemString&>(other).text == text;
}

CErrorChain* CAudioParamDataItemString::save(COutputStream& output) const
{
    if (CErrorChain* chain = output.writeString(text))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

CErrorChain* CAudioParamDataItemString::load(CInputStream& input)
{
    if (CErrorChain* chain = input.readString(text))
        return BRV_PASS(chain, CString::emptyString);
    return nullptr;
}

} // namespace brv
