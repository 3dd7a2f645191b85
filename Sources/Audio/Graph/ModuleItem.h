#pragma once

#include <cstdint>

#include "Audio/Kernels/QWELTKernelCall.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CSmallArray.h"

namespace brv {

class CAudioModule;
class QWELTContext;

/// One crossfade ramp of an item: the state buffer (three reals) of one output channel.
struct CAudioModuleRamp
{
    QWELTContext* context;
    QWELTBufferHandle handle;       // kQWELTNoBuffer: none
};

/// One channel a terminal serves (or the whole signal): the module in service and, while
/// the item crossfades after a smooth parameter change, the outgoing module, with the state
/// of the fade. Owned by its terminal's items; made zeroed by the terminal and destroyed
/// with CAudioProcessTerminalBase::destroyModuleItem. Audio thread only.
struct ModuleItem : public CPooled
{
    CAudioModule* module = nullptr;         // owned; the module class of the terminal
    CAudioModule* oldModule = nullptr;      // owned; the outgoing module while crossfading
    uint8_t crossfading = 0;
    uint8_t fadeDone = 0;                   // raised by the terminal's timed flag
    uint8_t restartAgain = 0;               // a smooth change came during the fade
    int32_t holdFrames = 0;                 // frames of the outgoing output still passed on
    int32_t fadeFrames = 0;                 // frames of fade still to run
    CSmallArray<CAudioModuleRamp, 2> ramps; // one per output channel
};

} // namespace brv
