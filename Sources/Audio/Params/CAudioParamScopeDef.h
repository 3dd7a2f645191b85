#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

struct CTypeHandlers;

/// Type "audio:param-scope": names one parameter of a process definition ("param-name") and
/// says whether the instance reads it from group 0 ("is-group0") and from element 0
/// ("is-element0"), overriding the definition's own settings for that parameter. A flag
/// whose attribute is empty is not given and overrides nothing; a given one is true only
/// for the exact texts "1" and "true".
///
/// Owned by its process definition's node in the shared document; built once, then only read.
class CAudioParamScopeDef : public CObject
{
public:
    /// The type's factory.
    static CObject* create(CTypeHandlers* handlers);

    /// Reads the attributes; fails when "param-name" is empty.
    [[nodiscard]] CErrorChain* init() override;

    const CString* paramName = &CString::emptyString;  // the attribute's own text
    bool hasGroup0 = false;
    bool isGroup0 = false;
    bool hasElement0 = false;
    bool isElement0 = false;

private:
    CAudioParamScopeDef() = default;
};

} // namespace brv
