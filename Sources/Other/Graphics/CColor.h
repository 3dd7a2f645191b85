#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CErrorChain.h"

namespace brv {

class CInputStream;
class COutputStream;

/// A palette colour: an opacity and a ramp of 256 shades, stored as three planes of 256
/// bytes (red, then green, then blue), so shade i is (red[i], green[i], blue[i]).
///
/// The ramp is either borrowed from stream memory (planes, read in place from an embedded
/// resource, which lives as long as the process) or owned (ownPlanes, a copy). After a read
/// exactly one of them is set; ramp() picks it. Owned by its palette entry; read-only once
/// loaded, so any thread that draws may read it.
class CColor : public CPooled
{
public:
    static constexpr int32_t kShades = 256;
    static constexpr int32_t kRampBytes = 3 * kShades;
    /// Bytes of the stored form: f64 opacity, then the ramp.
    static constexpr int32_t kStoredBytes = 8 + kRampBytes;

    CColor() = default;
    ~CColor() { freeOwnPlanes(); }

    /// Reads the stored form. With a memory view and !forceCopy the ramp is borrowed from
    /// the stream's memory; otherwise it is copied into ownPlanes.
    [[nodiscard]] CErrorChain* read(CInputStream& input, bool forceCopy);
    /// Writes the stored form from the ramp in use.
    [[nodiscard]] CErrorChain* write(COutputStream& output) const;

    /// The ramp in use: ownPlanes when present, else planes (null for a colour never read).
    const uint8_t* ramp() const { return ownPlanes != nullptr ? ownPlanes : planes; }
    uint8_t red(int shade) const { return ramp()[shade]; }
    uint8_t green(int shade) const { return ramp()[kShades + shade]; }
    uint8_t blue(int shade) const { return ramp()[2 * kShades + shade]; }

    /// Takes other's opacity and ramp: the same borrowed memory when other borrows, else a
    /// copy of its bytes. Without a ramp in other, this colour gets a zeroed owned ramp.
    /// False when a copy was needed and no memory was had: the colour then has no ramp.
    [[nodiscard]] bool assign(const CColor& other);
    /// Becomes opacity and a copy of the 768 bytes at ramp (a zeroed ramp for null). False
    /// when no memory was had: the colour then has no ramp.
    [[nodiscard]] bool setOwned(double opacity, const uint8_t* ramp);

    double opacity = 0.0;
    const uint8_t* planes = nullptr;    // borrowed from stream memory, or null
    uint8_t* ownPlanes = nullptr;       // owned copy of kRampBytes, or null

private:
    void freeOwnPlanes();
    uint8_t* ensureOwnPlanes();

    CColor(const CColor&) = delete;
    CColor& operator=(const CColor&) = delete;
};

} // namespace brv
