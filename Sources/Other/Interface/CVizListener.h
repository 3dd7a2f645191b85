#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"

namespace brv {

class CAudioVizData;

/// The callback side of a subscriber to the editor's visualisation exchange (CVizExchange):
/// the level meters' listeners and the tests' probes derive from it.
///
/// Not owned by the exchange: a subscriber unsubscribes before it goes. Called on the
/// editor's thread only, from the exchange's timer tick and its handling of the audio side's
/// answers. A callback may subscribe and unsubscribe (itself or others) on the exchange.
class CVizListener : public CCheckedObject
{
public:
    ~CVizListener() override = default;

    /// The stream has been silent for the exchange's inactivity limit (or the audio side
    /// dropped the editor's data): told once until the next packet arrives.
    virtual void onVizInactive() = 0;
    /// A packet of stream whose time has come. packet stays the exchange's and is freed after
    /// the call returns: a subscriber copies what it keeps.
    virtual void onVizData(const CString& stream, const CAudioVizData& packet) = 0;
};

} // namespace brv
