#pragma once

#include "Audio/Graph/CAudioProcessTerminal.h"

namespace brv {

/// The terminal of a module class T whose running state a reset must restart: the
/// template's reset (every crossfade ended), then T::restart() on every item's module, which
/// puts its running values back to their start while its settings stay. The previous
/// module of a fade is not touched: the reset has just sent it to the spares.
template <class T>
class CRestartingTerminal : public CAudioProcessTerminal<T>
{
public:
    void reset() override
    {
        if (!this->notRunning())
            return;
        CAudioProcessTerminal<T>::reset();
        for (ModuleItem* item : this->items)
            static_cast<T*>(item->module)->restart();
    }
};

} // namespace brv
