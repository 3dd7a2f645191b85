#pragma once

#include <cstdint>

#include "UI/Views/CView.h"

namespace brv {

/// Type "ui:picture": image 0 of the view's image set (counted from the range start),
/// aligned in its rectangle ("pic-alignment-h", "pic-alignment-v"), optionally repeated
/// ("is-tiling-x", "is-tiling-y") and optionally painted inside margins cut from the view
/// ("crop", a border text; "0" is none). These are read once at init. Its compact size is
/// the image's. Base of the overlays.
///
/// Owned by its parent in the object tree; user-interface thread.
class CPicture : public CView
{
public:
    CPicture() = default;

    /// "center" 0, the second word ("right", "bottom") 1, any other text -1.
    static int32_t alignmentOf(const CString& text, const char* farWord);

    /// The view's init, then the alignments, crop and tiling, and the slot painted into.
    [[nodiscard]] CErrorChain* init() override;
    /// Paints the image at imagePos into drawSlot.
    void draw() override;
    /// The view's area update, then the crop slot's rectangle and the image position.
    [[nodiscard]] CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip) override;
    /// "compact-width" and "compact-height" from the image's size, in document units.
    [[nodiscard]] CErrorChain* updateCompactSize() override;

    static CObject* create(CTypeHandlers* handlers);

    int32_t imagePos[2] = {0, 0};   // window pixels of the image's top-left corner
    int32_t picAlignH = -1;
    int32_t picAlignV = -1;
    double cropBottom = 0.0;        // pixels
    double cropLeft = 0.0;
    double cropRight = 0.0;
    double cropTop = 0.0;
    bool isCrop = false;
    bool isTilingX = false;
    bool isTilingY = false;
    int32_t drawSlot = 0;
};

} // namespace brv
