#pragma once

// The records of the control surface's display model: plain data, rebuilt whole by
// CControlSurfaceVisual::updateShownPoints and read by the drawing, the hit tests and the
// mouse handlers. User-interface thread.

#include <cstdint>

#include "Core/Base/CString.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Other/Graphics/CSectorView.h"

namespace brv {

struct CColor;

/// One point as shown: where (view pixels), in which colour, with which image.
struct CControlSurfaceShownPoint
{
    double x = 0.0;             // view pixels
    double y = 0.0;
    CString colorName;          // the swatch's name of the point's colour; empty when none
    int32_t imageX = 0;         // window pixels of the image
    int32_t imageY = 0;
    bool isAnchor = false;
    int32_t imageIndex = 0;
    bool isInRange = false;     // x and y both strictly within -0.00001 … 1.00001
    int32_t layer = -1;
    int32_t point = -1;
    CRealRect hitRect;          // view pixels, centred on the position rounded to a tenth
};

/// The line between two neighbouring points of a layer.
struct CControlSurfaceSegment
{
    const CColor* color = nullptr;      // the view's colour slot; borrowed
    int32_t startLayer = -1;
    int32_t startPoint = -1;
    int32_t endLayer = -1;
    int32_t endPoint = -1;
    CPointD ends[2];                    // window pixels, start then end
};

/// The last drawn state of a point, to tell what must be redrawn.
struct CControlSurfacePointSnapshot
{
    double x = 0.0;
    double y = 0.0;
    int32_t layer = -1;
    int32_t point = -1;
    bool isHovered = false;
    bool isSelected = false;
};

/// How a slider band's track is drawn: its image base, its two ends (window pixels) and the
/// draw slot that clips its body.
struct CControlSurfaceBandImage
{
    int32_t imageBase = 0;      // 100 vertical, 200 horizontal
    int32_t endX = 0;           // the bottom end of a vertical band, the right end of a horizontal one
    int32_t endY = 0;
    int32_t drawSlot = 0;       // 0: none added yet
    int32_t startX = 0;         // the top or the left end
    int32_t startY = 0;
};

} // namespace brv
