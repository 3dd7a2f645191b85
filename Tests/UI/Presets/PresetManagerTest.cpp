// The preset manager window on an instance and its editor: the lists it shows, its buttons'
// states, the editing of the user's banks, shared at once with every other window, and
// what it asks of the audio side.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CMemoryReader.h"
#include "PresetTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Text/CTextWrapper.h"

using namespace brv;
using namespace presettest;
using Banks = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Names = std::vector<std::string>;

namespace {

// The product's store reads its folders once per process: one private pair for the program.
pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();


const std::vector<const char*> kBankButtons = {"add", "delete", "load", "save"};
const std::vector<const char*> kPresetButtons = {"add", "delete", "replace", "load", "save", "activate", "set-default"};

/// The stored list of item name in the product's store, as banks.
Banks storedBanks(const char* name, bool global = false)
{
    CDataBuffer data;
    CApplicationData& store = global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                     : static_cast<CApplicationData&>(CLocalData::instance());
    store.load(CString(name), data, CAudioPresetBank::kListBlockTag, true);
    std::vector<std::unique_ptr<CAudioPresetBank>> banks;
    CMemoryReader reader(data.data(), data.size());
    Banks out;
    if (data.size() == 0)
        return out;
    EXPECT_EQ(CDynListPresets::readStoredList(reader, banks), nullptr);
    for (const auto& bank : banks) {
        std::vector<std::string> presets;
        for (const CAudioPreset* preset : bank->presets)
            presets.push_back(pwtest::str(preset->name));
        out.emplace_back(pwtest::str(bank->name), presets);
    }
    return out;
}

TEST(PresetManagerLists, BuiltInBanksThenUserBanksWithTheSessionsCurrentProgramMarked)
{
    ManagerEditor editor;
    storeList("test-lists", storedList({{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {}}}));
    CPresetManager* m = editor.open("pm", "test-lists");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->registryListenerId, -1);
    EXPECT_EQ(pwtest::str(m->registryId), "582k");
    EXPECT_EQ(rows(m->bankListView), (Names{"Session Bank", "Factory ROM", "Drums", "Keys"}));

    // The session bank: the host's programs without their type; the current one marked.
    EXPECT_EQ(m->bankListView->wrapper->selectedParagraph, 0);
    const Names session = rows(m->presetListView);
    ASSERT_EQ(static_cast<int32_t>(session.size()), m->sessionPresetNames.count());
    ASSERT_FALSE(session.empty());
    for (const std::string& name : session)
        EXPECT_EQ(name.find("582k:"), std::string::npos) << name;
    EXPECT_GE(m->currentProgram, 0);
    EXPECT_EQ(m->presetListView->wrapper->activeParagraph, m->currentProgram);

    // The factory bank: its names; no row marked. A user bank: its presets; none marked.
    click(m->bankListView, 1);
    EXPECT_EQ(static_cast<int32_t>(rows(m->presetListView).size()), m->factoryPresetNames.count());
    EXPECT_GT(m->factoryPresetNames.count(), 0);
    EXPECT_EQ(m->presetListView->wrapper->activeParagraph, -1);
    click(m->bankListView, 2);
    EXPECT_EQ(rows(m->presetListView), (Names{"Kick", "Snare"}));
    EXPECT_EQ(m->presetListView->wrapper->activeParagraph, -1);
    click(m->bankListView, 3);
    EXPECT_EQ(rows(m->presetListView), (Names{"<no items>"}));
    EXPECT_TRUE(m->presetListView->isShowingNoItemsTitle);

    // The host changes program: the next notice moves the mark.
    click(m->bankListView, 0);
    const int32_t other = m->currentProgram == 0 ? 1 : 0;
    editor.adapter->getAeffect()->dispatcher(editor.adapter->getAeffect(), vst::effSetProgram, 0, other, nullptr,
                                            0.0f);
    editor.pump();
    EXPECT_EQ(m->currentProgram, other);
    EXPECT_EQ(m->presetListView->wrapper->activeParagraph, other);
}

TEST(PresetManagerLists, TheRoutingWindowShowsItsOneBankAndDisablesOnlyWhatItMarks)
{
    ManagerEditor editor;
    // No stored file of its own: the global store's embedded routing presets.
    CPresetManager* m = editor.open("routing", "routing-presets", true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bankListView, nullptr);
    const Names shown = rows(m->presetListView);
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown.front(), "Default Stereo");
    EXPECT_EQ(shown.back(), "Force Mono");
    EXPECT_EQ(shown[6], "(n/a) Stereo Side-Chain");
    EXPECT_EQ(disabledRows(m->presetListView), (std::vector<int32_t>{6, 7}));

    // Without mid/side the mid/side preset cannot be taken either.
    CPresetManager* noMs = editor.open("routing-no-ms", "routing-presets", true, {{"is-mid-side", "false"}});
    ASSERT_NE(noMs, nullptr);
    EXPECT_EQ(rows(noMs->presetListView)[4], "(n/a) Mid-Side Stereo");
    EXPECT_NE(std::find(disabledRows(noMs->presetListView).begin(), disabledRows(noMs->presetListView).end(), 4),
              disabledRows(noMs->presetListView).end());
    noMs->presetListView->wrapper->selectParagraph(4);
    EXPECT_NE(noMs->presetListView->wrapper->selectedParagraph, 4);

    // A user's own name that begins with the list view's disabled mark stays a name.
    storeList("test-na-names", storedList({{"", {"BVIO:[N/A]Mine", "BVIO:Plain"}}}), true);
    CPresetManager* own = editor.open("own", "test-na-names", true, {{"is-check-routing-compatibility", "false"}});
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(rows(own->presetListView), (Names{"[N/A]Mine", "Plain"}));
    EXPECT_TRUE(disabledRows(own->presetListView).empty());
    click(own->presetListView, 0);
    EXPECT_EQ(own->presetListView->wrapper->selectedParagraph, 0);
    EXPECT_EQ(buttonStates(own, ".c.presets.buttons", {"delete", "replace", "activate"}),
              (Names{"delete", "replace", "activate"}));
}

TEST(PresetManagerLists, WithoutTheInterfaceClientNothingIsSentAndUserBanksStillShow)
{
    ManagerEditor editor;
    storeList("test-no-client", storedList({{"Mine", {"582k:One"}}}));
    pwtest::LogCapture log;
    CPresetManager* m = editor.open("pm", "test-no-client", false, {{"interface-client", "ui.no-such-client"}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->registryListenerId, -1);
    // One message: the missing client, with the object that looked for it.
    auto missing = [&log] {
        return std::count(log.lines.begin(), log.lines.end(),
                          std::string("Target object not found: ui.no-such-client (attr: interface-client)"));
    };
    EXPECT_EQ(missing(), 1) << testing::PrintToString(log.lines);
    EXPECT_EQ(rows(m->bankListView), (Names{"Session Bank", "Factory ROM", "Mine"}));
    EXPECT_EQ(rows(m->presetListView), (Names{"<no items>"}));
    click(m->bankListView, 2);
    EXPECT_EQ(rows(m->presetListView), (Names{"One"}));
    // Commands that need the audio side do nothing, quietly.
    CAttrMap none;
    for (const char* command : {"preset-activate", "preset-replace", "preset-set-default"})
        EXPECT_EQ(m->runEvent(CString(command)), nullptr) << command;
    EXPECT_EQ(m->runEvent(CString("preset-add"), none), nullptr);
    EXPECT_EQ(banksOf(*m), (Banks{{"Mine", {"582k:One"}}}));
    EXPECT_EQ(missing(), 1) << testing::PrintToString(log.lines);
}

TEST(PresetManagerButtons, EachBankAndSelectionEnablesWhatItAllows)
{
    ManagerEditor editor;
    storeList("test-buttons", storedList({{"Full", {"582k:A", "582k:B"}}, {"Empty", {}}, {"One", {"582k:C"}}}));
    CPresetManager* m = editor.open("pm", "test-buttons");
    ASSERT_NE(m, nullptr);
    struct Case { int32_t bank; int32_t preset; Names banks; Names presets; };
    const Case cases[] = {
        {0, 0, {"add", "-delete", "load", "save"},
         {"-add", "-delete", "-replace", "load", "save", "activate", "set-default"}},
        {1, 0, {"add", "-delete", "load", "save"},
         {"-add", "-delete", "-replace", "-load", "save", "activate", "set-default"}},
        {2, 1, {"add", "delete", "load", "save"},
         {"add", "delete", "replace", "load", "save", "activate", "set-default"}},
        {3, -1, {"add", "delete", "load", "save"},
         {"add", "-delete", "-replace", "load", "-save", "-activate", "-set-default"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        click(m->bankListView, c.bank);
        if (c.preset >= 0)
            click(m->presetListView, c.preset);
        EXPECT_EQ(buttonStates(m, ".c.banks.buttons", kBankButtons), c.banks);
        EXPECT_EQ(buttonStates(m, ".c.presets.buttons", kPresetButtons), c.presets);
    }

    // The last preset of a bank deleted: the placeholder, and nothing to act on.
    click(m->bankListView, 4);
    click(m->presetListView, 0);
    ASSERT_EQ(m->runEvent(CString("preset-delete")), nullptr);
    editor.pump();
    EXPECT_EQ(rows(m->presetListView), (Names{"<no items>"}));
    EXPECT_EQ(buttonStates(m, ".c.presets.buttons", kPresetButtons),
              (Names{"add", "-delete", "-replace", "load", "-save", "-activate", "-set-default"}));
    EXPECT_EQ(storedBanks("test-buttons")[2].second, Names{});
}

TEST(PresetManagerEditing, NewBanksAreStoredSelectedAndOpenTheirEditBoxAfterTheReload)
{
    ManagerEditor editor;
    CPresetManager* m = editor.open("pm", "test-bank-add");
    ASSERT_NE(m, nullptr);
    CPresetManager* other = editor.open("other", "test-bank-add");
    ASSERT_NE(other, nullptr);
    CAttrMap none;
    for (int32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(m->runEvent(CString("bank-add"), none), nullptr);
        EXPECT_EQ(storedBanks("test-bank-add").size(), static_cast<size_t>(n));
        editor.pump();
        EXPECT_EQ(m->bankListView->wrapper->selectedParagraph, n + 1);
        EXPECT_TRUE(m->bankListView->editBoxPending);
        m->bankListView->editBoxPending = false;
        // The other window has the new bank too, and opens nothing.
        EXPECT_EQ(rows(other->bankListView).size(), static_cast<size_t>(n + 2));
        EXPECT_FALSE(other->bankListView->editBoxPending);
    }
    EXPECT_EQ(rows(m->bankListView), (Names{"Session Bank", "Factory ROM", "Bank", "Bank", "Bank"}));

    // Inserted with a built-in bank selected: the first user bank.
    m->bankListView->wrapper->selectedParagraph = 1;
    m->userBanks[0]->name = CString("First");
    CAttrMap insert;
    insert.findOrInsertValue("is-insert").setText(CString("true"));
    ASSERT_EQ(m->runEvent(CString("bank-add"), insert), nullptr);
    editor.pump();
    EXPECT_EQ(m->bankListView->wrapper->selectedParagraph, 2);
    EXPECT_EQ(rows(m->bankListView), (Names{"Session Bank", "Factory ROM", "Bank", "First", "Bank", "Bank"}));
    // Inserted at a user bank: before it.
    click(m->bankListView, 4);
    ASSERT_EQ(m->runEvent(CString("bank-add"), insert), nullptr);
    editor.pump();
    EXPECT_EQ(m->bankListView->wrapper->selectedParagraph, 4);
    EXPECT_EQ(storedBanks("test-bank-add").size(), 5u);

    // Rename and delete: refused on the built-in rows.
    click(m->bankListView, 1);
    m->bankListView->editBoxPending = false;
    ASSERT_EQ(m->runEvent(CString("bank-can-rename")), nullptr);
    EXPECT_FALSE(m->bankListView->editBoxPending);
    ASSERT_EQ(m->runEvent(CString("bank-delete")), nullptr);
    EXPECT_EQ(storedBanks("test-bank-add").size(), 5u);
    click(m->bankListView, 3);
    ASSERT_EQ(m->runEvent(CString("bank-can-rename")), nullptr);
    EXPECT_TRUE(m->bankListView->editBoxPending);
    m->bankListView->wrapper->getParagraph(3)->text = CString("Renamed");
    ASSERT_EQ(m->runEvent(CString("bank-rename")), nullptr);
    ASSERT_EQ(m->runEvent(CString("bank-delete")), nullptr);
    editor.pump();
    EXPECT_EQ(storedBanks("test-bank-add").size(), 4u);
    EXPECT_EQ(rows(other->bankListView), rows(m->bankListView));
}

TEST(PresetManagerEditing, PresetsComeFromTheCurrentStateAndRenameKeepingTheirType)
{
    ManagerEditor editor;
    storeList("test-presets", storedList({{"Mine", {"582k:Foo", "NoType"}}}));
    CPresetManager* m = editor.open("pm", "test-presets");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 2);
    CAttrMap none;
    ASSERT_EQ(m->runEvent(CString("preset-add"), none), nullptr);
    editor.pump();
    EXPECT_EQ(banksOf(*m), (Banks{{"Mine", {"582k:Foo", "NoType", "582k:Preset"}}}));
    EXPECT_EQ(m->presetListView->wrapper->selectedParagraph, 2);
    EXPECT_TRUE(m->presetListView->editBoxPending);
    EXPECT_TRUE(m->pendingRequests.empty());
    // The current state's entries, one per parameter of the registry.
    EXPECT_GT(m->userBanks[0]->presets[2]->entries.size(), 10);

    // Inserted above the selected preset.
    click(m->presetListView, 1);
    CAttrMap insert;
    insert.findOrInsertValue("is-insert").setText(CString("true"));
    ASSERT_EQ(m->runEvent(CString("preset-add"), insert), nullptr);
    editor.pump();
    EXPECT_EQ(banksOf(*m), (Banks{{"Mine", {"582k:Foo", "582k:Preset", "NoType", "582k:Preset"}}}));
    EXPECT_EQ(m->presetListView->wrapper->selectedParagraph, 1);

    // Renames: the type stays; a name without one gets ":" before the new name.
    struct Rename { int32_t row; const char* text; const char* stored; };
    for (const Rename& r : {Rename{0, "Bar", "582k:Bar"}, Rename{2, "Bar", ":Bar"}}) {
        click(m->presetListView, r.row);
        m->presetListView->wrapper->getParagraph(r.row)->text = CString(r.text);
        ASSERT_EQ(m->runEvent(CString("preset-rename")), nullptr);
        editor.pump();
        EXPECT_EQ(storedBanks("test-presets")[0].second[static_cast<size_t>(r.row)], r.stored);
    }

    // The factory bank: no edit box, nothing renamed.
    click(m->bankListView, 1);
    m->presetListView->editBoxPending = false;
    ASSERT_EQ(m->runEvent(CString("preset-can-rename")), nullptr);
    EXPECT_FALSE(m->presetListView->editBoxPending);
    // The session bank: the registry renames its program; nothing stored here changes.
    click(m->bankListView, 0);
    click(m->presetListView, 1);
    const Banks before = storedBanks("test-presets");
    m->presetListView->wrapper->getParagraph(1)->text = CString("Session name");
    ASSERT_EQ(m->runEvent(CString("preset-rename")), nullptr);
    editor.pump();
    EXPECT_EQ(pwtest::str(m->sessionPresetNames[1]), "582k:Session name");
    EXPECT_EQ(storedBanks("test-presets"), before);
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The largest regular file child has open whose path takes accepts; -1 while it has none.
template <typename Takes>
off_t largestFileOpenBy(pid_t child, Takes takes)
{
    off_t largest = -1;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
        char target[4096];
        const ssize_t length = readlink(entry.path().c_str(), target, sizeof target);
        const std::string to(target, length > 0 ? static_cast<size_t>(length) : 0);
        struct stat file{};
        if (takes(to) && stat(entry.path().c_str(), &file) == 0 && S_ISREG(file.st_mode))
            largest = std::max(largest, file.st_size);
    }
    return largest;
}

/// A list that takes a while to write (12 MB of bytes that do not compress), so that a store
/// of it can be caught in the middle.
std::vector<uint8_t> slowList()
{
    std::vector<uint8_t> big(12u << 20);
    pwtest::fillIncompressible(big.data(), big.size(), 2463534242u);
    return big;
}

/// How a child that stores lists ended: killed once written(child) came true, or by itself.
struct KilledStore
{
    bool killed = false;
    bool ended = false;
    int status = 0;
};

/// Watches child for up to tries half-milliseconds and kills it as soon as written(child)
/// holds; a child neither killed nor ended by then is killed and reaped all the same.
template <typename Written>
KilledStore killOnceWritten(pid_t child, int tries, Written written)
{
    KilledStore run;
    for (int i = 0; i < tries && !run.killed && !run.ended; ++i) {
        run.ended = waitpid(child, &run.status, WNOHANG) == child;
        if (!run.ended && written(child))
            run.killed = kill(child, SIGKILL) == 0;
        else
            usleep(500);
    }
    if (!run.ended) {
        kill(child, SIGKILL);
        run.ended = waitpid(child, &run.status, 0) == child;
    }
    return run;
}

// A host killed while it writes the list: the list stays as it was, and nothing is left
// beside it.
TEST(PresetManagerEditing, AHostKilledInTheMiddleOfAStoreLeavesTheListAndNothingBesideIt)
{
    storeList("test-killed", storedList({{"Mine", {"582k:Foo"}}}));
    const std::string folder = pwtest::str(CLocalData::instance().userPath);
    const std::string before = fileBytes(folder + "test-killed");
    ASSERT_FALSE(before.empty());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::vector<uint8_t> big = slowList();
        storeList("test-killed", big);
        _exit(0);
    }
    // The file it writes: any in the folder but the list itself, named or not yet.
    const KilledStore run = killOnceWritten(child, 20000, [&](pid_t writer) {
        return largestFileOpenBy(writer, [&](const std::string& to) {
                   return to.rfind(folder, 0) == 0 && to != folder + "test-killed";
               }) > 0;
    });
    ASSERT_TRUE(run.ended) << "the storing child was not reaped";
    ASSERT_TRUE(run.killed) << "the store was not seen writing";
    EXPECT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(fileBytes(folder + "test-killed"), before);
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("test-killed", 0) == 0)
            beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"test-killed"});
}

// Settings kept as links into a folder of their own (a dotfiles or sync folder): a host killed
// at any point of a store, again and again, leaves the list the link leads to whole, and the
// link as it was.
TEST(PresetManagerEditing, AHostKilledInTheMiddleOfAStoreLeavesTheListBehindALinkWhole)
{
    // The store finds its folder on its first use.
    storeList("test-unlinked", storedList({{"Mine", {"582k:Foo"}}}));
    const std::string folder = pwtest::str(CLocalData::instance().userPath);
    ASSERT_FALSE(folder.empty());
    char pattern[] = "/tmp/pw-dotfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dotfiles = pattern;
    const std::string link = folder + "test-linked";
    const std::string target = dotfiles + "/test-linked";
    std::filesystem::create_symlink(target, link);
    storeList("test-linked", storedList({{"Mine", {"582k:Foo"}}}));
    ASSERT_TRUE(std::filesystem::is_regular_file(target)) << "the first store did not make the file behind the link";

    const std::vector<uint8_t> big = slowList();
    // Each round kills the storing host once the file it writes has reached a share of its
    // size: early, in the middle, near the end.
    constexpr int kRounds = 6;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round));
        const off_t reached = static_cast<off_t>(big.size() / (kRounds + 1) * round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int store = 0; store < 20; ++store)
                storeList("test-linked", big);
            _exit(0);
        }
        // The file it writes lies in the folder behind the link, named or not yet.
        const KilledStore run = killOnceWritten(child, 40000, [&](pid_t writer) {
            return largestFileOpenBy(writer, [&](const std::string& to) { return to.rfind(dotfiles + "/", 0) == 0; }) >=
                   reached;
        });
        ASSERT_TRUE(run.ended) << "the storing child was not reaped";
        ASSERT_TRUE(run.killed) << "the store was not seen writing";
        EXPECT_TRUE(WIFSIGNALED(run.status));
        ASSERT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced";
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), target);
        CDataBuffer data;
        bool damaged = false;
        CLocalData::instance().load(CString("test-linked"), data, CAudioPresetBank::kListBlockTag, true, &damaged);
        EXPECT_FALSE(damaged) << "the list behind the link was cut short (" << std::filesystem::file_size(target)
                              << " bytes)";
        EXPECT_GT(data.size(), 0);
    }

    // The next store leaves nothing of the killed ones beside the list.
    storeList("test-linked", storedList({{"Mine", {"582k:Foo", "582k:Bar"}}}));
    EXPECT_EQ(storedBanks("test-linked"), (Banks{{"Mine", {"582k:Foo", "582k:Bar"}}}));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(dotfiles))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"test-linked"});
    std::filesystem::remove(link);
    std::filesystem::remove_all(dotfiles);
}

// A host killed in the middle of storing the list left its temporary file beside it; the
// next store of the folder removes it, and only it: another host's, still running, stays.
TEST(PresetManagerEditing, AStoreRemovesWhatAKilledStoreLeftBesideTheList)
{
    ManagerEditor editor;
    storeList("test-leftovers", storedList({{"Mine", {"582k:Foo"}}}));
    const std::string folder = pwtest::str(CLocalData::instance().userPath);
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(ended, &status, 0), ended);
    const std::string killed = folder + "test-leftovers.pw-tmp-" + std::to_string(ended) + "-0";
    const std::string running = folder + "test-leftovers.pw-tmp-" + std::to_string(getppid()) + "-0";
    // Marked as a replacement is until its rename.
    for (const std::string& leftover : {killed, running}) {
        std::ofstream(leftover, std::ios::binary) << std::string(512 * 1024, '\x5a');
        ASSERT_EQ(chmod(leftover.c_str(), 01644), 0);
    }

    CPresetManager* m = editor.open("pm", "test-leftovers");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 2);
    CAttrMap none;
    ASSERT_EQ(m->runEvent(CString("preset-add"), none), nullptr);
    editor.pump();
    EXPECT_EQ(storedBanks("test-leftovers"), (Banks{{"Mine", {"582k:Foo", "582k:Preset"}}}));
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_TRUE(std::filesystem::exists(running));
    std::filesystem::remove(running);
}

TEST(PresetManagerEditing, AReplaceAnswerFindingAnotherPresetThereIsDropped)
{
    ManagerEditor editor;
    storeList("test-replace", storedList({{"Mine", {"582k:A", "582k:B"}}}));
    CPresetManager* m = editor.open("pm", "test-replace");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 2);
    click(m->presetListView, 1);
    ASSERT_EQ(m->runEvent(CString("preset-replace")), nullptr);
    editor.pump();
    // Replaced in place: the name kept, the entries the current state's.
    EXPECT_EQ(banksOf(*m), (Banks{{"Mine", {"582k:A", "582k:B"}}}));
    EXPECT_GT(m->userBanks[0]->presets[1]->entries.size(), 1);
    EXPECT_EQ(m->userBanks[0]->presets[0]->entries.size(), 1);

    // A request whose target moved before its answer: nothing overwritten, the drop logged.
    CPresetManagerRequest request;
    request.toBank = request.replace = true;
    request.bankIndex = 0;
    request.presetIndex = 0;
    request.presetName = CString("582k:Gone");
    m->pendingRequests[41] = request;
    CAudioPreset answer;
    answer.name = CString("582k:Answer");
    pwtest::LogCapture log;
    m->onPresetData(41, answer);
    EXPECT_FALSE(log.lines.empty());
    EXPECT_EQ(banksOf(*m), (Banks{{"Mine", {"582k:A", "582k:B"}}}));
    EXPECT_EQ(m->userBanks[0]->presets[0]->entries.size(), 1);
    EXPECT_TRUE(m->pendingRequests.empty());
}

TEST(PresetManagerEditing, DoubleClicksActivateTheRowInTheBankItBelongsTo)
{
    ManagerEditor editor;
    storeList("test-activate", storedList({{"Mine", {"582k:A"}}}));
    CPresetManager* m = editor.open("pm", "test-activate");
    ASSERT_NE(m, nullptr);
    vst::AEffect* effect = editor.adapter->getAeffect();
    // Session: the host's program changes.
    click(m->bankListView, 0);
    click(m->presetListView, 2);
    ASSERT_EQ(m->presetListView->sendEvent(CString("paragraph-dbl-clicked")), nullptr);
    editor.pump();
    EXPECT_EQ(effect->dispatcher(effect, vst::effGetProgram, 0, 0, nullptr, 0.0f), 2);
    EXPECT_EQ(m->currentProgram, 2);
    // Factory: the preset's values arrive in the current program, whose index stays.
    click(m->bankListView, 1);
    std::vector<float> before;
    for (int32_t i = 0; i < effect->numParams; ++i)
        before.push_back(effect->getParameter(effect, i));
    bool changed = false;
    for (int32_t row = 0; row < m->factoryPresetNames.count() && !changed; ++row) {
        click(m->presetListView, row);
        ASSERT_EQ(m->presetListView->sendEvent(CString("paragraph-dbl-clicked")), nullptr);
        editor.pump();
        for (int32_t i = 0; i < effect->numParams; ++i)
            changed = changed || effect->getParameter(effect, i) != before[static_cast<size_t>(i)];
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(effect->dispatcher(effect, vst::effGetProgram, 0, 0, nullptr, 0.0f), 2);
}

} // namespace
