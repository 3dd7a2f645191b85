/*
 * Sets up parameters and a small window in which tests drive parameter controls with a pointer
 * they move themselves. Rig's constructor registers the types, then makes the palette and the
 * shared data, then the window with its renderer, and keeps the window's pointer record. A test
 * defines a parameter first, then builds a control on its bridge, moves the pointer, and reads the
 * outcome as values, undo steps or the commands sent. The value reader works on the ui-param that
 * knob() stores, so knob() has to run before it.
 */
#include "ParamControlsTestSupport.h"

#include <mutex>

#include "Audio/Support/ParamValuesTestSupport.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Controls/CSelectorScale.h"
#include "Core/App/CSharedAttribute.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/ViewTestTypes.h"
#include "UI/Windows/CInputState.h"

using namespace brv;

namespace paramcontrolstest {

CObject* ParamView::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new ParamView(), handlers);
}

CObject* Selection::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new Selection(), handlers);
}

bool Selection::isElementSelected(CUIParam*, int32_t element)
{
    if (selected.empty())
        return true;
    for (int32_t e : selected)
        if (e == element)
            return true;
    return false;
}

void registerTypes()
{
    // Asked for on each call; only the rows below are guarded by the flag.
    viewtest::registerViewTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // The two test views are registered with CView's handler map, so they add no attributes of
        // their own: a test fills Selection's list from C++, not from a document attribute.
        const CTypeRegistryRow rows[] = {
            {"test:param-view", &ParamView::create, &CView::buildHandlerMap},
            {"test:selection", &Selection::create, &CView::buildHandlerMap},
            {"ui:ui-param-controller", &CUIParamController::create, &CUIParamController::buildHandlerMap},
            {"ui:value-list-manual", &CValueList::create, &CValueList::buildHandlerMap},
            {"ui:knob", &CKnob::create, &CKnob::buildHandlerMap},
            {"ui:knob-labels", &CKnobLabels::create, &CKnobLabels::buildHandlerMap},
            {"ui:param-group-controller", &CParamGroupController::create, &CParamGroupController::buildHandlerMap},
            {"ui:readout", &CReadOut::create, &CReadOut::buildHandlerMap},
            {"ui:selector-group", &CSelectorGroup::create, &CSelectorGroup::buildHandlerMap},
            {"ui:selector-shared-attr", &CSelectorSharedAttr::create, &CSelectorSharedAttr::buildHandlerMap},
            {"ui:selector-scale", &CSelectorScale::create, &CSelectorScale::buildHandlerMap},
            {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::buildHandlerMap},
        };
        // A row that fails hands back an error, which is deleted here so that the rows after it
        // are still registered.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

void defineParam(uiparamtest::ParamEditor& editor, const char* name, const std::vector<std::vector<double>>& groups,
                 double max, const char* converter)
{
    const std::string path = std::string("plugin.test.") + name;
    CAudioParam* param = editor.instance.params->acquireParam(CString(path.c_str()));
    CAudioParamInfo info;
    valuestest::makeInfo(info, path.c_str(), groups, 1, groups.size() == 1);
    // Range and converter go into the record after makeInfo has filled it and before define passes
    // it to the parameter.
    info.minValues[0] = 0.0;
    info.maxValues[0] = max;
    info.converterNames.append(CString(converter));
    // Parsing works on the names in the record, so the append comes first. The result is deleted
    // unread: an error here does not fail the test by itself.
    delete info.parseConverterNames();
    valuestest::define(param, info);
    editor.bridge(name, path.c_str());
}

Rig::Rig()
{
    registerTypes();
    child(ui, "test:dynamic-palette", "palette", {});
    child(ui, "ui:window-shared-data", "window-shared-data", {});
    CObject* created = nullptr;
    EXPECT_EQ(ui->addChild(&created, CString("test:layout-view"), CString("win"), false), nullptr);
    window = dynamic_cast<CView*>(created);
    // The "window" attribute refers to ".renderer", a child added only after this loop; both are
    // in place before init runs.
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"is-root-view", "true"}, {"width", "300"}, {"height", "200"}, {"window", ".renderer"}})
        EXPECT_EQ(window->setAttrText(CString(key), CString(value), false), nullptr);
    EXPECT_EQ(window->addChild(&created, CString("test:renderer"), CString("renderer"), false), nullptr);
    EXPECT_EQ(window->init(), nullptr);
    EXPECT_EQ(window->initContent(), nullptr);
    EXPECT_EQ(window->initChilds(), nullptr);
    // The record is reached through a pointer, so what move() writes lands in the record the
    // window hands out. Starting at y = 100 in a window 200 high leaves 100 pixels of travel each
    // way.
    input = window->getMousePosition();
    input->x = 100;
    input->y = 100;
}

CUIParamController* Rig::knob(const char* param, const std::vector<std::pair<const char*, const char*>>& extra)
{
    knobView = child(window, "test:param-view", "knob", {});
    const std::string bridgeName = std::string("ui.") + param;
    // Made before the controller, whose "ui-param" attribute refers to it by name.
    knobParam = uiParam(knobView, "ui-param", {{"bridge", bridgeName.c_str()}});
    std::vector<std::pair<const char*, const char*>> attributes = {
        {"ui-param", "^ui-param"}, {"sensitivity", "1.0"}, {"timer-tag", "core:timer"}, {"update-fps", "0"}};
    // The caller's pairs follow the defaults, so a name present in both is listed twice, the
    // caller's value last.
    attributes.insert(attributes.end(), extra.begin(), extra.end());
    auto* made = dynamic_cast<CUIParamController*>(
        child(knobView, "ui:ui-param-controller", "ui-param-controller", attributes));
    // Work queued by the set-up runs first and its commands are then taken and dropped, so a test
    // that takes commands later sees those of its own actions.
    pump();
    connector->take();
    return made;
}

CObject* Rig::view(const char* tag, const char* name, const std::vector<std::pair<const char*, const char*>>& attributes)
{
    CObject* made = nullptr;
    EXPECT_EQ(window->addChild(&made, CString(tag), CString(name), false), nullptr);
    // The expectation above has already reported the failure; returning here keeps the steps below
    // from using a null object.
    if (made == nullptr)
        return nullptr;
    for (const auto& [key, value] : attributes)
        EXPECT_EQ(made->setAttrText(CString(key), CString(value), false), nullptr);
    EXPECT_EQ(made->init(), nullptr);
    EXPECT_EQ(made->initContent(), nullptr);
    EXPECT_EQ(made->initChilds(), nullptr);
    return made;
}

void Rig::move(double dy)
{
    // Moves add up: from y = 100, two calls of move(-10) give 80. Nothing is pumped here, so the
    // caller decides when the controls get to run.
    input->y += dy;
}

double Rig::value(int32_t element, int32_t group)
{
    return knobParam->getNormalizedValue(element, group).v[0];
}

int32_t Rig::undoSteps()
{
    return client->undoHistoryNames.count();
}

double Rig::scale()
{
    return CGlobalSettings::dragPrecisionFor(0.8);
}

std::vector<std::string> changes(const std::vector<std::string>& sent)
{
    // Repeats are kept, so a drag can be compared as a whole: create-undo-data, change-param,
    // change-param, submit-undo-data.
    std::vector<std::string> kept;
    for (const std::string& command : sent)
        if (command == "create-undo-data" || command == "change-param" || command == "submit-undo-data")
            kept.push_back(command);
    return kept;
}

} // namespace paramcontrolstest
