#include "Audio/Modules/CModAlphaTRDamper.h"

namespace brv {

void writeDamperSettings(double* state, const double* values)
{
    state[0] = values[kDamperFastRise];
    state[1] = values[kDamperSlowRise];
}

} // namespace brv
