// The preset manager on a real X server: the main window's "Presets" button opens it as a
// popup of the hosted editor; dragged through XTest by its caption it follows the
// pointer and its place is stored for all of the maker's plug-ins; a stand-in for zenity
// answers its save dialog and the user's preset is written to the file. Runs only on a display named for it
// (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include "X11ProductEditorTest.h"

#include "StoredBanks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "EditorTree.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CFileDialog.h"

using namespace brv;

namespace {

// A stand-in for zenity, first on $PATH: it answers the version probe and prints
// $PW_FAKE_ANSWER as the chosen file.
const char* const kFakeZenity = R"SH(#!/bin/sh
if [ "$1" = "--version" ]; then echo "3.44.0"; exit 0; fi
echo "$PW_FAKE_ANSWER"
exit 0
)SH";

class X11PresetManager : public producttest::X11ProductEditorTest
{
protected:
    void SetUp() override
    {
        X11ProductEditorTest::SetUp();
        if (host == nullptr || HasFatalFailure())
            return;
        char pattern[] = "/tmp/pw-x11-presets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    void TearDown() override
    {
        X11ProductEditorTest::TearDown();
        if (!scratch.empty())
            std::system(("rm -rf '" + scratch + "'").c_str());
    }
    void settle() { serveFor(150); }

    /// The server's idea of where window is, from another program's side.
    void serverPlace(PlatformWindow window, int& x, int& y)
    {
        Window child = 0;
        XTranslateCoordinates(host, static_cast<Window>(window), DefaultRootWindow(host), 0, 0, &x, &y, &child);
    }

    std::string scratch;
};

} // namespace

TEST_F(X11PresetManager, PresetsOpensItItsDragIsStoredGloballyAndItsSaveDialogWritesTheFile)
{
    // The user's banks: one of one preset.
    producttest::storeUserBank("Mine", {"Kept"});

    openEditor();
    ASSERT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
    auto* mainWindow = editor->find<CView>("ui.main-window");
    auto* presets = editor->find<CView>("ui.main-window.title-strip.presets");
    ASSERT_NE(mainWindow, nullptr);
    ASSERT_NE(presets, nullptr);
    settle();

    // The button's press and release, as the host delivers them to the hosted editor.
    CAttrMap press, release;
    ASSERT_EQ(presets->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(presets->runEvent(CString("mouse-release"), release), nullptr);
    CPresetManager* manager = nullptr;
    ASSERT_TRUE(serveUntil([&] {
        manager = producttest::findPresetManager(editor->root);
        return manager != nullptr;
    })) << "the button opens the preset manager";
    auto* managerRenderer = dynamic_cast<CWindowRenderer*>(manager->findObject(CString(".window-renderer")));
    ASSERT_NE(managerRenderer, nullptr);
    windows.push_back(managerRenderer);
    int32_t x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(serveUntil([&] { return windowBounds(managerRenderer->window, x, y, width, height) && width > 0; }));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host, static_cast<Window>(managerRenderer->window), &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_NE(manager->registryListenerId, -1);

    // Pressed on the caption and moved 40 right and 10 down: the window follows.
    int startX = 0, startY = 0;
    serverPlace(managerRenderer->window, startX, startY);
    XTestFakeMotionEvent(host, DefaultScreen(host), startX + 60, startY + 8, CurrentTime);
    settle();
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    ASSERT_TRUE(serveUntil([&] { return manager->isDragging; })) << "the caption starts a window drag";
    XTestFakeMotionEvent(host, DefaultScreen(host), startX + 80, startY + 13, CurrentTime);
    settle();
    XTestFakeMotionEvent(host, DefaultScreen(host), startX + 100, startY + 18, CurrentTime);
    int placedX = 0, placedY = 0;
    EXPECT_TRUE(serveUntil([&] {
        serverPlace(managerRenderer->window, placedX, placedY);
        return placedX == startX + 40 && placedY == startY + 10;
    })) << "at " << placedX << ", " << placedY << " from " << startX << ", " << startY << ", the drag at "
        << manager->dragInfo.posX << ", " << manager->dragInfo.posY;
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    settle();

    // The place is stored for all of the maker's plug-ins, relative to the main window.
    CDataBuffer stored;
    EXPECT_TRUE(serveUntil([&] {
        CGlobalData::instance().load(CString("winpos-plugin-preset-manager"), stored,
                                     CApplicationData::tagOf("dstr"), true);
        return stored.size() > 0;
    })) << "nothing stored under winpos-plugin-preset-manager";

    // The save dialog, answered by the stand-in: the selected program goes to the file.
    const std::string bin = scratch + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    std::ofstream(bin + "/zenity") << kFakeZenity;
    ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0700), 0);
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    const std::string file = scratch + "/chosen.cpf";
    setenv("PW_FAKE_ANSWER", file.c_str(), 1);
    ASSERT_EQ(CFileDialog::init(CString("Brelvin Punchwright ")), nullptr);
    // A preset of the user's bank selected (the instance of this rig has no programs).
    ASSERT_NE(manager->bankListView, nullptr);
    manager->bankListView->wrapper->selectParagraph(2);
    ASSERT_EQ(manager->bankListView->sendEvent(CString("selected-paragraph-changed")), nullptr);
    manager->presetListView->wrapper->selectParagraph(0);
    ASSERT_EQ(manager->presetListView->sendEvent(CString("selected-paragraph-changed")), nullptr);
    ASSERT_EQ(manager->selectedPresetRow(), 0);
    pwtest::LogCapture log;
    ASSERT_EQ(manager->runEvent(CString("preset-save")), nullptr);
    const bool written = serveUntil([&] {
        std::ifstream in(file, std::ios::binary);
        char tag[4] = {};
        return in.read(tag, 4) && std::string(tag, 4) == "aprs";
    });
    setenv("PATH", oldPath.c_str(), 1);
    CFileDialog::shutdown();
    EXPECT_TRUE(written) << "no preset file at " << file << "; " << testing::PrintToString(log.lines);
}
