#pragma once

// The editor's windows as a user reaches them from the main window, and the views in them a
// user presses to do something: what the tests that go through every window walk.

#include <string>
#include <vector>

#include "Support/TestSupport.h"
#include "UI/Behaviour/CViewCommand.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Surface/CControlSurface.h"

namespace editorwindows {

/// A window and the clicks that open it: each step clicks (or right-clicks, with "R " before
/// the path) a control below the root view of the window the previous step opened, the first
/// one the main window's.
struct EditorWindow
{
    const char* what;
    std::vector<std::string> openers;
};

inline const EditorWindow kEditorWindows[] = {
    {"the main window", {}},
    {"the settings window", {"title-strip.settings"}},
    {"the global settings window", {"title-strip.settings", "page.credits.button-global-settings"}},
    {"the release notes", {"title-strip.settings", "page.credits.button-whatsnew"}},
    {"the routing window", {"title-strip.routing"}},
    {"the channel labels window", {"title-strip.routing", "buttons.chanlabels"}},
    {"the group names window", {"title-strip.routing", "buttons.groupnames"}},
    {"the routing presets", {"title-strip.routing", "buttons.routing-presets"}},
    {"the preset manager", {"title-strip.presets"}},
    {"the instance name's copy and paste", {"R title-strip.instance-name"}},
};

/// Views a user presses to do something: buttons, knobs, read-outs, surfaces, and any view
/// that runs a command on a pointer event.
inline bool isControl(brv::CObject* object)
{
    if (dynamic_cast<brv::CButton*>(object) != nullptr || dynamic_cast<brv::CKnob*>(object) != nullptr ||
        dynamic_cast<brv::CReadOut*>(object) != nullptr || dynamic_cast<brv::CControlSurface*>(object) != nullptr)
        return true;
    for (brv::CObject* child : object->children)
        if (dynamic_cast<brv::CViewCommand*>(child) != nullptr &&
            pwtest::str(child->getAttrString(brv::CString("on-event"))).rfind("mouse-", 0) == 0)
            return true;
    return false;
}

} // namespace editorwindows
