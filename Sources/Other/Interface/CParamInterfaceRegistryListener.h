#pragma once

#include <cstdint>

#include "Core/Base/CCheckedObject.h"

namespace brv {

class CAudioPreset;
class CAudioPresetBank;
class CString;
class CStringList;

/// What an editor-side preset view implements to follow one parameter registry of the
/// instance through the editor's client object (CParamInterfaceClient::listenRegistry): the
/// registry's preset lists, and the presets and banks it asked for.
///
/// The implementer keeps its own listener id (-1 while it does not listen) and its own
/// reference to the client. Not owned by the client. Called on the editor's thread only,
/// never under a lock of the audio side.
class CParamInterfaceRegistryListener : public CCheckedObject
{
public:
    ~CParamInterfaceRegistryListener() override = default;

    /// The listener's first lists have arrived (the end of listenRegistry).
    virtual void onListenStarted() = 0;
    /// A preset list: factory (the factory bank's names, current -1) or the current bank's
    /// names with the current program's index. registryId: the registry's type prefix
    /// ("582k"). Names are "prefix:name". Borrowed for the call.
    virtual void onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                                  int32_t current)
    {
        (void)factory, (void)registryId, (void)names, (void)current;
    }
    /// The answer to a preset request with its tag; preset borrowed for the call.
    virtual void onPresetData(uint32_t tag, const CAudioPreset& preset) { (void)tag, (void)preset; }
    /// The answer to a bank request with its tag; bank borrowed for the call.
    virtual void onBankData(uint32_t tag, const CAudioPresetBank& bank) { (void)tag, (void)bank; }
};

} // namespace brv
