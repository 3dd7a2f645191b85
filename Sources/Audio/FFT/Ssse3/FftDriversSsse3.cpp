#include "Audio/FFT/Ssse3/FftSsse3.h"
#include "Audio/FFT/Ssse3/FftSsse3Lanes.h"
#include "Audio/FFT/FftDriverBodies.h"

namespace brv::ssse3 {

#include "Audio/FFT/FftHalfLengthDrivers.h"

} // namespace brv::ssse3
