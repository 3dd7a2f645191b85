#pragma once

#include <cstdint>

namespace brv {

/// A rectangle in window pixels: x, y, width, height. Empty when the width or the height is
/// below 0.00001.
struct CRealRect
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    static constexpr double kMinExtent = 0.00001;
    bool isEmpty() const { return !(width >= kMinExtent) || !(height >= kMinExtent); }
};

/// What the tile grid (CSectorMap) reads of a view. The view class implements it; the grid
/// holds views by this interface and never owns them. User-interface thread only.
class CSectorView
{
public:
    /// True while the view's area says it is shown.
    virtual bool isShownInWindow() const = 0;
    /// The view's rectangle in its window's pixels, kept by its view area.
    virtual CRealRect windowRect() const = 0;
    /// Stacking key: higher is nearer the viewer.
    virtual int32_t zIndex() const = 0;
    /// "is-dynamic", inherited from a dynamic parent unless "is-force-non-dynamic".
    virtual bool isDynamic() const = 0;
    /// "is-decorative".
    virtual bool isDecorative() const = 0;
    /// True when the view's "hint" text is not empty.
    virtual bool hasHint() const = 0;
    /// The parent view; null for a root view and for a view whose parent is not a view.
    virtual CSectorView* parentSectorView() const = 0;
    /// Number of child objects; childView(i) is the i-th when it is a view with a
    /// parent-placement link, else null.
    virtual int32_t childCount() const = 0;
    virtual CSectorView* childView(int32_t index) const = 0;
    /// The view "redirect-get-view-at" resolves to, or null.
    virtual CSectorView* redirectViewAt() const = 0;

protected:
    ~CSectorView() = default;
};

} // namespace brv
