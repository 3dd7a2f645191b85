#include "Audio/FilterDesign/CAudioFilterSection.h"

#include "Audio/Kernels/QWELTContext.h"

namespace brv {

CAudioFilterSection::~CAudioFilterSection()
{
    if (buffer.handle != kQWELTNoBuffer && buffer.context != nullptr)
        buffer.context->releaseBuffer(buffer.handle);
    buffer.handle = kQWELTNoBuffer;
}

} // namespace brv
