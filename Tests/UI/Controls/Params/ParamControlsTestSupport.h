#pragma once

// The parameter controls' tests: parameters of the tests' own instance, shown in a window of
// the view tests whose pointer record the tests move as the renderer moves it, with the
// undo records the instance's history takes.

#include <string>
#include <utility>
#include <vector>

#include "UI/Controls/CElementSelection.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"
#include "UIParamTestSupport.h"

namespace brv {
class CInputState;
class CUIParamController;
} // namespace brv

namespace paramcontrolstest {

/// Type "test:param-view": a view that owns ui-params and ignores what they report.
class ParamView : public brv::CView, public brv::CUIParamUpdateHandler
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    brv::CErrorChain* onUIParamChanged(brv::CUIParam*, int32_t, int32_t) override { return nullptr; }
    brv::CErrorChain* onNamedUIParamChanged(const brv::CUIParamUpdateInfo&) override { return nullptr; }
};

/// Type "test:selection": a view that selects the elements listed in `selected` (all of
/// them while it is empty).
class Selection : public brv::CView, public brv::CElementSelection
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    bool isElementSelected(brv::CUIParam*, int32_t element) override;
    std::vector<int32_t> selected;
};

/// The view tests' types, the two above and the controls, once per process.
void registerTypes();

/// A parameter "plugin.test.<name>" from 0 to max (one component), groups as given (plain
/// values), and its bridge "ui.<name>"; converter the shared converter named.
void defineParam(uiparamtest::ParamEditor& editor, const char* name, const std::vector<std::vector<double>>& groups,
                 double max, const char* converter = "shared::audio.paramcvt.real");

/// The tests' editor with a window: "ui.win" (its renderer and pointer record).
struct Rig : uiparamtest::ParamEditor
{
    Rig();

    /// A "test:param-view" "knob" owning the ui-param "ui-param" on bridge "ui.<param>" and
    /// the controller "ui-param-controller" with the attributes given.
    brv::CUIParamController* knob(const char* param, const std::vector<std::pair<const char*, const char*>>& extra = {});

    /// A view of tag under the window, made as the document makes one: attributes set (their
    /// handlers queued), init, initContent, initChilds; each step expected to succeed.
    brv::CObject* view(const char* tag, const char* name, const std::vector<std::pair<const char*, const char*>>& attributes);
    /// Moves the pointer by dy (negative: up).
    void move(double dy);
    /// Component 0 of element (normalised) in group (-1 current) of the knob's ui-param.
    double value(int32_t element, int32_t group = -1);
    /// The steps of the instance's undo history, as the editor's client knows them.
    int32_t undoSteps();
    /// Value change per pixel of travel at the default drag precision.
    static double scale();

    brv::CView* window = nullptr;
    brv::CInputState* input = nullptr;
    brv::CObject* knobView = nullptr;
    brv::CUIParam* knobParam = nullptr;
};

/// The undo and value commands among sent, in order.
std::vector<std::string> changes(const std::vector<std::string>& sent);

} // namespace paramcontrolstest
