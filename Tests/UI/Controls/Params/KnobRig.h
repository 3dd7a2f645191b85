/*
 * Extends the general rig with a real knob and feeds that knob's mouse handlers directly. The
 * constructor defines the parameter, adds the settings if wanted and has make build the knob, then
 * drops the messages this caused. A test then calls press, drag and release in that order, each
 * returning the handler's error chain, where null means success.
 */
#pragma once

// The knob of the parameter controls' tests: the document's knob on the rig's window, built
// as the document builds it, with the pointer gestures the tests give it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/Support/TreeTestSupport.h"
#include "ParamControlsTestSupport.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Controls/CKnob.h"
#include "UI/Views/CViewArea.h"

namespace paramcontrolstest {

// A knob "knob-base" of the document's geometry on 70 × 74 under the rig's window, bound to
// element of the parameter "gain" (0 … 1), its ui-param and controller built between its
// init and initChilds as the document builds them; with settings, a "ui.global-settings"
// of the default precisions.
struct KnobRig : Rig
{
    explicit KnobRig(double start = 0.5, bool withSettings = true, const char* extra = "")
    {
        // The parameter has five elements, and start is the value of element 0, the one the knob
        // is bound to by default.
        defineParam(*this, "gain", {{start, 0.25, 0.75, 0.1, 0.9}}, 1.0);
        if (withSettings) {
            settings = treetest::attach(ui, new brv::CGlobalSettings(), "global-settings");
            // Drag precision equals the rig's scale, so expected values can be worked out as
            // pixels times Rig::scale().
            settings->dragPrecision = Rig::scale();
            settings->mouseWheelPrecision = brv::CGlobalSettings::mouseWheelPrecisionFor(0.5);
            settings->shiftKeyPrecision = brv::CGlobalSettings::shiftKeyPrecisionFor(0.5);
        }
        knob = make("knob-base", window, extra);
        pump();
        connector->take();
    }

    // Extra attributes are "name=value" pieces joined by ";", each needing its "=". They are set
    // after the defaults, so "element=2" replaces the "element=0" set before it. A further call
    // moves knobParam to the new knob, while the member knob keeps the one from the constructor.
    brv::CKnob* make(const char* name, brv::CObject* parent, const std::string& extra)
    {
        brv::CObject* created = nullptr;
        EXPECT_EQ(parent->addChild(&created, brv::CString("ui:knob"), brv::CString(name), false), nullptr);
        auto* made = dynamic_cast<brv::CKnob*>(created);
        std::string all = "width=70;height=74;center-x=0.5;center-y=0.45;inner-radius=0.27;outer-radius=0.44;"
                          "zone-start=0.89;zone-end=0.60;element=0;color-swatch=ui.swatch";
        if (!extra.empty())
            all += ";" + extra;
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find(';', start);
            if (end == std::string::npos)
                end = all.size();
            const std::string pair = all.substr(start, end - start);
            // The split is at the first "=", so a value may itself contain one.
            const size_t eq = pair.find('=');
            EXPECT_EQ(made->setAttrText(brv::CString(pair.substr(0, eq).c_str()), brv::CString(pair.substr(eq + 1).c_str()), false),
                      nullptr);
            start = end + 1;
        }
        EXPECT_EQ(made->init(), nullptr);
        EXPECT_EQ(made->initContent(), nullptr);
        knobParam = uiParam(made, "ui-param", {{"bridge", "ui.gain"}});
        // The controller comes after the ui-param because it refers to it by name.
        child(made, "ui:ui-param-controller", "ui-param-controller",
              {{"ui-param", "^ui-param"}, {"sensitivity", "1.0"}, {"timer-tag", "core:timer"}, {"update-fps", "0"},
               {"active-audio-groups", "^active-audio-groups"}});
        EXPECT_EQ(made->initChilds(), nullptr);
        // The area repeats the width and height set above and must change along with them.
        const brv::CRealRect area{0, 0, 70, 74};
        EXPECT_EQ(made->handleViewAreaUpdate(area, area), nullptr);
        return made;
    }

    // The coordinates travel only as attributes; the rig's pointer does not move.
    brv::CErrorChain* press(double x, double y, std::vector<std::pair<const char*, int>> flags = {}, bool right = false)
    {
        brv::CAttrMap attributes;
        attributes.findOrInsertValue("x").setReal(x);
        attributes.findOrInsertValue("y").setReal(y);
        for (const auto& [name, on] : flags)
            attributes.findOrInsertValue(name).setInt(on);
        return right ? knob->onMousePressR(attributes) : knob->onMousePress(attributes);
    }
    brv::CErrorChain* drag(double dy, std::vector<std::pair<const char*, int>> flags = {}, int button = 76)
    {
        // The pointer moves first because the attributes carry no position. A negative dy is
        // upward travel.
        move(dy);
        brv::CAttrMap attributes;
        attributes.findOrInsertValue("button").setInt(button);
        for (const auto& [name, on] : flags)
            attributes.findOrInsertValue(name).setInt(on);
        return knob->onMouseMove(attributes);
    }
    brv::CErrorChain* release()
    {
        brv::CAttrMap none;
        brv::CErrorChain* error = knob->onMouseRelease(none);
        pump();
        return error;
    }

    brv::CGlobalSettings* settings = nullptr;
    brv::CKnob* knob = nullptr;
};

} // namespace paramcontrolstest
