#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CInputStream;
class COutputStream;

/// One scale's stamps of a brush, kept only while a brush set is built for writing.
struct CBrushVariant
{
    uint32_t stampSize = 0;
    double origin = 0.0;
    CDataBuffer stampBuffer;
};

/// A round pen of one nominal width, stored as pre-rendered coverage stamps: 2^(2g) square
/// stamps of stampSize² bytes, stamp fy × 2^g + fx holding the pen centred at
/// (origin + fx / 2^g, origin + fy / 2^g) pixels from the stamp's top-left corner; each byte
/// a pixel's coverage, 0 to 255, rows from the top.
///
/// A brush that was read holds one current variant (the scale nearest the user-interface
/// scale) in stamps (borrowed from stream memory) or stampBuffer (owned copy), and an empty
/// variants table; a brush built for writing holds every scale in variants. Owned by its
/// brush set; read-only after loading.
class CBrush : public CPooled
{
public:
    /// Largest sub-pixel depth accepted: 2^8 positions per axis.
    static constexpr uint32_t kMaxSubpixelBits = 8;
    /// Largest stamp side accepted, in pixels.
    static constexpr uint32_t kMaxStampSize = 64;
    /// Finest spacing of a stroke's stamps, pixels: the finest position the rasteriser
    /// resolves, one sub-pixel step at the deepest depth accepted (2^−8). Stamps packed
    /// closer land on positions it cannot tell apart and add nothing to the picture.
    static constexpr double kFinestStep = 1.0 / (1 << kMaxSubpixelBits);
    /// Narrowest width read, pixels: stamps go a quarter width apart, so a pen narrower than
    /// 4 × kFinestStep (1/64 pixel) would only pile stamps up. 0 stays allowed: the embedded
    /// set's pen that draws nothing.
    static constexpr double kNarrowestWidth = 4.0 * kFinestStep;

    CBrush() = default;

    /// Reads one brush record, keeping the variant nearest uiScale. A width other than 0
    /// below kNarrowestWidth (negative or NaN too) is refused, as is a chosen variant whose
    /// sub-pixel depth, stamp size, origin or stamp block is impossible.
    [[nodiscard]] CErrorChain* read(CInputStream& input, double uiScale);
    /// Writes width, subpixelBits and every entry of variants.
    [[nodiscard]] CErrorChain* write(COutputStream& output) const;

    /// The current stamps (stampSize² bytes each), or null when no variant was loaded.
    const uint8_t* currentStamps() const
    {
        return stamps != nullptr ? stamps : (stampBuffer.size() > 0 ? stampBuffer.data() : nullptr);
    }
    /// Bytes of the stamp data that drawing needs: 2^(2g) × stampSize².
    static int64_t stampBytes(uint32_t subpixelBits, uint32_t stampSize)
    {
        return (int64_t{1} << (2 * subpixelBits)) * int64_t{stampSize} * stampSize;
    }

    CDataBuffer stampBuffer;            // owned copy of the current stamps
    const uint8_t* stamps = nullptr;    // current stamps inside stream memory, or null
    uint32_t stampSize = 0;             // side of one stamp, pixels
    double origin = 0.0;                // pen centre from a stamp's corner, pixels
    double width = 0.0;                 // nominal line width at scale 1.0, pixels
    uint32_t subpixelBits = 0;          // g
    COrderedMap<double, CBrushVariant> variants;    // scale -> variant, for writing

private:
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;
};

} // namespace brv
