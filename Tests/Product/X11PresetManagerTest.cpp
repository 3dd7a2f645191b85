// The preset manager on a real X server: the main window's "Presets" button opens it as a
// popup of the hosted editor; dragged through XTest by its caption it follows the
// pointer and its place is stored for all of the maker's plug-ins; a stand-in for zenity
// answers its save dialog and the user's preset is written to the file. A damaged stored
// list is met as a user meets it: the editor's message window says what was kept and where
// the file as it was went, edits are refused while it cannot be copied, and each new damage
// gets a copy of its own. A list that is there but does not open (no descriptor left, no
// permission to read it) is not taken for no list: edits are refused until it has been read
// or copied. Runs only on a display named for it (PW_TEST_X11_DISPLAY,
// scripts/run-x11-tests.sh); otherwise skipped.

#include "StoredBanks.h"
#include "X11ProductEditorTest.h"

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "EditorTree.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "Support/ChildTest.h"
#include "Support/TestSupport.h"
#include "Support/X11TestDisplay.h"
#include "UI/Controls/CWinConfirmation.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/X11ShownWindows.h"
#include "UI/Text/CTextLine.h"
#include "UI/Text/CTextParagraph.h"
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
    CAudioPresetBank bank;
    bank.name = CString("Mine");
    bank.addPreset()->name = CString("582k:Kept");
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeUInt32(1), nullptr);
    ASSERT_EQ(bank.save(buffer), nullptr);
    CDataBuffer list;
    ASSERT_EQ(buffer.takeData(list, true), nullptr);
    CLocalData::instance().store(CString("shared-banks"), list, nullptr, CAudioPresetBank::kListBlockTag);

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

// ---------------------------------------------------------------------------------------
// A damaged stored list, met as a user meets it: the editor opened by the host, the preset
// manager opened by a click on "Presets", rows and buttons clicked through the X server.

namespace {

using Bytes = std::vector<uint8_t>;

void putU32(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putString(Bytes& bytes, const std::string& text)
{
    putU32(bytes, static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

/// A preset record of one entry, "test.value", holding 4 bytes.
void putPreset(Bytes& bytes, const std::string& name)
{
    putString(bytes, name);
    putU32(bytes, 1);
    putString(bytes, "test.value");
    putU32(bytes, 4);
    putU32(bytes, 7);
}

/// A bank record of whole presets.
void putBank(Bytes& bytes, const std::string& name, const std::vector<std::string>& presets)
{
    putString(bytes, name);
    putU32(bytes, static_cast<uint32_t>(presets.size()));
    for (const std::string& preset : presets)
        putPreset(bytes, preset);
}

Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

using Banks = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// The banks the file of the stored list holds, read afresh: by a store of the same places
/// that holds nothing yet, as a process starting now reads them (this process's store keeps a
/// change whose store failed).
Banks banksOnDisk(const char* item)
{
    const CLocalData& local = CLocalData::instance();
    CApplicationData fresh("Brelvin/Audio Plug-Ins/Punchwright/", "Punchwright/", "AppDataLocal_");
    fresh.userPath = local.userPath;
    fresh.commonPath = local.commonPath;
    fresh.foldersSearched = true;
    CDataBuffer data;
    fresh.load(CString(item), data, CAudioPresetBank::kListBlockTag, true);
    std::vector<std::unique_ptr<CAudioPresetBank>> banks;
    CMemoryReader reader(data.data(), data.size());
    EXPECT_EQ(CDynListPresets::readStoredList(reader, banks), nullptr);
    Banks out;
    for (const auto& bank : banks) {
        out.push_back({pwtest::str(bank->name), {}});
        for (const CAudioPreset* preset : bank->presets)
            out.back().second.push_back(pwtest::str(preset->name));
    }
    return out;
}

/// Holds the process's files to bytes at most (a full disk, as far as this process can
/// write), writes past it failing instead of stopping the process, until it goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    void lift()
    {
        if (!set)
            return;
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        set = false;
    }
    bool set = false;

private:
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
};

class X11DamagedList : public X11PresetManager
{
protected:
    void TearDown() override
    {
        // The next test's stores start from a list that reads.
        if (!item.empty()) {
            for (const std::string& path : {item, item + ".bak", item + ".2.bak", item + ".3.bak", item + ".4.bak",
                                            item + ".5.bak", item + ".6.bak"})
                std::remove(path.c_str());
        }
        X11PresetManager::TearDown();
    }

    /// The user's list with its bank 'Big' cut short: 'Small' whole, then 'Big', whose first
    /// preset claims 2^31 + 1 bytes and is followed only by noiseBytes bytes of noise from seed.
    static Bytes listWithBigCutShort(uint32_t seed, int noiseBytes)
    {
        Bytes list;
        putU32(list, 2);
        putBank(list, "Small", {"582k:One"});
        putString(list, "Big");
        putU32(list, 3);
        putString(list, "582k:Lost");
        putU32(list, 0x80000001u);
        std::mt19937 noise(seed);
        for (int i = 0; i < noiseBytes; ++i)
            list.push_back(static_cast<uint8_t>(noise()));
        return list;
    }

    /// Stores list as the user's list through this process's store; item names its file.
    void storeTheList(const Bytes& list)
    {
        CDataBuffer data;
        std::memcpy(data.allocate(static_cast<int32_t>(list.size())), list.data(), list.size());
        ASSERT_TRUE(CLocalData::instance().store(CString("shared-banks"), data, nullptr, CAudioPresetBank::kListBlockTag));
        item = pwtest::str(CLocalData::instance().userPath) + "shared-banks";
    }

    /// The view's window's renderer: the one of the nearest root view above it.
    static CWindowRenderer* rendererOf(CObject* object)
    {
        for (; object != nullptr; object = object->parent)
            if (auto* renderer = dynamic_cast<CWindowRenderer*>(object->findObject(CString(".window-renderer"))))
                return renderer;
        return nullptr;
    }

    /// Moves the pointer over the middle of view, its window served.
    void pointAt(CView* view, double dy = 0.5)
    {
        CWindowRenderer* renderer = rendererOf(view);
        ASSERT_NE(renderer, nullptr) << "no window holds " << pwtest::str(view->fullName);
        if (std::find(windows.begin(), windows.end(), renderer) == windows.end() && renderer != editor->renderer())
            windows.push_back(renderer);
        int32_t x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(serveUntil([&] {
            return windowBounds(renderer->window, x, y, width, height) && width > 0 && view->area != nullptr &&
                   view->area->totalRect.width > 0;
        }));
        // Where the window is on the screen: a hosted window's bounds are its parent's.
        serverPlace(renderer->window, x, y);
        const CRealRect& rect = view->area->totalRect;
        XTestFakeMotionEvent(host, DefaultScreen(host), x + static_cast<int>(rect.x + rect.width / 2),
                             y + static_cast<int>(rect.y + rect.height * dy), CurrentTime);
        settle();
    }
    /// A left click on the middle of view, through the X server.
    /// closing: the click closes the view's window, which is then no longer served.
    void clickOn(CView* view, bool closing = false)
    {
        pointAt(view);
        if (closing)
            windows.erase(std::remove(windows.begin(), windows.end(), rendererOf(view)), windows.end());
        XTestFakeButtonEvent(host, 1, True, CurrentTime);
        settle();
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        settle();
    }
    /// A left click on the middle of row of a list, where its first line is laid out.
    void clickRow(CTextView* list, int32_t row)
    {
        pointAt(list);
        CTextParagraph* paragraph = list->wrapper->getParagraph(row);
        ASSERT_TRUE(paragraph != nullptr && !paragraph->lines.empty()) << "no row " << row;
        const CTextLine* line = paragraph->lines.front();
        int32_t x = 0, y = 0;
        serverPlace(rendererOf(list)->window, x, y);
        const CRealRect& rect = list->area->totalRect;
        XTestFakeMotionEvent(host, DefaultScreen(host), x + static_cast<int>(rect.x + rect.width / 2),
                             y + static_cast<int>(rect.y + line->top + line->height / 2), CurrentTime);
        settle();
        XTestFakeButtonEvent(host, 1, True, CurrentTime);
        settle();
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        ASSERT_TRUE(serveUntil([&] { return list->wrapper->selectedParagraph == row; }))
            << "row " << row << " is not selected, but " << list->wrapper->selectedParagraph;
    }

    /// The message windows open on the screen (confirmations with asked: the questions),
    /// each as its window's "title-message".
    std::vector<std::pair<CView*, std::string>> messages(bool asked = false)
    {
        return presettest::shownMessageWindows(host, editor->root, asked);
    }
    /// Clicks the manager's button at path, which asks first, then the confirming button of
    /// the confirmation it opens.
    void confirmWith(const char* path)
    {
        ASSERT_NE(manager, nullptr);
        auto* button = dynamic_cast<CView*>(manager->findObject(CString(path)));
        ASSERT_NE(button, nullptr) << path;
        clickOn(button);
        CView* asked = nullptr;
        ASSERT_TRUE(serveUntil([&] {
            const auto open = messages(true);
            asked = open.empty() ? nullptr : open.front().first;
            return asked != nullptr;
        })) << path << " asks nothing";
        auto* confirm = dynamic_cast<CView*>(asked->findObject(CString(".panel.buttons.confirm")));
        ASSERT_NE(confirm, nullptr);
        clickOn(confirm, true);
    }
    /// Closes the message in front with its "Close" button and waits until it has gone; the
    /// next one may then open.
    void closeMessage()
    {
        const auto open = messages();
        ASSERT_FALSE(open.empty()) << "no message to close";
        // By name: the next message may take the closed one's storage.
        const CString closing = open.front().first->fullName;
        clickOn(dynamic_cast<CView*>(open.front().first->findObject(CString(".panel.buttons.close"))), true);
        EXPECT_TRUE(serveUntil([&] {
            for (const auto& [window, text] : messages())
                if (window->fullName == closing)
                    return false;
            return true;
        }));
    }
    /// Whether the name box of list is open, or asked for at its next layout.
    static bool nameBoxOpen(CTextView* list)
    {
        return list != nullptr &&
               (list->editBoxPending || (!list->editBoxName.isEmpty() && list->findObject(list->editBoxName) != nullptr));
    }
    /// The one message open is text under title, with no confirmation left open.
    void expectAlone(const std::string& text, const char* title)
    {
        EXPECT_EQ(awaitMessage(), text);
        // Still there a moment later: nothing that came after it closed it.
        serveFor(300);
        const auto open = messages();
        ASSERT_EQ(open.size(), 1u) << "no message stays";
        EXPECT_EQ(open.front().second, text);
        EXPECT_EQ(pwtest::str(open.front().first->getAttrString(CString("title"))), title);
        EXPECT_TRUE(messages(true).empty()) << "the confirmation is still open";
    }
    /// Serves the windows until a message window is open; its text, or empty.
    std::string awaitMessage(int ms = 3000)
    {
        std::string text;
        serveUntil(
            [&] {
                const auto open = messages();
                if (!open.empty())
                    text = open.front().second;
                return !open.empty();
            },
            ms);
        return text;
    }
    /// Closes each open message window with its "Close" button.
    void closeMessages()
    {
        for (const auto& [window, text] : messages())
            clickOn(dynamic_cast<CView*>(window->findObject(CString(".panel.buttons.close"))), true);
        EXPECT_TRUE(serveUntil([&] { return messages().empty(); }));
    }

    /// The user's list, Alpha of one preset and Beta of two, read whole by the editor and the
    /// preset manager, opened.
    void openOnAlphaAndBeta()
    {
        Bytes list;
        putU32(list, 2);
        putBank(list, "Alpha", {"582k:A1"});
        putBank(list, "Beta", {"582k:B1", "582k:B2"});
        ASSERT_NO_FATAL_FAILURE(storeTheList(list));
        openTheEditor();
        openTheManager();
        ASSERT_NE(manager, nullptr);
    }
    /// Opens the editor as the host does and waits for its main window.
    void openTheEditor()
    {
        windows.clear();
        manager = nullptr;
        openEditor();
        ASSERT_EQ(editor->built, nullptr) << pwtest::takeLines(editor->built).front();
        settle();
    }
    /// Opens the preset manager with a click on "Presets".
    void openTheManager()
    {
        auto* presets = editor->find<CView>("ui.main-window.title-strip.presets");
        ASSERT_NE(presets, nullptr);
        clickOn(presets);
        ASSERT_TRUE(serveUntil([&] {
            manager = producttest::findPresetManager(editor->root);
            return manager != nullptr && manager->registryListenerId != -1;
        })) << "the button opens the preset manager";
        settle();
    }
    /// In the open manager: clicks bank row, then the bank "+" button (a new bank after the
    /// others; the instance of this rig names no preset type, so no preset can be added).
    void addBankAfterRow(int32_t row)
    {
        ASSERT_NE(manager, nullptr);
        clickRow(manager->bankListView, row);
        auto* add = dynamic_cast<CView*>(manager->findObject(CString(".c.banks.buttons.add")));
        ASSERT_NE(add, nullptr);
        clickOn(add);
    }

    std::string item;     // the stored list's file
    CPresetManager* manager = nullptr;
};

} // namespace

// Small (one preset) and Big, whose first preset's entry count has its top bit set, followed
// by 2.4 MB that no reader reaches, where the process may write no file past 1 MiB (its
// file-size limit: writes past it fail): the editor tells the user once what was kept and that
// the file cannot be copied aside until the limit allows; a bank added is refused, saying that
// the limit is to be raised (not that room is to be made), and the file stays as it was; once
// the limit is lifted the same click copies the file beside it, tells the user the copy's
// name, and then stores the list with the new bank.
TEST_F(X11DamagedList, AListWhoseCopyCannotBeWrittenIsNotStoredOverAndTheUserIsToldWhatTheLimitCallsFor)
{
    const Bytes list = listWithBigCutShort(79, 2400 * 1024);
    ASSERT_NO_FATAL_FAILURE(storeTheList(list));
    const Bytes damaged = fileBytes(item);
    ASSERT_GT(damaged.size(), 2400u * 1024);

    FileSizeLimit full(1 << 20);
    ASSERT_TRUE(full.set);
    openTheEditor();
    const std::string told = awaitMessage();
    EXPECT_EQ(told, "The preset list could not be read whole. Kept: 1 bank whole, and the bank 'Big' with 0 of its 3 "
                    "presets. Its file could not be copied aside (File too large): until the host's file-size limit "
                    "lets a file the size of 'shared-banks' be written, changes to the list are not saved, so that "
                    "nothing more of it is lost.");
    EXPECT_EQ(fileBytes(item), damaged);
    EXPECT_FALSE(fileExists(item + ".bak"));
    closeMessages();

    openTheManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->userBanks.size(), 2u);
    // Told once: the manager meets the same damage and says nothing more.
    serveFor(300);
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);

    addBankAfterRow(2);
    EXPECT_EQ(awaitMessage(), "The change is not saved: the preset list could not be read whole, and its file cannot "
                              "be copied aside (File too large). Raise the host's file-size limit (ulimit -f) "
                              "above the size of 'shared-banks', then try again.");
    serveFor(300);
    EXPECT_EQ(fileBytes(item), damaged) << "the list was stored over its damaged file";
    EXPECT_FALSE(fileExists(item + ".bak"));
    if (manager != nullptr) {
        EXPECT_EQ(manager->userBanks.size(), 2u);
    }
    closeMessages();

    // Room made: the same click keeps the file beside it first, then stores the list.
    full.lift();
    addBankAfterRow(2);
    EXPECT_TRUE(serveUntil([&] { return fileBytes(item) != damaged; })) << "the list is not stored";
    EXPECT_EQ(fileBytes(item + ".bak"), damaged);
    EXPECT_EQ(banksOnDisk("shared-banks"), (Banks{{"Small", {"582k:One"}}, {"Big", {}}, {"Bank", {}}}));
    EXPECT_EQ(awaitMessage(), "The damaged preset list was copied aside before the change was saved: the file as it "
                              "was is kept as '" + item + ".bak'.");
}

// Alpha and Beta of three presets each. A cut inside Beta's last preset is told (Alpha
// whole, Beta with 2 of its 3) and copied to ".bak"; a bank added is stored;
// a byte changed in the file's compressed stream is copied beside the first copy, not over
// it, and so is the file cut to 20 bytes; the same damage met again is neither told nor
// copied again.
TEST_F(X11DamagedList, EachNewDamageIsToldOnceAndCopiedBesideTheCopiesBeforeIt)
{
    Bytes list;
    putU32(list, 2);
    putBank(list, "Alpha", {"582k:A1", "582k:A2", "582k:A3"});
    putBank(list, "Beta", {"582k:B1", "582k:B2", "582k:B3"});
    list.resize(list.size() - 6);
    ASSERT_NO_FATAL_FAILURE(storeTheList(list));
    const Bytes damage1 = fileBytes(item);

    openTheEditor();
    EXPECT_EQ(awaitMessage(), "The preset list could not be read whole. Kept: 1 bank whole, and the bank 'Beta' with 2 "
                              "of its 3 presets. The file as it was is kept as '" +
                                  item + ".bak'.");
    EXPECT_EQ(fileBytes(item + ".bak"), damage1);
    closeMessages();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    addBankAfterRow(2);
    ASSERT_TRUE(serveUntil([&] { return fileBytes(item) != damage1; })) << "the list is not stored";
    EXPECT_EQ(banksOnDisk("shared-banks"),
              (Banks{{"Alpha", {"582k:A1", "582k:A2", "582k:A3"}}, {"Beta", {"582k:B1", "582k:B2"}}, {"Bank", {}}}));
    editor.reset();

    // One byte of the compressed stream changed.
    Bytes damage2 = fileBytes(item);
    damage2[damage2.size() / 2] ^= 0x5A;
    std::ofstream(item, std::ios::binary).write(reinterpret_cast<const char*>(damage2.data()),
                                                static_cast<std::streamsize>(damage2.size()));
    openTheEditor();
    const std::string second = awaitMessage();
    EXPECT_NE(second.find("The file as it was is kept as '" + item + ".2.bak'."), std::string::npos) << second;
    EXPECT_EQ(fileBytes(item + ".bak"), damage1);
    EXPECT_EQ(fileBytes(item + ".2.bak"), damage2);
    closeMessages();
    editor.reset();

    // Cut to 20 bytes.
    const Bytes damage3(damage2.begin(), damage2.begin() + 20);
    std::ofstream(item, std::ios::binary).write(reinterpret_cast<const char*>(damage3.data()), 20);
    openTheEditor();
    const std::string third = awaitMessage();
    EXPECT_NE(third.find("The file as it was is kept as '" + item + ".3.bak'."), std::string::npos) << third;
    EXPECT_EQ(fileBytes(item + ".bak"), damage1);
    EXPECT_EQ(fileBytes(item + ".2.bak"), damage2);
    EXPECT_EQ(fileBytes(item + ".3.bak"), damage3);
    closeMessages();
    editor.reset();

    // The same damage again: nothing told, nothing copied again.
    openTheEditor();
    serveFor(500);
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);
    EXPECT_FALSE(fileExists(item + ".4.bak"));
}

// A folder stands where the list's file should be ("Is a directory"): the editor says so, and
// every bank added is refused saying that the folder is to be moved, not that a copy must be
// made writable; once the folder is gone, the same click stores the list.
TEST_F(X11DamagedList, AFolderWhereTheListsFileShouldBeIsNamedUntilItIsMoved)
{
    // The store names its folders at its first use.
    CDataBuffer none;
    CLocalData::instance().load(CString("shared-banks"), none, CAudioPresetBank::kListBlockTag, true);
    const std::string folder = pwtest::str(CLocalData::instance().userPath);
    ASSERT_FALSE(folder.empty());
    item = folder + "shared-banks";
    ASSERT_EQ(std::system(("mkdir -p '" + item + "'").c_str()), 0);

    openTheEditor();
    EXPECT_EQ(awaitMessage(), "The file of the preset list could not be opened (Is a directory). Nothing of it could "
                              "be read. Its file could not be copied aside (Is a directory): until the folder "
                              "'shared-banks' that stands where the list's file should be is moved out of '" +
                                  folder + "', changes to the list are not saved, so that nothing more of it is lost.");
    closeMessages();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    addBankAfterRow(1);
    EXPECT_EQ(awaitMessage(), "The change is not saved: the preset list could not be read whole, and its file cannot "
                              "be copied aside (Is a directory). A folder stands where the list's file should be: "
                              "move or rename the folder 'shared-banks' in '" +
                                  folder + "', then try again.");
    serveFor(300);
    closeMessages();

    ASSERT_EQ(rmdir(item.c_str()), 0);
    addBankAfterRow(1);
    EXPECT_TRUE(serveUntil([&] { return fileExists(item); })) << "the list is not stored";
    EXPECT_EQ(banksOnDisk("shared-banks"), (Banks{{"Bank", {}}}));
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);
}

// ---------------------------------------------------------------------------------------
// A disk that will not sync a folder: this program's own fsync stands before the C library's
// (the platform code calls it) and, while a test asks, fails every sync of a folder as a
// failing disk does (EIO), after the rename it would have made durable.

namespace {

std::atomic<bool> g_failFolderSyncs{false};
std::atomic<int> g_folderSyncsFailed{0};
// Set once another program's list, swapped out by a store and not put back, got a name of its
// own (the swap-back tests below): the folders synced since are counted, to tell whether that
// rename was made durable.
std::atomic<bool> g_keptNameGiven{false};
std::atomic<int> g_foldersSyncedSince{0};

/// Every sync of a folder fails while one stands.
struct FolderSyncsFail
{
    FolderSyncsFail() { g_failFolderSyncs = true; }
    ~FolderSyncsFail() { g_failFolderSyncs = false; }
    FolderSyncsFail(const FolderSyncsFail&) = delete;
    FolderSyncsFail& operator=(const FolderSyncsFail&) = delete;
};

/// What the manager says of a change stored whose folder's sync failed after it.
constexpr const char* kPowerCutLine =
    "The change is saved, but the disk did not confirm it (Input/output error): it may not survive a power cut.";

} // namespace

extern "C" int fsync(int fd)
{
    struct stat info;
    if (g_failFolderSyncs && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ++g_folderSyncsFailed;
        errno = EIO;
        return -1;
    }
    if (g_keptNameGiven && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        ++g_foldersSyncedSince;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// Each bank added while the folder's sync fails after the rename is on the disk: the user is
// told it is saved but may not survive a power cut, not that it was not saved.
TEST_F(X11DamagedList, AChangeWhoseFolderSyncFailsIsToldSavedWithThePowerCutWarning)
{
    ASSERT_NO_FATAL_FAILURE(openOnAlphaAndBeta());

    FolderSyncsFail unsynced;
    Banks expected = {{"Alpha", {"582k:A1"}}, {"Beta", {"582k:B1", "582k:B2"}}};
    for (int edit = 1; edit <= 2; ++edit) {
        SCOPED_TRACE("bank added " + std::to_string(edit));
        const int failedBefore = g_folderSyncsFailed;
        addBankAfterRow(2);
        EXPECT_EQ(awaitMessage(), kPowerCutLine);
        const auto open = messages();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(pwtest::str(open.front().first->getAttrString(CString("title"))), "Presets saved");
        EXPECT_GT(g_folderSyncsFailed, failedBefore) << "no folder sync failed";
        expected.push_back({"Bank", {}});
        EXPECT_EQ(banksOnDisk("shared-banks"), expected);
        closeMessages();
    }
}

// ---------------------------------------------------------------------------------------
// Scenarios that change what must not stay in the test program (a stored item's kind, the
// descriptors, the user), each run in a child process of its own.

namespace {

/// A damaged-list rig whose scenarios, member functions of Run (a class derived from it),
/// run in a child process of their own.
class X11ChildRun : public X11DamagedList
{
public:
    void TestBody() override {}

    /// Runs scenario on a new Run in a child process: set-up, scenario and tear-down. The test
    /// fails or skips as the child did; with seconds, it fails when the child has not ended by
    /// then (a scenario that can fail by waiting for ever). Skipped without a test display.
    template <class Run>
    static void inChild(void (Run::*scenario)(), int seconds = 0)
    {
        if (pwtest::useX11TestDisplay() == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        const pwtest::ChildOutcome outcome = pwtest::runInChild([scenario] { runScenario<Run>(scenario); }, seconds);
        if (outcome.skipped)
            GTEST_SKIP() << outcome.reason;
        EXPECT_FALSE(outcome.failed) << "the child failed (its lines above) " << outcome.reason;
    }

    /// Runs first and second at once, each on a new Run in a child process of its own, as two
    /// hosts on one machine: the test fails or skips as either did, or when either has not
    /// ended after seconds.
    template <class Run>
    static void inChildren(void (Run::*first)(), void (Run::*second)(), int seconds)
    {
        if (pwtest::useX11TestDisplay() == nullptr)
            GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
        std::vector<pwtest::StartedChild> started;
        for (void (Run::*scenario)() : {first, second})
            started.push_back(pwtest::startChild([scenario] { runScenario<Run>(scenario); }));
        std::vector<pwtest::ChildOutcome> outcomes;
        for (const pwtest::StartedChild& child : started)
            outcomes.push_back(pwtest::finishChild(child, seconds));
        for (const pwtest::ChildOutcome& outcome : outcomes) {
            if (outcome.skipped)
                GTEST_SKIP() << outcome.reason;
            EXPECT_FALSE(outcome.failed) << "a child failed (its lines above) " << outcome.reason;
        }
    }

protected:
    /// Set-up, scenario and tear-down of a new Run, in a child.
    template <class Run>
    static void runScenario(void (Run::*scenario)())
    {
        Run test;
        test.SetUp();
        if (!test.HasFatalFailure() && !test.IsSkipped())
            (test.*scenario)();
        test.TearDown();
    }
    /// Makes this process's store forget item name: it reads the item anew at its next use, as
    /// a host that has not met it yet does.
    static void forgetStored(const char* name, CApplicationData& local = CLocalData::instance())
    {
        const auto id = local.ids.find(CString(name));
        const auto cached = id != local.ids.end() ? local.cache.find(id->value) : local.cache.end();
        if (cached != local.cache.end()) {
            delete cached->value;
            local.cache.erase(cached);
        }
        const auto file = id != local.ids.end() ? local.known.find(id->value) : local.known.end();
        if (file != local.known.end()) {
            delete file->value;
            local.known.erase(file);
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// A named pipe where a stored item is kept, met in a child process of its own that a time
// limit ends: an open that waited for a writer would hold the host's window thread for ever.

namespace {

class X11NamedPipeRun : public X11ChildRun
{
public:
    void pipeAsTheList();
    void pipeAsTheDefaultPreset();
    void pipeMadeWhileTheManagerIsOpen();

private:
    /// A named pipe put where item name is kept, in place of whatever this process's store
    /// knows of it: a host meets it first when its editor opens.
    void putPipe(const char* name)
    {
        CApplicationData& local = CLocalData::instance();
        // The store finds its folder on its first use.
        CDataBuffer none;
        local.load(CString(name), none, CAudioPresetBank::kListBlockTag, false);
        ASSERT_FALSE(local.userPath.isEmpty());
        const std::string path = pwtest::str(local.userPath) + name;
        std::filesystem::create_directories(pwtest::str(local.userPath));
        std::remove(path.c_str());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        forgetStored(name);
    }
    static bool isPipe(const std::string& path)
    {
        struct stat status{};
        return lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    }
};

/// How long a scenario with a named pipe may take: one that waited for ever fails.
constexpr int kNamedPipeSeconds = 60;
/// How long two hosts may take together: one waiting for ever on the other fails.
constexpr int kTwoHostsSeconds = 120;

} // namespace

// The list a named pipe: the editor and the preset manager open at once, and the user is told
// that the list's file could not be opened and what to do; a bank added is refused with the
// same cure, and the pipe is left as it was. Once the pipe is gone, the same click stores the
// list as a file.
void X11NamedPipeRun::pipeAsTheList()
{
    putPipe("shared-banks");
    if (HasFatalFailure())
        return;
    item = pwtest::str(CLocalData::instance().userPath) + "shared-banks";
    const std::string cure = "'shared-banks', a named pipe, a socket or a device rather than a file, is removed or "
                             "renamed";
    openTheEditor();
    const std::string told = awaitMessage();
    EXPECT_NE(told.find("The file of the preset list could not be opened (No such device or address)."),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("until " + cure + ", changes to the list are not saved"), std::string::npos) << told;
    closeMessages();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->userBanks.empty());

    addBankAfterRow(1);
    const std::string refused = awaitMessage();
    EXPECT_NE(refused.find("The change is not saved"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Remove or rename 'shared-banks', which is a named pipe, a socket or a device rather than "
                           "a file, then try again."),
              std::string::npos)
        << refused;
    serveFor(300);
    closeMessages();
    EXPECT_TRUE(isPipe(item)) << "the pipe was written over";
    EXPECT_FALSE(fileExists(item + ".bak"));

    ASSERT_EQ(std::remove(item.c_str()), 0);
    addBankAfterRow(1);
    EXPECT_TRUE(serveUntil([&] { return fileExists(item); })) << "the list is not stored";
    EXPECT_EQ(banksOnDisk("shared-banks"), (Banks{{"Bank", {}}}));
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);
}

// The default preset a named pipe: the editor opens at once; a preset of the user's bank set
// as default is not stored, the user is told so and what to do, and the pipe is left as it was.
void X11NamedPipeRun::pipeAsTheDefaultPreset()
{
    CDataBuffer list;
    const Bytes mine = [] {
        Bytes bytes;
        putU32(bytes, 1);
        putBank(bytes, "Mine", {"582k:Chosen"});
        return bytes;
    }();
    std::memcpy(list.allocate(static_cast<int32_t>(mine.size())), mine.data(), mine.size());
    ASSERT_TRUE(CLocalData::instance().store(CString("shared-banks"), list, nullptr, CAudioPresetBank::kListBlockTag));
    item = pwtest::str(CLocalData::instance().userPath) + "shared-banks";
    putPipe("default-preset");
    if (HasFatalFailure())
        return;
    const std::string pipe = pwtest::str(CLocalData::instance().userPath) + "default-preset";

    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    clickRow(manager->bankListView, 2);
    clickRow(manager->presetListView, 0);
    // As the confirmation of "Set as Default" runs it. The pipe is named, with what ends it.
    ASSERT_EQ(manager->runEvent(CString("preset-set-default")), nullptr);
    EXPECT_EQ(awaitMessage(), "The change could not be written to disk (No such device or address): it is held "
                              "in memory only. Remove or rename 'default-preset', which is a named "
                              "pipe, a socket or a device rather than a file, then try again.");
    closeMessages();
    EXPECT_TRUE(isPipe(pipe)) << "the pipe was written over";
    std::remove(pipe.c_str());
}

// The user's list read whole by the open manager, then replaced by a named pipe: "+" says
// that the change could not be written, why, and what ends it, as the editor's notice at open
// would; the pipe is left as it was.
void X11NamedPipeRun::pipeMadeWhileTheManagerIsOpen()
{
    Bytes list;
    putU32(list, 1);
    putBank(list, "Mine", {"582k:One"});
    ASSERT_NO_FATAL_FAILURE(storeTheList(list));
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(std::remove(item.c_str()), 0);
    ASSERT_EQ(mkfifo(item.c_str(), 0600), 0);
    addBankAfterRow(2);
    expectAlone("The change could not be written to disk (No such device or address): it is held in memory "
                "only. Remove or rename 'shared-banks', which is a named pipe, a socket or a device "
                "rather than a file, then try again.",
                "Presets not saved");
    closeMessage();
    EXPECT_TRUE(isPipe(item)) << "the pipe was written over";
    EXPECT_FALSE(fileExists(item + ".bak"));
    std::remove(item.c_str());
}

TEST(X11NamedPipe, AListMadeANamedPipeWhileTheManagerIsOpenIsNamedWithWhatEndsIt)
{
    X11ChildRun::inChild(&X11NamedPipeRun::pipeMadeWhileTheManagerIsOpen, kNamedPipeSeconds);
}

TEST(X11NamedPipe, AListThatIsANamedPipeIsNotWaitedOnOrWrittenOverAndTheUserIsTold)
{
    X11ChildRun::inChild(&X11NamedPipeRun::pipeAsTheList, kNamedPipeSeconds);
}

TEST(X11NamedPipe, ADefaultPresetThatIsANamedPipeIsNotWaitedOnOrWrittenOverAndTheUserIsTold)
{
    X11ChildRun::inChild(&X11NamedPipeRun::pipeAsTheDefaultPreset, kNamedPipeSeconds);
}

// ---------------------------------------------------------------------------------------
// Another program renames a list of its own into the list's place during a store, and the swap
// that would put it back fails, as on a failing disk: this program's own renameat2 stands
// before the C library's (the platform code calls it) and, while a test asks, makes the other
// program's rename just before the store's swap, then fails the swap back with EIO.

namespace {

std::atomic<bool> g_swapBackFails{false};
std::string g_incomingList;   // the other program's list, renamed over g_listInPlace
std::string g_listInPlace;
std::atomic<int> g_swapsBackFailed{0};

// How the rename of the other program's list to a name of its own fails after the failed swap
// back, if it does.
enum class EKeptName
{
    kTaken,        // it is not kept from it: the list gets the first free name
    kFailingDisk,  // every rename that would give it a name fails with EIO
    kEveryTaken,   // every name it could get is another file's
};
EKeptName g_keptName = EKeptName::kTaken;
std::atomic<bool> g_keptNameFails{false};
std::string g_namedFile;      // where the scenario writes the file its message names

} // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static bool swapped = false;
    if (g_keptNameFails && flags == RENAME_NOREPLACE) {
        errno = EIO;
        return -1;
    }
    if (g_swapsBackFailed > 0 && flags == RENAME_NOREPLACE && !g_keptNameGiven) {
        const int renamed = static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
        g_keptNameGiven = renamed == 0 && std::strstr(to, ".other") != nullptr;
        return renamed;
    }
    if (g_swapBackFails && flags == RENAME_EXCHANGE) {
        if (!swapped) {
            swapped = true;
            ::rename(g_incomingList.c_str(), g_listInPlace.c_str());
        } else {
            swapped = false;
            g_swapBackFails = false;
            ++g_swapsBackFailed;
            errno = EIO;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace {

/// The other program's list, Theirs of one preset, as a stored list's file holds it.
Bytes theirListFile()
{
    Bytes list;
    putU32(list, 1);
    putBank(list, "Theirs", {"582k:T1"});
    CDataBuffer data;
    std::memcpy(data.allocate(static_cast<int32_t>(list.size())), list.data(), list.size());
    CMemoryWriteBuffer buffer;
    CDataBuffer block;
    if (buffer.writeCompressedData(data, CAudioPresetBank::kListBlockTag) != nullptr ||
        buffer.takeData(block, true) != nullptr)
        return Bytes();
    return Bytes(block.data(), block.data() + block.size());
}

class X11SwapBackRun : public X11ChildRun
{
public:
    void swapBackFailsDuringAStore();
};

} // namespace

// The window adds a bank, and the other program's list, renamed in during the store, cannot
// be put back: the window's list holds the name, and the user is told the change is saved and
// where the other program's list is kept, a file that holds it.
void X11SwapBackRun::swapBackFailsDuringAStore()
{
    ASSERT_NO_FATAL_FAILURE(openOnAlphaAndBeta());
    const Bytes theirs = theirListFile();
    ASSERT_FALSE(theirs.empty());
    g_incomingList = item + ".incoming";
    g_listInPlace = item;
    std::ofstream(g_incomingList, std::ios::binary).write(reinterpret_cast<const char*>(theirs.data()),
                                                          static_cast<std::streamsize>(theirs.size()));
    const std::string folder = item.substr(0, item.size() - std::strlen("shared-banks"));
    if (g_keptName == EKeptName::kEveryTaken) {
        for (int32_t k = 0; k < 1000; ++k)
            std::ofstream(folder + pwtest::str(CApplicationData::otherName(CString("shared-banks"), k))) << "taken";
    }
    g_keptNameFails = g_keptName == EKeptName::kFailingDisk;
    g_swapBackFails = true;
    addBankAfterRow(2);
    const std::string told = awaitMessage();
    g_swapBackFails = false;
    g_keptNameFails = false;
    ASSERT_EQ(g_swapsBackFailed, 1) << "the store swapped nothing back";
    if (g_keptName == EKeptName::kTaken) {
        EXPECT_TRUE(g_keptNameGiven) << "the other program's list got no name of its own";
        EXPECT_GE(g_foldersSyncedSince, 1) << "the folder was not synced after the list got its own name";
    }
    g_keptNameGiven = false;
    EXPECT_FALSE(fileExists(g_incomingList)) << "the other program's list was not renamed in";
    const auto open = messages();
    ASSERT_EQ(open.size(), 1u) << told;
    EXPECT_EQ(pwtest::str(open.front().first->getAttrString(CString("title"))), "Presets saved") << told;
    const std::string mark = "That list is kept as '";
    const size_t at = told.find(mark);
    ASSERT_NE(at, std::string::npos) << "the message names no file: " << told;
    const size_t end = told.find('\'', at + mark.size());
    ASSERT_NE(end, std::string::npos) << told;
    const std::string kept = told.substr(at + mark.size(), end - at - mark.size());
    EXPECT_EQ(fileBytes(kept), theirs) << "the file named, '" << kept << "', does not hold the other program's list";
    if (g_keptName == EKeptName::kTaken)
        EXPECT_EQ(kept.find(".pw-tmp-"), std::string::npos) << "kept under a temporary name: " << kept;
    std::ofstream(g_namedFile) << kept;
    EXPECT_EQ(banksOnDisk("shared-banks"), (Banks{{"Alpha", {"582k:A1"}}, {"Beta", {"582k:B1", "582k:B2"}}, {"Bank", {}}}));
    closeMessages();
}

// The store whose swap back failed ran in a process that has ended, the other program's list
// given a name of its own or, where that rename fails too (a failing disk, every name taken),
// left where the swap left it. This process and another then store the list 50 times each, and
// so sweep the dead writer's leftovers: the file the message named still holds the other
// program's list, and no other does; one left under the temporary name is given a name of its
// own by the first of those stores where one is free (the disk no longer failing), and told.
TEST(X11SwapBack, AListThatCouldNotBePutBackIsKeptPastTheNextStoreOfAnotherProcessAndNamed)
{
    struct Case
    {
        const char* what;
        EKeptName keptName;
    };
    const Case cases[] = {
        {"given a name of its own", EKeptName::kTaken},
        {"a failing disk: its own name cannot be given", EKeptName::kFailingDisk},
        {"every name of its own taken", EKeptName::kEveryTaken},
    };
    constexpr int kStores = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_keptName = c.keptName;
        char pattern[] = "/tmp/pw-swapback-XXXXXX";
        ASSERT_GE(mkstemp(pattern), 0);
        g_namedFile = pattern;
        X11ChildRun::inChild(&X11SwapBackRun::swapBackFailsDuringAStore, 120);
        if (testing::Test::IsSkipped() || HasFailure()) {
            std::remove(pattern);
            return;
        }
        std::ifstream namedIn(g_namedFile);
        const std::string named((std::istreambuf_iterator<char>(namedIn)), std::istreambuf_iterator<char>());
        std::remove(pattern);
        ASSERT_FALSE(named.empty()) << "the scenario named no file";
        CApplicationData& local = CLocalData::instance();
        // The store names its folders at its first use.
        CDataBuffer none;
        local.load(CString("shared-banks"), none, CAudioPresetBank::kListBlockTag, false);
        ASSERT_FALSE(local.userPath.isEmpty());
        const auto storeAgainAndAgain = [] {
            CApplicationData& store = CLocalData::instance();
            for (int i = 0; i < kStores; ++i) {
                CDataBuffer data;
                store.load(CString("shared-banks"), data, CAudioPresetBank::kListBlockTag, true);
                ASSERT_TRUE(store.store(CString("shared-banks"), data, nullptr, CAudioPresetBank::kListBlockTag));
            }
        };
        storeAgainAndAgain();
        const pwtest::ChildOutcome another = pwtest::runInChild(storeAgainAndAgain, 60);
        EXPECT_FALSE(another.failed) << "the other process's stores failed " << another.reason;
        const Bytes theirs = theirListFile();
        int files = 0;
        std::vector<std::string> holding;
        for (const auto& entry : std::filesystem::directory_iterator(pwtest::str(local.userPath))) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            if (fileBytes(entry.path().string()) == theirs)
                holding.push_back(entry.path().string());
        }
        std::printf("[ swapback ] %s: %d files in the settings folder after %d stores of each process, %zu hold "
                    "the other program's list\n",
                    c.what, files, kStores, holding.size());
        // Left under the temporary name, it is kept by the next store under a name of its own
        // where one can be given, and the user told where it is now, once.
        const std::string keptBy = pwtest::str(local.userPath) +
                                   pwtest::str(CApplicationData::otherName(CString("shared-banks"), 0));
        const bool movedOn = c.keptName == EKeptName::kFailingDisk;
        EXPECT_EQ(holding, std::vector<std::string>{movedOn ? keptBy : named})
            << "the other program's list is lost, or not where named";
        std::vector<std::string> told;
        CString toldItem;
        CString toldPath;
        while (local.takeUntoldStranded(toldItem, toldPath))
            told.push_back(pwtest::str(toldPath));
        EXPECT_EQ(told, movedOn ? std::vector<std::string>{keptBy} : std::vector<std::string>{});
        for (const std::string& path : holding)
            std::remove(path.c_str());
        for (int32_t k = 0; k < 1000; ++k)
            std::remove((pwtest::str(local.userPath) + pwtest::str(CApplicationData::otherName(CString("shared-banks"), k))).c_str());
        std::remove((pwtest::str(local.userPath) + "shared-banks").c_str());
    }
}

// ---------------------------------------------------------------------------------------
// A stored list that is there but does not open, met in a child process of its own (its
// descriptors used up, or its user a plain one): never taken for no list and written over.

namespace {

/// A preset record of one entry, "test.value", holding size bytes of noise.
void putLargePreset(Bytes& bytes, const std::string& name, size_t size, std::mt19937& noise)
{
    putString(bytes, name);
    putU32(bytes, 1);
    putString(bytes, "test.value");
    putU32(bytes, static_cast<uint32_t>(size));
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(noise()));
}

class X11UnreadListRun : public X11ChildRun
{
public:
    void descriptorsUsedUp();
    void secondInstanceReadsTheListFirst();
    void hostAddsABankWhileAnotherHostsManagerIsOpen();
    void hostWithItsManagerOpenAddsABankAfterAnotherHost();
    void writeOnlyFile();
    void writeOnlyFileMadeReadable();
    void readOnlyOlderCopies();

    /// The two hosts' turns (hostWithItsManagerOpen... and hostAddsABank...), each a pipe
    /// made before the two are started: one writes a byte when the other may go on.
    static int managerOpen[2];
    static int bankStored[2];

protected:
    /// Writes the user's list as another instance stores it; then, with every descriptor
    /// taken, opens the editor and the preset manager: the user is told once that the list
    /// cannot be opened, and the manager shows no banks. meanwhile runs before the
    /// descriptors are given back. The caller goes on only without a fatal failure.
    void openWithoutDescriptorsOnTheUsersList(const std::function<void()>& meanwhile = {})
    {
        writeTheUsersList();
        if (HasFatalFailure())
            return;
        pwtest::DescriptorsTaken taken;
        ASSERT_TRUE(taken.exhausted);
        openTheEditor();
        EXPECT_EQ(awaitMessage(), "The file of the preset list could not be opened (Too many open files). Nothing of "
                                  "it could be read. Its file could not be copied aside (Too many open files): until "
                                  "the host holds fewer files open, changes to the list are not saved, so that "
                                  "nothing more of it is lost.");
        closeMessages();
        openTheManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(manager->userBanks.empty());
        serveFor(300);
        EXPECT_TRUE(messages().empty()) << "told twice: " << (messages().empty() ? "" : messages().front().second);
        if (meanwhile)
            meanwhile();
    }
    /// Waits, serving nothing, for the other host's byte on turn; false after 30 s.
    static bool awaitTurn(const int (&turn)[2])
    {
        pollfd ready{turn[0], POLLIN, 0};
        char byte = 0;
        return poll(&ready, 1, 30000) == 1 && read(turn[0], &byte, 1) == 1;
    }
    static void giveTurn(const int (&turn)[2])
    {
        const char byte = 1;
        EXPECT_EQ(write(turn[1], &byte, 1), 1);
    }
    /// The user's list of the two-host scenarios: "Mine", one preset.
    static Banks minesBanks() { return {{"Mine", {"582k:Kept"}}}; }
    /// A bank added after bank row, named as its name box opens: "Bank" and the digit typed
    /// after it (XK_0 to XK_9), Return taking the name.
    void addNamedBankAfterRow(int32_t row, KeySym digit)
    {
        addBankAfterRow(row);
        ASSERT_TRUE(serveUntil([&] { return !manager->bankListView->editBoxName.isEmpty(); })) << "no name box";
        for (const KeySym symbol : {static_cast<KeySym>(XK_End), digit, static_cast<KeySym>(XK_Return)}) {
            const KeyCode key = XKeysymToKeycode(host, symbol);
            XTestFakeKeyEvent(host, key, True, CurrentTime);
            XTestFakeKeyEvent(host, key, False, CurrentTime);
            serveFor(40);
        }
        ASSERT_TRUE(serveUntil([&] { return manager->bankListView->editBoxName.isEmpty(); })) << "the box stays open";
    }
    /// The user's list, mode 0200 for a plain user: the editor says it cannot be opened and
    /// what permission is missing, the manager opens on no banks, and two banks added are
    /// refused, the file staying as it was; then the file is made readable (0600). The caller
    /// goes on only when this did not fail or skip.
    void openOnAWriteOnlyList();
    /// The bank names and preset names of the banks the manager shows.
    Banks shownBanks() const
    {
        Banks banks;
        for (const auto& bank : manager->userBanks) {
            banks.push_back({pwtest::str(bank->name), {}});
            for (const CAudioPreset* preset : bank->presets)
                banks.back().second.push_back(pwtest::str(preset->name));
        }
        return banks;
    }
    /// The line the manager shows when a list that did not open opens at the next edit.
    static constexpr const char* kReadNowLine =
        "The change is not saved: the preset list, which could not be opened, opens now, and this window shows the "
        "banks it holds. Make the change again if it is still wanted.";
    /// The user's list as another instance stored it, its bytes kept in original: "Small"
    /// with one preset and "Big" with 100 of 24 KiB each, 2.4 MB. This process's store has
    /// not met it: its first read is the editor's.
    void writeTheUsersList()
    {
        Bytes list;
        putU32(list, 2);
        putBank(list, "Small", {"582k:One"});
        putString(list, "Big");
        putU32(list, 100);
        std::mt19937 noise(85);
        for (int i = 0; i < 100; ++i)
            putLargePreset(list, "582k:Big " + std::to_string(i + 1), 24 * 1024, noise);
        storeAsAnotherInstance(list);
        usersPayload = list;
        ASSERT_GT(original.size(), 2400u * 1024);
    }
    /// Whether the list's file holds the user's banks byte for byte, first, followed by others.
    bool usersBanksKeptFirst() const
    {
        CDataBuffer data;
        CLocalData::instance().load(CString("shared-banks"), data, CAudioPresetBank::kListBlockTag, true);
        const Bytes now(data.data(), data.data() + data.size());
        // The bank count stands before the banks; the user's banks' records follow it unchanged.
        return now.size() >= usersPayload.size() &&
               std::equal(usersPayload.begin() + 4, usersPayload.end(), now.begin() + 4);
    }
    /// Stores list as the stored list's block, as another instance would: this process's store
    /// has not met it, and its first read is the editor's.
    void storeAsAnotherInstance(const Bytes& list)
    {
        CDataBuffer data;
        std::memcpy(data.allocate(static_cast<int32_t>(list.size())), list.data(), list.size());
        CApplicationData other(pwtest::str(CLocalData::instance().folder).c_str(),
                               pwtest::str(CLocalData::instance().moduleSubfolder).c_str(),
                               pwtest::str(CLocalData::instance().prefix).c_str());
        ASSERT_TRUE(other.store(CString("shared-banks"), data, nullptr, CAudioPresetBank::kListBlockTag));
        item = pwtest::str(other.userPath) + "shared-banks";
        original = fileBytes(item);
        // What an earlier test of this program stored, this child's store forgets: a host
        // reads the list first when its editor opens.
        forgetStored("shared-banks");
    }
    /// The banks and presets of the user's list.
    static Banks usersBanks()
    {
        Banks banks{{"Small", {"582k:One"}}, {"Big", {}}};
        for (int i = 0; i < 100; ++i)
            banks.back().second.push_back("582k:Big " + std::to_string(i + 1));
        return banks;
    }
    /// The user's banks and, after them, a bank added.
    static Banks usersBanksAndANewBank()
    {
        Banks banks = usersBanks();
        banks.push_back({"Bank", {}});
        return banks;
    }
    /// A bank added where the list that did not open may open now: the list is read before
    /// anything is stored, the user is told so, and the window shows its banks. writtenOver
    /// says what it means when the file has changed.
    void expectTheListReadAtTheEdit(const char* writtenOver)
    {
        addBankAfterRow(1);
        EXPECT_EQ(awaitMessage(), kReadNowLine);
        serveFor(300);
        EXPECT_EQ(fileBytes(item), original) << writtenOver;
        EXPECT_EQ(banksOnDisk("shared-banks"), usersBanks());
        EXPECT_EQ(shownBanks(), usersBanks());
    }
    /// A bank added after the user's banks, once the list has been read: it is stored after
    /// them, with no copy of the list wanted.
    void addBankAfterTheUsersBanks()
    {
        addBankAfterRow(3);
        EXPECT_TRUE(serveUntil([&] { return fileBytes(item) != original; })) << "the list is not stored";
        EXPECT_EQ(banksOnDisk("shared-banks"), usersBanksAndANewBank());
        EXPECT_FALSE(fileExists(item + ".bak"));
    }

    Bytes original;
    Bytes usersPayload;   // the list's block as writeTheUsersList made it
};

} // namespace

// The host has used up its descriptors (a soft limit of 256, every one taken) when the user
// opens the editor and the preset manager: the file does not open, and the user is told so
// once. A bank added then is refused, saying what the system's reason calls for, and the file
// stays as it was. Once the descriptors are back the same click reads the file before anything
// is stored: the window shows its banks and the user is told the change was not saved; the
// bank added again is stored after the user's banks, with no copy wanted.
void X11UnreadListRun::descriptorsUsedUp()
{
    openWithoutDescriptorsOnTheUsersList([this] {
        addBankAfterRow(1);
        EXPECT_EQ(awaitMessage(), "The change is not saved: the preset list could not be read whole, and its file "
                                  "cannot be copied aside (Too many open files). Close files the host holds open, or "
                                  "raise its open-file limit (ulimit -n), then try again.");
        serveFor(300);
        closeMessages();
    });
    if (HasFatalFailure())
        return;
    EXPECT_EQ(fileBytes(item), original) << "the unread list was written over";
    EXPECT_FALSE(fileExists(item + ".bak"));

    expectTheListReadAtTheEdit("the list, open again, was written over before it was read");
    EXPECT_EQ(manager->bankListView->wrapper->paragraphCount(), 4);
    closeMessages();

    addBankAfterTheUsersBanks();
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);
}

// The same list, its descriptors used up while the first instance's editor and preset manager
// open; once they are back the host makes a second instance and opens its editor, as for a
// second track, and that editor reads the list first. The first manager is told of what it
// read and shows the user's banks; a bank added there is stored after them, which are kept
// byte for byte. (A bank added before the manager has taken them is refused once, the banks
// shown afresh: CApplicationData.AReaderThatReadNothingOfTheList...)
void X11UnreadListRun::secondInstanceReadsTheListFirst()
{
    openWithoutDescriptorsOnTheUsersList();
    if (HasFatalFailure())
        return;
    const Window secondHost = pwtest::mapX11HostWindow(host);
    auto second = std::make_unique<producttest::EditorTree>(static_cast<int32_t>(secondHost));
    ASSERT_EQ(second->built, nullptr) << pwtest::takeLines(second->built).front();
    windows.push_back(second->renderer());
    settle();
    EXPECT_EQ(fileBytes(item), original);
    // The user goes back to the first track's preset manager, which the new editor covers: it
    // shows the banks the second editor read.
    XRaiseWindow(host, static_cast<Window>(rendererOf(manager)->window));
    EXPECT_TRUE(serveUntil([&] { return shownBanks() == usersBanks(); }))
        << "the first window does not show the banks read since: " << shownBanks().size() << " banks";
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);

    addBankAfterTheUsersBanks();
    EXPECT_TRUE(usersBanksKeptFirst()) << "the user's banks are not kept byte for byte";
    EXPECT_EQ(shownBanks(), usersBanksAndANewBank());

    windows.erase(std::remove(windows.begin(), windows.end(), second->renderer()), windows.end());
    second.reset();
    XDestroyWindow(host, secondHost);
}

int X11UnreadListRun::managerOpen[2] = {-1, -1};
int X11UnreadListRun::bankStored[2] = {-1, -1};

// The first of two hosts on one machine (two processes): once the second's preset manager is
// open, it opens its own and adds a bank after the user's, which is stored; then it closes its
// editor and lets the second go on.
void X11UnreadListRun::hostAddsABankWhileAnotherHostsManagerIsOpen()
{
    // This host's window shows only when its editor opens: until then the other host's
    // windows take the clicks.
    XUnmapWindow(host, hostWindow);
    XSync(host, False);
    ASSERT_TRUE(awaitTurn(managerOpen)) << "the other host's manager did not open";
    XMapRaised(host, hostWindow);
    XSync(host, False);
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(shownBanks(), minesBanks());
    addNamedBankAfterRow(2, XK_1);
    const Banks stored = {{"Mine", {"582k:Kept"}}, {"Bank1", {}}};
    EXPECT_TRUE(serveUntil([&] { return banksOnDisk("shared-banks") == stored; }))
        << "the bank is not stored: " << testing::PrintToString(banksOnDisk("shared-banks"));
    windows.clear();
    editor.reset();
    giveTurn(bankStored);
}

// The second host: its preset manager open on the user's list before the first host adds a
// bank. A bank added here then is not stored over the first host's: the window shows the list
// as it now stands, with that bank, and the user is told the change was not saved. Made again,
// it is stored after the first host's bank.
void X11UnreadListRun::hostWithItsManagerOpenAddsABankAfterAnotherHost()
{
    Bytes list;
    putU32(list, 1);
    putBank(list, "Mine", {"582k:Kept"});
    storeAsAnotherInstance(list);
    if (HasFatalFailure())
        return;
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(shownBanks(), minesBanks());
    giveTurn(managerOpen);
    ASSERT_TRUE(awaitTurn(bankStored)) << "the other host stored no bank";
    const Bytes stored = fileBytes(item);
    const Banks first = {{"Mine", {"582k:Kept"}}, {"Bank1", {}}};

    addBankAfterRow(2);
    EXPECT_EQ(awaitMessage(), "The change is not saved: the preset list was changed elsewhere (in another window, or "
                              "by another program) since this window showed it, and this window now shows the banks "
                              "it holds. Make the change again if it is still wanted.");
    serveFor(300);
    EXPECT_EQ(fileBytes(item), stored) << "the other host's bank was written over";
    EXPECT_EQ(banksOnDisk("shared-banks"), first);
    EXPECT_EQ(shownBanks(), first);
    closeMessages();

    addNamedBankAfterRow(3, XK_2);
    const Banks both = {{"Mine", {"582k:Kept"}}, {"Bank1", {}}, {"Bank2", {}}};
    EXPECT_TRUE(serveUntil([&] { return banksOnDisk("shared-banks") == both; }))
        << "not both banks are stored: " << testing::PrintToString(banksOnDisk("shared-banks"));
    EXPECT_EQ(shownBanks(), both);
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);
}

void X11UnreadListRun::openOnAWriteOnlyList()
{
    writeTheUsersList();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(chmod(item.c_str(), 0200), 0);
    std::string why;
    if (!pwtest::actAsPlainUser(why))
        GTEST_SKIP() << "this process cannot become a plain user: " << why;
    if (FILE* probe = std::fopen(item.c_str(), "rb")) {
        std::fclose(probe);
        GTEST_SKIP() << "a file of mode 0200 opens for reading here: the user is not a plain one";
    }
    const std::string folder = item.substr(0, item.size() - std::strlen("shared-banks"));
    openTheEditor();
    EXPECT_EQ(awaitMessage(), "The file of the preset list could not be opened (Permission denied). Nothing of it "
                              "could be read. Its file could not be copied aside (Permission denied): until this user "
                              "may read 'shared-banks' and write in '" + folder +
                                  "', changes to the list are not saved, so that nothing more of it is lost.");
    closeMessages();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->userBanks.empty());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("bank added " + std::to_string(attempt));
        addBankAfterRow(1);
        EXPECT_EQ(awaitMessage(), "The change is not saved: the preset list could not be read whole, and its file "
                                  "cannot be copied aside (Permission denied). Give this user permission to read "
                                  "'shared-banks' and to write in '" +
                                      folder + "', then try again.");
        serveFor(300);
        closeMessages();
    }
    ASSERT_EQ(chmod(item.c_str(), 0600), 0);
    EXPECT_EQ(fileBytes(item), original) << "the unread list was written over";
    EXPECT_FALSE(fileExists(item + ".bak"));
}

// The file write-only (0200) for a plain user: the editor says it cannot be opened and what
// permission is missing; every bank added is refused and the file stays as it was. Once the
// user may read it, the manager opened again reads the banks, and the next bank is stored
// after them with no copy wanted.
void X11UnreadListRun::writeOnlyFile()
{
    openOnAWriteOnlyList();
    if (HasFailure() || IsSkipped())
        return;

    // Readable again: the window opened again reads it.
    editor.reset();
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->userBanks.size(), 2u);
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);
    addBankAfterTheUsersBanks();
}

// The same write-only list, refused as before; the user follows the refusal's advice
// (chmod 0600) and makes the same edit again in the same window: the list is read before
// anything is stored, the window shows the user's banks, and the user is told the change was
// not saved. Made again, the bank is stored after the user's 2 banks and 101 presets.
void X11UnreadListRun::writeOnlyFileMadeReadable()
{
    openOnAWriteOnlyList();
    if (HasFailure() || IsSkipped())
        return;
    expectTheListReadAtTheEdit("the list, readable now, was written over before it was read");
    EXPECT_FALSE(fileExists(item + ".bak"));
    closeMessages();

    addBankAfterTheUsersBanks();
    EXPECT_EQ(shownBanks(), usersBanksAndANewBank());
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);
}

// A damaged list (Alpha whole, Beta cut in its last preset) whose five older copies are all
// there and read-only for a plain user, who may read the list and write in its folder: the
// copy cannot be made, and the editor and every refused edit name the copies in the way, not
// a permission the user has. One of them removed, the same edit copies the list into its
// place, tells the user the copy's name, and is stored.
void X11UnreadListRun::readOnlyOlderCopies()
{
    Bytes list;
    putU32(list, 2);
    putBank(list, "Alpha", {"582k:A1", "582k:A2", "582k:A3"});
    putBank(list, "Beta", {"582k:B1", "582k:B2", "582k:B3"});
    list.resize(list.size() - 6);
    storeAsAnotherInstance(list);
    if (HasFatalFailure())
        return;
    const std::vector<std::string> copies = {item + ".bak", item + ".2.bak", item + ".3.bak", item + ".4.bak",
                                             item + ".5.bak"};
    for (size_t k = 0; k < copies.size(); ++k) {
        std::ofstream(copies[k], std::ios::binary) << "an older copy " << k + 1;
        ASSERT_EQ(chmod(copies[k].c_str(), 0444), 0);
    }
    std::string why;
    if (!pwtest::actAsPlainUser(why))
        GTEST_SKIP() << "this process cannot become a plain user: " << why;
    if (FILE* probe = std::fopen(copies[0].c_str(), "r+")) {
        std::fclose(probe);
        GTEST_SKIP() << "a file of mode 0444 opens for writing here: the user is not a plain one";
    }
    const std::string folder = item.substr(0, item.size() - std::strlen("shared-banks"));
    openTheEditor();
    EXPECT_EQ(awaitMessage(), "The preset list could not be read whole. Kept: 1 bank whole, and the bank 'Beta' with 2 "
                              "of its 3 presets. Its file could not be copied aside (Permission denied): until one of "
                              "the older copies 'shared-banks.bak' to 'shared-banks.5.bak', read-only for this user, "
                              "is removed from '" + folder + "', changes to the list are not saved, so that nothing "
                              "more of it is lost.");
    closeMessages();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    addBankAfterRow(2);
    EXPECT_EQ(awaitMessage(), "The change is not saved: the preset list could not be read whole, and its file cannot "
                              "be copied aside (Permission denied). The older copies 'shared-banks.bak' to "
                              "'shared-banks.5.bak' are read-only for this user: remove one of them from '" +
                                  folder + "', then try again.");
    serveFor(300);
    closeMessages();
    EXPECT_EQ(fileBytes(item), original) << "the damaged list was written over uncopied";

    // One copy removed: its place takes the list as it was, and the user hears where.
    ASSERT_EQ(std::remove(copies[2].c_str()), 0);
    addBankAfterRow(2);
    EXPECT_EQ(awaitMessage(), "The damaged preset list was copied aside before the change was saved: the file as it "
                              "was is kept as '" + copies[2] + "'.");
    EXPECT_TRUE(serveUntil([&] { return fileBytes(item) != original; })) << "the list is not stored";
    EXPECT_EQ(fileBytes(copies[2]), original);
    EXPECT_EQ(banksOnDisk("shared-banks"),
              (Banks{{"Alpha", {"582k:A1", "582k:A2", "582k:A3"}}, {"Beta", {"582k:B1", "582k:B2"}}, {"Bank", {}}}));
    for (size_t k : {0u, 1u, 3u, 4u}) {
        const std::string kept = "an older copy " + std::to_string(k + 1);
        EXPECT_EQ(fileBytes(copies[k]), Bytes(kept.begin(), kept.end())) << copies[k];
    }
}

TEST(X11UnreadList, AListThatDoesNotOpenForWantOfDescriptorsIsNotWrittenOverUncopied)
{
    std::string why;
    if (!pwtest::DescriptorsTaken::usable(why))
        GTEST_SKIP() << why;
    X11ChildRun::inChild(&X11UnreadListRun::descriptorsUsedUp);
}

TEST(X11UnreadList, ASecondInstanceThatReadsTheListFirstDoesNotLetTheFirstWindowStoreOverIt)
{
    std::string why;
    if (!pwtest::DescriptorsTaken::usable(why))
        GTEST_SKIP() << why;
    X11ChildRun::inChild(&X11UnreadListRun::secondInstanceReadsTheListFirst);
}

TEST(X11TwoHosts, ABankAddedByOneIsNotLostToTheOthersNextEdit)
{
    ASSERT_EQ(pipe(X11UnreadListRun::managerOpen), 0);
    ASSERT_EQ(pipe(X11UnreadListRun::bankStored), 0);
    X11ChildRun::inChildren(&X11UnreadListRun::hostWithItsManagerOpenAddsABankAfterAnotherHost,
                            &X11UnreadListRun::hostAddsABankWhileAnotherHostsManagerIsOpen, kTwoHostsSeconds);
    for (int fd : {X11UnreadListRun::managerOpen[0], X11UnreadListRun::managerOpen[1],
                   X11UnreadListRun::bankStored[0], X11UnreadListRun::bankStored[1]})
        close(fd);
}

TEST(X11UnreadList, AWriteOnlyListIsNotWrittenOverAndIsReadWhenTheWindowOpensAgain)
{
    X11ChildRun::inChild(&X11UnreadListRun::writeOnlyFile);
}

TEST(X11UnreadList, AWriteOnlyListMadeReadableIsReadBeforeTheSameEditInTheSameWindowIsStored)
{
    X11ChildRun::inChild(&X11UnreadListRun::writeOnlyFileMadeReadable);
}

TEST(X11OlderCopies, ReadOnlyCopiesInTheWayAreNamedAndOneRemovedLetsTheEditBeStored)
{
    X11ChildRun::inChild(&X11UnreadListRun::readOnlyOlderCopies);
}

// ---------------------------------------------------------------------------------------
// Messages, one at a time and in front: a store that fails after a confirmation, two
// messages that come together, the name box of a new bank, a loop of links in an item's
// place. Each scenario runs in a child process of its own (a plain user, descriptors used up,
// links in the store's folder).

namespace {

/// What the manager says of a change to item name that could not be written in folder (ending
/// in "/"), which this user may not write.
std::string unwritableFolderText(const char* name, const std::string& folder)
{
    return std::string("The change could not be written to disk (Permission denied): it is held in memory only. "
                       "Give this user permission to read '") +
           name + "' and to write in '" + folder + "', then try again.";
}

/// Which fault the scenario storeFailureNamesItsReason meets (storeFaults' index), set before
/// the child starts.
int g_storeFault = 0;

class X11MessageRun : public X11UnreadListRun
{
public:
    void confirmedStoresThatFail();
    void damagedListReadAtLast();
    void damageNoticeWaitingAsTheEditorCloses();
    void damageNoticesToldInTheOrderTheyHappened();
    void managerNoticesToldInTheOrderTheyHappened();
    void listMadeUnreadableWhileOpen();
    void nameBoxAfterAFailedStore();
    void storeFailureNamesItsReason();
    /// How scenario ended, run on a new Run in a child process.
    static pwtest::ChildOutcome outcomeInChild(void (X11MessageRun::*scenario)())
    {
        return pwtest::runInChild([scenario] { runScenario<X11MessageRun>(scenario); });
    }
    void loopOfLinksAtOpen();
    void loopOfLinksMadeWhileOpen();

    void TearDown() override
    {
        // The folder writable again for the tests after this one.
        for (const std::string& folder : {readOnly, routesFolder})
            if (!folder.empty())
                chmod(folder.c_str(), 0755);
        // The routing presets go with this test.
        if (!routesFolder.empty())
            std::remove((routesFolder + "routing-presets").c_str());
        X11UnreadListRun::TearDown();
    }

private:
    /// The store's folder, ending in "/".
    std::string folder() const { return item.substr(0, item.size() - std::strlen("shared-banks")); }
    /// Makes the store's folder read-only (0555) and this process a plain user, who may then
    /// write nothing there; skips where the user is not a plain one.
    void actInAReadOnlyFolder()
    {
        ASSERT_EQ(chmod(folder().c_str(), 0555), 0);
        readOnly = folder();
        std::string why;
        if (!pwtest::actAsPlainUser(why))
            GTEST_SKIP() << "this process cannot become a plain user: " << why;
        if (FILE* probe = std::fopen((folder() + "probe").c_str(), "w")) {
            std::fclose(probe);
            GTEST_SKIP() << "a folder of mode 0555 takes new files here: the user is not a plain one";
        }
    }
    /// A damaged list (Small whole, Big cut in its one preset) that does not open while the
    /// editor and the manager open (every descriptor taken), then does: the bank the user adds
    /// is refused, the window reads the list, and the refusal is open, alone. The caller goes
    /// on only without a fatal failure.
    void addBankToADamagedListThatOpensAtLast()
    {
        Bytes list;
        putU32(list, 2);
        putBank(list, "Small", {"582k:One"});
        putBank(list, "Big", {"582k:B1"});
        list.resize(list.size() - 6);
        storeAsAnotherInstance(list);
        if (HasFatalFailure())
            return;
        {
            pwtest::DescriptorsTaken taken;
            ASSERT_TRUE(taken.exhausted);
            openTheEditor();
            const std::string notice = awaitMessage();
            EXPECT_NE(notice.find("could not be opened (Too many open files)"), std::string::npos) << notice;
            closeMessages();
            openTheManager();
            ASSERT_NE(manager, nullptr);
            EXPECT_TRUE(manager->userBanks.empty());
        }
        addBankAfterRow(1);
        expectAlone(kReadNowLine, "Presets not saved");
    }
    /// The damaged list read at last, as above, and the host closing the editor while the
    /// refusal is open and the damage notice waits behind it. The caller goes on only without
    /// a fatal failure.
    void closeTheEditorWithANoticeWaiting()
    {
        addBankToADamagedListThatOpensAtLast();
        if (HasFatalFailure())
            return;
        windows.clear();
        manager = nullptr;
        editor.reset();
    }
    /// The damage notice of that list, which names its copy.
    std::string copyNamedLine() const
    {
        return "The preset list could not be read whole. Kept: 1 bank whole, and the bank 'Big' with 0 of its 1 "
               "preset. The file as it was is kept as '" + item + ".bak'.";
    }
    std::string readOnly;       // the folders made read-only, made writable again at tear-down
    std::string routesFolder;
    /// The user's list: one bank, "Mine", of two presets, stored as another instance would.
    void writeMine()
    {
        Bytes list;
        putU32(list, 1);
        putBank(list, "Mine", {"582k:One", "582k:Two"});
        storeAsAnotherInstance(list);
    }
    /// The routing presets, one bank of one preset, stored for all of the maker's plug-ins as
    /// another instance would; their file's path.
    static std::string writeRoutes()
    {
        Bytes list;
        putU32(list, 1);
        putBank(list, "Routes", {"582k:Route"});
        CDataBuffer data;
        std::memcpy(data.allocate(static_cast<int32_t>(list.size())), list.data(), list.size());
        CApplicationData other(pwtest::str(CGlobalData::instance().folder).c_str(),
                               pwtest::str(CGlobalData::instance().moduleSubfolder).c_str(),
                               pwtest::str(CGlobalData::instance().prefix).c_str());
        EXPECT_TRUE(other.store(CString("routing-presets"), data, nullptr, CAudioPresetBank::kListBlockTag));
        return pwtest::str(other.userPath) + "routing-presets";
    }
    /// Opens the routing window from the main window, then its routing presets' window with
    /// "Routing Presets"; manager is that window's.
    void openTheRoutingPresets()
    {
        CWindowRenderer* routing = openWindowOf("ui.main-window.title-strip.routing");
        ASSERT_NE(routing, nullptr);
        auto* button = dynamic_cast<CView*>(routing->parent->findObject(CString(".buttons.routing-presets")));
        ASSERT_NE(button, nullptr);
        clickOn(button);
        ASSERT_TRUE(serveUntil([&] {
            manager = producttest::findPresetManager(editor->root);
            return manager != nullptr && manager->presetListView != nullptr;
        })) << "Routing Presets opens no window";
        settle();
    }
    /// Makes path a symbolic link to path + ".loop", which links back to path.
    static void makeLoop(const std::string& path)
    {
        std::remove(path.c_str());
        std::remove((path + ".loop").c_str());
        const std::string name = path.substr(path.rfind('/') + 1);
        ASSERT_EQ(symlink((name + ".loop").c_str(), path.c_str()), 0);
        ASSERT_EQ(symlink(name.c_str(), (path + ".loop").c_str()), 0);
    }
    static void removeLoop(const std::string& path)
    {
        std::remove(path.c_str());
        std::remove((path + ".loop").c_str());
    }
    static bool isLink(const std::string& path)
    {
        struct stat status{};
        return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    }
    /// What a store refused by a loop of links at item name says.
    std::string loopStoreText(const char* name) const
    {
        return std::string("The change could not be written to disk (Too many levels of symbolic links): it is "
                           "held in memory only. '") +
               name + "' is a symbolic link that leads back to itself: remove or mend the link in '" + folder() +
               "', then try again.";
    }
};

} // namespace

// Set as Default with the default preset a loop of two links: the confirmed store fails, and
// its message names the link. Then, the settings folder read-only for a plain user (chmod
// 555), Set as Default, Delete preset and Delete bank, each confirmed: the confirmation
// closes, the message opens with the words "+" gives, the list on disk is kept byte for byte
// and no default preset is written.
void X11MessageRun::confirmedStoresThatFail()
{
    writeMine();
    if (HasFatalFailure())
        return;
    const std::string defaultPreset = folder() + "default-preset";
    makeLoop(defaultPreset);
    if (HasFatalFailure())
        return;
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    clickRow(manager->bankListView, 2);
    clickRow(manager->presetListView, 0);
    confirmWith(".c.presets.buttons.set-default");
    expectAlone(loopStoreText("default-preset"), "Presets not saved");
    closeMessage();
    EXPECT_TRUE(isLink(defaultPreset)) << "the link was replaced";
    removeLoop(defaultPreset);
    editor.reset();

    const std::string routes = writeRoutes();
    const Bytes routesKept = fileBytes(routes);
    routesFolder = routes.substr(0, routes.size() - std::strlen("routing-presets"));
    ASSERT_EQ(chmod(routesFolder.c_str(), 0555), 0);
    actInAReadOnlyFolder();
    if (HasFailure() || IsSkipped())
        return;
    struct Case
    {
        const char* what;
        bool routing;       // in the routing presets' window (its one bank), else the preset manager
        const char* button;
        int32_t presetRow;  // -1: none selected
        const char* item;   // the item the store could not write
    };
    const Case cases[] = {
        {"Set as Default, a preset of a user bank", false, ".c.presets.buttons.set-default", 1, "default-preset"},
        {"Delete preset", false, ".c.presets.buttons.delete", 1, "shared-banks"},
        {"Delete bank", false, ".c.banks.buttons.delete", -1, "shared-banks"},
        {"Delete, in the routing presets' window", true, ".c.presets.buttons.delete", 0, "routing-presets"},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each starts from the lists on disk: the window before kept the failed change.
        forgetStored("shared-banks");
        forgetStored("routing-presets", CGlobalData::instance());
        openTheEditor();
        if (c.routing)
            openTheRoutingPresets();
        else
            openTheManager();
        ASSERT_NE(manager, nullptr);
        if (manager->bankListView != nullptr)
            clickRow(manager->bankListView, 2);
        if (c.presetRow >= 0)
            clickRow(manager->presetListView, c.presetRow);
        confirmWith(c.button);
        expectAlone(unwritableFolderText(c.item, c.routing ? routesFolder : folder()), "Presets not saved");
        closeMessage();
        EXPECT_EQ(fileBytes(item), original) << "the list on disk changed";
        EXPECT_EQ(fileBytes(routes), routesKept) << "the routing presets on disk changed";
        EXPECT_FALSE(fileExists(defaultPreset)) << "a default preset was written";
        editor.reset();
        ++tried;
    }
    EXPECT_EQ(tried, 4);
}

// A damaged list (Small whole, Big cut in its one preset) that did not open while the editor
// and the manager opened (every descriptor taken), then does: the bank the user adds is not
// stored, the user is told so, and the list's banks are shown; the damage and the copy's name
// follow in a message of their own once that one is closed. Neither closes the other.
void X11MessageRun::damagedListReadAtLast()
{
    addBankToADamagedListThatOpensAtLast();
    if (HasFatalFailure())
        return;
    closeMessage();
    expectAlone(copyNamedLine(), "Preset list damaged");
    closeMessage();
    serveFor(300);
    EXPECT_TRUE(messages().empty()) << messages().front().second;
    EXPECT_EQ(fileBytes(item + ".bak"), original);
    EXPECT_EQ(shownBanks(), (Banks{{"Small", {"582k:One"}}, {"Big", {}}}));
}

// The same damaged list, read at last by "+": the refusal is open, the damage notice waits
// behind it, and the host closes the editor. Opened again, the editor tells the notice, the
// copy's name with it, once.
void X11MessageRun::damageNoticeWaitingAsTheEditorCloses()
{
    closeTheEditorWithANoticeWaiting();
    if (HasFatalFailure())
        return;

    openTheEditor();
    expectAlone(copyNamedLine(), "Preset list damaged");
    closeMessage();
    serveFor(300);
    EXPECT_TRUE(messages().empty()) << messages().front().second;
    openTheManager();
    serveFor(300);
    EXPECT_TRUE(messages().empty()) << "told twice: " << messages().front().second;
    EXPECT_EQ(fileBytes(item + ".bak"), original);
}

// The notice naming the copy '.bak' waiting as the editor closes, as above; then another
// program stores a list damaged another way. The editor opened again tells both, one at a
// time, in the order the damage happened: '.bak' first, then, once it is closed, '.2.bak'.
void X11MessageRun::damageNoticesToldInTheOrderTheyHappened()
{
    closeTheEditorWithANoticeWaiting();
    if (HasFatalFailure())
        return;
    const Bytes first = original;

    Bytes list;
    putU32(list, 2);
    putBank(list, "Small", {"582k:One"});
    putBank(list, "Big", {"582k:B1", "582k:B2"});
    list.resize(list.size() - 6);
    storeAsAnotherInstance(list);
    if (HasFatalFailure())
        return;
    openTheEditor();
    expectAlone(copyNamedLine(), "Preset list damaged");
    closeMessage();
    expectAlone("The preset list could not be read whole. Kept: 1 bank whole, and the bank 'Big' with 1 of its 2 "
                "presets. The file as it was is kept as '" + item + ".2.bak'.",
                "Preset list damaged");
    closeMessage();
    serveFor(300);
    EXPECT_TRUE(messages().empty()) << "told again: " << (messages().empty() ? "" : messages().front().second);
    EXPECT_EQ(fileBytes(item + ".bak"), first);
    EXPECT_EQ(fileBytes(item + ".2.bak"), original);
}

// The damaged list read at last in the manager of one editor, the refusal open and the damage
// notice naming '.bak' waiting behind it, while a second editor of the process (the plug-in on
// another track) opens, its quick lists finding nothing new to tell. The host closes the first
// editor. Another program stores a list damaged another way, and "Presets" in the second editor
// opens its manager, the first window of the list to open since: it tells both, one at a time,
// in the order the damage happened: '.bak' first, then, once it is closed, '.2.bak'.
void X11MessageRun::managerNoticesToldInTheOrderTheyHappened()
{
    addBankToADamagedListThatOpensAtLast();
    if (HasFatalFailure())
        return;
    const Bytes first = original;
    const Window secondHost = pwtest::mapX11HostWindow(host);
    XMoveWindow(host, secondHost, 40, 40);
    XSync(host, False);
    auto second = std::make_unique<producttest::EditorTree>(static_cast<int32_t>(secondHost));
    ASSERT_EQ(second->built, nullptr) << pwtest::takeLines(second->built).front();
    windows.push_back(second->renderer());
    serveFor(300);
    ASSERT_EQ(messages().size(), 1u) << "the refusal alone is to stand, the notice waiting behind it";
    windows.clear();
    manager = nullptr;
    editor = std::move(second);
    settle();
    EXPECT_TRUE(messages().empty()) << "told before the manager opens: "
                                    << (messages().empty() ? "" : messages().front().second);

    Bytes list;
    putU32(list, 2);
    putBank(list, "Small", {"582k:One"});
    putBank(list, "Big", {"582k:B1", "582k:B2"});
    list.resize(list.size() - 6);
    storeAsAnotherInstance(list);
    if (HasFatalFailure())
        return;
    openTheManager();
    expectAlone(copyNamedLine(), "Preset list damaged");
    closeMessage();
    expectAlone("The preset list could not be read whole. Kept: 1 bank whole, and the bank 'Big' with 1 of its 2 "
                "presets. The file as it was is kept as '" + item + ".2.bak'.",
                "Preset list damaged");
    closeMessage();
    serveFor(300);
    EXPECT_TRUE(messages().empty()) << "told again: " << (messages().empty() ? "" : messages().front().second);
    EXPECT_EQ(fileBytes(item + ".bak"), first);
    EXPECT_EQ(fileBytes(item + ".2.bak"), original);
}

// The user's list read whole by the open manager of a plain user, then made unreadable for
// that user (chmod 000): "+" names the file and what ends the refusal, and the file is kept,
// unread: nothing is written over a file whose change the store cannot read.
void X11MessageRun::listMadeUnreadableWhileOpen()
{
    writeMine();
    if (HasFatalFailure())
        return;
    std::string why;
    if (!pwtest::actAsPlainUser(why))
        GTEST_SKIP() << "this process cannot become a plain user: " << why;
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(chmod(item.c_str(), 0), 0);
    if (FILE* probe = std::fopen(item.c_str(), "rb")) {
        std::fclose(probe);
        GTEST_SKIP() << "a file of mode 0 opens for reading here: the user is not a plain one";
    }
    addBankAfterRow(2);
    // The chmod moved the file's change time on: what it holds now may not be what the window
    // read (a rewrite in place can set its write time back), and it cannot be read to tell.
    expectAlone("The change is not saved: the preset list could not be read whole, and its file cannot be copied "
                "aside (Permission denied). Give this user permission to read 'shared-banks' and to write in '" +
                    folder() + "', then try again.",
                "Presets not saved");
    closeMessage();
    ASSERT_EQ(chmod(item.c_str(), 0600), 0);
    EXPECT_EQ(banksOnDisk("shared-banks"), (Banks{{"Mine", {"582k:One", "582k:Two"}}}));
}

// The settings folder read-only for a plain user: "+" under the banks tells that the change
// was not written, and that message stays in front, alone: the new bank's name box opens only
// once it is closed (the bank stays in the window).
void X11MessageRun::nameBoxAfterAFailedStore()
{
    writeMine();
    if (HasFatalFailure())
        return;
    actInAReadOnlyFolder();
    if (HasFailure() || IsSkipped())
        return;
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    addBankAfterRow(2);
    expectAlone(unwritableFolderText("shared-banks", folder()), "Presets not saved");
    EXPECT_FALSE(nameBoxOpen(manager->bankListView)) << "the name box opened over the message";
    closeMessage();
    EXPECT_TRUE(serveUntil([&] { return nameBoxOpen(manager->bankListView); }))
        << "the name box does not open after the message";
    EXPECT_EQ(manager->userBanks.size(), 2u);
    EXPECT_EQ(fileBytes(item), original);
}

namespace {

/// A list the user may read but this store cannot write, and what "+" is to say of it (folder:
/// the list's, ending in "/").
struct StoreFault
{
    const char* what;
    bool plainUser;   // this process gives up root's power over mode bits first
    // Sets the fault up on item (the list's file); an empty text, or why it cannot be here.
    std::string (*arrange)(const std::string& item);
    std::string (*told)(const std::string& folder);
};

/// Whether this process may not write item's folder, or with file the file item itself.
bool mayNotWrite(const std::string& item, bool file)
{
    const std::string probe = file ? item : item.substr(0, item.rfind('/') + 1) + "probe";
    FILE* opened = std::fopen(probe.c_str(), file ? "r+" : "w");
    if (opened == nullptr)
        return true;
    std::fclose(opened);
    if (!file)
        std::remove(probe.c_str());
    return false;
}

const StoreFault storeFaults[] = {
    {"a folder the user may not write", true,
     [](const std::string& item) {
         return chmod(item.substr(0, item.rfind('/')).c_str(), 0555) == 0 ? std::string() : std::string("chmod");
     },
     [](const std::string& folder) { return unwritableFolderText("shared-banks", folder); }},
    {"a file-size limit below the list's size", false,
     [](const std::string&) {
         // The signal the limit raises is ignored, as a host that lives on past it does: the write
         // fails with EFBIG.
         static std::unique_ptr<FileSizeLimit> limit;
         limit = std::make_unique<FileSizeLimit>(16);
         return limit->set ? std::string() : std::string("no file-size limit can be set");
     },
     [](const std::string&) {
         return std::string("The change could not be written to disk (File too large): it is held in memory only. "
                            "Raise the host's file-size limit (ulimit -f) above the size of 'shared-banks', then "
                            "try again.");
     }},
    {"the user's own list marked read-only (0444)", true,
     [](const std::string& item) { return chmod(item.c_str(), 0444) == 0 ? std::string() : std::string("chmod"); },
     [](const std::string& folder) {
         return "The change could not be written to disk (Permission denied): it is held in memory only. "
                "'shared-banks' in '" + folder + "' is marked read-only: to change it, make it writable for this "
                "user (chmod u+w), then try again.";
     }},
    {"a list of another user at 0644 in the user's folder, as a host run with sudo leaves it", true,
     [](const std::string& item) {
         if (geteuid() != 0)
             return std::string("only root gives a file to another user");
         return chown(item.c_str(), 65534, 65534) == 0 && chmod(item.c_str(), 0644) == 0 ? std::string()
                                                                                          : std::string("chown");
     },
     [](const std::string& folder) {
         return "The change could not be written to disk (Permission denied): it is held in memory only. "
                "'shared-banks' in '" + folder + "' belongs to another user (as after a host run with sudo): give "
                "it back to this user (chown), or move it out of the folder, then try again.";
     }},
};

} // namespace

// A list the user may read and this store cannot write (storeFaults[g_storeFault]): "+" under
// the banks tells the system's reason and what ends it, naming the file and its folder; the list
// on disk stays as it was.
void X11MessageRun::storeFailureNamesItsReason()
{
    const StoreFault& fault = storeFaults[g_storeFault];
    writeMine();
    if (HasFatalFailure())
        return;
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    // Made writable again at tear-down, whichever fault was met.
    readOnly = folder();
    const std::string cannot = fault.arrange(item);
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    std::string why;
    if (fault.plainUser && !pwtest::actAsPlainUser(why))
        GTEST_SKIP() << "this process cannot become a plain user: " << why;
    if (fault.plainUser && !mayNotWrite(item, g_storeFault != 0) && !mayNotWrite(item, false))
        GTEST_SKIP() << "neither the list nor its folder is closed to this user: the user is not a plain one";
    addBankAfterRow(2);
    expectAlone(fault.told(folder()), "Presets not saved");
    closeMessage();
    EXPECT_EQ(manager->userBanks.size(), 2u) << "the window lost the change";
    EXPECT_EQ(fileBytes(item), original) << "the list on disk changed";
}

// 'shared-banks' a loop of two links when the editor opens: the editor and every "+" name the
// link and what ends the refusals, not a folder to make writable, and no name box opens for a
// bank that was not kept. Once the link is removed, the same click stores the list.
void X11MessageRun::loopOfLinksAtOpen()
{
    // The store names its folders at its first use.
    CDataBuffer none;
    CLocalData::instance().load(CString("shared-banks"), none, CAudioPresetBank::kListBlockTag, false);
    item = pwtest::str(CLocalData::instance().userPath) + "shared-banks";
    std::filesystem::create_directories(folder());
    makeLoop(item);
    if (HasFatalFailure())
        return;
    forgetStored("shared-banks");
    openTheEditor();
    EXPECT_EQ(awaitMessage(), "The file of the preset list could not be opened (Too many levels of symbolic links). "
                              "Nothing of it could be read. Its file could not be copied aside (Too many levels of "
                              "symbolic links): until the link 'shared-banks' in '" + folder() +
                                  "', which leads back to itself, is removed or mended, changes to the list are not "
                                  "saved, so that nothing more of it is lost.");
    closeMessages();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    addBankAfterRow(1);
    expectAlone("The change is not saved: the preset list could not be read whole, and its file cannot be copied aside "
                "(Too many levels of symbolic links). 'shared-banks' is a symbolic link that leads back to itself: "
                "remove or mend the link in '" + folder() + "', then try again.",
                "Presets not saved");
    EXPECT_FALSE(nameBoxOpen(manager->bankListView)) << "the name box opened over the message";
    closeMessage();
    serveFor(300);
    EXPECT_FALSE(nameBoxOpen(manager->bankListView)) << "a name box opened for a bank not kept";
    EXPECT_TRUE(isLink(item));

    removeLoop(item);
    addBankAfterRow(1);
    EXPECT_TRUE(serveUntil([&] { return fileExists(item); })) << "the list is not stored";
    EXPECT_EQ(banksOnDisk("shared-banks"), (Banks{{"Bank", {}}}));
}

// 'shared-banks' made a loop of two links while the manager is open: "+" says that the link
// leads back to itself and what ends it, in front; the bank stays in the window, and its name
// box opens once the message is closed.
void X11MessageRun::loopOfLinksMadeWhileOpen()
{
    writeMine();
    if (HasFatalFailure())
        return;
    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    makeLoop(item);
    if (HasFatalFailure())
        return;
    addBankAfterRow(2);
    expectAlone(loopStoreText("shared-banks"), "Presets not saved");
    EXPECT_FALSE(nameBoxOpen(manager->bankListView)) << "the name box opened over the message";
    closeMessage();
    EXPECT_TRUE(serveUntil([&] { return nameBoxOpen(manager->bankListView); }))
        << "the name box does not open after the message";
    EXPECT_TRUE(isLink(item));
    removeLoop(item);
}

TEST(X11ConfirmedStore, AStoreThatFailsAfterAConfirmationOpensItsMessageOnceTheConfirmationHasClosed)
{
    X11ChildRun::inChild(&X11MessageRun::confirmedStoresThatFail);
}

TEST(X11UnreadList, ADamagedListReadAtLastTellsTheRefusalAndThenTheCopysNameNeitherClosingTheOther)
{
    std::string why;
    if (!pwtest::DescriptorsTaken::usable(why))
        GTEST_SKIP() << why;
    X11ChildRun::inChild(&X11MessageRun::damagedListReadAtLast);
}

TEST(X11UnreadList, ADamageNoticeWaitingWhenTheEditorClosesIsToldWhenItOpensAgain)
{
    std::string why;
    if (!pwtest::DescriptorsTaken::usable(why))
        GTEST_SKIP() << why;
    X11ChildRun::inChild(&X11MessageRun::damageNoticeWaitingAsTheEditorCloses);
}

TEST(X11UnreadList, DamageNoticesToldAtReopenComeInTheOrderTheDamageHappened)
{
    std::string why;
    if (!pwtest::DescriptorsTaken::usable(why))
        GTEST_SKIP() << why;
    X11ChildRun::inChild(&X11MessageRun::damageNoticesToldInTheOrderTheyHappened);
}

TEST(X11UnreadList, DamageNoticesToldAtTheManagersReopenComeInTheOrderTheDamageHappened)
{
    std::string why;
    if (!pwtest::DescriptorsTaken::usable(why))
        GTEST_SKIP() << why;
    X11ChildRun::inChild(&X11MessageRun::managerNoticesToldInTheOrderTheyHappened);
}

TEST(X11UnreadList, AListMadeUnreadableWhileTheManagerIsOpenIsNamedWithWhatEndsIt)
{
    X11ChildRun::inChild(&X11MessageRun::listMadeUnreadableWhileOpen);
}

// Each fault in a child process of its own: a plain user, or a limit, stays with the process.
TEST(X11StoreFailure, EveryFailedStoreOfAListNamesItsReasonAndItsCure)
{
    if (pwtest::useX11TestDisplay() == nullptr)
        GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
    int ran = 0;
    for (size_t k = 0; k < std::size(storeFaults); ++k) {
        SCOPED_TRACE(storeFaults[k].what);
        g_storeFault = static_cast<int>(k);
        const pwtest::ChildOutcome outcome = X11MessageRun::outcomeInChild(&X11MessageRun::storeFailureNamesItsReason);
        if (outcome.skipped) {
            std::printf("[ skipped  ] %s: %s\n", storeFaults[k].what, outcome.reason.c_str());
            continue;
        }
        EXPECT_FALSE(outcome.failed) << "the child failed (its lines above) " << outcome.reason;
        ++ran;
    }
    std::printf("[ faults   ] %d of %zu ran\n", ran, std::size(storeFaults));
    // The file-size limit needs no plain user: at least it runs.
    EXPECT_GE(ran, 1);
}

TEST(X11ConfirmedStore, AFailedStoresMessageStaysInFrontAndTheNameBoxOpensAfterIt)
{
    X11ChildRun::inChild(&X11MessageRun::nameBoxAfterAFailedStore);
}

TEST(X11LinkLoop, AListThatIsALoopOfLinksWhenTheEditorOpensIsNamedAndNoNameBoxFollows)
{
    X11ChildRun::inChild(&X11MessageRun::loopOfLinksAtOpen);
}

TEST(X11LinkLoop, AListMadeALoopOfLinksWhileTheManagerIsOpenIsNamedAndTheNameBoxFollows)
{
    X11ChildRun::inChild(&X11MessageRun::loopOfLinksMadeWhileOpen);
}

// A damaged list whose copy could not be made when the editor opened (the file-size limit),
// then can: the bank added copies it aside and is stored, but the folder's sync fails after
// the rename. The copy's name and the power-cut warning are both told, one after the other.
TEST_F(X11DamagedList, ACopyAsideAndAPowerCutWarningOfOneEditAreToldInTurn)
{
    const Bytes list = listWithBigCutShort(96, 1200 * 1024);
    ASSERT_NO_FATAL_FAILURE(storeTheList(list));
    const Bytes damaged = fileBytes(item);
    ASSERT_GT(damaged.size(), 1u << 20);

    FileSizeLimit full(1 << 20);
    ASSERT_TRUE(full.set);
    openTheEditor();
    const std::string told = awaitMessage();
    EXPECT_NE(told.find("Its file could not be copied aside (File too large)"), std::string::npos) << told;
    closeMessages();
    openTheManager();
    ASSERT_NE(manager, nullptr);

    full.lift();
    FolderSyncsFail unsynced;
    addBankAfterRow(2);
    expectAlone("The damaged preset list was copied aside before the change was saved: the file as it was is kept as '" +
                    item + ".bak'.",
                "Preset list damaged");
    closeMessage();
    expectAlone(kPowerCutLine, "Presets saved");
    closeMessage();
    EXPECT_EQ(fileBytes(item + ".bak"), damaged);
    EXPECT_EQ(banksOnDisk("shared-banks"), (Banks{{"Small", {"582k:One"}}, {"Big", {}}, {"Bank", {}}}));
}

// Alpha and Beta, read whole by the open manager; then another program cuts the file short.
// "+" is refused, and the user is told that the list became unreadable, where the file as it
// was is kept, and that the window keeps its banks; the next "+" stores them with the bank.
TEST_F(X11DamagedList, AListCutShortWhileTheManagerShowsItIsToldUnreadableAndItsCopyNamed)
{
    ASSERT_NO_FATAL_FAILURE(openOnAlphaAndBeta());
    const Bytes whole = fileBytes(item);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    std::ofstream(item, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));

    addBankAfterRow(3);
    expectAlone("The change is not saved: the preset list became unreadable (another program changed its file) since "
                "this window showed it. The file as it was is kept as '" + item + ".bak'. This window still shows "
                "the banks it showed before, and the next change saves them in the list's place. Make the change "
                "again if it is still wanted.",
                "Presets not saved");
    closeMessage();
    EXPECT_EQ(fileBytes(item + ".bak"), cut);
    EXPECT_EQ(fileBytes(item), cut);
    ASSERT_EQ(manager->userBanks.size(), 2u);

    addBankAfterRow(3);
    EXPECT_TRUE(serveUntil([&] { return fileBytes(item) != cut; })) << "the list is not stored";
    EXPECT_EQ(banksOnDisk("shared-banks"),
              (Banks{{"Alpha", {"582k:A1"}}, {"Beta", {"582k:B1", "582k:B2"}}, {"Bank", {}}}));
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages().front().second);
}

// ---------------------------------------------------------------------------------------
// Another program's store met in the gap between the manager's look at the list and its own
// store: this program's own flock stands before the C library's, and, once a test asks, puts
// that program's list in place first (a rename into the folder, as its store makes it).

namespace {

std::atomic<bool> g_storeBeforeFolderLock{false};
std::string g_theirFile;    // the other program's list, made beside the folder
std::string g_listFile;     // where it goes
struct stat g_listFolder;   // the folder whose lock the store takes (other stores lock others)

} // namespace

extern "C" int flock(int fd, int operation) noexcept
{
    struct stat info;
    if ((operation & LOCK_EX) != 0 && g_storeBeforeFolderLock && ::fstat(fd, &info) == 0 &&
        info.st_dev == g_listFolder.st_dev && info.st_ino == g_listFolder.st_ino &&
        g_storeBeforeFolderLock.exchange(false))
        std::rename(g_theirFile.c_str(), g_listFile.c_str());
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

// The manager shows Mine; "+" passes the manager's look, and another program stores Mine and
// Theirs just before this store takes the folder's lock. The store is refused, the window shows
// the list as it stands and says so, and no name box opens: the bank it would name was not
// stored, and its row is Theirs.
TEST_F(X11DamagedList, AStoreRefusedAfterTheLookOpensNoNameBox)
{
    Bytes list;
    putU32(list, 1);
    putBank(list, "Mine", {"582k:One"});
    ASSERT_NO_FATAL_FAILURE(storeTheList(list));
    // The other program's list, stored by a store of its own in a folder beside this one.
    Bytes theirs;
    putU32(theirs, 2);
    putBank(theirs, "Mine", {"582k:One"});
    putBank(theirs, "Theirs", {});
    CDataBuffer data;
    std::memcpy(data.allocate(static_cast<int32_t>(theirs.size())), theirs.data(), theirs.size());
    CApplicationData other((pwtest::str(CLocalData::instance().folder) + "other-program/").c_str(),
                           pwtest::str(CLocalData::instance().moduleSubfolder).c_str(),
                           pwtest::str(CLocalData::instance().prefix).c_str());
    ASSERT_TRUE(other.store(CString("shared-banks"), data, nullptr, CAudioPresetBank::kListBlockTag));
    g_theirFile = pwtest::str(other.userPath) + "shared-banks";
    g_listFile = item;
    ASSERT_EQ(stat(pwtest::str(CLocalData::instance().userPath).c_str(), &g_listFolder), 0);

    openTheEditor();
    openTheManager();
    ASSERT_NE(manager, nullptr);
    g_storeBeforeFolderLock = true;
    addBankAfterRow(2);
    EXPECT_FALSE(g_storeBeforeFolderLock) << "no store took the folder's lock";
    expectAlone("The change is not saved: the preset list was changed elsewhere (in another window, or by another "
                "program) since this window showed it, and this window now shows the banks it holds. Make the "
                "change again if it is still wanted.",
                "Presets not saved");
    EXPECT_FALSE(nameBoxOpen(manager->bankListView)) << "the name box opened over the message";
    closeMessage();
    serveFor(300);
    EXPECT_FALSE(nameBoxOpen(manager->bankListView)) << "a name box opened for a bank not stored, on row "
                                                      << manager->bankListView->wrapper->selectedParagraph;
    EXPECT_EQ(banksOnDisk("shared-banks"), (Banks{{"Mine", {"582k:One"}}, {"Theirs", {}}}));
    EXPECT_EQ(manager->userBanks.size(), 2u);
    g_storeBeforeFolderLock = false;
    std::system(("rm -rf '" + pwtest::str(other.userPath) + "'").c_str());
}
