#pragma once

#include <cstdint>

#include "Core/Objects/CAttrMap.h"

namespace brv {

// Reading the attributes of an event the way the controls do: a missing attribute, or one
// that does not convert, reads as false, 0.0 or "no integer".

inline bool eventBool(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* node = attributes.find(name);
    bool value = false;
    return node != nullptr && node->value.getBool(value) && value;
}

inline double eventReal(CAttrMap& attributes, const char* name)
{
    CAttrMap::Node* node = attributes.find(name);
    double value = 0.0;
    return node != nullptr && node->value.getReal(value) ? value : 0.0;
}

/// The attribute read by the framework's integer grammar into out; false (out 0) when it is
/// missing or does not read.
inline bool eventInt(CAttrMap& attributes, const char* name, int32_t& out)
{
    out = 0;
    CAttrMap::Node* node = attributes.find(name);
    if (node == nullptr)
        return false;
    if (node->value.getInt(out))
        return true;
    bool isNumber = false;
    out = node->value.getText().toInt(&isNumber);
    if (!isNumber)
        out = 0;
    return isNumber;
}

} // namespace brv
