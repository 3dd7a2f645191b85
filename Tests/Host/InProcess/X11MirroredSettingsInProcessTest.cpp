// The settings an instance keeps in the settings folders rather than in the host's project,
// with the library's code linked into the test program: changed by the user's pointer on the
// test display in one instance's editor (the settings window's anti-denormal box among them),
// each is the parameter's value, the control's look and the item's text of every instance made
// afterwards, whatever the host restores into it. Skipped without a test display
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh).

#include "X11EditorUser.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/VST/AudioEffect.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Support/TestSupport.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "VstHost.h"

using namespace pwtest;
using namespace brv::vst;

namespace {

/// Element 0 of group 0 of instance's parameter name; NaN when it holds none.
double parameterValue(Instance& instance, const char* name)
{
    auto* adapter = dynamic_cast<brv::CAudioWrapperVST*>(brv::AudioEffect::fromRecord(instance.effect));
    if (adapter == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    brv::CAudioParam* param = adapter->paramCollector->acquireParam(brv::CString(name));
    brv::CAudioParamScopedLock hold(param, nullptr);
    if (!param->values.isLayoutSet || param->values.groupCount < 1 || param->values.elementCounts[0] < 1)
        return std::numeric_limits<double>::quiet_NaN();
    return param->values.groupValues[0][0];
}

class X11MirroredSettingsInProcess : public X11EditorUser<testing::Test>
{
protected:
    /// Opens instance's editor in the host's window and then the windows the openers open,
    /// one from the other; the root view of the last window, null on failure.
    brv::CObject* openWindows(Instance& instance, const std::vector<const char*>& openers)
    {
        if (instance.dispatch(effEditOpen, 0, 0, windowHandle(x11.hostWindow)) != 1) {
            ADD_FAILURE() << "the editor does not open";
            return nullptr;
        }
        idleFor(instance, 150);
        brv::CObject* root = mainRoot(instance);
        for (const char* path : openers) {
            brv::CObject* opener = root != nullptr ? root->findObject(brv::CString(path)) : nullptr;
            if (opener == nullptr) {
                ADD_FAILURE() << "no button " << path;
                return nullptr;
            }
            clickOn(instance, screenRectOf(opener, rendererOf(root)));
            x11.idleUntil(instance, [&] { return popupOf(opener) != nullptr; });
            idleFor(instance, 150);
            if (popupOf(opener) == nullptr) {
                ADD_FAILURE() << path << " opens no window";
                return nullptr;
            }
            root = popupOf(opener)->parent;
        }
        return root;
    }

    /// The control at path in the window the openers open from instance's editor (the main
    /// window without one), brought into view, with its window's root view; null on failure.
    brv::CObject* openControl(Instance& instance, const std::vector<const char*>& openers, const char* path,
                              brv::CObject*& root)
    {
        root = openWindows(instance, openers);
        brv::CObject* control = root != nullptr ? root->findObject(brv::CString(path)) : nullptr;
        if (control == nullptr) {
            ADD_FAILURE() << "no " << path;
            return nullptr;
        }
        if (!openers.empty())
            scrollIntoView(instance, root, control);
        return control;
    }

    /// Changes control, at place in the window of root, as a user does: a knob dragged up by
    /// its cap (above its read-out), else a click.
    void changeWithThePointer(Instance& instance, brv::CObject* root, brv::CObject* control, const ScreenRect& place,
                              bool drag)
    {
        if (!drag) {
            clickOn(instance, place);
            return;
        }
        ScreenRect cap = place;
        cap.height -= screenRectOf(control->findObject(brv::CString(".readout")), rendererOf(root)).height;
        x11.dragUpAt(instance, cap.x + cap.width / 2, cap.y + cap.height / 2);
    }

    /// Scrolls the window of root with the pointer's wheel until view lies whole within the
    /// window above its status line, as a user brings a box below the window's edge into view.
    void scrollIntoView(Instance& instance, brv::CObject* root, brv::CObject* view)
    {
        brv::CWindowRenderer* window = rendererOf(root);
        auto* status = root->findObject(brv::CString(".window-status"));
        for (int turn = 0; turn < 20; ++turn) {
            const ScreenRect rect = screenRectOf(view, window);
            const ScreenRect limit = screenRectOf(status != nullptr ? status : root, window);
            if (rect.y + rect.height <= (status != nullptr ? limit.y : limit.y + limit.height))
                return;
            const ScreenRect page = screenRectOf(root->findObject(brv::CString(".page")), window);
            XTestFakeMotionEvent(display, DefaultScreen(display), page.x + page.width / 2, limit.y - 20, CurrentTime);
            XTestFakeButtonEvent(display, 5, True, CurrentTime);
            XTestFakeButtonEvent(display, 5, False, CurrentTime);
            XSync(display, False);
            idleFor(instance, 80);
        }
        ADD_FAILURE() << "the wheel brings " << str(view->fullName) << " into no view";
    }
};

// For each of the five settings: the user changes it with the pointer (the LP button and the
// anti-denormal box clicked, a meter's knob dragged), which stores its item; the host saves
// its chunks and closes the instance. A new instance, restored as hosts do with the bank
// chunk, the program chunk or nothing, holds the user's value in its parameter, its control
// looks as it did after the change, and the item holds the text the change stored. The user
// then puts the setting back, and it is stored again.
TEST_F(X11MirroredSettingsInProcess, EverySettingTheUserChangedIsEveryNewInstancesWhateverTheHostRestores)
{
    Watchdog watchdog(300, "the mirrored settings in new instances");
    struct Case
    {
        const char* param;
        const char* item;
        bool local;                         // the product's settings, else the maker's
        std::vector<const char*> openers;   // the windows to open, from the main window on
        const char* control;                // the view the user changes it with
        bool drag;                          // a knob's drag, else a click
    };
    const Case cases[] = {
        {"plugin.modMain.lp-oversampling-enable", "lp-oversampling-enable", true, {},
         ".knobs.row2.selectors.oversampling-row.lp-oversampling", false},
        {"plugin.modMain.meter-rmstime", "integration-time", true, {}, ".knobs.row3.meter-rmstime.knob-base", true},
        {"plugin.modMain.meter-releasetime", "release-time", true, {}, ".knobs.row3.meter-releasetime.knob-base",
         true},
        {"plugin.modMain.meter-peaktime", "peak-level-hold-time", true, {}, ".knobs.row3.meter-peaktime.knob-base",
         true},
        {"plugin.modMain.denorm-enable", "denorm-enable", false, {".title-strip.settings"}, ".page.settings.denorm-enable",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        brv::CApplicationData& store = c.local ? static_cast<brv::CApplicationData&>(brv::CLocalData::instance())
                                               : static_cast<brv::CApplicationData&>(brv::CGlobalData::instance());
        auto storedText = [&] { return str(store.loadString(brv::CString(c.item), brv::CString("(none)"))); };

        // The user's change in a first instance; the host saves its chunks.
        double fresh = 0.0;
        double changed = 0.0;
        std::vector<uint32_t> freshLook;
        std::vector<uint32_t> changedLook;
        std::vector<uint8_t> bank;
        std::vector<uint8_t> program;
        std::string text;
        {
            Instance instance(library);
            ASSERT_NE(instance.effect, nullptr);
            brv::CObject* root = nullptr;
            brv::CObject* control = openControl(instance, c.openers, c.control, root);
            ASSERT_NE(control, nullptr);
            const ScreenRect place = screenRectOf(control, rendererOf(root));
            fresh = parameterValue(instance, c.param);
            freshLook = settledPixels(instance, place);
            changeWithThePointer(instance, root, control, place, c.drag);
            changed = parameterValue(instance, c.param);
            ASSERT_NE(changed, fresh) << "the user's change reached the parameter";
            changedLook = settledPixels(instance, place);
            ASSERT_NE(changedLook, freshLook) << "the control shows the change";
            text = storedText();
            ASSERT_NE(text, "(none)") << "the change was stored";
            bank = chunkOf(instance, false);
            program = chunkOf(instance, true);
            instance.dispatch(effEditClose);
        }

        for (Restore restore : {Restore::kBankChunk, Restore::kProgramChunk, Restore::kNothing}) {
            SCOPED_TRACE(nameOf(restore));
            Instance instance(library);
            ASSERT_NE(instance.effect, nullptr);
            ASSERT_NO_FATAL_FAILURE(restoreAsHost(instance, restore, bank, program));
            EXPECT_DOUBLE_EQ(parameterValue(instance, c.param), changed) << "the item holds '" << text << "'";
            brv::CObject* root = nullptr;
            brv::CObject* control = openControl(instance, c.openers, c.control, root);
            ASSERT_NE(control, nullptr);
            const std::vector<uint32_t> shown = settledPixels(instance, screenRectOf(control, rendererOf(root)));
            EXPECT_TRUE(shown == changedLook) << "the control looks unlike after the user's change";
            EXPECT_FALSE(shown == freshLook) << "the control looks as in a fresh instance";
            EXPECT_DOUBLE_EQ(parameterValue(instance, c.param), changed);
            EXPECT_EQ(storedText(), text) << "the item";
            instance.dispatch(effEditClose);
            instance.stop();
        }

        // The user puts it back: the next settings and suites find the product's value.
        {
            Instance instance(library);
            ASSERT_NE(instance.effect, nullptr);
            brv::CObject* root = nullptr;
            brv::CObject* control = openControl(instance, c.openers, c.control, root);
            ASSERT_NE(control, nullptr);
            if (c.drag) {
                auto* knob = dynamic_cast<brv::CUIParam*>(control->findObject(brv::CString(".ui-param")));
                ASSERT_NE(knob, nullptr);
                knob->setValue(0, brv::CElementValue{{fresh, 0.0, 0.0, 0.0}});
            } else {
                clickOn(instance, screenRectOf(control, rendererOf(root)));
            }
            idleFor(instance, 100);
            EXPECT_EQ(parameterValue(instance, c.param), fresh);
            EXPECT_NE(storedText(), text) << "the setting put back was stored";
            instance.dispatch(effEditClose);
        }
    }
}

// The settings folder one the user may not write (a read-only folder; a full disk): the user
// changes a setting in a first instance's editor, whose store fails, and the host makes a second
// instance in the same process. The second starts with the user's setting and draws it, and the
// first keeps it: neither goes back to the value the file still holds. Once the folder takes
// files again, the user's putting the setting back is stored.
TEST_F(X11MirroredSettingsInProcess, ASettingWhoseStoreFailedHoldsInEveryInstanceOfTheProcess)
{
    Watchdog watchdog(240, "a setting whose store failed");
    struct Case
    {
        const char* param;
        const char* item;
        const char* control;   // the view the user changes it with
        bool drag;             // a knob's drag, else a click
    };
    const Case cases[] = {
        {"plugin.modMain.lp-oversampling-enable", "lp-oversampling-enable",
         ".knobs.row2.selectors.oversampling-row.lp-oversampling", false},
        {"plugin.modMain.meter-rmstime", "integration-time", ".knobs.row3.meter-rmstime.knob-base", true},
    };
    brv::CApplicationData& store = brv::CLocalData::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string file = str(store.userPath) + c.item;
        auto fileBytes = [&] {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        // Every store replaces the item's file with another.
        auto fileInode = [&] {
            struct stat info {};
            return ::stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
        };
        Instance first(library);
        ASSERT_NE(first.effect, nullptr);
        brv::CObject* root = nullptr;
        brv::CObject* control = openControl(first, {}, c.control, root);
        ASSERT_NE(control, nullptr);
        const ScreenRect place = screenRectOf(control, rendererOf(root));
        const double fresh = parameterValue(first, c.param);
        const std::vector<uint32_t> freshLook = settledPixels(first, place);
        // The user's change, and the setting put back (a knob set as a host sets it).
        auto change = [&] { changeWithThePointer(first, root, control, place, c.drag); };
        auto putBack = [&] {
            if (c.drag) {
                auto* knob = dynamic_cast<brv::CUIParam*>(control->findObject(brv::CString(".ui-param")));
                ASSERT_NE(knob, nullptr);
                knob->setValue(0, brv::CElementValue{{fresh, 0.0, 0.0, 0.0}});
            } else {
                clickOn(first, place);
            }
            idleFor(first, 100);
            ASSERT_EQ(parameterValue(first, c.param), fresh);
        };

        // Changed once and put back while the folder takes files: the item's file holds the
        // product's value.
        change();
        ASSERT_NO_FATAL_FAILURE(putBack());
        const std::string before = fileBytes();
        const ino_t beforeInode = fileInode();
        ASSERT_FALSE(before.empty()) << "the setting put back was not stored";

        double changed = 0.0;
        std::vector<uint32_t> changedLook;
        {
            UnwritableFolder unwritable(str(store.userPath));
            SCOPED_TRACE("the folder held by " + unwritable.how);
            change();
            changed = parameterValue(first, c.param);
            ASSERT_NE(changed, fresh) << "the user's change reached the parameter";
            changedLook = settledPixels(first, place);
            ASSERT_NE(changedLook, freshLook) << "the control shows the change";
            ASSERT_EQ(fileInode(), beforeInode) << "the folder took the store";

            Instance second(library);
            ASSERT_NE(second.effect, nullptr);
            EXPECT_DOUBLE_EQ(parameterValue(second, c.param), changed)
                << "the second instance starts with the value the file still holds";
            idleFor(first, 200);
            EXPECT_DOUBLE_EQ(parameterValue(first, c.param), changed) << "the first instance was set back";
            EXPECT_TRUE(settledPixels(first, place) == changedLook)
                << "the first instance no longer draws the user's change";
            first.dispatch(effEditClose);

            brv::CObject* secondRoot = nullptr;
            brv::CObject* secondControl = openControl(second, {}, c.control, secondRoot);
            ASSERT_NE(secondControl, nullptr);
            const std::vector<uint32_t> shown =
                settledPixels(second, screenRectOf(secondControl, rendererOf(secondRoot)));
            EXPECT_TRUE(shown == changedLook) << "the second instance draws the control unlike the first";
            EXPECT_FALSE(shown == freshLook) << "the second instance draws the value the file still holds";
            second.dispatch(effEditClose);
            EXPECT_EQ(fileInode(), beforeInode);
        }

        // The folder takes files again: the first instance still holds the change, and the user
        // puts it back, which is stored.
        EXPECT_DOUBLE_EQ(parameterValue(first, c.param), changed);
        control = openControl(first, {}, c.control, root);
        ASSERT_NE(control, nullptr);
        ASSERT_NO_FATAL_FAILURE(putBack());
        EXPECT_NE(fileInode(), beforeInode) << "the setting put back was not stored";
        EXPECT_EQ(fileBytes(), before) << "the setting put back";
        first.dispatch(effEditClose);
    }
}

} // namespace
