/*
 * Registers the types the tests need, then builds control surfaces inside the meter views' canvas
 * from attribute strings. The constructor registers the types first, because objects are made by
 * type name, and adds the swatch next, because each surface refers to it as "^swatch". Surfaces,
 * layers and probes all go through add, and a failed cast gives null. Only withLayer here also
 * runs the layout; a test that calls surface and layer itself has to do that before it reads
 * laid-out positions.
 */
#include "SurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Core/Objects/CTypeRegistry.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Params/CUIParam.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;

namespace surfacetest {

void registerSurfaceTypes()
{
    meterviewstest::registerMeterViewTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"ui:control-surface", &CControlSurface::create, &CControlSurface::buildHandlerMap},
            {"ui:control-surface-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::buildHandlerMap},
            {"ui:color-swatch", &CColorSwatch::create, &CObject::buildHandlerMap},
            {"ui:ui-param", &CUIParam::create, &CUIParam::buildHandlerMap},
            {"ui:textview", &CTextView::create, &CTextView::buildHandlerMap},
            {"test:probe", &eventtest::CProbe::create, &eventtest::CProbe::buildHandlerMap},
        };
        // The caller owns a returned error. It is dropped because a type name may already be
        // registered by another test of the program.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

SurfaceCanvas::SurfaceCanvas(double width, double height) : MeterCanvas(width, height)
{
    registerSurfaceTypes();
    auto* made = dynamic_cast<CColorSwatch*>(add(nullptr, "ui:color-swatch", "swatch", ""));
    EXPECT_NE(made, nullptr);
    if (made != nullptr) {
        made->colors.findOrInsert(0)->value = CString("Off");
        made->colors.findOrInsert(1)->value = CString("CSSliderBar");
        made->colors.findOrInsert(2)->value = CString("Blue");
    }
    swatch = made;
}

CControlSurface* SurfaceCanvas::surface(const std::string& extra)
{
    // The separator is added only when extra has text: "" leaves the string ending in
    // "height=full", while "a=1" continues it with ";a=1".
    const std::string all =
        "timer-tag=core:timer;color-swatch=^swatch;image-set=shared::is;placement=full;width=full;height=full" +
        std::string(extra.empty() ? "" : ";") + extra;
    return dynamic_cast<CControlSurface*>(add(nullptr, "ui:control-surface", "cs", all));
}

CControlSurfaceLayer* SurfaceCanvas::layer(CControlSurface* owner, const char* name, const std::string& extra)
{
    const std::string all = std::string("name=") + name + (extra.empty() ? "" : ";") + extra;
    return dynamic_cast<CControlSurfaceLayer*>(add(owner, "ui:control-surface-layer", name, all));
}

CControlSurface* SurfaceCanvas::withLayer(const std::string& extra, const std::string& layerExtra)
{
    CControlSurface* made = surface(extra);
    // A surface or layer that cannot be made ends in null before the layout, so callers check one
    // pointer.
    if (made == nullptr || layer(made, "group", layerExtra) == nullptr)
        return nullptr;
    tree.layout();
    return made;
}

void SurfaceCanvas::images(const std::vector<std::array<int32_t, 3>>& list)
{
    for (const auto& image : list)
        setSolidImage(static_cast<uint32_t>(image[0]), image[1], image[2], 0);
}

void SurfaceCanvas::openWindow(double x, double y)
{
    // A fatal assertion only leaves this function; the calling test goes on with the window still
    // closed.
    ASSERT_NE(tree.renderer, nullptr);
    // Every view reaches the renderer by its full name.
    EXPECT_EQ(tree.root->setAttrText(CString("window"), tree.renderer->fullName, true), nullptr);
    tree.renderer->isWindowOpen = 1;
    tree.windowShared->inputState.x = x;
    tree.windowShared->inputState.y = y;
}

eventtest::CProbe* SurfaceCanvas::probe(CControlSurface* owner, const char* event)
{
    auto* made = dynamic_cast<eventtest::CProbe*>(add(nullptr, "test:probe", event, ""));
    // owner is dereferenced without a check, so it must exist before the probe is made.
    if (made != nullptr)
        made->listenObject(owner->fullName, CString(event), CString("ping"));
    return made;
}

} // namespace surfacetest
