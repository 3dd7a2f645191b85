#pragma once

#include "Audio/Values/CAudioParamData.h"
#include "Audio/Values/CAudioParamValueBuffer.h"
#include "Core/Base/CAllocator.h"

namespace brv {

/// What a change record received from the other side of the audio-UI parameter interface
/// points to: its values and its items (CAudioParamStorage::loadForInterface fills both).
/// A message handler makes a fresh buffer per message, on its stack, and keeps it alive as
/// long as it uses the received record. No lock: it belongs to that handler.
struct CAudioParamChangeBuffer : public CPooled
{
    CAudioParamData items;                 // owns the copies of the received items
    CAudioParamValueBuffer<16> values;     // owns the received values (item ids as reals)
};

} // namespace brv
