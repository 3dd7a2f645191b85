#pragma once

#include <cstdint>

#include "Core/Base/COrderedMap.h"
#include "Core/Streams/CDataSet.h"

namespace brv {

class CColor;

/// A colour scheme of the editor (tag "plte"): named colours (CColor ramps) and named
/// gradients. A gradient G of n steps is the colours "G|0" .. "G|n-1"; its own name is not a
/// colour. Views name colours and look them up here, so one palette recolours the editor.
/// Loaded once by its resource object while the library starts; read-only after, so the
/// colours it hands out stay valid as long as the palette.
///
/// Stored form: u32 version (1); u32 colour count, each (name string, CColor 776 bytes);
/// u32 gradient count, each (name string, steps u32); names in ascending order when written.
class CPalette : public CDataSet
{
public:
    static constexpr uint32_t kTag = 0x65746C70;    // "plte"

    CPalette() = default;
    ~CPalette() override;

    uint32_t typeTag() const override { return kTag; }
    /// Reads the palette; colour ramps are borrowed from stream memory when it offers a view.
    /// Another version reads successfully and leaves the palette empty. A version-1 palette
    /// without "Default" gets a default colour of opacity 1 with a zeroed ramp.
    [[nodiscard]] CErrorChain* read(CInputStream& input) override;
    [[nodiscard]] CErrorChain* write(COutputStream& output) override;

    /// The colour name, or for a gradient name step round(position × (steps - 1)) (halves
    /// away from zero). A name found neither way, a non-finite position or a step outside
    /// 32 bits logs "Color not found: '%s'" and answers defaultColor (null before a
    /// version-1 palette was read). Names compare exactly. The palette keeps ownership.
    const CColor* findColor(const CString& name, double position) const;
    /// Deletes every colour; gradients and defaultColor stay.
    void clearColors();
    /// Adds (or replaces) colour name, taking ownership of color. False when out of
    /// memory: color is then deleted and the palette unchanged.
    [[nodiscard]] bool setColor(const CString& name, CColor* color);

    CColor* defaultColor = nullptr;                 // owned, or null
    CStringMap<CColor*> colors;                     // owned colours
    CStringMap<uint32_t> gradients;                 // name -> steps

private:
    const CColor* findExact(const CString& name) const;

    CPalette(const CPalette&) = delete;
    CPalette& operator=(const CPalette&) = delete;
};

} // namespace brv
