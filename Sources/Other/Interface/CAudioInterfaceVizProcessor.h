#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CInputStream;

/// What receives the visualisation notices and answers that reach an editor's audio
/// interface client: the editor's visualisation exchange implements it and sets itself as
/// the client's viz processor from its init to its uninit.
///
/// Not owned by the client. Called on the editor's thread, from the client's handlers.
class CAudioInterfaceVizProcessor : public CCheckedObject
{
public:
    ~CAudioInterfaceVizProcessor() override = default;

    /// Processing started: visualisation becomes active.
    virtual void startViz() = 0;
    /// Processing stopped: visualisation becomes inactive.
    virtual void stopViz() = 0;
    /// Drop every packet still held and tell each subscriber once that it is inactive.
    virtual void clearClient() = 0;
    /// Reads a "viz-data" answer from input (positioned after the command name).
    [[nodiscard]] virtual CErrorChain* readVizData(CInputStream& input) = 0;
    /// Reads an "export-slot-names" list from input.
    [[nodiscard]] virtual CErrorChain* readExportSlotNames(CInputStream& input) = 0;
    /// The exchange's frame rate (not used by the client).
    virtual double getVizFps() = 0;
};

} // namespace brv
