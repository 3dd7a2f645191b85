// The preset manager's confirmations on a real X server, with two editors of one process (the
// plug-in on two tracks, both managers open): while one editor asks "Delete bank?", "Delete
// preset?", "Update preset?" or "Set as Default?", the other changes the list above the item
// chosen, or removes it. Confirmed, the first acts on the item the user chose, wherever it
// went, or, when it is gone, changes nothing and says so. Pointer and keys go through XTest;
// the lists are read back as the windows show them and as the disk holds them. Runs only on
// a display named for it (PW_TEST_X11_DISPLAY, scripts/run-x11-tests.sh); otherwise skipped.

#include "PointerEditor.h"
#include "PresetTestSupport.h"
#include "ProductEditor.h"
#include "X11ShownWindows.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"
#include "Support/X11TestConnection.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextLine.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;

namespace {

using Banks = std::vector<std::pair<std::string, std::vector<std::string>>>;

/// One editor of the process: an instance the adapter made, its editor in a host window of
/// its own on the test display.
struct Track
{
    Window hostWindow = 0;
    std::unique_ptr<producteditortest::ProductEditor> editor;
    CPresetManager* manager = nullptr;
};

class X11PresetConfirmation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::openX11TestDisplay(host, pwtest::X11Needs::xtest);
        if (host == nullptr)
            return;
        ASSERT_EQ(windowSystemConnect(), 0);
    }
    void TearDown() override
    {
        if (host == nullptr)
            return;
        XTestFakeButtonEvent(host, 1, False, CurrentTime);
        closeTracks();
        producteditortest::useUiScale(1.0);
        windowSystemDisconnect();
        XCloseDisplay(host);
    }

    /// Two editors, each in a host window of its own (the second beside the first), each
    /// with its preset manager opened by a click on "Presets".
    void openTracks()
    {
        for (int k = 0; k < 2; ++k) {
            Track& track = tracks[k];
            track.hostWindow = pwtest::mapX11HostWindow(host);
            XMoveWindow(host, track.hostWindow, 10 + 560 * k, 10);
            XSync(host, False);
            track.editor = std::make_unique<producteditortest::ProductEditor>(static_cast<PlatformWindow>(track.hostWindow));
            ASSERT_NE(track.editor->root, nullptr);
            track.editor->resume();
            ASSERT_TRUE(serveUntil([&] { return mainWindow(track) != nullptr && mainWindow(track)->window != 0; }));
        }
        for (Track& track : tracks) {
            XRaiseWindow(host, track.hostWindow);
            serveFor(100);
            auto* presets = dynamic_cast<CView*>(track.editor->root->findObject(CString("ui.main-window.title-strip.presets")));
            ASSERT_NE(presets, nullptr);
            ASSERT_NO_FATAL_FAILURE(click(presets));
            ASSERT_TRUE(serveUntil([&] {
                track.manager = managerBelow(track.editor->root);
                return track.manager != nullptr && track.manager->registryListenerId != -1 &&
                       !track.manager->registryId.isEmpty() && windowShown(track.manager);
            })) << "Presets opens no preset manager with its registry";
            serveFor(150);
        }
    }
    void closeTracks()
    {
        for (Track& track : tracks) {
            track.manager = nullptr;
            track.editor.reset();
            if (track.hostWindow != 0)
                XDestroyWindow(host, track.hostWindow);
            track.hostWindow = 0;
        }
        XSync(host, False);
    }

    static CWindowRenderer* mainWindow(Track& track)
    {
        return dynamic_cast<CWindowRenderer*>(track.editor->root->findObject(CString("ui.main-window.window-renderer")));
    }
    static CPresetManager* managerBelow(CObject* object)
    {
        if (auto* found = dynamic_cast<CPresetManager*>(object))
            return found;
        for (CObject* child : object->children)
            if (CPresetManager* found = managerBelow(child))
                return found;
        return nullptr;
    }
    bool windowShown(CObject* view)
    {
        CWindowRenderer* window = pointertest::PointerEditor::windowOf(view);
        XWindowAttributes attributes;
        return window != nullptr && window->window != 0 &&
               XGetWindowAttributes(host, static_cast<Window>(window->window), &attributes) &&
               attributes.map_state == IsViewable;
    }

public:
    /// One turn of what the host's idle calls serve, for both editors.
    void serveOnce()
    {
        XSync(host, False);
        for (Track& track : tracks)
            if (track.editor != nullptr)
                producteditortest::updateWindows(*track.editor);
        (void)windowSystemPump();
        (void)pumpRun();
        clienttest::ClientEditor::pump();
    }
    bool serveUntil(const std::function<bool()>& done, int ms = 3000)
    {
        return pwtest::serveUntil([this] { serveOnce(); }, done, ms);
    }
    void serveFor(int ms) { (void)serveUntil([] { return false; }, ms); }

protected:

    /// A click of button at (x, y) of view's window, as the server has the window placed.
    void clickAt(CObject* view, double x, double y, unsigned button = 1)
    {
        CWindowRenderer* window = pointertest::PointerEditor::windowOf(view);
        ASSERT_NE(window, nullptr) << pwtest::str(view->fullName) << " is in no window";
        ASSERT_TRUE(serveUntil([&] { return windowShown(view); })) << pwtest::str(view->fullName) << " is not shown";
        // The other editor's windows may lie over it: the user brings it to the front first.
        XRaiseWindow(host, static_cast<Window>(window->window));
        XSync(host, False);
        serveFor(60);
        int sx = 0, sy = 0;
        Window child = 0;
        ASSERT_TRUE(XTranslateCoordinates(host, static_cast<Window>(window->window), DefaultRootWindow(host),
                                          static_cast<int>(x), static_cast<int>(y), &sx, &sy, &child));
        XTestFakeMotionEvent(host, DefaultScreen(host), sx, sy, CurrentTime);
        XSync(host, False);
        serveFor(60);
        XTestFakeButtonEvent(host, button, True, CurrentTime);
        XSync(host, False);
        serveFor(60);
        XTestFakeButtonEvent(host, button, False, CurrentTime);
        XSync(host, False);
        serveFor(100);
    }
    /// A click at the middle of view.
    void click(CObject* view, unsigned button = 1)
    {
        auto* placed = dynamic_cast<CView*>(view);
        ASSERT_NE(placed, nullptr);
        ASSERT_TRUE(serveUntil([&] { return placed->area != nullptr && placed->area->clipRect.width >= 1.0; }));
        const CRealRect& clip = placed->area->clipRect;
        clickAt(view, clip.x + clip.width / 2, clip.y + clip.height / 2, button);
    }
    /// The button of track's manager at path (".c.banks.buttons.delete").
    static CView* buttonOf(const Track& track, const char* path)
    {
        return dynamic_cast<CView*>(track.manager->findObject(CString(path)));
    }
    /// A click on row of list, on its first line of text.
    void clickRow(CTextView* list, int32_t row)
    {
        ASSERT_NE(list, nullptr);
        CTextParagraph* paragraph = list->wrapper->getParagraph(row);
        ASSERT_TRUE(paragraph != nullptr && !paragraph->lines.empty()) << "no row " << row;
        const CTextLine* line = paragraph->lines.front();
        const CRealRect& rect = list->area->totalRect;
        clickAt(list, rect.x + rect.width / 2, rect.y + line->top + line->height / 2);
        ASSERT_TRUE(serveUntil([&] { return list->wrapper->selectedParagraph == row; }))
            << "row " << row << " is not selected, but " << list->wrapper->selectedParagraph;
    }
    /// Bank row bankRow, then (presetRow >= 0) preset row presetRow, clicked in track's manager.
    void choose(Track& track, int32_t bankRow, int32_t presetRow)
    {
        ASSERT_NO_FATAL_FAILURE(clickRow(track.manager->bankListView, bankRow));
        if (presetRow >= 0) {
            ASSERT_NO_FATAL_FAILURE(clickRow(track.manager->presetListView, presetRow));
        }
    }

    /// The windows of track shown with a "Close" button, confirmations (asked) or messages,
    /// each with its "title-message".
    std::vector<std::pair<CView*, std::string>> windowsOf(Track& track, bool asked)
    {
        return presettest::shownMessageWindows(host, track.editor->root, asked);
    }
    /// The text of the first message track shows, awaited; empty when none opens in time.
    std::string awaitTold(Track& track)
    {
        std::string told;
        (void)serveUntil([&] {
            const auto open = windowsOf(track, false);
            told = open.empty() ? "" : open.front().second;
            return !open.empty();
        });
        return told;
    }
    /// Empty when track shows no message; else what the first one says, for a failure's line.
    std::string saysNow(Track& track)
    {
        const auto open = windowsOf(track, false);
        return open.empty() ? "" : "A says: " + open.front().second;
    }
    /// Clicks track's button at path, which asks first; the confirmation it opened.
    CView* ask(Track& track, const char* path)
    {
        CView* button = buttonOf(track, path);
        EXPECT_NE(button, nullptr) << path;
        if (button == nullptr)
            return nullptr;
        click(button);
        CView* asked = nullptr;
        EXPECT_TRUE(serveUntil([&] {
            const auto open = windowsOf(track, true);
            asked = open.empty() ? nullptr : open.front().first;
            return asked != nullptr;
        })) << path << " asks nothing";
        return asked;
    }
    /// The confirming button of asked, clicked.
    void confirm(CView* asked)
    {
        ASSERT_NE(asked, nullptr);
        auto* yes = dynamic_cast<CView*>(asked->findObject(CString(".panel.buttons.confirm")));
        ASSERT_NE(yes, nullptr);
        click(yes);
    }
    /// Closes a name box open in track's window (Escape), as a user who keeps the name does.
    void leaveNameBox(Track& track)
    {
        serveFor(200);
        for (CTextView* list : {track.manager->bankListView, track.manager->presetListView}) {
            if (list->editBoxName.isEmpty() && !list->editBoxPending)
                continue;
            const KeyCode key = XKeysymToKeycode(host, XK_Return);
            XTestFakeKeyEvent(host, key, True, CurrentTime);
            XTestFakeKeyEvent(host, key, False, CurrentTime);
            serveUntil([&] { return list->editBoxName.isEmpty() && !list->editBoxPending; });
        }
    }

    /// The rows a list shows.
    static std::vector<std::string> shownRows(CTextView* list) { return presettest::rows(list); }

    /// The banks the file of the stored list holds, read afresh: names, and the presets'
    /// full names.
    static Banks banksOnDisk()
    {
        Banks out;
        for (const auto& bank : readBanksOnDisk()) {
            out.push_back({pwtest::str(bank->name), {}});
            for (const CAudioPreset* preset : bank->presets)
                out.back().second.push_back(pwtest::str(preset->name));
        }
        return out;
    }
    /// data gets item name as its file holds it (tag), read by a store of the same places that holds
    /// nothing yet, as a process starting now reads it: this process's store answers a file
    /// removed since (the default preset each case starts without) from what it cached.
    static void onDisk(const char* name, uint32_t tag, CDataBuffer& data)
    {
        const CLocalData& local = CLocalData::instance();
        CApplicationData fresh(pwtest::str(local.folder).c_str(), pwtest::str(local.moduleSubfolder).c_str(),
                               pwtest::str(local.prefix).c_str());
        fresh.userPath = local.userPath;
        fresh.commonPath = local.commonPath;
        fresh.foldersSearched = true;
        fresh.load(CString(name), data, tag, true);
    }
    static std::vector<std::unique_ptr<CAudioPresetBank>> readBanksOnDisk()
    {
        CDataBuffer data;
        onDisk("shared-banks", CAudioPresetBank::kListBlockTag, data);
        std::vector<std::unique_ptr<CAudioPresetBank>> banks;
        CMemoryReader reader(data.data(), data.size());
        EXPECT_EQ(CDynListPresets::readStoredList(reader, banks), nullptr);
        return banks;
    }
    /// The entries of the preset named fullName in the stored list's bank bank (0 when none).
    static int32_t entriesOnDisk(const char* bank, const char* fullName)
    {
        for (const auto& held : readBanksOnDisk())
            if (pwtest::str(held->name) == bank)
                for (const CAudioPreset* preset : held->presets)
                    if (pwtest::str(preset->name) == fullName)
                        return static_cast<int32_t>(preset->entries.size());
        return 0;
    }
    /// The full name of the default preset the store holds; empty for none.
    static std::string defaultPresetName()
    {
        CDataBuffer data;
        onDisk(CPresetManager::kDefaultPresetItem, CAudioPreset::kBlockTag, data);
        if (data.size() == 0)
            return std::string();
        CAudioPreset preset;
        CMemoryReader reader(data.data(), data.size());
        CErrorChain* error = preset.load(reader);
        if (error != nullptr) {
            delete error;
            return "(unreadable)";
        }
        return pwtest::str(preset.name);
    }

    /// Both editors open on kick and bee, with no default preset stored; in the first, bank
    /// row bankRow and preset row presetRow chosen and button clicked: asked is the
    /// confirmation it opened.
    void askInTheFirst(int32_t bankRow, int32_t presetRow, const char* button, CView*& asked)
    {
        presettest::storeList("shared-banks", kickAndBee());
        std::remove((pwtest::str(CLocalData::instance().userPath) + CPresetManager::kDefaultPresetItem).c_str());
        ASSERT_NO_FATAL_FAILURE(openTracks());
        XRaiseWindow(host, tracks[0].hostWindow);
        ASSERT_NO_FATAL_FAILURE(choose(tracks[0], bankRow, presetRow));
        asked = ask(tracks[0], button);
        ASSERT_NE(asked, nullptr);
    }
    /// The user's banks each case starts from: kick and bee, two presets each.
    static std::vector<uint8_t> kickAndBee()
    {
        return presettest::storedList({{"kick", {"582k:one", "582k:two"}}, {"bee", {"582k:one", "582k:two"}}});
    }

    Display* host = nullptr;
    Track tracks[2];
};

} // namespace

// Banks [kick, bee], each of presets [one, two]. Editor A chooses an item and its button asks;
// meanwhile editor B inserts above it (a bank above kick, or the current state as a preset
// above "one" of kick), and A's window re-reads the list: its highlight goes with the item
// chosen, a row down, while the question is open. A confirms: the item chosen is the one
// changed. At 0.8, 1.0 and 1.25.
TEST_F(X11PresetConfirmation, AConfirmationActsOnTheItemChosenWhenAnotherEditorInsertsAboveIt)
{
    struct Case
    {
        const char* what;
        const char* button;     // A's button, which asks
        int32_t bankRow;        // A's choice
        int32_t presetRow;      // -1: a bank command
        bool bankInsert;        // B inserts a bank above kick, else a preset above kick's "one"
        std::function<void(X11PresetConfirmation&)> expect;
    };
    const Case cases[] = {
        {"Delete bank", ".c.banks.buttons.delete", 3, -1, true,
         [](X11PresetConfirmation&) {
             EXPECT_EQ(banksOnDisk(), (Banks{{"Bank", {}}, {"kick", {"582k:one", "582k:two"}}}))
                 << "the bank deleted is not bee, the one chosen";
         }},
        {"Delete preset", ".c.presets.buttons.delete", 2, 1, false,
         [](X11PresetConfirmation&) {
             EXPECT_EQ(banksOnDisk(), (Banks{{"kick", {"582k:Preset", "582k:one"}}, {"bee", {"582k:one", "582k:two"}}}))
                 << "the preset deleted is not kick's 'two', the one chosen";
         }},
        {"Update preset", ".c.presets.buttons.replace", 2, 1, false,
         [](X11PresetConfirmation& test) {
             EXPECT_TRUE(test.serveUntil([] { return entriesOnDisk("kick", "582k:two") > 1; }))
                 << "kick's 'two', the preset chosen, is not updated";
             EXPECT_EQ(entriesOnDisk("kick", "582k:one"), 1) << "kick's 'one' was written over";
             EXPECT_EQ(banksOnDisk(), (Banks{{"kick", {"582k:Preset", "582k:one", "582k:two"}},
                                             {"bee", {"582k:one", "582k:two"}}}));
         }},
        {"Set as Default", ".c.presets.buttons.set-default", 2, 1, false,
         [](X11PresetConfirmation& test) {
             EXPECT_TRUE(test.serveUntil([] { return !defaultPresetName().empty(); })) << "no default preset stored";
             EXPECT_EQ(defaultPresetName(), "582k:two") << "the default is not the preset chosen";
         }},
    };
    int ran = 0;
    for (const double scale : {0.8, 1.0, 1.25}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(scale));
            producteditortest::useUiScale(scale);
            CView* asked = nullptr;
            ASSERT_NO_FATAL_FAILURE(askInTheFirst(c.bankRow, c.presetRow, c.button, asked));
            Track& a = tracks[0];
            Track& b = tracks[1];
            const std::string chosenText = c.presetRow >= 0 ? shownRows(a.manager->presetListView)[c.presetRow]
                                                            : shownRows(a.manager->bankListView)[c.bankRow];

            // B inserts above: a right click on its "+".
            XRaiseWindow(host, b.hostWindow);
            if (c.bankInsert) {
                ASSERT_NO_FATAL_FAILURE(choose(b, 2, -1));
                ASSERT_NO_FATAL_FAILURE(click(buttonOf(b, ".c.banks.buttons.add"), 3));
            } else {
                ASSERT_NO_FATAL_FAILURE(choose(b, 2, 0));
                ASSERT_NO_FATAL_FAILURE(click(buttonOf(b, ".c.presets.buttons.add"), 3));
            }
            leaveNameBox(b);
            // A's window shows the list as it now stands, the item chosen a row further down.
            CTextView* aList = c.presetRow >= 0 ? a.manager->presetListView : a.manager->bankListView;
            const int32_t aRow = c.presetRow >= 0 ? c.presetRow : c.bankRow;
            ASSERT_TRUE(serveUntil([&] { return shownRows(aList).size() == (c.presetRow >= 0 ? 3u : 5u); }))
                << "A's window does not show B's insert";
            serveFor(200);
            // The scenario holds: the row chosen holds another item now.
            EXPECT_NE(shownRows(aList)[aRow], chosenText) << "the item chosen did not move";
            // The highlight went with the item the question acts on: the user sees what is confirmed.
            const int32_t highlighted = aList->wrapper->selectedParagraph;
            EXPECT_EQ(highlighted, aRow + 1) << "the highlight is not on the item chosen";
            if (highlighted >= 0 && highlighted < static_cast<int32_t>(shownRows(aList).size())) {
                EXPECT_EQ(shownRows(aList)[highlighted], chosenText);
            }
            if (c.presetRow >= 0) {
                EXPECT_EQ(a.manager->bankListView->wrapper->selectedParagraph, c.bankRow)
                    << "the bank highlighted is not the chosen preset's";
            }
            ASSERT_FALSE(windowsOf(a, true).empty()) << "the confirmation closed";

            ASSERT_NO_FATAL_FAILURE(confirm(asked));
            serveFor(400);
            c.expect(*this);
            EXPECT_EQ(saysNow(a), "");
            closeTracks();
            ++ran;
        }
    }
    EXPECT_EQ(ran, 12);
}

// The item chosen removed by the other editor while the confirmation asks (its own Delete
// confirmed there): confirmed, A changes nothing, and says so once, naming the item.
TEST_F(X11PresetConfirmation, AConfirmationWhoseItemWasRemovedMeanwhileChangesNothingAndSaysSo)
{
    struct Case
    {
        const char* what;
        const char* button;
        const char* bDelete;    // B's button that removes the same item
        int32_t presetRow;
        Banks left;             // the list once B removed the item
        const char* told;
    };
    const Case cases[] = {
        {"Delete bank", ".c.banks.buttons.delete", ".c.banks.buttons.delete", -1,
         {{"kick", {"582k:one", "582k:two"}}},
         "The bank 'bee' is not deleted: it was changed or removed elsewhere (in another window, or by another "
         "program) while this window asked, and nothing is changed. This window shows the list as it now stands."},
        {"Delete preset", ".c.presets.buttons.delete", ".c.presets.buttons.delete", 1,
         {{"kick", {"582k:one", "582k:two"}}, {"bee", {"582k:one"}}},
         "The preset 'two' is not deleted: it was changed or removed elsewhere (in another window, or by another "
         "program) while this window asked, and nothing is changed. This window shows the list as it now stands."},
        {"Update preset", ".c.presets.buttons.replace", ".c.presets.buttons.delete", 1,
         {{"kick", {"582k:one", "582k:two"}}, {"bee", {"582k:one"}}},
         "The preset 'two' is not updated: it was changed or removed elsewhere (in another window, or by another "
         "program) while this window asked, and nothing is changed. This window shows the list as it now stands."},
        {"Set as Default", ".c.presets.buttons.set-default", ".c.presets.buttons.delete", 1,
         {{"kick", {"582k:one", "582k:two"}}, {"bee", {"582k:one"}}},
         "The preset 'two' is not made the default preset: it was changed or removed elsewhere (in another window, "
         "or by another program) while this window asked, and nothing is changed. This window shows the list as it "
         "now stands."},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CView* asked = nullptr;
        ASSERT_NO_FATAL_FAILURE(askInTheFirst(3, c.presetRow, c.button, asked));
        Track& a = tracks[0];
        Track& b = tracks[1];

        XRaiseWindow(host, b.hostWindow);
        ASSERT_NO_FATAL_FAILURE(choose(b, 3, c.presetRow));
        ASSERT_NO_FATAL_FAILURE(confirm(ask(b, c.bDelete)));
        ASSERT_TRUE(serveUntil([&] { return banksOnDisk() == c.left; })) << "B's delete is not stored";
        ASSERT_TRUE(serveUntil([&] { return presettest::banksOf(*a.manager).size() == c.left.size() &&
                                            presettest::banksOf(*a.manager).back().second.size() ==
                                                c.left.back().second.size(); }))
            << "A's window does not show B's delete";

        XRaiseWindow(host, a.hostWindow);
        ASSERT_NO_FATAL_FAILURE(confirm(asked));
        const std::string told = awaitTold(a);
        EXPECT_NE(told, "") << "A says nothing";
        EXPECT_EQ(told, c.told);
        serveFor(300);
        EXPECT_EQ(windowsOf(a, false).size(), 1u) << "told more than once";
        EXPECT_EQ(banksOnDisk(), c.left) << "A changed the list";
        EXPECT_EQ(defaultPresetName(), "") << "a default preset was stored";
        closeTracks();
        ++ran;
    }
    EXPECT_EQ(ran, 4);
}

// Session Bank, program 2 made current by the host and chosen in A; Set as Default asks. While
// it asks, the host sets a parameter of program 2 (its transient gain), or leaves it alone.
// Confirmed: a program left alone is stored as the default; one the host changed is not, and
// A says so once, naming it, as for a user bank's preset changed meanwhile. At 0.8, 1.0 and 1.25.
TEST_F(X11PresetConfirmation, SetAsDefaultOnASessionProgramTheHostChangedMeanwhileWritesNothingAndSaysSo)
{
    int ran = 0;
    for (const double scale : {0.8, 1.0, 1.25}) {
        for (const bool hostChanges : {false, true}) {
            SCOPED_TRACE(std::string(hostChanges ? "changed" : "left alone") + " at " + std::to_string(scale));
            producteditortest::useUiScale(scale);
            presettest::storeList("shared-banks", kickAndBee());
            // Read from its file: the store answers a removed item from its cache.
            const std::string defaultFile =
                pwtest::str(CLocalData::instance().userPath) + CPresetManager::kDefaultPresetItem;
            std::remove(defaultFile.c_str());
            ASSERT_NO_FATAL_FAILURE(openTracks());
            Track& a = tracks[0];
            vst::AEffect* record = a.editor->adapter->getAeffect();
            int32_t gain = -1;
            for (int32_t i = 0; i < record->numParams && gain < 0; ++i) {
                char name[64] = {};
                record->dispatcher(record, vst::effGetParamName, i, 0, name, 0.0f);
                if (std::string(name) == "1TrGain")
                    gain = i;
            }
            ASSERT_GE(gain, 0) << "no transient gain among the parameters";
            record->dispatcher(record, vst::effSetProgram, 0, 2, nullptr, 0.0f);
            ASSERT_TRUE(serveUntil([&] { return a.manager->currentProgram == 2; })) << "program 2 is not current";
            ASSERT_GT(a.manager->sessionPresetNames.count(), 2);
            const std::string registryName = pwtest::str(a.manager->sessionPresetNames[2]);

            XRaiseWindow(host, a.hostWindow);
            ASSERT_NO_FATAL_FAILURE(choose(a, 0, 2));
            const std::string shown = shownRows(a.manager->presetListView)[2];
            CView* asked = ask(a, ".c.presets.buttons.set-default");
            ASSERT_NE(asked, nullptr);
            serveFor(200);
            if (hostChanges) {
                const float before = record->getParameter(record, gain);
                std::thread hostThread([&] { record->setParameter(record, gain, before < 0.5f ? 0.9f : 0.1f); });
                hostThread.join();
                serveFor(200);
            }
            ASSERT_FALSE(windowsOf(a, true).empty()) << "the confirmation closed";
            ASSERT_NO_FATAL_FAILURE(confirm(asked));
            serveFor(400);
            if (!hostChanges) {
                EXPECT_TRUE(serveUntil([&] { return std::ifstream(defaultFile).good(); })) << "no default preset stored";
                EXPECT_EQ(defaultPresetName(), registryName);
                EXPECT_EQ(saysNow(a), "");
            } else {
                const std::string told = awaitTold(a);
                EXPECT_NE(told, "") << "A says nothing";
                EXPECT_EQ(told, "The preset '" + shown + "' is not made the default preset: it was changed or removed "
                                "elsewhere (in another window, or by another program) while this window asked, and "
                                "nothing is changed. This window shows the list as it now stands.");
                serveFor(300);
                EXPECT_EQ(windowsOf(a, false).size(), 1u) << "told more than once";
                EXPECT_FALSE(std::ifstream(defaultFile).good()) << "the changed program was stored as the default";
            }
            closeTracks();
            ++ran;
        }
    }
    EXPECT_EQ(ran, 6);
}
