// A state switch reading a parameter of an instance through its ui-params: the document's
// way of hiding views while the main algorithm is not the first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TestSupport.h"
#include "UI/Behaviour/CStateSwitch.h"
#include "UI/Params/CUIParam.h"
#include "UIParamTestSupport.h"

using namespace brv;
using uiparamtest::ParamEditor;

namespace {

/// An editor with the parameter "plugin.test.mainalgo" (0 at first), its bridge
/// "ui.mainalgo-bridge", the receivers "ui.knob" and "ui.knob#1", a writer ui-param on the
/// bridge, and a switch "ui.switch" built as the document builder builds one: hidden at
/// "ui.mainalgo-bridge != 0", shown by default, and a second state on the same bridge.
struct SwitchEditor : ParamEditor
{
    SwitchEditor()
    {
        loadUIParamTemplate(ui);
        real("mainalgo-bridge", "mainalgo", {0.0});
        knobs[0] = child(ui, "core:object", "knob", {});
        knobs[1] = child(ui, "core:object", "knob", {});
        writer = uiParam(owner("writer"), "p", {{"bridge", "ui.mainalgo-bridge"}});

        CObject* made = nullptr;
        EXPECT_EQ(ui->addChild(&made, CString("ui:state-switch"), CString("switch"), false), nullptr);
        sw = dynamic_cast<CStateSwitch*>(made);
        EXPECT_NE(sw, nullptr);
        EXPECT_EQ(sw->init(), nullptr);
        EXPECT_EQ(sw->initContent(), nullptr);
        data("hide", {{"if", "ui.mainalgo-bridge != 0"}, {"state-attrs", "is-visible"}, {"is-visible", "false"},
                      {"state-target", "^knob ^knob#1"}});
        data("show", {{"state-attrs", "is-visible"}, {"is-visible", "true"}, {"state-target", "^knob ^knob#1"}});
        data("mark", {{"if", "ui.mainalgo-bridge = 2 3"}, {"state-attrs", "mark"}, {"mark", "two-or-three"},
                      {"state-target", "^knob"}});
        CErrorChain* error = sw->initChilds();
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
        pump();
    }
    void data(const char* name, const std::vector<std::pair<const char*, const char*>>& attributes)
    {
        CObject* made = nullptr;
        ASSERT_EQ(sw->addChild(&made, CString("ui:state-data"), CString(name), false), nullptr);
        for (const auto& [key, value] : attributes)
            ASSERT_EQ(made->setAttrText(CString(key), CString(value), false), nullptr);
    }
    std::string visible(int knob) { return pwtest::str(knobs[knob]->getAttrString(CString("is-visible"))); }

    CObject* knobs[2] = {nullptr, nullptr};
    CUIParam* writer = nullptr;
    CStateSwitch* sw = nullptr;
};

TEST(StateSwitchParams, AConditionOnTheMainAlgorithmHidesItsTargetsAndTheDefaultShowsThem)
{
    SwitchEditor editor;
    ASSERT_NE(editor.sw, nullptr);
    ASSERT_NE(editor.knobs[1], nullptr);
    ASSERT_EQ(pwtest::str(editor.knobs[1]->fullName), "ui.knob#1");
    ASSERT_TRUE(editor.writer->isActive());
    EXPECT_EQ(editor.visible(0), "true");
    EXPECT_EQ(editor.visible(1), "true");

    struct Row { double value; const char* visible; const char* mark; };
    const Row rows[] = {
        {1.0, "false", ""},  {0.0, "true", ""},   {0.49, "true", ""}, {0.5, "false", ""},
        {2.0, "false", "two-or-three"}, {-0.5, "false", "two-or-three"}, {0.0, "true", "two-or-three"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        CElementValue value;
        value.v[0] = row.value;
        editor.writer->setValue(0, value);
        editor.pump();
        EXPECT_EQ(editor.visible(0), row.visible);
        EXPECT_EQ(editor.visible(1), row.visible);
        // What a state set stays until another state sets it.
        EXPECT_EQ(pwtest::str(editor.knobs[0]->getAttrString(CString("mark"))), row.mark);
    }
}

TEST(StateSwitchParams, TwoConditionsOnOneBridgeShareOneUIParam)
{
    SwitchEditor editor;
    ASSERT_NE(editor.sw, nullptr);
    std::vector<std::string> uiParams;
    for (int i = 0; i < editor.sw->children.count(); ++i)
        if (auto* uiParam = dynamic_cast<CUIParam*>(editor.sw->children[i]))
            uiParams.push_back(pwtest::str(uiParam->fullName) + " " + pwtest::str(uiParam->bridge->fullName));
    EXPECT_EQ(uiParams, std::vector<std::string>{"ui.switch.ui-param-dynamic ui.mainalgo-bridge"});
    ASSERT_EQ(editor.sw->uiParams.size(), 1);
    EXPECT_TRUE(editor.sw->uiParams.find(CString("ui.mainalgo-bridge"))->value->isActive());
}

} // namespace
