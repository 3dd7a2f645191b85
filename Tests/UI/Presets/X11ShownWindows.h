#pragma once

// The preset manager's message windows and confirmations as the X server shows them, for the
// X11 tests that read back what the user reads.

// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Support/TestSupport.h"
#include "UI/Controls/CWinConfirmation.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

namespace presettest {

/// The windows below root with a "Close" button that host's screen shows: confirmations
/// (asked: the questions) or messages, each with its "title-message", in tree order.
inline std::vector<std::pair<brv::CView*, std::string>> shownMessageWindows(Display* host, brv::CObject* root,
                                                                            bool asked)
{
    using namespace brv;
    std::vector<std::pair<CView*, std::string>> open;
    std::function<void(CObject*)> walk = [&](CObject* object) {
        auto* view = dynamic_cast<CView*>(object);
        auto* renderer = view != nullptr ? dynamic_cast<CWindowRenderer*>(view->findObject(CString(".window-renderer")))
                                         : nullptr;
        auto* close = view != nullptr ? dynamic_cast<CView*>(view->findObject(CString(".panel.buttons.close")))
                                      : nullptr;
        XWindowAttributes attributes;
        if (renderer != nullptr && close != nullptr && renderer->window != 0 &&
            (dynamic_cast<CWinConfirmation*>(view) != nullptr) == asked &&
            XGetWindowAttributes(host, static_cast<Window>(renderer->window), &attributes) &&
            attributes.map_state == IsViewable)
            open.push_back({view, pwtest::str(view->getAttrString(CString("title-message")))});
        for (CObject* child : object->children)
            walk(child);
    };
    walk(root);
    return open;
}

} // namespace presettest
