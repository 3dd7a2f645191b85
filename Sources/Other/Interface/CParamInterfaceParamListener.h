#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CInputStream;
struct CAudioParamChange;

/// What an editor-side control implements to follow one audio parameter through the
/// editor's client object (CParamInterfaceClient::listenParam): the parameter's information
/// when the listener starts or the parameter's layout changes, and every write after that.
///
/// Not owned by the client: whoever registers a listener keeps it alive until it
/// unlistens (or the client is gone). Called on the editor's thread only, from the client's
/// message handlers, never under a lock of the audio side.
class CParamInterfaceParamListener : public CCheckedObject
{
public:
    ~CParamInterfaceParamListener() override = default;

    /// Reads one parameter information in its stored form (CAudioParamInfo::save) from
    /// input, the client's message reader, and keeps it. Null on success.
    [[nodiscard]] virtual CErrorChain* readParamInfo(CInputStream& input) = 0;
    /// Applies one write (borrowed for the call) to the listener's own copy of the values.
    virtual void applyParamChange(const CAudioParamChange& change) = 0;
};

} // namespace brv
