#pragma once

// What the view behaviour's tests share: the types of states and commands, children built
// as a document builds them, and the UI clock set by hand.

#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "Platform/UIPump.h"
#include "UI/Views/ViewTestTypes.h"

namespace behaviourtest {

/// Registers the views tests' types, "ui:view-state", "ui:view-command",
/// "ui:view-color-slot", "ui:param-data", "core:object", "core:shared-attribute",
/// "ui:global-settings", "ui:style", "ui:state-switch" and "ui:state-data"; once per process.
void registerBehaviourTypes();

/// A child of type tag named name under parent with the attributes of extra
/// ("name=value;..."), set before its init as the document reader sets them, brought through
/// its set-up. Failures of the creation are returned as lines (null: a test failure).
brv::CObject* child(brv::CObject* parent, const char* tag, const char* name, const char* extra,
                    std::vector<std::string>* failure = nullptr);

/// The UI clock under the test's hand: it reads 0 from construction on; set moves it to
/// seconds as a window's frame would (through the pump's manual clock).
class UiClock
{
public:
    UiClock();
    void set(double seconds);

private:
    brv::CPumpManualClock manual{1000};
};

/// One frame's "render" from the tree's renderer, as the renderer's update sends it first.
/// Its failure is returned as lines.
std::vector<std::string> render(viewtest::ViewTree& tree);

/// The text of an attribute of object.
std::string text(brv::CObject* object, const char* name);

} // namespace behaviourtest
