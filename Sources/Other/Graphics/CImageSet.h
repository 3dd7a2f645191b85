#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Streams/CDataSet.h"

namespace brv {

class CImage;

/// A named run of image numbers, first and last included; it may cover empty slots.
struct CImageRange
{
    uint32_t first = 0;
    uint32_t last = 0;
};

/// The skin of one kind of control (tag "imgs"): images by number (slots may be empty; the
/// slot count is the highest number plus one) and named ranges of numbers. Fonts are image
/// sets whose images are glyphs. Loaded once by its resource object while the library
/// starts, read-only after.
///
/// Stored form: u32 version (1); u32 range count, each (name string, first u32, last u32);
/// u32 image count, each (number u32, image record). Another version reads as an empty set.
/// Numbers above kMaxImageNumber and counts with the top bit set are refused.
class CImageSet : public CDataSet
{
public:
    static constexpr uint32_t kTag = 0x73676D69;    // "imgs"

    CImageSet() = default;
    ~CImageSet() override;

    uint32_t typeTag() const override { return kTag; }
    /// Empties the set and reads it at the user-interface scale (g_uiScale).
    [[nodiscard]] CErrorChain* read(CInputStream& input) override;
    [[nodiscard]] CErrorChain* write(COutputStream& output) override;

    /// As read, at the given scale. Ranges and images read before a failure stay.
    [[nodiscard]] CErrorChain* readAtScale(CInputStream& input, double uiScale);
    /// Destroys the images from the highest slot down and erases every range.
    void clear();
    /// The image in slot number, or null (empty slot, or outside the slots).
    CImage* imageAt(int64_t number) const
    {
        return number >= 0 && number < images.count() ? images[static_cast<int>(number)] : nullptr;
    }
    /// Puts image (owned from now on) into slot number (<= kMaxImageNumber), growing the
    /// slots and destroying an image already there. False when the slots cannot grow: image
    /// is then destroyed and the set unchanged.
    [[nodiscard]] bool setImage(uint32_t number, CImage* image);

    CSmallArray<CImage*, 1> images;         // owned, indexed by image number
    CStringMap<CImageRange> ranges;

private:
    CImageSet(const CImageSet&) = delete;
    CImageSet& operator=(const CImageSet&) = delete;
};

} // namespace brv
