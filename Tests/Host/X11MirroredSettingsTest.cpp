// The settings an instance keeps in the product's settings folder rather than in the host's
// project (linear-phase oversampling, the meters' times), through the built plug-in on the
// virtual display: a user's click or drag stores the setting, and after the host restarts (the
// library unloaded and loaded again) every new instance shows it, whether the host restores
// its project's bank chunk or program chunk in its own order or restores nothing. The folder
// is the test's own. Runs only on a display named for it (PW_TEST_X11_DISPLAY,
// scripts/run-x11-tests.sh); otherwise skipped.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PwuiviewAreas.h"
#include "Support/TestSupport.h"
#include "Support/X11TestConnection.h"
#include "VstHost.h"
#include "X11EditorHost.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 338;

/// The pixels of area of the editor window, row by row.
std::vector<uint32_t> controlPixels(Display* display, Window editor, const Area& area)
{
    const std::vector<uint32_t> whole = pixelsOf(display, editor, kWidth, kHeight);
    std::vector<uint32_t> part;
    if (whole.size() != static_cast<size_t>(kWidth) * kHeight)
        return part;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            part.push_back(whole[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)]);
    return part;
}

/// How many pixels differ between two pictures of one area (all when their sizes differ).
size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        count += a[i] != b[i] ? 1 : 0;
    return count;
}

/// The paths of a folder snapshot, for a failure's message.
std::string listed(const std::map<std::string, std::string>& snapshot)
{
    std::string paths;
    for (const auto& [path, state] : snapshot)
        paths += (paths.empty() ? "" : ", ") + path;
    return paths.empty() ? "nothing" : paths;
}

class X11MirroredSettings : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* name = useX11TestDisplay();
        if (name == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        folders = std::make_unique<TemporaryAppDataFolders>("pw-mirrored-settings");
        currentHost() = &host;
        ASSERT_NO_FATAL_FAILURE(x11.open(name));
        display = x11.display;
        ASSERT_TRUE(pwtest::hasXTest(display));
        x11.parkPointer();
    }
    void TearDown() override
    {
        library.reset();
        currentHost() = nullptr;
        if (display != nullptr) {
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            x11.parkPointer();
        }
        x11.close();
        folders.reset();
    }

    /// The host starts: the library loaded anew, with no copy of it left from before.
    void startHost()
    {
        library.reset();
        ASSERT_EQ(dlopen(PW_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
        library = std::make_unique<PluginLibrary>();
        ASSERT_NE(library->entry, nullptr) << dlerror();
    }

    /// Opens instance's editor in the host's window and serves it until it has drawn, the
    /// pointer away; the editor's window, 0 on failure.
    Window openEditor(Instance& instance)
    {
        if (instance.dispatch(effEditOpen, 0, 0, windowHandle(x11.hostWindow)) != 1)
            return 0;
        const std::vector<Window> children = childrenOf(display, x11.hostWindow);
        if (children.size() != 1)
            return 0;
        settle(instance);
        return children[0];
    }

    /// The pointer away from every view and the editor served until what it shows rests.
    void settle(Instance& instance)
    {
        x11.parkPointer();
        x11.idleFor(instance, 400);
    }

    /// The user's settings folder: every file with its content and write time.
    std::map<std::string, std::string> settingsFolder() const { return folderSnapshot(folders->base + "/user"); }

    FakeHostState host;
    X11HostSide x11;
    Display* display = nullptr;
    std::unique_ptr<TemporaryAppDataFolders> folders;
    std::unique_ptr<PluginLibrary> library;
};

// For each setting: the user changes it with the pointer in the editor (LP clicked on, a
// meter's knob dragged), which stores it in the settings folder; the host saves its project's
// chunks and quits. Restarted, it makes an instance and restores it as hosts do (effOpen,
// rate and block size, the bank chunk or the program chunk, resume, the editor opened), or
// makes one and restores nothing: each time the control looks as it did after the user's
// change and not as a fresh one does, and the setting's item is the one the user's change
// wrote, neither rewritten nor written over.
TEST_F(X11MirroredSettings, EverySettingTheUserChangedShowsInEveryInstanceAfterTheHostRestarts)
{
    Watchdog watchdog(300, "the mirrored settings across restarts");
    struct Case
    {
        const char* item;       // the setting's item in the product's settings folder
        const char* control;    // the view that shows it
        bool drag;              // a knob dragged, else a button clicked
        const char* knob;       // the knob's row and view, for a drag
    };
    const Case cases[] = {
        {"lp-oversampling-enable", "knobs.row2.selectors.oversampling-row.lp-oversampling", false, nullptr},
        {"integration-time", "knobs.row3.meter-rmstime.knob-base", true, "row3.meter-rmstime"},
        {"release-time", "knobs.row3.meter-releasetime.knob-base", true, "row3.meter-releasetime"},
        {"peak-level-hold-time", "knobs.row3.meter-peaktime.knob-base", true, "row3.meter-peaktime"},
    };
    const std::string itemPrefix = "/Brelvin/Audio Plug-Ins/Punchwright/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const Area control = areaOf(c.control);
        ASSERT_GT(control.width, 0);

        // The first run of the host: the user's change, then the project's chunks saved.
        ASSERT_NO_FATAL_FAILURE(startHost());
        std::vector<uint32_t> fresh;
        std::vector<uint32_t> changed;
        std::vector<uint8_t> bank;
        std::vector<uint8_t> program;
        {
            Instance instance(*library);
            ASSERT_NE(instance.effect, nullptr);
            const Window editor = openEditor(instance);
            ASSERT_NE(editor, 0u);
            fresh = controlPixels(display, editor, control);
            if (c.drag) {
                x11.dragUp(instance, editor, X11HostSide::knobCap(c.knob));
            } else {
                x11.pressOn(instance, editor, control);
                x11.release(instance);
            }
            settle(instance);
            changed = controlPixels(display, editor, control);
            ASSERT_FALSE(changed.empty());
            ASSERT_NE(changed, fresh) << "the control shows the user's change";
            bank = chunkOf(instance, false);
            program = chunkOf(instance, true);
            ASSERT_GT(bank.size(), 16u);
            ASSERT_GT(program.size(), 16u);
            instance.dispatch(effEditClose);
        }
        const std::map<std::string, std::string> stored = settingsFolder();
        const auto item = stored.find(itemPrefix + c.item);
        ASSERT_NE(item, stored.end()) << "the change was stored; the folder holds " << listed(stored);

        // The host restarts on its project: a bank chunk, a program chunk, or none.
        for (Restore restore : {Restore::kBankChunk, Restore::kProgramChunk, Restore::kNothing}) {
            SCOPED_TRACE(nameOf(restore));
            ASSERT_NO_FATAL_FAILURE(startHost());
            {
                Instance instance(*library);
                ASSERT_NE(instance.effect, nullptr);
                ASSERT_NO_FATAL_FAILURE(restoreAsHost(instance, restore, bank, program));
                const Window editor = openEditor(instance);
                ASSERT_NE(editor, 0u);
                const std::vector<uint32_t> shown = controlPixels(display, editor, control);
                EXPECT_EQ(differing(shown, changed), 0u) << "pixels unlike the control with the user's setting";
                EXPECT_GT(differing(shown, fresh), 0u) << "the control looks as in a fresh instance";
                instance.dispatch(effEditClose);
                instance.stop();
            }
            const std::map<std::string, std::string> now = settingsFolder();
            const auto after = now.find(itemPrefix + c.item);
            ASSERT_NE(after, now.end()) << "the item is gone";
            EXPECT_EQ(after->second, item->second) << "the item was written again";
        }
        library.reset();
        // The next setting starts from a folder without this one.
        std::error_code error;
        std::filesystem::remove(folders->base + "/user" + itemPrefix + c.item, error);
    }
    EXPECT_EQ(g_hostHandlerErrors.load(), 0);
}

} // namespace
