/*
 * Provides a generator whose generate does nothing, so the design gets no section and no latency
 * from this entry.
 */
#include "Audio/FilterDesign/CAudioFilterBypassGen.h"

namespace brv {

CObject* CAudioFilterBypassGen::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CAudioFilterBypassGen(), handlers);
}

void CAudioFilterBypassGen::generate(CAudioFilterDesign&, double, const double*, int32_t, const CStringMap<int32_t>*,
                                     QWELTContext*, void*) const
{
}

} // namespace brv
