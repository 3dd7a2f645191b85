#pragma once

#include <cstdint>

#include "Core/Base/CErrorChain.h"

namespace brv {

class CAttrMap;
class CObject;
class CWindowSharedData;

/// What the window host asks of a window renderer beside CObject (found by cross-cast).
class CWindowRole
{
public:
    virtual ~CWindowRole() = default;

    /// The renderer's system window (Platform/Input.h's PlatformWindow); 0 while none.
    virtual uint64_t windowHandle() = 0;
    /// The top-level system window the renderer's window sits in; 0 while none.
    virtual uint64_t topWindowHandle() = 0;
    /// Refreshes the window's origin from the system.
    [[nodiscard]] virtual CErrorChain* updateActualPosition() = 0;
    /// The window's origin on the screen (pixels), as last known.
    virtual void windowOrigin(double& x, double& y) = 0;
    /// Width and height of the root view's clip rectangle (pixels).
    virtual void contentSize(double& width, double& height) = 0;
    /// The inner border widths of the root view's area, as stored.
    virtual void innerBorders(float& left, float& top, float& right, float& bottom) = 0;
    /// True when other's top-level window is not below this one's in the system's window
    /// order (it lies above, or both share one top-level window).
    virtual bool isBelow(CWindowRole* other) = 0;
    /// The topmost view at (x, y) in window pixels, or with forHint the nearest view there
    /// that has a hint; null for none.
    virtual CObject* viewAt(double x, double y, bool forHint) = 0;
    /// True when the window is a helper window (its root view's "is-helper-window").
    virtual bool isHelperWindow() = 0;
    /// The window shared data of the renderer's instance; null while none is bound.
    virtual CWindowSharedData* windowSharedData() = 0;
    /// The attribute set the window keeps for its "paint" events, so that a frame's paint
    /// asks the allocator for nothing; null while a paint uses it. givePaintAttributes
    /// returns it after the paint.
    virtual CAttrMap* takePaintAttributes() = 0;
    virtual void givePaintAttributes() = 0;
};

} // namespace brv
