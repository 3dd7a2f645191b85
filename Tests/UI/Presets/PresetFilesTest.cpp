// The preset manager's preset and bank files: their exact form, the way a file goes into the
// selected bank, saves of the built-in banks through the audio side's answers, the dialog
// through a stand-in for zenity, and damaged files, which change nothing but show the error.

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Platform/UIPump.h"
#include "PresetTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CFileDialog.h"

using namespace brv;
using namespace presettest;
using Banks = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

namespace {

/// A scratch folder of the test's own, removed with it.
struct Scratch
{
    Scratch()
    {
        char pattern[] = "/tmp/pw-preset-files-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    // The store makes its folder at its first write: a test that writes a file ahead of it
    // makes the folder itself.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

uint32_t u32At(const Bytes& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

/// The payload of a file of the one-block form tagged tag, checked field by field: the tag,
/// the length, the Adler-32 of the four length bytes, and a zlib stream to the very end.
Bytes payloadOf(const Bytes& file, const char* tag)
{
    EXPECT_GE(file.size(), 12u);
    if (file.size() < 12)
        return {};
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), tag);
    const uint32_t length = u32At(file, 4);
    EXPECT_EQ(u32At(file, 8), adler32(adler32(0, nullptr, 0), file.data() + 4, 4));
    Bytes payload(length);
    uLongf size = length;
    EXPECT_EQ(uncompress(payload.data(), &size, file.data() + 12, static_cast<uLong>(file.size() - 12)), Z_OK);
    EXPECT_EQ(size, length);
    return payload;
}

template <class T>
Bytes storedForm(const T& record)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(record.save(buffer), nullptr);
    CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    return Bytes(data.data(), data.data() + data.size());
}

/// A file of the one-block form tagged tag around payload.
Bytes blockFile(const Bytes& payload, uint32_t tag)
{
    CDataBuffer data;
    if (!payload.empty()) {
        EXPECT_NE(data.resize(static_cast<int32_t>(payload.size())), nullptr);
        std::memcpy(data.data(), payload.data(), payload.size());
    }
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeCompressedData(data, tag), nullptr);
    CDataBuffer out;
    EXPECT_EQ(buffer.takeData(out, true), nullptr);
    return Bytes(out.data(), out.data() + out.size());
}

/// Sends the dialog's answer event for file as the dialog does.
CErrorChain* answer(CPresetManager* m, const char* event, const std::string& file, CAttrMap* extra = nullptr)
{
    CAttrMap attributes;
    if (extra != nullptr)
        attributes.copyFrom(*extra);
    const size_t slash = file.rfind('/');
    attributes.findOrInsertValue("path").setLiteralText(CString(file.substr(0, slash + 1).c_str()));
    attributes.findOrInsertValue("filename").setLiteralText(CString(file.substr(slash + 1).c_str()));
    return m->sendEventWithAttrs(CString(event), attributes);
}

Banks storedBanks(const char* name)
{
    CDataBuffer data;
    CLocalData::instance().load(CString(name), data, CAudioPresetBank::kListBlockTag, true);
    Banks out;
    if (data.size() == 0)
        return out;
    CMemoryReader reader(data.data(), data.size());
    uint32_t count = 0;
    EXPECT_EQ(reader.readUInt32(&count), nullptr);
    for (uint32_t k = 0; k < count; ++k) {
        CAudioPresetBank bank;
        EXPECT_EQ(bank.load(reader), nullptr);
        Names presets;
        for (const CAudioPreset* preset : bank.presets)
            presets.push_back(pwtest::str(preset->name));
        out.emplace_back(pwtest::str(bank.name), presets);
    }
    return out;
}

TEST(PresetFiles, AUserBanksPresetAndBankAreWrittenAsOneBlockAndLoadBackEqual)
{
    ManagerEditor editor;
    Scratch scratch;
    storeList("test-files", storedList({{"Drums", {"582k:Kick", "582k:Snare"}}}));
    CPresetManager* m = editor.open("pm", "test-files");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 2);
    click(m->presetListView, 1);

    ASSERT_EQ(answer(m, "on-preset-save", scratch.path("snare.cpf")), nullptr);
    editor.pump();
    EXPECT_EQ(payloadOf(readFile(scratch.path("snare.cpf")), "aprs"), storedForm(*m->userBanks[0]->presets[1]));
    ASSERT_EQ(answer(m, "on-bank-save", scratch.path("drums.cbf")), nullptr);
    editor.pump();
    EXPECT_EQ(payloadOf(readFile(scratch.path("drums.cbf")), "abnk"), storedForm(*m->userBanks[0]));
    EXPECT_TRUE(editor.recorder->take().empty());

    // The bank loaded with the session bank selected: the first user bank, selected.
    click(m->bankListView, 0);
    ASSERT_EQ(answer(m, "on-bank-load", scratch.path("drums.cbf")), nullptr);
    editor.pump();
    EXPECT_EQ(m->bankListView->wrapper->selectedParagraph, 2);
    const Banks two = {{"Drums", {"582k:Kick", "582k:Snare"}}, {"Drums", {"582k:Kick", "582k:Snare"}}};
    EXPECT_EQ(storedBanks("test-files"), two);
    EXPECT_EQ(storedForm(*m->userBanks[0]), storedForm(*m->userBanks[1]));
    // With the last bank selected: appended after it.
    m->userBanks[1]->name = CString("Last");
    ASSERT_EQ(m->storeBankList(), nullptr);
    editor.pump();
    click(m->bankListView, 3);
    ASSERT_EQ(answer(m, "on-bank-load", scratch.path("drums.cbf")), nullptr);
    editor.pump();
    EXPECT_EQ(m->bankListView->wrapper->selectedParagraph, 4);
    ASSERT_EQ(storedBanks("test-files").size(), 3u);
    EXPECT_EQ(storedBanks("test-files")[1].first, "Last");

    // The preset, loaded below the selected one.
    click(m->bankListView, 2);
    click(m->presetListView, 0);
    ASSERT_EQ(answer(m, "on-preset-load", scratch.path("snare.cpf")), nullptr);
    editor.pump();
    EXPECT_EQ(storedBanks("test-files")[0].second, (Names{"582k:Kick", "582k:Snare", "582k:Snare"}));
    EXPECT_EQ(m->presetListView->wrapper->selectedParagraph, 1);
    EXPECT_EQ(storedForm(*m->userBanks[0]->presets[1]), storedForm(*m->userBanks[0]->presets[2]));
    EXPECT_TRUE(editor.recorder->take().empty());
}

TEST(PresetFiles, ForeignOrRefusedPresetsAndBuiltInSelectionsInsertNothing)
{
    ManagerEditor editor;
    Scratch scratch;
    storeList("test-foreign", storedList({{"Mine", {"582k:A"}}}));
    CPresetManager* m = editor.open("pm", "test-foreign");
    ASSERT_NE(m, nullptr);
    CAudioPreset foreign;
    foreign.name = CString("BVIO:Other");
    writeFile(scratch.path("foreign.cpf"), blockFile(storedForm(foreign), CAudioPreset::kBlockTag));
    CAudioPresetBank bank;
    bank.name = CString("Mixed");
    bank.addPreset()->name = CString("582k:Fine");
    bank.addPreset()->name = CString("NoType");
    writeFile(scratch.path("mixed.cbf"), blockFile(storedForm(bank), CAudioPresetBank::kBlockTag));
    CAudioPreset fine;
    fine.name = CString("582k:Fine");
    writeFile(scratch.path("fine.cpf"), blockFile(storedForm(fine), CAudioPreset::kBlockTag));
    const Banks before = storedBanks("test-foreign");

    click(m->bankListView, 2);
    ASSERT_EQ(answer(m, "on-preset-load", scratch.path("foreign.cpf")), nullptr);
    ASSERT_EQ(answer(m, "on-bank-load", scratch.path("mixed.cbf")), nullptr);
    editor.pump();
    EXPECT_EQ(editor.recorder->take(), (Names{"error-preset-load", "error-bank-load"}));
    EXPECT_EQ(storedBanks("test-foreign"), before);
    EXPECT_EQ(banksOf(*m), before);

    // The factory bank takes no file, and says nothing.
    click(m->bankListView, 1);
    ASSERT_EQ(answer(m, "on-preset-load", scratch.path("fine.cpf")), nullptr);
    editor.pump();
    EXPECT_TRUE(editor.recorder->take().empty());
    EXPECT_EQ(storedBanks("test-foreign"), before);

    // The session bank: the audio side takes what it can; a preset it refuses is shown as
    // of a type it does not take.
    click(m->bankListView, 0);
    m->registryId = CString("BVIO");
    ASSERT_EQ(answer(m, "on-preset-load", scratch.path("foreign.cpf")), nullptr);
    EXPECT_EQ(editor.recorder->take(), (Names{"error-preset-type"}));
    EXPECT_EQ(storedBanks("test-foreign"), before);
}

TEST(PresetFiles, SessionAndFactorySavesWriteTheAnswerOfTheirOwnRequest)
{
    ManagerEditor editor;
    Scratch scratch;
    CPresetManager* m = editor.open("pm", "test-session-saves");
    ASSERT_NE(m, nullptr);
    // Two saves of different programs before either file is looked at: each file holds the
    // preset its own request asked for.
    click(m->bankListView, 0);
    click(m->presetListView, 0);
    ASSERT_EQ(answer(m, "on-preset-save", scratch.path("first.cpf")), nullptr);
    click(m->presetListView, 1);
    ASSERT_EQ(answer(m, "on-preset-save", scratch.path("second.cpf")), nullptr);
    editor.pump();
    CAudioPreset first;
    CAudioPreset second;
    const Bytes firstPayload = payloadOf(readFile(scratch.path("first.cpf")), "aprs");
    const Bytes secondPayload = payloadOf(readFile(scratch.path("second.cpf")), "aprs");
    CMemoryReader firstReader(firstPayload.data(), static_cast<int32_t>(firstPayload.size()));
    CMemoryReader secondReader(secondPayload.data(), static_cast<int32_t>(secondPayload.size()));
    ASSERT_EQ(first.load(firstReader), nullptr);
    ASSERT_EQ(second.load(secondReader), nullptr);
    EXPECT_EQ(first.name, m->sessionPresetNames[0]);
    EXPECT_EQ(second.name, m->sessionPresetNames[1]);
    EXPECT_TRUE(m->pendingRequests.empty());

    // The rows are those of the dialog's opening, not of its answer.
    CAttrMap opened;
    opened.findOrInsertValue("bank-row").setInt(1);
    opened.findOrInsertValue("preset-row").setInt(2);
    click(m->bankListView, 0);
    click(m->presetListView, 0);
    ASSERT_EQ(answer(m, "on-preset-save", scratch.path("factory.cpf"), &opened), nullptr);
    ASSERT_EQ(answer(m, "on-bank-save", scratch.path("factory.cbf"), &opened), nullptr);
    editor.pump();
    CAudioPreset factory;
    const Bytes factoryPayload = payloadOf(readFile(scratch.path("factory.cpf")), "aprs");
    CMemoryReader factoryReader(factoryPayload.data(), static_cast<int32_t>(factoryPayload.size()));
    ASSERT_EQ(factory.load(factoryReader), nullptr);
    EXPECT_EQ(factory.name, m->factoryPresetNames[2]);
    CAudioPresetBank factoryBank;
    const Bytes bankPayload = payloadOf(readFile(scratch.path("factory.cbf")), "abnk");
    CMemoryReader bankReader(bankPayload.data(), static_cast<int32_t>(bankPayload.size()));
    ASSERT_EQ(factoryBank.load(bankReader), nullptr);
    EXPECT_EQ(factoryBank.presets.count(), m->factoryPresetNames.count());

    // No preset selected: nothing, even with a name.
    CAttrMap none;
    none.findOrInsertValue("bank-row").setInt(0);
    none.findOrInsertValue("preset-row").setInt(-1);
    ASSERT_EQ(answer(m, "on-preset-save", scratch.path("none.cpf"), &none), nullptr);
    editor.pump();
    EXPECT_TRUE(readFile(scratch.path("none.cpf")).empty());

    // A file that cannot be put in place (a folder of that name): the save error.
    ASSERT_EQ(mkdir(scratch.path("taken.cpf").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(scratch.path("taken.cbf").c_str(), 0700), 0);
    ASSERT_EQ(answer(m, "on-preset-save", scratch.path("taken.cpf")), nullptr);
    ASSERT_EQ(answer(m, "on-bank-save", scratch.path("taken.cbf")), nullptr);
    editor.pump();
    EXPECT_EQ(editor.recorder->take(), (Names{"error-preset-save", "error-bank-save"}));
}

// A stand-in for zenity, first on $PATH: it answers the version probe, writes its arguments
// NUL-separated into $PW_FAKE_ARGS and prints $PW_FAKE_ANSWER.
const char* const kFakeZenity = R"SH(#!/bin/sh
if [ "$1" = "--version" ]; then echo "3.44.0"; exit 0; fi
for a in "$@"; do printf '%s\0' "$a"; done > "$PW_FAKE_ARGS"
echo "$PW_FAKE_ANSWER"
exit 0
)SH";

TEST(PresetFiles, TheDialogProposesThePrefixedNameAndItsAnswerSavesTheFile)
{
    ManagerEditor editor;
    Scratch scratch;
    ASSERT_EQ(mkdir(scratch.path("bin").c_str(), 0700), 0);
    std::ofstream(scratch.path("bin/zenity")) << kFakeZenity;
    ASSERT_EQ(chmod(scratch.path("bin/zenity").c_str(), 0700), 0);
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (scratch.path("bin") + ":/usr/bin:/bin").c_str(), 1);
    setenv("PW_FAKE_ARGS", scratch.path("args").c_str(), 1);
    setenv("PW_FAKE_ANSWER", scratch.path("chosen.cpf").c_str(), 1);
    ASSERT_EQ(CFileDialog::init(CString("Brelvin Punchwright ")), nullptr);

    storeList("test-dialog", storedList({{"Mine", {"582k:Kick", "582k:Snare"}}}));
    CPresetManager* m = editor.open("pm", "test-dialog");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 2);
    click(m->presetListView, 1);
    ASSERT_EQ(m->runEvent(CString("preset-save")), nullptr);
    // The selection changes while the dialog is open: the answer saves what was chosen.
    click(m->presetListView, 0);
    for (int i = 0; i < 500 && CFileDialog::pendingCount() > 0; ++i) {
        editor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    editor.pump();
    setenv("PATH", oldPath.c_str(), 1);
    CFileDialog::shutdown();

    std::ifstream in(scratch.path("args"));
    std::stringstream all;
    all << in.rdbuf();
    const std::string args = all.str();
    EXPECT_NE(args.find("Punchwright_Snare"), std::string::npos) << args;
    EXPECT_NE(args.find("*.cpf"), std::string::npos) << args;
    EXPECT_NE(args.find("*.CPF"), std::string::npos) << args;
    EXPECT_EQ(payloadOf(readFile(scratch.path("chosen.cpf")), "aprs"), storedForm(*m->userBanks[0]->presets[1]));
}

// --- damage

/// Loads file as the dialog's answer event; true when the load error was shown and nothing
/// changed, in the window and in the store.
void expectRefused(ManagerEditor& editor, CPresetManager* m, const char* event, const std::string& file,
                   const char* error, const Banks& before, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(answer(m, event, file), nullptr);
    EXPECT_EQ(editor.recorder->take(), Names{error});
    EXPECT_EQ(banksOf(*m), before);
    (void)editor;
}

TEST(PresetFilesDamage, CutFlippedOrForgedFilesShowTheLoadErrorAndInsertNothing)
{
    ManagerEditor editor;
    Scratch scratch;
    storeList("test-damage", storedList({{"Mine", {"582k:A", "582k:B"}}}));
    CPresetManager* m = editor.open("pm", "test-damage");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 2);
    click(m->presetListView, 0);
    const Banks before = banksOf(*m);
    const Banks stored = storedBanks("test-damage");

    CAudioPresetBank bank;
    bank.name = CString("Bank");
    for (const char* name : {"582k:One", "582k:Two", "582k:Three"}) {
        CAudioPreset* preset = bank.addPreset();
        preset->name = CString(name);
        CDataBuffer& entry = preset->getEntry(CString("modMain.gain"));
        ASSERT_NE(entry.resize(8), nullptr);
        std::memset(entry.data(), 0x11, 8);
    }
    struct Kind { const char* event; const char* error; Bytes good; };
    const Kind kinds[] = {
        {"on-preset-load", "error-preset-load", blockFile(storedForm(*bank.presets[0]), CAudioPreset::kBlockTag)},
        {"on-bank-load", "error-bank-load", blockFile(storedForm(bank), CAudioPresetBank::kBlockTag)},
    };
    const std::string file = scratch.path("damaged");
    for (const Kind& kind : kinds) {
        for (size_t length = 0; length < kind.good.size(); ++length) {
            writeFile(file, Bytes(kind.good.begin(), kind.good.begin() + static_cast<long>(length)));
            expectRefused(editor, m, kind.event, file, kind.error, before,
                          std::string(kind.event) + " cut at " + std::to_string(length));
        }
        for (size_t at = 0; at < kind.good.size(); ++at) {
            Bytes flipped = kind.good;
            flipped[at] ^= 0xFF;
            writeFile(file, flipped);
            expectRefused(editor, m, kind.event, file, kind.error, before,
                          std::string(kind.event) + " flipped at " + std::to_string(at));
        }
    }

    // Forged counts inside sound blocks.
    const Bytes preset = storedForm(*bank.presets[0]);
    const size_t entryCountAt = 4 + 8;   // after the name "582k:One"
    const size_t entryLengthAt = entryCountAt + 4 + 4 + 12;   // after the entry name "modMain.gain"
    struct Forged { const char* what; size_t at; uint32_t value; bool inBank; };
    const Forged forged[] = {
        {"preset name length", 0, 0x7FFFFFFF, false}, {"preset name length past the end", 0, 400, false},
        {"entry count", entryCountAt, 0x7FFFFFFF, false}, {"entry count 4097", entryCountAt, 4097, false},
        {"entry length", entryLengthAt, 0xFFFFFFF0, false}, {"entry length past the end", entryLengthAt, 900, false},
        {"bank preset count", 4 + 4, 0x7FFFFFFF, true}, {"bank preset count 1025", 4 + 4, 1025, true},
        {"bank preset count past the end", 4 + 4, 40, true},
    };
    for (const Forged& f : forged) {
        Bytes payload = f.inBank ? storedForm(bank) : preset;
        for (int i = 0; i < 4; ++i)
            payload[f.at + static_cast<size_t>(i)] = static_cast<uint8_t>(f.value >> (8 * i));
        writeFile(file, blockFile(payload, f.inBank ? CAudioPresetBank::kBlockTag : CAudioPreset::kBlockTag));
        expectRefused(editor, m, f.inBank ? "on-bank-load" : "on-preset-load", file,
                      f.inBank ? "error-bank-load" : "error-preset-load", before, f.what);
    }
    // A block whose length field promises more than any preset file may hold.
    Bytes huge = kinds[0].good;
    const uint32_t tooLong = 0x7FFFFFFF;
    for (int i = 0; i < 4; ++i)
        huge[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(tooLong >> (8 * i));
    const uint32_t check = adler32(adler32(0, nullptr, 0), huge.data() + 4, 4);
    for (int i = 0; i < 4; ++i)
        huge[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(check >> (8 * i));
    writeFile(file, huge);
    expectRefused(editor, m, "on-preset-load", file, "error-preset-load", before, "a 2 GiB length");
    // A name of the program's embedded files is no user file.
    expectRefused(editor, m, "on-bank-load", "FactoryROM.cbf", "error-bank-load", before, "an embedded name");
    editor.pump();
    EXPECT_EQ(storedBanks("test-damage"), stored);
}

TEST(PresetFilesDamage, ADamagedStoredListLeavesTheBanksShownAndTheEditsToCome)
{
    ManagerEditor editor;
    const char* name = "test-list-damage";
    const Bytes good = storedList({{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {"582k:Piano"}}});
    storeList(name, good);
    CPresetManager* m = editor.open("pm", name);
    ASSERT_NE(m, nullptr);
    const Banks shown = {{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {"582k:Piano"}}};
    ASSERT_EQ(banksOf(*m), shown);
    const Names rowsBefore = rows(m->bankListView);

    auto refused = [&](const Bytes& bytes, const std::string& what) {
        SCOPED_TRACE(what);
        pwtest::LogCapture log;
        storeList(name, bytes);
        editor.pump();
        EXPECT_FALSE(log.lines.empty());
        EXPECT_EQ(banksOf(*m), shown);
        EXPECT_EQ(rows(m->bankListView), rowsBefore);
    };
    for (size_t length = 1; length < good.size(); ++length)
        refused(Bytes(good.begin(), good.begin() + static_cast<long>(length)), "cut at " + std::to_string(length));
    Bytes forged = good;
    forged[0] = 0xFF, forged[1] = 0xFF, forged[2] = 0xFF, forged[3] = 0x7F;
    refused(forged, "0x7FFFFFFF banks");
    forged = good;
    forged[0] = 3;
    refused(forged, "three banks in the bytes of two");
    forged = good;
    forged[3] = 0xFF;
    refused(forged, "a count with its top bit set");
    for (size_t at = 0; at < good.size(); ++at) {
        SCOPED_TRACE("flipped at " + std::to_string(at));
        Bytes flipped = good;
        flipped[at] ^= 0xFF;
        pwtest::LogCapture log;
        storeList(name, flipped);
        editor.pump();
        // Taken whole, or not at all.
        if (!log.lines.empty()) {
            EXPECT_EQ(banksOf(*m), shown);
        } else {
            std::vector<std::unique_ptr<CAudioPresetBank>> read;
            CMemoryReader reader(flipped.data(), static_cast<int32_t>(flipped.size()));
            ASSERT_EQ(CDynListPresets::readStoredList(reader, read), nullptr);
            EXPECT_EQ(m->userBanks.size(), read.size());
        }
        storeList(name, good);
        editor.pump();
        ASSERT_EQ(banksOf(*m), shown);
    }

    // A window opened on a damaged list, with no banks of its own yet, shows what of it read
    // whole: the next edit must store those, not an empty list.
    storeList(name, Bytes(good.begin(), good.begin() + static_cast<long>(good.size() - 3)));
    CPresetManager* fresh = editor.open("fresh", name);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(banksOf(*fresh), (Banks{{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {}}}));
    EXPECT_EQ(rows(fresh->bankListView), (Names{"Session Bank", "Factory ROM", "Drums", "Keys"}));
}

// What a list cut or made unreadable keeps, opened fresh: every bank and preset that read
// whole, shown, and the file as it was copied to "<item>.bak" (named in the log) before the
// next edit stores the list over it, which then holds what was kept and the edit.
TEST(PresetFilesDamage, AWindowOpenedOnADamagedListKeepsWhatReadWholeAndTheFileBesideIt)
{
    const Bytes good = storedList({{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {"582k:Piano", "582k:Organ"}}});
    const Bytes firstBank = storedList({{"Drums", {"582k:Kick", "582k:Snare"}}});
    // Offsets in good: the second bank's record starts where the first's ends; inside it, its
    // name ("Keys", 4 + 4 bytes), its count (4), then "582k:Piano" (4 + 10, 4, an entry of
    // 4 + 10 + 4 + 4), then "582k:Organ".
    const size_t second = firstBank.size();
    const size_t piano = second + 8 + 4;
    const size_t organ = piano + 14 + 4 + 22;
    ASSERT_EQ(organ + 40, good.size());

    Bytes overLimit = storedList({});
    overLimit[0] = static_cast<uint8_t>((CAudioPresetBank::kMaxListBanks + 1) & 0xFF);
    overLimit[1] = static_cast<uint8_t>((CAudioPresetBank::kMaxListBanks + 1) >> 8);
    const Bytes oneEmpty = storedList({{"E", {}}});
    for (uint32_t k = 0; k <= CAudioPresetBank::kMaxListBanks; ++k)
        overLimit.insert(overLimit.end(), oneEmpty.begin() + 4, oneEmpty.end());

    struct Case { const char* what; Bytes payload; size_t keptBanks; Banks kept; bool fileDamaged; };
    const Case cases[] = {
        {"cut inside the second bank's name", Bytes(good.begin(), good.begin() + static_cast<long>(second + 5)), 1,
         {{"Drums", {"582k:Kick", "582k:Snare"}}}, false},
        {"cut inside the second bank's second preset",
         Bytes(good.begin(), good.begin() + static_cast<long>(organ + 20)), 2,
         {{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {"582k:Piano"}}}, false},
        {"cut right after the second bank's count", Bytes(good.begin(), good.begin() + static_cast<long>(piano)), 2,
         {{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {}}}, false},
        {"more banks than a list may hold", overLimit, CAudioPresetBank::kMaxListBanks, {}, false},
        {"a file whose block does not read", {}, 0, {}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The editor first: it settles which settings folder the stores use.
        ManagerEditor editor;
        // A name of its own each: a store's cache would answer for a name read before.
        const std::string name = "test-kept-" + std::to_string(n++);
        const std::string file = pwtest::str(CLocalData::instance().userPath) + name;
        if (c.fileDamaged) {
            Bytes cut = blockFile(good, CAudioPresetBank::kListBlockTag);
            cut.resize(cut.size() - 6);
            writeFile(file, cut);
        } else {
            writeFile(file, blockFile(c.payload, CAudioPresetBank::kListBlockTag));
        }
        const Bytes damaged = readFile(file);
        pwtest::LogCapture log;
        CPresetManager* m = editor.open("pm", name.c_str());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->userBanks.size(), c.keptBanks);
        if (!c.kept.empty()) {
            EXPECT_EQ(banksOf(*m), c.kept);
        }
        EXPECT_EQ(rows(m->bankListView).size(), 2 + c.keptBanks);
        // The file as it was, beside it, and its name in the log.
        EXPECT_EQ(readFile(file + ".bak"), damaged);
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& line) {
            return line.find("kept as '" + file + ".bak'") != std::string::npos;
        })) << testing::PrintToString(log.lines);
        // The user is told, once, naming the copy.
        editor.pump();
        EXPECT_EQ(editor.recorder->take(), Names{"error-list-damaged"});
        const Names told = editor.recorder->takeReasons();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("The file as it was is kept as '" + file + ".bak'."), std::string::npos) << told[0];

        // The next edit keeps what was kept; the copy stays as it was.
        CAttrMap none;
        click(m->bankListView, 0);
        ASSERT_EQ(m->runEvent(CString("bank-add"), none), nullptr);
        editor.pump();
        // A list kept full refuses the new bank, and nothing is stored.
        const bool full = c.keptBanks == CAudioPresetBank::kMaxListBanks;
        EXPECT_EQ(editor.recorder->take(), full ? Names{"error-limit"} : Names{});
        if (full) {
            EXPECT_EQ(readFile(file), damaged);
        } else {
            const Banks stored = storedBanks(name.c_str());
            ASSERT_EQ(stored.size(), c.keptBanks + 1);
            for (size_t k = 0; k < c.kept.size(); ++k)
                EXPECT_EQ(stored[k], c.kept[k]);
        }
        EXPECT_EQ(readFile(file + ".bak"), damaged);
    }
}

TEST(PresetFilesDamage, AListThatCannotBeWrittenIsShownAndTheEditStaysInTheWindow)
{
    ManagerEditor editor;
    const char* name = "test-unwritable";
    storeList(name, storedList({{"Mine", {"582k:A"}}}));
    CPresetManager* m = editor.open("pm", name);
    ASSERT_NE(m, nullptr);
    // The item's file cannot be replaced: a folder stands in its place.
    const std::string item = pwtest::str(CLocalData::instance().userPath) + name;
    ASSERT_EQ(std::system(("rm -f '" + item + "' && mkdir '" + item + "'").c_str()), 0);
    CAttrMap none;
    ASSERT_EQ(m->runEvent(CString("bank-add"), none), nullptr);
    editor.pump();
    EXPECT_EQ(editor.recorder->take(), Names{"error-store"});
    EXPECT_EQ(rows(m->bankListView), (Names{"Session Bank", "Factory ROM", "Mine", "Bank"}));
    EXPECT_EQ(m->bankListView->wrapper->selectedParagraph, 3);
    ASSERT_EQ(std::system(("rmdir '" + item + "'").c_str()), 0);
}

// A list found damaged whose file cannot be copied aside (every name a copy may take is a
// folder) is told once when the window opens; then every edit of the user banks is refused
// with the reason and the folder a copy must be written in (not room: the names are taken,
// and room would not help), the banks shown and the file on disk stay
// as they were, and no preset is asked of the registry for a change that cannot be kept.
TEST(PresetFilesDamage, EveryEditOfADamagedListWithoutACopyIsRefusedAndTheFileKept)
{
    const Bytes good = storedList({{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {"582k:Piano", "582k:Organ"}}});
    const Banks kept = {{"Drums", {"582k:Kick", "582k:Snare"}}, {"Keys", {"582k:Piano"}}};
    const std::vector<std::pair<const char*, bool>> edits = {
        {"bank-add", false},   {"bank-delete", false},    {"bank-rename", false}, {"preset-add", false},
        {"preset-add", true},  {"preset-delete", false},  {"preset-rename", false}, {"preset-replace", false},
    };
    int n = 0;
    for (const auto& [edit, insert] : edits) {
        SCOPED_TRACE(std::string(edit) + (insert ? " (insert)" : ""));
        ManagerEditor editor;
        const std::string name = "test-uncopied-" + std::to_string(n++);
        const std::string folder = pwtest::str(CLocalData::instance().userPath);
        const std::string file = folder + name;
        writeFile(file, blockFile(Bytes(good.begin(), good.end() - 3), CAudioPresetBank::kListBlockTag));
        for (const char* slot : {".bak", ".2.bak", ".3.bak", ".4.bak", ".5.bak"})
            ASSERT_EQ(mkdir((file + slot).c_str(), 0700), 0);
        const Bytes damaged = readFile(file);

        CPresetManager* m = editor.open("pm", name.c_str());
        ASSERT_NE(m, nullptr);
        editor.pump();
        EXPECT_EQ(editor.recorder->take(), Names{"error-list-damaged"});
        EXPECT_EQ(editor.recorder->takeReasons(),
                  Names{"The preset list could not be read whole. Kept: 1 bank whole, and the bank 'Keys' with 1 of "
                        "its 2 presets. Its file could not be copied aside (Is a directory): until a copy can be "
                        "written in '" +
                        folder + "', changes to the list are not saved, so that nothing more of it is lost."});
        ASSERT_EQ(banksOf(*m), kept);

        click(m->bankListView, 2);
        click(m->presetListView, 0);
        CAttrMap attributes;
        if (insert)
            attributes.findOrInsertValue("is-insert").setText(CString("true"));
        ASSERT_EQ(m->runEvent(CString(edit), attributes), nullptr);
        editor.pump();
        EXPECT_EQ(editor.recorder->take(), Names{"error-list-unsaved"});
        EXPECT_EQ(editor.recorder->takeReasons(),
                  Names{"The change is not saved: the preset list could not be read whole, and its file cannot be "
                        "copied aside (Is a directory). Make sure a copy can be written in '" +
                        folder + "', then try again."});
        EXPECT_EQ(banksOf(*m), kept);
        EXPECT_EQ(rows(m->bankListView), (Names{"Session Bank", "Factory ROM", "Drums", "Keys"}));
        EXPECT_EQ(readFile(file), damaged);
        EXPECT_TRUE(m->pendingRequests.empty());
        for (const char* slot : {".bak", ".2.bak", ".3.bak", ".4.bak", ".5.bak"})
            rmdir((file + slot).c_str());
    }
}

} // namespace

namespace {

/// A bank of type "582k" presets whose stored form is exactly bytes long: presets of about
/// 4.4 KB (one entry "test.value" of zero bytes each), the last one sized to the rest.
std::unique_ptr<CAudioPresetBank> bankOfBytes(const char* name, int64_t bytes)
{
    auto bank = std::make_unique<CAudioPresetBank>();
    bank->name = CString(name);
    int64_t left = bytes - 8 - static_cast<int64_t>(std::strlen(name));
    for (int i = 0; left > 0; ++i) {
        const std::string presetName = "582k:P" + std::to_string(i);
        // Name, entry count; entry name, length: the bytes a preset takes beside its data.
        const int64_t overhead = 4 + static_cast<int64_t>(presetName.size()) + 4 + 4 + 10 + 4;
        const int64_t data = left - overhead < 2 * 4400 ? left - overhead : 4400;
        EXPECT_GE(data, 0);
        CAudioPreset* preset = bank->addPreset();
        preset->name = CString(presetName.c_str());
        CDataBuffer& entry = preset->getEntry(CString("test.value"));
        EXPECT_NE(entry.resize(static_cast<int32_t>(data)), nullptr);
        if (data > 0)
            std::memset(entry.data(), 0, static_cast<size_t>(data));
        left -= overhead + data;
    }
    EXPECT_EQ(bank->storedBytes(), bytes);
    return bank;
}

/// Stores banks as list item name.
void storeBanks(const char* name, const std::vector<std::unique_ptr<CAudioPresetBank>>& banks)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeUInt32(static_cast<uint32_t>(banks.size())), nullptr);
    for (const auto& bank : banks)
        EXPECT_EQ(bank->save(buffer), nullptr);
    CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    CLocalData::instance().store(CString(name), data, nullptr, CAudioPresetBank::kListBlockTag);
}

} // namespace

// Each change that would take a bank past what a bank file holds (4 MiB), the list past what
// its item holds (16 MiB) or past 256 banks is refused in the message window with its reason,
// and nothing is stored; a change that reaches a limit exactly is kept, and the bank then
// saved to a file loads back whole.
TEST(PresetFilesLimits, ChangesPastABankOrTheListAreRefusedAndOneReachingTheLimitIsKept)
{
    const int64_t kBank = CInputStream::kMaxBankBlockBytes;
    const char* const kBankFull =
        "A bank holds at most 4 MiB of presets, as much as a bank file may hold. Delete a preset, or use another bank.";
    const char* const kListFull = "All banks together hold at most 16 MiB of presets. Delete presets or banks to make "
                                  "room.";
    const char* const kBanksFull = "A bank list holds at most 256 banks. Delete a bank to make room.";
    Scratch scratch;
    // A preset file of a 500-byte preset, and a bank file of an 8000-byte bank.
    auto small = bankOfBytes("Small", 8 + 5 + 500);
    ASSERT_EQ(small->presets.count(), 1);
    const int64_t presetBytes = small->presets[0]->storedBytes();
    writeFile(scratch.path("p.cpf"), blockFile(storedForm(*small->presets[0]), CAudioPreset::kBlockTag));
    writeFile(scratch.path("b.cbf"), blockFile(storedForm(*bankOfBytes("Loaded", 8000)), CAudioPresetBank::kBlockTag));

    struct Case
    {
        const char* what;
        std::vector<int64_t> banks;   // the stored banks' sizes, named "B0", "B1" ...
        int32_t bankRow;
        int32_t presetRow;
        std::function<void(CPresetManager*, ManagerEditor&)> change;
        std::string reason;           // empty: kept
    };
    auto load = [&](const char* event, const char* file) {
        return [&, event, file](CPresetManager* m, ManagerEditor&) {
            ASSERT_EQ(answer(m, event, scratch.path(file)), nullptr);
        };
    };
    auto rename = [](bool bank, const char* text) {
        return [bank, text](CPresetManager* m, ManagerEditor&) {
            CTextView* view = bank ? m->bankListView : m->presetListView;
            view->wrapper->getParagraph(view->wrapper->selectedParagraph)->text = CString(text);
            ASSERT_EQ(m->runEvent(CString(bank ? "bank-rename" : "preset-rename")), nullptr);
        };
    };
    auto command = [](const char* event, bool insert) {
        return [event, insert](CPresetManager* m, ManagerEditor&) {
            CAttrMap attributes;
            if (insert)
                attributes.findOrInsertValue("is-insert").setText(CString("true"));
            ASSERT_EQ(m->runEvent(CString(event), attributes), nullptr);
        };
    };
    const std::vector<int64_t> fullList(CAudioPresetBank::kMaxListBanks, 8 + 2);
    const std::vector<int64_t> nearlyFullList = {kBank - 1000, kBank - 1000, kBank - 1000, kBank - 1000};
    const Case cases[] = {
        {"a preset file into a bank 100 bytes short of 4 MiB", {kBank - 100}, 2, 0, load("on-preset-load", "p.cpf"),
         kBankFull},
        {"a preset file filling a bank to 4 MiB exactly", {kBank - presetBytes}, 2, 0,
         load("on-preset-load", "p.cpf"), ""},
        {"the current state into a bank 10 bytes short of 4 MiB", {kBank - 10}, 2, 0, command("preset-add", false),
         kBankFull},
        {"the current state inserted there", {kBank - 10}, 2, 0, command("preset-add", true), kBankFull},
        {"a bank renamed past 4 MiB", {kBank - 2}, 2, 0, rename(true, "Longer"), kBankFull},
        {"a preset renamed past 4 MiB", {kBank - 2}, 2, 0, rename(false, "Longer name"), kBankFull},
        {"a bank file past 16 MiB of banks", nearlyFullList, 2, -1, load("on-bank-load", "b.cbf"), kListFull},
        {"a bank file as bank 257", fullList, 2, -1, load("on-bank-load", "b.cbf"), kBanksFull},
        {"a new bank inserted as bank 257", fullList, 3, -1, command("bank-add", true), kBanksFull},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "test-limit-" + std::to_string(n++);
        {
            std::vector<std::unique_ptr<CAudioPresetBank>> banks;
            for (size_t k = 0; k < c.banks.size(); ++k)
                banks.push_back(bankOfBytes(("B" + std::to_string(k % 10)).c_str(), c.banks[k]));
            storeBanks(name.c_str(), banks);
        }
        const Banks before = storedBanks(name.c_str());
        ManagerEditor editor;
        CPresetManager* m = editor.open("pm", name.c_str());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->userBanks.size(), c.banks.size());
        click(m->bankListView, c.bankRow);
        if (c.presetRow >= 0)
            click(m->presetListView, c.presetRow);
        const Names rowsBefore = rows(c.presetRow >= 0 ? m->presetListView : m->bankListView);
        c.change(m, editor);
        editor.pump();
        if (!c.reason.empty()) {
            EXPECT_EQ(editor.recorder->take(), Names{"error-limit"});
            EXPECT_EQ(editor.recorder->takeReasons(), Names{c.reason});
            EXPECT_EQ(storedBanks(name.c_str()), before);
            EXPECT_EQ(rows(c.presetRow >= 0 ? m->presetListView : m->bankListView), rowsBefore);
            EXPECT_TRUE(m->pendingRequests.empty());
            continue;
        }
        EXPECT_TRUE(editor.recorder->take().empty());
        ASSERT_EQ(m->userBanks[0]->storedBytes(), kBank);
        // At the limit exactly: saved as a bank file, it loads back as the same bank.
        ASSERT_EQ(answer(m, "on-bank-save", scratch.path("full.cbf")), nullptr);
        editor.pump();
        CAudioPresetBank back;
        ASSERT_EQ(back.loadFromResource(CString(scratch.path("full.cbf").c_str())), nullptr);
        EXPECT_EQ(storedForm(back), storedForm(*m->userBanks[0]));
        EXPECT_TRUE(editor.recorder->take().empty());
    }
}

// A bank that a list stored before the limits held may pass 4 MiB: it stays in the list and
// can be edited smaller, but is not saved as a bank file that no load would take.
TEST(PresetFilesLimits, ABankPastWhatAFileHoldsIsNotSavedAsOne)
{
    const int64_t kBank = CInputStream::kMaxBankBlockBytes;
    Scratch scratch;
    std::vector<std::unique_ptr<CAudioPresetBank>> banks;
    banks.push_back(bankOfBytes("Big", kBank + 1000));
    storeBanks("test-big-bank", banks);
    ManagerEditor editor;
    CPresetManager* m = editor.open("pm", "test-big-bank");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->userBanks.size(), 1u);
    click(m->bankListView, 2);
    ASSERT_EQ(answer(m, "on-bank-save", scratch.path("big.cbf")), nullptr);
    editor.pump();
    EXPECT_EQ(editor.recorder->take(), Names{"error-limit"});
    EXPECT_EQ(editor.recorder->takeReasons(),
              Names{"A bank holds at most 4 MiB of presets, as much as a bank file may hold. Delete a preset, or use "
                    "another bank."});
    EXPECT_FALSE(std::ifstream(scratch.path("big.cbf")).good());
    // Smaller, it is kept: a preset deleted is stored.
    click(m->presetListView, 0);
    ASSERT_EQ(m->runEvent(CString("preset-delete")), nullptr);
    editor.pump();
    EXPECT_TRUE(editor.recorder->take().empty());
    EXPECT_EQ(storedBanks("test-big-bank")[0].second.size(), static_cast<size_t>(banks[0]->presets.count() - 1));
}
