// A knob's double-click reset on an instance the VST adapter made, with the product's editor
// built for it in a host's window: the host's parameters of four groups, the double-click
// made through the window's pointer input at the knob's cap, plain and with ALT, and the one
// undo step that takes the reset back, clicked on the main window's undo button.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/Application.h"
#include "Core/Base/CStringList.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrValue.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceClient.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CKnob.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowClass.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;
using namespace brv::vst;

namespace {

pwtest::TemporaryAppDataFolders g_folders("pw-ui-knob-reset-tests");

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

/// An instance the adapter made and the editor's tree built for it as opening the editor
/// builds it, in a host's window of the headless window system, its frames drawn.
class HostedEditor
{
public:
    HostedEditor()
    {
        g_application = &producttest::productApplication();
        delete CTimerClass::init(CString("Brelvin Punchwright "));
        delete CWindowClass::init(CString("Brelvin Punchwright "));
        record = CAudioWrapperVST::createInstance(&host);
        if (record == nullptr) {
            ADD_FAILURE() << "the adapter made no instance";
            return;
        }
        adapter = static_cast<CAudioWrapperVST*>(AudioEffect::fromRecord(record));
        EXPECT_EQ(g_application->initRootObject(&root, CString::emptyString), nullptr);
        CAttrValue instanceRoot;
        instanceRoot.setPointer(adapter->rootObject);
        EXPECT_EQ(root->assignAttribute(CString("BaseConnectorRootPtr"), instanceRoot, true), nullptr);
        EXPECT_EQ(root->setAttrInt(CString("ParentWindow"), 0x2a00001, true), nullptr);
        CErrorChain* error = root->loadDocument(CString("UserInterface.xml"), false);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        // Resumed as a host resumes it, so that the channel counts of its buses reach the
        // editor (a group is active with channels in it).
        record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        record->dispatcher(record, effSetBlockSize, 0, 256, nullptr, 0.0f);
        record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
        renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
        client = dynamic_cast<CAudioInterfaceClient*>(root->findObject(CString("ui.interface-client")));
        idle();
    }
    ~HostedEditor()
    {
        if (root != nullptr)
            destroyObject(root);
        if (record != nullptr) {
            record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
            record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
        }
    }

    /// The editor's idle as a host gives it: the client's pump period passes, posted
    /// messages and timers run, and a frame is drawn.
    void idle()
    {
        for (int round = 0; round < 8; ++round) {
            clock.advance(CParamInterfaceClient::kTouchedPumpMs);
            if (windowSystemPump() + pumpRun() == 0)
                break;
        }
        if (renderer != nullptr) {
            CErrorChain* error = renderer->update();
            EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        }
    }

    /// The window's pointer input at (x, y) of the main window, as the window system reports
    /// it: a move there, then a press and a release of the left button with the keys in
    /// state, at timeMs.
    void click(double x, double y, uint32_t state, uint32_t timeMs)
    {
        int32_t left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(windowBounds(renderer->window, left, top, width, height));
        WindowRecord input;
        input.x = left + static_cast<int32_t>(std::lround(x));
        input.y = top + static_cast<int32_t>(std::lround(y));
        input.timeMs = timeMs;
        input.state = state;
        input.event = WindowEvent::PointerMove;
        ASSERT_TRUE(headlessWindowInject(renderer->window, input));
        input.event = WindowEvent::ButtonDown;
        input.button = kButtonLeft;
        input.state = state | kStateLeft;
        ASSERT_TRUE(headlessWindowInject(renderer->window, input));
        input.event = WindowEvent::ButtonUp;
        input.state = state;
        ASSERT_TRUE(headlessWindowInject(renderer->window, input));
    }

    /// The centre of view (a path below the main window) in the main window.
    bool centreOf(const char* path, double& x, double& y)
    {
        auto* view = dynamic_cast<CView*>(root->findObject(CString((std::string("ui.main-window.") + path).c_str())));
        if (view == nullptr || view->area == nullptr)
            return false;
        x = view->area->totalRect.x + view->area->totalRect.width / 2;
        y = view->area->totalRect.y + view->area->totalRect.height / 2;
        return true;
    }

    std::vector<float> hostValues(const std::vector<int32_t>& indices)
    {
        std::vector<float> values;
        for (const int32_t index : indices)
            values.push_back(record->getParameter(record, index));
        return values;
    }

    CPumpManualClock clock{1000};
    AEffect* record = nullptr;
    CAudioWrapperVST* adapter = nullptr;
    CObject* root = nullptr;
    CWindowRenderer* renderer = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

void expectValues(const std::vector<float>& got, const std::vector<float>& expected, const char* when)
{
    constexpr double kTolerance = 1e-4;   // the host's float through the gain's dB and back
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], kTolerance) << when << ", group " << i + 1;
}

// The transient gain of groups 1 to 4 (host indices 5, 15, 25, 35) holds four values, group 3
// has no channel fed (so it is not an active group) and group 1 is current. A double-click on the
// knob's cap resets the gain of group 1 alone; with ALT, of every active group, group 3 kept.
// Either is one undo step, which puts back exactly the values it reset.
TEST(UserInterfaceKnobReset, ADoubleClickResetsTheCurrentGroupAndWithAltEveryActiveGroupAsOneUndoStep)
{
    const std::vector<int32_t> gains = {5, 15, 25, 35};
    const std::vector<float> held = {0.8f, 0.3f, 0.7f, 0.9f};
    const struct
    {
        const char* what;
        uint32_t keys;
        std::vector<float> reset;
        const char* step;   // the undo step's name
    } rows[] = {
        {"plain", 0, {0.5f, 0.3f, 0.7f, 0.9f}, "Transient gain reset (1)"},
        {"with ALT", kStateAlt, {0.5f, 0.5f, 0.7f, 0.5f}, "Transient gain reset (1, 2, 4)"},
    };
    uint32_t timeMs = 100000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HostedEditor editor;
        ASSERT_NE(editor.renderer, nullptr);
        ASSERT_NE(editor.client, nullptr);
        for (size_t i = 0; i < gains.size(); ++i)
            editor.record->setParameter(editor.record, gains[i], held[i]);
        // The host's third input feeds channel 3 (group 2), its fourth channel 7 (group 4);
        // channels 5 and 6 (group 3) are fed by none.
        auto* routing = dynamic_cast<CParamBridge*>(editor.root->findObject(CString("ui.in-routing-bridge")));
        ASSERT_NE(routing, nullptr);
        ASSERT_GE(editor.record->numInputs, 4);
        const double third = 3.0, seventh = 7.0;
        routing->setValue(0, 2, &third);
        routing->setValue(0, 3, &seventh);
        editor.idle();
        auto* selector = dynamic_cast<CParamGroupSelector*>(editor.root->findObject(CString("ui.groupsel")));
        ASSERT_NE(selector, nullptr);
        ASSERT_EQ(selector->groupIndex, 0);
        expectValues(editor.hostValues(gains), held, "before");

        auto* knob = dynamic_cast<CKnob*>(editor.root->findObject(CString("ui.main-window.knobs.row1.transgain.knob-base")));
        ASSERT_NE(knob, nullptr);
        ASSERT_NE(knob->area, nullptr);
        const double capX = knob->area->totalRect.x + knob->centerPxX;
        const double capY = knob->area->totalRect.y + knob->centerPxY;
        const int32_t steps = editor.client->undoHistoryNames.count();
        editor.click(capX, capY, row.keys, timeMs);
        editor.click(capX, capY, row.keys, timeMs + 100);
        editor.idle();
        expectValues(editor.hostValues(gains), row.reset, "after the double-click");
        EXPECT_EQ(editor.client->undoHistoryNames.count(), steps + 1) << "one step";
        const CStringList& names = editor.client->undoHistoryNames;
        ASSERT_GT(names.count(), 0);
        EXPECT_EQ(pwtest::str(names[names.count() - 1]), row.step);
        EXPECT_NEAR(knob->shownValue, 0.5, 1e-4) << "the knob shows the default";

        double undoX = 0.0, undoY = 0.0;
        ASSERT_TRUE(editor.centreOf("bottom-frame.history.button-undo", undoX, undoY));
        editor.click(undoX, undoY, 0, timeMs + 2000);
        editor.idle();
        expectValues(editor.hostValues(gains), held, "after one undo");
        timeMs += 10000;
    }
}

} // namespace
