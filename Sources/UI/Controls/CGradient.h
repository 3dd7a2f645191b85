#pragma once

#include <cstdint>
#include <vector>

#include "UI/Controls/CPicture.h"

namespace brv {

class CImageLayer;
class CImageSet;

/// Type "ui:overlay-gradient": a picture that makes its own image, a band 32 pixels wide
/// and as tall as the view (at most kMaxRows) of white whose opacity rises from the top to
/// the middle and falls again to the bottom; tinted with the view's colour and usually
/// tiled across a panel. "image-set" is ignored. The band is rebuilt only when the view's
/// height moves by more than one row.
///
/// Owned by its parent in the object tree; user-interface thread.
class CGradient : public CPicture
{
public:
    CGradient() = default;
    /// Deletes the gradient's own image set with its image and layer.
    ~CGradient() override;

    static constexpr int32_t kMaxRows = 512;
    static constexpr int32_t kWidth = 32;

    /// The alpha of each of rows rows of the band (rows 0 … kMaxRows).
    static void buildRamp(int32_t rows, uint8_t* alpha);

    /// The picture's init, then the gradient's own image set, drawn from now on.
    [[nodiscard]] CErrorChain* init() override;
    /// "image-set" changes nothing: the gradient draws its own.
    [[nodiscard]] CErrorChain* attrImageSet(CAttrValue& value) override;
    /// The picture's area update, then the band rebuilt when the height moved by more than
    /// one row.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;

    static CObject* create(CTypeHandlers* handlers);

    CImageLayer* gradientLayer = nullptr;       // owned by the image in gradientImageSet
    CImageSet* gradientImageSet = nullptr;      // owned
    int32_t gradientRows = 0;
    std::vector<uint8_t> rampPixels;            // the band's source pixels, kept for reuse
};

} // namespace brv
