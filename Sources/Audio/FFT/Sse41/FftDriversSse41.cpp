#include "Audio/FFT/Sse41/FftSse41.h"
#include "Audio/FFT/Sse41/FftSse41Lanes.h"
#include "Audio/FFT/FftDriverBodies.h"

namespace brv::sse41 {

#include "Audio/FFT/FftHalfLengthDrivers.h"

} // namespace brv::sse41
