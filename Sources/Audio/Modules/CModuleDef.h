#pragma once

#include "Audio/Graph/CAudioProcessDefBase.h"

namespace brv {

class CAudioProcessBase;

/// The definition of a module type whose terminal process is TTerminal (a
/// CAudioProcessTerminal over the type's module class): everything is the process
/// definition's, except that an instance is a new TTerminal. Each module type names its own
/// definition class after it (CModGainDef ...) with the type's factory.
///
/// Owned by its parent in the shared document's tree, like every process definition.
template <class TTerminal>
class CModuleDef : public CAudioProcessDefBase
{
public:
    /// A new terminal: zeroed, 44100 Hz, every list empty; null when memory runs out.
    [[nodiscard]] CAudioProcessBase* newProcess() override { return new TTerminal(); }

protected:
    CModuleDef() = default;
};

} // namespace brv
