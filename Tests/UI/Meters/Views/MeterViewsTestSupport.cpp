/*
 * Sets up what ruler, meter and scroller bar tests need before they can build views. Registration
 * runs from the canvas constructor, so a test that makes a MeterCanvas need not call it first. The
 * constructor then places two templates with empty bodies under the tree's shared root, and add()
 * creates the objects under test in that tree.
 */
#include "MeterViewsTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CTemplateRecord.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/TreeTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CRuler.h"
#include "UI/Meters/CScrollerBar.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CValueList.h"

using namespace brv;

namespace meterviewstest {

void registerMeterViewTypes()
{
    controlstest::registerControlTypes();
    // Type registration is process-wide while canvases are made per test, so the flag lets the
    // rows and the timer class go in on the first call alone.
    static std::once_flag once;
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"ui:ruler", &CRuler::create, &CRuler::buildHandlerMap},
            {"ui:level-meter", &CLevelMeter::create, &CLevelMeter::buildHandlerMap},
            {"ui:level-meter-base", &CLevelMeterBase::create, &CLevelMeterBase::buildHandlerMap},
            {"ui:level-meter-listener", &CLevelMeterListener::create, &CLevelMeterListener::buildHandlerMap},
            {"ui:scroller-bar", &CScrollerBar::create, &CScrollerBar::buildHandlerMap},
            {"ui:min-max", &CMinMax::create, &CMinMax::buildHandlerMap},
            {"ui:value-list-manual", &CValueList::create, &CValueList::buildHandlerMap},
            {"core:timer", &CTimer::create, &CTimer::buildHandlerMap},
        };
        // A row that reports an error is dropped without a message, and the loop goes on to the
        // next row.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
        delete CTimerClass::init(CString("Meter Views Test "));
    });
}

MeterCanvas::MeterCanvas(double width, double height) : Canvas(width, height)
{
    registerMeterViewTypes();
    // Empty ordinary nodes: their entry, flag 0, no attributes, no children.
    static const uint8_t kNoBody[9] = {0};
    CDocumentStrings* strings = new CDocumentStrings();
    CObject* shared = tree.shared.root;
    // Template name first, then the tag its record carries: "test:label" yields a "ui:view".
    const std::pair<const char*, const char*> templates[] = {{"core:timer", "core:timer"}, {"test:label", "ui:view"}};
    for (const auto& [name, tag] : templates) {
        CObject* body = treetest::attachChild(shared, new CObject(), name);
        body->templateRecord = new CTemplateRecord(CString(tag), kNoBody, sizeof(kNoBody), true, strings);
        // The same body is a child of the shared root and the map's value under that name.
        shared->templates.findOrInsert(CString(name))->value = body;
    }
    // Gives up the constructor's own reference only after both records have been built with the
    // strings.
    strings->release();
}

CObject* MeterCanvas::add(CObject* parent, const char* type, const char* name, const std::string& extra,
                          std::vector<std::string>* failure)
{
    return makeObject(type, name, extra, parent, failure);
}

} // namespace meterviewstest
