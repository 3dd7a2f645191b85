/*
 * Gives up a section's kept buffer and coefficients through one path, shared by reuse and
 * destruction.
 */
#include "Audio/FilterDesign/CAudioFilterSection.h"

#include "Audio/Kernels/QWELTContext.h"

namespace brv {

CAudioFilterSection::~CAudioFilterSection()
{
    empty();
}

void CAudioFilterSection::empty()
{
    if (buffer.handle != kQWELTNoBuffer && buffer.context != nullptr)
        buffer.context->releaseBuffer(buffer.handle);
    // Forgetting the handle keeps a later empty(), such as the destructor's, from releasing it
    // twice.
    buffer = Buffer{};
    kernels = nullptr;
    forward.resize(0);
    feedback.resize(0);
}

} // namespace brv
