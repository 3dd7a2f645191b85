/*
 * Helpers with which the behaviour tests build objects by type tag, move the UI clock and read
 * results back. The types have to be registered before child is called, since it creates by tag.
 * The framework reports failures as error chains; child and render turn them into lines that a
 * test can compare or expect to be empty. Registration holds for the whole process, while the
 * clock is driven through an object that the test owns.
 */
#include "BehaviourTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "Core/App/CSharedAttribute.h"
#include "Core/Support/DocumentTestTypes.h"
#include "Core/Objects/CAttrMap.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Behaviour/CStateSwitch.h"
#include "UI/Behaviour/CStyle.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Behaviour/CViewColorSlot.h"
#include "UI/Behaviour/CViewCommand.h"
#include "UI/Behaviour/CViewState.h"
#include "UI/Windows/CUIClock.h"

using namespace brv;

namespace behaviourtest {

void registerBehaviourTypes()
{
    // Runs on each call, outside the once_flag; the flag guards just the table below and the
    // embedded documents.
    viewtest::registerViewTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"core:object", &CObject::create, &CObject::buildHandlerMap},
            {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::buildHandlerMap},
            {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::buildHandlerMap},
            {"ui:style", &CStyle::create, &CStyle::buildHandlerMap},
            {"ui:state-switch", &CStateSwitch::create, &CObject::buildHandlerMap},
            {"ui:state-data", &CObject::create, &CObject::buildHandlerMap},
            {"ui:param-data", &CObject::create, &CObject::buildHandlerMap},
            {"ui:param-bridge", &CParamBridge::create, &CParamBridge::buildHandlerMap},
            {"ui:ui-param", &CUIParam::create, &CUIParam::buildHandlerMap},
            {"ui:param-group-selector", &CParamGroupSelector::create, &CParamGroupSelector::buildHandlerMap},
            {"ui:view-color-slot", &CViewColorSlot::create, &CObject::buildHandlerMap},
            {"ui:view-command", &CViewCommand::create, &CObject::buildHandlerMap},
            {"ui:view-state", &CViewState::create, &CObject::buildHandlerMap},
        };
        // An error is deleted and the loop goes on, so one tag that fails to register does not
        // keep the later rows out.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
        // The test documents, among them the typical view states.
        registerTestEmbeddedFiles();
    });
}

CObject* child(CObject* parent, const char* tag, const char* name, const char* extra, std::vector<std::string>* failure)
{
    // Splits extra at each ';' and each piece at its first '=', so "width=10;if=ui.a=1" gives
    // width "10" and if "ui.a=1".
    CAttrMap attributes;
    const std::string pairs(extra);
    size_t start = 0;
    while (start < pairs.size()) {
        size_t end = pairs.find(';', start);
        if (end == std::string::npos)
            end = pairs.size();
        const std::string pair = pairs.substr(start, end - start);
        const size_t eq = pair.find('=');
        // A piece without '=' is passed over, as is the empty one after a trailing ';'.
        if (eq != std::string::npos)
            attributes.findOrInsertValue(pair.substr(0, eq).c_str()).setText(CString(pair.substr(eq + 1).c_str()));
        start = end + 1;
    }
    CObject* created = nullptr;
    std::vector<std::string> lines =
        pwtest::takeLines(parent->createChild(&created, CString(tag), CString(name), false, nullptr, &attributes));
    // A given list is overwritten on success too, then with no lines. The returned pointer stays
    // null if nothing was created.
    if (failure != nullptr)
        *failure = lines;
    else
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    return created;
}

UiClock::UiClock()
{
    // The member manual is constructed before this body runs, so the manual clock already stands
    // at 1000 ms here.
    CUIClock::restart();
    CUIClock::update();
}

void UiClock::set(double seconds)
{
    // Counts from the 1000 ms of construction, not from the last call: set(0.25) puts the pump's
    // clock at 1250 ms.
    manual.set(1000u + static_cast<uint32_t>(std::lround(seconds * 1000.0)));
    CUIClock::update();
}

std::vector<std::string> render(viewtest::ViewTree& tree)
{
    return pwtest::takeLines(tree.renderer->sendEvent(CString("render")));
}

std::string text(CObject* object, const char* name)
{
    return pwtest::str(object->getAttrString(CString(name)));
}

} // namespace behaviourtest
