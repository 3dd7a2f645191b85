#pragma once

#include <cstdint>

#include "Other/Graphics/CLinearBitmap.h"

namespace brv {

class CErrorChain;

/// What a control surface needs of the spectrum display under its plot ("spectrum-container"):
/// three curve slots for the level-difference read-out, and the end of the curves' parameter
/// changes after a click on empty space. The product's document has none; an object that
/// carries this interface beside CObject can serve.
///
/// Borrowed by the surface, looked up at each use. User-interface thread.
class CSpectrumContainer
{
public:
    /// One curve as the read-out reads it.
    struct Curve
    {
        const CPointD* points = nullptr;    // (x, y) view pixels, one per pixel column; borrowed
        int32_t count = 0;
        double low = 0.0;                   // dB at the row bottom
        double high = 0.0;                  // dB at the row top
        double bottom = 0.0;
        double top = 0.0;
    };

    enum Slot : int32_t { kFirst = 0, kPreferredSecond = 1, kFallbackSecond = 2 };

    virtual ~CSpectrumContainer() = default;

    /// The curve of slot while it is present and in use, else null.
    virtual const Curve* usableCurve(int32_t slot) = 0;
    /// Ends the change gesture of every parameter link the curves hold.
    [[nodiscard]] virtual CErrorChain* finishParamChanges() = 0;
};

} // namespace brv
