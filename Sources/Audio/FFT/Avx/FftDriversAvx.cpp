#include "Audio/FFT/Avx/FftAvx.h"
#include "Audio/FFT/Avx/FftAvxLanes.h"
#include "Audio/FFT/FftDriverBodies.h"

namespace brv::avx {

#include "Audio/FFT/FftHalfLengthDrivers.h"

} // namespace brv::avx
