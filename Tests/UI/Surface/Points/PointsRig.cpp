/*
 * Builds a small window tree in which control surfaces and their layers are created from attribute
 * lists. Values start in an audio parameter called "plugin.test." plus a short name and pass
 * through a bridge with that short name to the ui-param bound in a layer's slot. A parameter must
 * therefore be defined before it is bound; defining and binding both pump, so their effects have
 * arrived on return. The constructor runs no layout itself, so openWindow has to come before
 * anything that depends on positions.
 */
#include "PointsRig.h"

#include <gtest/gtest.h>

#include "Audio/Support/ParamValuesTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/ViewTestTypes.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;

namespace surfacetest {

PointsRig::PointsRig()
{
    // Comes first because the children below are created by type name.
    viewtest::registerViewTypes();
    child(ui, "test:dynamic-palette", "palette", {});
    child(ui, "ui:window-shared-data", "window-shared-data", {});
    if (auto* swatch = dynamic_cast<CColorSwatch*>(child(ui, "ui:color-swatch", "swatch", {})))
        swatch->colors.findOrInsert(0)->value = CString("CSSliderBar");
    CObject* created = nullptr;
    EXPECT_EQ(ui->addChild(&created, CString("test:layout-view"), CString("win"), false), nullptr);
    window = dynamic_cast<CView*>(created);
    // "window" refers to "ui.win.renderer" before that child exists, so the child added next has
    // to be called "renderer".
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"is-root-view", "true"}, {"width", "300"}, {"height", "200"}, {"window", "ui.win.renderer"}})
        EXPECT_EQ(window->setAttrText(CString(key), CString(value), false), nullptr);
    EXPECT_EQ(window->addChild(&created, CString("test:renderer"), CString("renderer"), false), nullptr);
    // Initialization follows once the attributes and the renderer child are in place: first the
    // view itself, then its content, then its children.
    EXPECT_EQ(window->init(), nullptr);
    EXPECT_EQ(window->initContent(), nullptr);
    EXPECT_EQ(window->initChilds(), nullptr);
}

void PointsRig::define(const char* name, const std::vector<double>& values, double max, int32_t components)
{
    const std::string path = std::string("plugin.test.") + name;
    CAudioParam* param = instance.params->acquireParam(CString(path.c_str()));
    CAudioParamInfo info;
    valuestest::makeInfo(info, path.c_str(), {values}, components, true);
    // The range and the converter are set per component, so an xy parameter gets two ranges from 0
    // to `max`.
    for (int32_t c = 0; c < components; ++c) {
        info.minValues[c] = 0.0;
        info.maxValues[c] = max;
        info.converterNames.append(CString("shared::audio.paramcvt.real"));
    }
    // Has to follow the appended names, which it parses. Its result is dropped unread; deleting a
    // null pointer does nothing.
    delete info.parseConverterNames();
    valuestest::define(param, info);
    bridge(name, path.c_str());
    pump();
}

void PointsRig::defineGroups(const char* name, const std::vector<std::vector<double>>& groups, double max)
{
    const std::string path = std::string("plugin.test.") + name;
    CAudioParam* param = instance.params->acquireParam(CString(path.c_str()));
    CAudioParamInfo info;
    // Each inner vector is a group of its own here, while define passes its values as a single
    // group.
    valuestest::makeInfo(info, path.c_str(), groups, 1, false);
    info.minValues[0] = 0.0;
    info.maxValues[0] = max;
    info.converterNames.append(CString("shared::audio.paramcvt.real"));
    delete info.parseConverterNames();
    valuestest::define(param, info);
    bridge(name, path.c_str());
    pump();
}

void PointsRig::hittable(CControlSurface& surface)
{
    // A square of 10 by 10 centred on the point: a point shown at x 50 can be hit from 45 to 55.
    for (CControlSurfaceShownPoint& shown : surface.shownPoints)
        shown.hitRect = CRealRect{shown.x - 5.0, shown.y - 5.0, 10.0, 10.0};
}

CControlSurface* PointsRig::surface(const std::vector<std::pair<const char*, const char*>>& extra)
{
    std::vector<std::pair<const char*, const char*>> attributes = {
        {"interface-client", "ui.interface-client"}, {"color-swatch", "ui.swatch"}, {"timer-tag", "core:timer"},
        {"placement", "full"},
        {"width", "full"}, {"height", "full"}};
    attributes.insert(attributes.end(), extra.begin(), extra.end());
    // The cast gives null if no child was made or it has another type, so callers can check the
    // result.
    return dynamic_cast<CControlSurface*>(child(window, "ui:control-surface", "cs", attributes));
}

CControlSurfaceLayer* PointsRig::layer(CControlSurface* owner,
                                       const std::vector<std::pair<const char*, const char*>>& attributes)
{
    return dynamic_cast<CControlSurfaceLayer*>(child(owner, "ui:control-surface-layer", "group", attributes));
}

CUIParam* PointsRig::bind(CControlSurfaceLayer* owner, const char* slot, const char* param)
{
    const std::string bridgeName = std::string("ui.") + param;
    CUIParam* made = uiParam(owner, slot, {{"bridge", bridgeName.c_str()}});
    // Lets the surface take in the new binding, so a caller can read the refilled records straight
    // away.
    pump();
    return made;
}

double PointsRig::value(CUIParam* uiParam, int32_t element, int32_t component)
{
    return uiParam->getNormalizedValue(element, -1).v[component];
}

void PointsRig::openWindow()
{
    auto* renderer = dynamic_cast<CWindowRenderer*>(window->findChild(CString("renderer")));
    // A failed assertion leaves this function but not the calling test, which goes on without a
    // layout.
    ASSERT_NE(renderer, nullptr);
    // Marked open before the layout runs. The layout must report no error lines; if it does, they
    // are printed with the failure.
    renderer->isWindowOpen = 1;
    const std::vector<std::string> lines = pwtest::takeLines(window->performLayout());
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
}

std::vector<std::string> PointsRig::undoNames()
{
    std::vector<std::string> out;
    for (int i = 0; i < client->undoHistoryNames.count(); ++i)
        out.push_back(client->undoHistoryNames[i].narrowed().text8());
    return out;
}

} // namespace surfacetest
