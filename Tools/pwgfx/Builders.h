#pragma once

// The four kinds of graphic set pwgfx builds. Each reads its readable source (GfxSource.h),
// makes the set in memory with the framework's own classes and writes it with the set's own
// write(), so that the plug-in reads exactly what the tool wrote. Source errors throw
// SourceError; a failing framework call returns its chain.

#include <string>

#include "Core/Base/CErrorChain.h"

namespace brv {
class COutputStream;
}

namespace pwgfx {

/// The scales every set is stored at.
constexpr double kScales[] = {0.8, 1.0, 1.25};

/// Whole pixels of a length at a scale: rounded, halves away from zero.
int scaled(double length, double scale);

[[nodiscard]] brv::CErrorChain* buildBrushes(const std::string& source, brv::COutputStream& out);
[[nodiscard]] brv::CErrorChain* buildPalette(const std::string& source, brv::COutputStream& out);
[[nodiscard]] brv::CErrorChain* buildImageSet(const std::string& source, brv::COutputStream& out);
/// name picks the font entry of source ("base.fnt").
[[nodiscard]] brv::CErrorChain* buildFont(const std::string& source, const std::string& name,
                                          brv::COutputStream& out);

} // namespace pwgfx
