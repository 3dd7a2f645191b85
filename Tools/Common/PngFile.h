#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"

namespace brv {

/// Encodes width × height pixels of 8-bit red, green and blue (3 bytes each, rows top to
/// bottom, no padding) as a PNG and replaces the file path with it through writeFile, so
/// that a failed run keeps the old file. For the preview tools that link libpng.
[[nodiscard]] CErrorChain* writePngFile(const CString& path, const uint8_t* rgb, int32_t width, int32_t height);

} // namespace brv
