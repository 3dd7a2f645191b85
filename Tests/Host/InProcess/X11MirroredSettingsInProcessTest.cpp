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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cmath>
#include <cstdio>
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
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "VstHost.h"
#include "VstProcessing.h"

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

    /// The text of the message window opened from the window of root; empty when none is open.
    static std::string messageText(brv::CObject* root)
    {
        brv::CWindowRenderer* message = popupOf(root);
        return message != nullptr ? str(message->parent->getAttrString(brv::CString("title-message"))) : "";
    }

    /// Closes the message window opened from the window of root by its Close button, as a user
    /// does. Call under ASSERT_NO_FATAL_FAILURE.
    void closeMessage(Instance& instance, brv::CObject* root)
    {
        brv::CWindowRenderer* message = popupOf(root);
        ASSERT_NE(message, nullptr) << "no message is open";
        brv::CObject* close = message->parent->findObject(brv::CString(".panel.buttons.close"));
        ASSERT_NE(close, nullptr);
        clickOn(instance, screenRectOf(close, message));
        x11.idleUntil(instance, [&] { return popupOf(root) == nullptr; });
        ASSERT_EQ(popupOf(root), nullptr) << "the message does not close";
    }

    /// The settings window's Min-Phase/Lin-Phase selector.
    static constexpr const char* kPhaseSelector = ".page.settings.oversampling-row.selector-shared-attr";

    /// Clicks button index of the settings window's Min-Phase/Lin-Phase selector (0 Min-Phase,
    /// 1 Lin-Phase) in the window of root, brought into view, as a user chooses.
    void choosePhase(Instance& instance, brv::CObject* root, int index)
    {
        const std::string path = kPhaseSelector + std::string(".button") + std::to_string(index);
        brv::CObject* target = root->findObject(brv::CString(path.c_str()));
        if (target == nullptr) {
            ADD_FAILURE() << "no button " << index << " in " << kPhaseSelector;
            return;
        }
        scrollIntoView(instance, root, target);
        clickOn(instance, screenRectOf(target, rendererOf(root)));
        idleFor(instance, 150);
    }

    /// Runs instance as a host does: blocks of silence, and a restart whenever the instance said
    /// its latency changed since the last one heard.
    void settleAsHost(Instance& instance)
    {
        const Channels silence(static_cast<size_t>(instance.effect->numInputs), std::vector<double>(2048, 0.0));
        runBlocks(instance, false, silence, {512});
        if (fakeHost.ioChangedCalls.load() != heardChanges) {
            heardChanges = fakeHost.ioChangedCalls.load();
            instance.stop();
            instance.start(48000.0f, 512);
        }
    }
    /// Starts instance as a host does, at 2x oversampling (where linear phase adds latency), and
    /// settles it. Call under ASSERT_NO_FATAL_FAILURE.
    void startAsHostDoes(Instance& instance)
    {
        const std::vector<float> oversampling = settingsOf(instance, kOversamplingIndex);
        ASSERT_EQ(oversampling.size(), 5u) << "Auto, 1x, 2x, 4x, 8x";
        instance.setParameter(kOversamplingIndex, oversampling[2]);
        instance.start(48000.0f, 512);
        settleAsHost(instance);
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

    int heardChanges = 0;   // the host's latency-change calls settleAsHost has heard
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
        bool restart;          // the file the process met was written by another process, as one
                               // stored before the host's restart is
    };
    const Case cases[] = {
        {"plugin.modMain.lp-oversampling-enable", "lp-oversampling-enable",
         ".knobs.row2.selectors.oversampling-row.lp-oversampling", false, false},
        {"plugin.modMain.meter-rmstime", "integration-time", ".knobs.row3.meter-rmstime.knob-base", true, true},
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
        if (c.restart) {
            // Another process's store: the same bytes in another file, renamed into place.
            const std::string bytes = fileBytes();
            const std::string other = file + ".another-process";
            std::ofstream(other, std::ios::binary) << bytes;
            ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
            Instance reading(library);   // a load meets it, as the first instance after a start does
        }
        const std::string before = fileBytes();
        const ino_t beforeInode = fileInode();
        ASSERT_FALSE(before.empty()) << "the setting put back was not stored";
        // An instance already open when the user changes the setting.
        Instance alreadyOpen(library);
        ASSERT_NE(alreadyOpen.effect, nullptr);
        brv::CObject* mainWindow = root;

        double changed = 0.0;
        std::vector<uint32_t> changedLook;
        {
            UnwritableFolder unwritable(str(store.userPath));
            SCOPED_TRACE("the folder held by " + unwritable.how);
            change();
            changed = parameterValue(first, c.param);
            ASSERT_NE(changed, fresh) << "the user's change reached the parameter";
            // Told once, in the window where the change was made (its overlay closed before the
            // control is looked at).
            const std::string told = messageText(mainWindow);
            ASSERT_NE(told, "") << "the user was not told that the setting could not be saved";
            EXPECT_NE(told.find("could not be saved"), std::string::npos) << told;
            EXPECT_NE(told.find("until the host is closed"), std::string::npos) << told;
            ASSERT_NO_FATAL_FAILURE(closeMessage(first, mainWindow));
            changedLook = settledPixels(first, place);
            ASSERT_NE(changedLook, freshLook) << "the control shows the change";
            ASSERT_EQ(fileInode(), beforeInode) << "the folder took the store";
            EXPECT_DOUBLE_EQ(parameterValue(alreadyOpen, c.param), changed)
                << "an instance open already keeps the value the file still holds";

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

// The settings window's Min-Phase/Lin-Phase choice with the settings folder unwritable: the
// choice is the LP of every instance of the process at once (the one whose window made it, one
// already open, one made after), the settings window and the editor's LP agree, and the user is
// told once, in the settings window, why it was not saved, what to do and that it holds until the
// host is closed. A second choice in the same run of failed stores is not told again; once the
// folder takes files, a choice is saved and told of nowhere.
TEST_F(X11MirroredSettingsInProcess, ALinearPhaseChoiceThatCannotBeStoredIsEveryInstancesAndToldOnce)
{
    Watchdog watchdog(240, "a settings window's choice whose store failed");
    const char* lp = "plugin.modMain.lp-oversampling-enable";
    const char* selector = kPhaseSelector;
    brv::CApplicationData& store = brv::CLocalData::instance();
    Instance first(library);
    Instance open(library);
    ASSERT_NE(first.effect, nullptr);
    ASSERT_NE(open.effect, nullptr);
    brv::CObject* root = openWindows(first, {".title-strip.settings"});
    ASSERT_NE(root, nullptr);
    auto choose = [&](int index) { choosePhase(first, root, index); };
    // Whatever the suites before left, the choice starts at Min-Phase, stored (which makes the
    // settings folder, where no store made it yet).
    choose(1);
    choose(0);
    ASSERT_EQ(parameterValue(first, lp), 0.0);
    ASSERT_EQ(str(store.loadString(brv::CString("lp-oversampling-enable"), brv::CString("(none)"))), "0");
    auto shownChoice = [&] {
        return root->findObject(brv::CString(selector))->getAttrInt(brv::CString("active-button"));
    };
    auto toldText = [&] { return messageText(root); };
    {
        UnwritableFolder unwritable(str(store.userPath));
        SCOPED_TRACE("the folder held by " + unwritable.how);
        choose(1);
        EXPECT_EQ(parameterValue(first, lp), 1.0) << "the instance whose window made the choice did not take it";
        EXPECT_EQ(parameterValue(open, lp), 1.0) << "an instance already open did not take the choice";
        EXPECT_EQ(shownChoice(), 1) << "the settings window does not show the choice";
        {
            Instance later(library);
            ASSERT_NE(later.effect, nullptr);
            EXPECT_EQ(parameterValue(later, lp), 1.0) << "an instance made after does not start with the choice";
        }
        const std::string told = toldText();
        EXPECT_NE(told.find("could not be saved"), std::string::npos) << "the user was not told: '" << told << "'";
        EXPECT_NE(told.find("until the host is closed"), std::string::npos) << told;
        EXPECT_NE(told.find(str(store.userPath)), std::string::npos) << "the folder is not named: " << told;
        EXPECT_NE(told.find(unwritable.how == "a file size limit of 0" ? "ulimit -f" : "permission to write in"), std::string::npos)
            << told;
        ASSERT_NO_FATAL_FAILURE(closeMessage(first, root));

        // The same run of failed stores: taken, not told again.
        choose(0);
        EXPECT_EQ(parameterValue(first, lp), 0.0);
        EXPECT_EQ(parameterValue(open, lp), 0.0);
        EXPECT_EQ(toldText(), "") << "one run of failed stores told twice";
    }
    // The folder takes files again: the choice is saved, and nothing is told.
    choose(1);
    EXPECT_EQ(parameterValue(open, lp), 1.0);
    EXPECT_EQ(str(store.loadString(brv::CString("lp-oversampling-enable"), brv::CString("(none)"))), "1");
    EXPECT_EQ(toldText(), "") << "a saved choice was told as not saved";
    choose(0);
    EXPECT_EQ(parameterValue(first, lp), 0.0);
    first.dispatch(effEditClose);
}

// A host killed in the middle of a store left a file under a temporary name beside the LP item,
// unmarked (a file the store's swap took out and did not live to put back): the user's next choice
// in the settings window keeps it under a kept name beside the item and tells, once, in that
// window, where it is; the next choice tells nothing more.
TEST_F(X11MirroredSettingsInProcess, AFileAKilledStoreLeftIsKeptByTheNextChoiceAndToldOnceInItsWindow)
{
    Watchdog watchdog(240, "a killed store's file kept and told");
    brv::CApplicationData& store = brv::CLocalData::instance();
    Instance first(library);
    ASSERT_NE(first.effect, nullptr);
    brv::CObject* root = openWindows(first, {".title-strip.settings"});
    ASSERT_NE(root, nullptr);
    auto choose = [&](int index) { choosePhase(first, root, index); };
    // Stored once, which makes the settings folder where no store made it yet.
    ASSERT_NO_FATAL_FAILURE(choose(1));
    ASSERT_NO_FATAL_FAILURE(choose(0));
    const std::string folder = str(store.userPath);
    ASSERT_FALSE(folder.empty());
    // The writer's process has ended.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    const std::string left = folder + "lp-oversampling-enable.pw-tmp-" + std::to_string(writer) + "-7";
    const std::string theirs = "another program's setting";
    std::ofstream(left, std::ios::binary) << theirs;
    ASSERT_EQ(chmod(left.c_str(), 0644), 0);
    const std::string kept = folder + str(brv::CApplicationData::otherName(brv::CString("lp-oversampling-enable"), 0));
    std::remove(kept.c_str());

    ASSERT_NO_FATAL_FAILURE(choose(1));
    const std::string told = messageText(root);
    brv::CWindowRenderer* message = popupOf(root);
    ASSERT_NE(message, nullptr) << "the user was not told of the file kept";
    EXPECT_EQ(str(message->parent->getAttrString(brv::CString("title"))), "File kept");
    EXPECT_NE(told.find("'" + kept + "'"), std::string::npos) << "the file kept is not named: " << told;
    EXPECT_NE(told.find("cut short"), std::string::npos) << told;
    ASSERT_NO_FATAL_FAILURE(closeMessage(first, root));
    std::ifstream keptIn(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptIn), std::istreambuf_iterator<char>()), theirs)
        << "the file kept does not hold what was left";
    struct stat info {};
    EXPECT_NE(stat(left.c_str(), &info), 0) << "the file is still under its temporary name";

    ASSERT_NO_FATAL_FAILURE(choose(0));
    EXPECT_EQ(messageText(root), "") << "the file kept was told twice";
    first.dispatch(effEditClose);
    std::remove(kept.c_str());
}

// A settings folder the user may not write changes nothing a host sees: with the user's LP held
// on in the process (stored, or held after its store failed), instances made, started, edited and
// closed beside an open one call the host in the same order with the same values, report the same
// latency, and leave the open one's latency alone, whether the folder takes files or not.
TEST_F(X11MirroredSettingsInProcess, AnUnwritableSettingsFolderChangesNothingAHostSees)
{
    Watchdog watchdog(240, "the host's view with the settings folder unwritable");
    const char* lp = "plugin.modMain.lp-oversampling-enable";
    const char* button = ".knobs.row2.selectors.oversampling-row.lp-oversampling";
    brv::CApplicationData& store = brv::CLocalData::instance();
    struct Seen
    {
        std::vector<std::string> calls;   // each call of the plug-in's, by the instance that made it
        std::vector<int32_t> delays;      // the open instance's and each new one's latency
    };
    auto settle = [&](Instance& instance) { settleAsHost(instance); };
    auto startAsHost = [&](Instance& instance) { ASSERT_NO_FATAL_FAILURE(startAsHostDoes(instance)); };
    auto cycles = [&](Instance& open) {
        Seen seen;
        fakeHost.takeCalls();
        fakeHost.recordCalls = true;
        constexpr int kCycles = 4;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            Instance added(library);
            if (added.effect == nullptr) {
                ADD_FAILURE() << "no instance";
                break;
            }
            startAsHost(added);
            if (added.dispatch(effEditOpen, 0, 0, windowHandle(x11.hostWindow)) == 1) {
                idleFor(added, 150);
                added.dispatch(effEditClose);
            }
            idleFor(open, 100);
            settle(added);
            settle(open);
            seen.delays.push_back(added.effect->initialDelay);
            seen.delays.push_back(open.effect->initialDelay);
            added.stop();
            for (const FakeHostState::Call& call : fakeHost.takeCalls()) {
                const char* who = call.effect == open.effect ? "open" : call.effect == nullptr ? "none" : "added";
                seen.calls.push_back(std::string(who) + " " + std::to_string(call.opcode) + " " +
                                     std::to_string(call.index) + " " + std::to_string(call.value) + " " +
                                     std::to_string(call.opt));
            }
        }
        fakeHost.recordCalls = false;
        return seen;
    };
    Instance open(library);
    ASSERT_NE(open.effect, nullptr);
    ASSERT_NO_FATAL_FAILURE(startAsHost(open));
    brv::CObject* root = openWindows(open, {});
    ASSERT_NE(root, nullptr);
    brv::CObject* control = root->findObject(brv::CString(button));
    ASSERT_NE(control, nullptr);
    auto setLp = [&](double value) {
        if (parameterValue(open, lp) != value)
            clickOn(open, screenRectOf(control, rendererOf(root)));
        idleFor(open, 100);
        settle(open);
        ASSERT_EQ(parameterValue(open, lp), value);
    };

    ASSERT_NO_FATAL_FAILURE(setLp(1.0));
    const int32_t onDelay = open.effect->initialDelay;
    const Seen writable = cycles(open);
    ASSERT_NO_FATAL_FAILURE(setLp(0.0));
    ASSERT_NE(open.effect->initialDelay, onDelay) << "LP changes no latency: the test sees nothing";
    Seen unwritable;
    {
        UnwritableFolder folder(str(store.userPath));
        SCOPED_TRACE("the folder held by " + folder.how);
        ASSERT_NO_FATAL_FAILURE(setLp(1.0));
        // The user's message, read and closed.
        ASSERT_NE(messageText(root), "") << "the user was not told that LP could not be saved";
        ASSERT_NO_FATAL_FAILURE(closeMessage(open, root));
        settle(open);
        ASSERT_EQ(open.effect->initialDelay, onDelay);
        unwritable = cycles(open);
    }
    ASSERT_NO_FATAL_FAILURE(setLp(0.0));
    open.dispatch(effEditClose);

    EXPECT_EQ(unwritable.delays, writable.delays) << "the latencies differ (each added one's, then the open one's)";
    ASSERT_GT(writable.calls.size(), 0u) << "the host heard no call";
    EXPECT_EQ(unwritable.calls.size(), writable.calls.size());
    const size_t common = std::min(unwritable.calls.size(), writable.calls.size());
    for (size_t i = 0; i < common; ++i)
        if (unwritable.calls[i] != writable.calls[i]) {
            ADD_FAILURE() << "call " << i << " of " << writable.calls.size() << ": '" << unwritable.calls[i]
                          << "' where a writable folder gives '" << writable.calls[i] << "'";
            break;
        }
}

// What stands where a setting's file should be, put there by the user.
enum class Standing
{
    kFolder,            // a folder
    kLinkToFolder,      // a link to a folder elsewhere
    kLinkIntoLocked,    // a link to the setting's file in a folder that cannot be written
};
// Where the user makes the choice.
enum class Chooser
{
    kSettingsWindow,        // Lin-Phase in the settings window's selector
    kEditor,                // Lin-Phase by the editor's LP button
    kGlobalSettingsWindow,  // the maker's "Knob scale labels" in the global settings window
};
struct HeldCase
{
    Standing standing;
    bool beforeStart;   // put there before the host's first instance, else while it runs
    Chooser chooser;
};

std::string nameOf(const testing::TestParamInfo<HeldCase>& info)
{
    const HeldCase& c = info.param;
    const char* standing[] = {"Folder", "LinkToFolder", "LinkIntoUnwritableFolder"};
    const char* chooser[] = {"SettingsWindow", "Editor", "GlobalSettingsWindow"};
    return std::string(standing[static_cast<int>(c.standing)]) + (c.beforeStart ? "BeforeStart" : "WhileRunning") +
           chooser[static_cast<int>(c.chooser)];
}

class X11SettingHeldOver : public X11MirroredSettingsInProcess, public testing::WithParamInterface<HeldCase>
{
};

// The user's choice, with a folder, a link to a folder or a link into a folder that cannot be
// written standing where the setting's file should be, put there before the host's first instance
// or while it runs: the instance whose window made the choice, one already open and one made after
// hold it (Lin-Phase: the parameter and the latency the host is told), the user is told once in
// that window what stands there and what to do, a second choice of the same run is taken and not
// told again, and what stands there is left as it was.
TEST_P(X11SettingHeldOver, TheChoiceIsEveryInstancesAndToldOnceWhateverStandsInItsFilesPlace)
{
    Watchdog watchdog(240, "a choice over what stands in its file's place");
    const HeldCase c = GetParam();
    const bool global = c.chooser == Chooser::kGlobalSettingsWindow;
    const char* lp = "plugin.modMain.lp-oversampling-enable";
    const char* item = global ? "show-knob-labels" : "lp-oversampling-enable";
    const char* offText = global ? "true" : "0";
    brv::CApplicationData& store = global ? static_cast<brv::CApplicationData&>(brv::CGlobalData::instance())
                                          : static_cast<brv::CApplicationData&>(brv::CLocalData::instance());
    if (store.userPath.isEmpty())
        ASSERT_TRUE(store.findFolders());
    const std::string folder = str(store.userPath);
    const std::string file = folder + item;
    const std::string elsewhere = programAppDataFolders().base + "/elsewhere-" + item;
    const std::string end = c.standing == Standing::kLinkToFolder ? elsewhere + "/folder" : elsewhere + "/locked/" + item;
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "' '" + elsewhere + "/locked' && rm -rf '" + end + "'").c_str()), 0);
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The setting's file holding offText, as a store writes it.
    auto offFile = [&] {
        brv::CApplicationData scratch("Scratch/", "", "");
        EXPECT_TRUE(storeTextSetting(scratch, item, offText));
        return bytesOf(str(scratch.userPath) + item);
    };
    std::string endBytes;
    std::unique_ptr<UnwritableFolder> locked;
    auto putInPlace = [&] {
        if (c.standing == Standing::kLinkIntoLocked) {
            const std::string bytes = std::ifstream(file).good() ? bytesOf(file) : offFile();
            std::ofstream(end, std::ios::binary) << bytes;
            endBytes = bytes;
        }
        std::remove(file.c_str());
        if (c.standing == Standing::kFolder)
            ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
        else
            ASSERT_EQ(symlink(end.c_str(), file.c_str()), 0);
        if (c.standing == Standing::kLinkToFolder)
            ASSERT_EQ(mkdir(end.c_str(), 0755), 0);
        const std::string inside = (c.standing == Standing::kFolder ? file : end) + "/inside";
        if (c.standing != Standing::kLinkIntoLocked)
            std::ofstream(inside) << "the user's";
        else
            locked = std::make_unique<UnwritableFolder>(elsewhere + "/locked");
    };
    if (c.beforeStart)
        ASSERT_NO_FATAL_FAILURE(putInPlace());

    // The instance whose window makes the choice, and one open beside it, both as a host runs
    // them.
    Instance first(library);
    Instance open(library);
    ASSERT_NE(first.effect, nullptr);
    ASSERT_NE(open.effect, nullptr);
    ASSERT_NO_FATAL_FAILURE(startAsHostDoes(first));
    ASSERT_NO_FATAL_FAILURE(startAsHostDoes(open));
    std::vector<const char*> openers;
    const char* control = ".knobs.row2.selectors.oversampling-row.lp-oversampling";
    if (c.chooser != Chooser::kEditor) {
        openers.push_back(".title-strip.settings");
        control = kPhaseSelector;
    }
    if (global) {
        openers.push_back(".page.credits.button-global-settings");
        control = ".page.settings.show-knob-labels";
    }
    brv::CObject* root = nullptr;
    brv::CObject* view = openControl(first, openers, control, root);
    ASSERT_NE(view, nullptr);
    // The choice as the user makes it: on (Lin-Phase; the labels hidden) or off.
    bool chosen = false;
    auto choose = [&](bool on) {
        if (c.chooser == Chooser::kSettingsWindow) {
            choosePhase(first, root, on ? 1 : 0);
        } else if (on != chosen) {
            clickOn(first, screenRectOf(view, rendererOf(root)));
            idleFor(first, 150);
        }
        chosen = on;
    };
    // The choice as an instance holds it: its LP parameter, or the maker's setting its editor
    // holds (opened for the look when it is not).
    auto held = [&](Instance& instance) {
        if (!global)
            return parameterValue(instance, lp) == 1.0;
        const bool opened = mainRoot(instance) == nullptr;
        if (opened && openWindows(instance, {}) == nullptr)
            return false;
        brv::CObject* setting = mainRoot(instance)->findObject(brv::CString("ui.global-data.show-knob-labels"));
        EXPECT_NE(setting, nullptr) << "the editor holds no ui.global-data.show-knob-labels";
        const bool hidden = setting != nullptr && str(setting->getAttrString(brv::CString(item))) == "false";
        if (opened)
            instance.dispatch(effEditClose);
        return hidden;
    };
    if (!c.beforeStart) {
        // The file there, stored by a choice made and put back.
        choose(true);
        choose(false);
        ASSERT_EQ(str(store.loadString(brv::CString(item), brv::CString("(none)"))), offText);
        ASSERT_NO_FATAL_FAILURE(putInPlace());
    }
    ASSERT_FALSE(held(first));
    settleAsHost(first);
    const int32_t offDelay = first.effect->initialDelay;

    choose(true);
    const std::string told = messageText(root);
    EXPECT_NE(told.find("could not be saved"), std::string::npos) << "the user was not told: '" << told << "'";
    EXPECT_NE(told.find("until the host is closed"), std::string::npos) << told;
    std::string named;
    if (c.standing == Standing::kFolder)
        named = "A folder stands where its file '" + std::string(item) + "' in '" + folder + "' should be";
    else if (c.standing == Standing::kLinkToFolder)
        named = "A link to the folder '" + end + "' stands where its file '" + item + "' in '" + folder + "' should be";
    else
        named = "'" + std::string(item) + "' in '" + folder + "' is a link to '" + end + "'";
    EXPECT_NE(told.find(named), std::string::npos) << "what stands there is not named: " << told;
    if (popupOf(root) != nullptr)
        ASSERT_NO_FATAL_FAILURE(closeMessage(first, root));
    EXPECT_TRUE(held(first)) << "the instance whose window made the choice did not take it";
    EXPECT_TRUE(held(open)) << "an instance already open did not take the choice";
    int32_t onDelay = 0;
    if (!global) {
        for (int block = 0; block < 10; ++block) {
            settleAsHost(first);
            settleAsHost(open);
        }
        onDelay = first.effect->initialDelay;
        EXPECT_GT(onDelay, offDelay) << "the host is told no Lin-Phase latency";
        EXPECT_EQ(open.effect->initialDelay, onDelay) << "the open instance tells another latency";
    }
    {
        Instance later(library);
        ASSERT_NE(later.effect, nullptr);
        ASSERT_NO_FATAL_FAILURE(startAsHostDoes(later));
        EXPECT_TRUE(held(later)) << "an instance made after does not start with the choice";
        if (!global) {
            for (int block = 0; block < 10; ++block)
                settleAsHost(later);
            EXPECT_EQ(later.effect->initialDelay, onDelay) << "an instance made after tells another latency";
        }
        later.stop();
    }
    EXPECT_TRUE(held(first)) << "the first instance was set back";

    // The same run of failed stores: taken, not told again.
    choose(false);
    EXPECT_EQ(messageText(root), "") << "one run of failed stores told twice";
    EXPECT_FALSE(held(first)) << "the instance whose window made the second choice did not take it";
    EXPECT_FALSE(held(open)) << "an instance already open did not take the second choice";
    first.dispatch(effEditClose);

    // What stands there is as the user left it.
    struct stat info {};
    if (c.standing == Standing::kFolder) {
        EXPECT_TRUE(lstat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) << "the folder is gone";
        EXPECT_EQ(bytesOf(file + "/inside"), "the user's") << "the folder was emptied";
    } else {
        char text[4096] = {};
        const ssize_t length = readlink(file.c_str(), text, sizeof text - 1);
        EXPECT_EQ(length > 0 ? std::string(text, static_cast<size_t>(length)) : "", end) << "the link was changed";
        if (c.standing == Standing::kLinkToFolder) {
            EXPECT_EQ(bytesOf(end + "/inside"), "the user's") << "the folder the link leads to was emptied";
        } else {
            EXPECT_EQ(bytesOf(end), endBytes) << "the file the link leads to was written";
        }
    }
    // The user's cure: with what stood there gone, the choice is kept, which ends the run of
    // failed stores.
    locked.reset();
    ASSERT_EQ(std::system(("rm -rf '" + file + "' '" + elsewhere + "'").c_str()), 0);
    brv::CMemoryWriteBuffer payload;
    brv::CDataBuffer data;
    ASSERT_EQ(payload.writeString(brv::CString(offText)), nullptr);
    ASSERT_EQ(payload.takeData(data, true), nullptr);
    EXPECT_TRUE(store.storeSetting(brv::CString(item), data, nullptr)) << "the choice is not kept once the way is free";
    EXPECT_EQ(bytesOf(file), offFile());
    first.stop();
    open.stop();
}

// Each case in a process of its own (as CTest runs them): "before the host starts" is before the
// process's stores first met the item.
std::vector<HeldCase> heldCases()
{
    std::vector<HeldCase> cases;
    for (Standing standing : {Standing::kFolder, Standing::kLinkToFolder, Standing::kLinkIntoLocked})
        for (bool beforeStart : {true, false})
            for (Chooser chooser : {Chooser::kSettingsWindow, Chooser::kEditor, Chooser::kGlobalSettingsWindow})
                cases.push_back({standing, beforeStart, chooser});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(X11, X11SettingHeldOver, testing::ValuesIn(heldCases()), nameOf);

} // namespace
