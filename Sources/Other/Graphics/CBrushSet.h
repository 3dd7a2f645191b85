#pragma once

#include <cstdint>

#include "Core/Base/CSmallArray.h"
#include "Core/Streams/CDataSet.h"

namespace brv {

class CBrush;

/// The pens the editor draws anti-aliased lines with (tag "brsh"): owned brushes in stored
/// order. Loaded once by its resource object while the library starts, read-only after.
///
/// Stored form: u32 version (1), u32 count, count brush records (CBrush). Another version
/// reads as an empty set; a count with its top bit set reads as an empty set too.
class CBrushSet : public CDataSet
{
public:
    static constexpr uint32_t kTag = 0x68737262;    // "brsh"

    CBrushSet() = default;
    ~CBrushSet() override;

    uint32_t typeTag() const override { return kTag; }
    /// Empties the set and reads it at the user-interface scale (g_uiScale).
    [[nodiscard]] CErrorChain* read(CInputStream& input) override;
    [[nodiscard]] CErrorChain* write(COutputStream& output) override;

    /// As read, at the given user-interface scale. Brushes read before a failure stay.
    [[nodiscard]] CErrorChain* readAtScale(CInputStream& input, double uiScale);
    /// Destroys every brush.
    void clear();
    /// The first brush whose width is nearest lineWidth (pixels), or null for an empty set.
    const CBrush* findBrush(double lineWidth) const;

    CSmallArray<CBrush*, 4> brushes;    // owned

private:
    CBrushSet(const CBrushSet&) = delete;
    CBrushSet& operator=(const CBrushSet&) = delete;
};

} // namespace brv
