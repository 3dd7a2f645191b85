#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Core/App/CApplicationData.h"
#include "Core/Base/CAllocator.h"
#include "Core/Bridges/CBridge.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Events/CSystem.h"
#include "Platform/Folders.h"
#include "Support/ChildTest.h"
#include "Support/LibcCountingHooks.h"
#include "Support/TestSupport.h"

using namespace brv;
using namespace pwtest;
namespace fs = std::filesystem;

namespace brv {
void registerTestEmbeddedFiles();
}

namespace {

constexpr uint32_t kDstr = CApplicationData::tagOf("dstr");
constexpr uint32_t kAlst = CApplicationData::tagOf("alst");
constexpr const char* kFolder = "Brelvin/Audio Plug-Ins/Punchwright/";

// Points the user's and the all-users application-data folders at fresh temporary folders
// for the life of the scope.
class Folders
{
public:
    Folders()
    {
        registerTestEmbeddedFiles();
        root = fs::temp_directory_path() / ("pwappdata-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(root / "common");
        user = root / "user";
        common = root / "common";
        saved("XDG_CONFIG_HOME", user.string().c_str());
        saved("XDG_CONFIG_DIRS", common.string().c_str());
    }
    ~Folders()
    {
        for (auto& [name, value] : previous) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        fs::remove_all(root);
    }
    void saved(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        previous.emplace_back(name, old ? old : "");
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    fs::path root;
    fs::path user;
    fs::path common;

private:
    static inline int counter = 0;
    std::vector<std::pair<std::string, std::string>> previous;
};

// A buffer holding bytes, alive for the full expression it is made in.
struct Bytes
{
    explicit Bytes(const std::string& bytes)
    {
        uint8_t* to = data.allocate(static_cast<int32_t>(bytes.size()));
        if (!bytes.empty())
            std::memcpy(to, bytes.data(), bytes.size());
    }
    operator const CDataBuffer&() const { return data; }
    CDataBuffer data;
};

std::string textOf(const CDataBuffer& data)
{
    return std::string(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size()));
}

// An item file as a store writes it: one compressed block.
void writeItem(const fs::path& file, uint32_t tag, const std::string& payload)
{
    fs::create_directories(file.parent_path());
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeCompressedData(Bytes(payload), tag), nullptr);
    CDataBuffer block;
    ASSERT_EQ(buffer.takeData(block, true), nullptr);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
}

std::string loaded(CApplicationData& store, const char* name, uint32_t tag, bool reload = false)
{
    CDataBuffer out;
    store.load(CString(name), out, tag, reload);
    return textOf(out);
}

class RecordingBridge : public CBridge
{
public:
    void onNotify(const CBridgeNotice* notice) override { notices.push_back(*notice); }
    std::vector<CBridgeNotice> notices;
};

} // namespace

TEST(CApplicationData, ReadsTheFirstPlaceThatHasTheItem)
{
    Folders folders;
    // The library's folder, the third place, as start-up records it: a temporary one here, so
    // that no run writes beside the test program.
    const CString savedFolder(g_moduleFolder);
    g_moduleFolder = CString((folders.root / "library/").string().c_str());
    const fs::path beside = folders.root / "library" / "Punchwright";
    struct Case { const char* what; bool user; bool common; bool library; std::string expected; };
    const Case cases[] = {
        {"user folder first", true, true, true, "user"},
        {"then all users", false, true, true, "common"},
        {"then beside the library", false, false, true, "library"},
        {"last the embedded default", false, false, false, std::string("\x0c\0\0\0from-default", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CApplicationData store(kFolder, "Punchwright/", "AppDataTest_");
        fs::remove_all(folders.user);
        fs::remove_all(folders.common / "Brelvin");
        fs::remove_all(beside);
        if (c.user)
            writeItem(folders.user / kFolder / "greeting", kDstr, "user");
        if (c.common)
            writeItem(folders.common / kFolder / "greeting", kDstr, "common");
        if (c.library)
            writeItem(beside / "greeting", kDstr, "library");
        EXPECT_EQ(loaded(store, "greeting", kDstr), c.expected);
    }
    g_moduleFolder = savedFolder;
}

TEST(CApplicationData, AWrongTagInTheUserFileGivesNothingEvenWithADefault)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    writeItem(folders.user / kFolder / "greeting", kAlst, "a list");
    EXPECT_EQ(loaded(store, "greeting", kDstr), "");
    EXPECT_EQ(store.loadString(CString("greeting"), CString("fallback")), CString("fallback"));
}

TEST(CApplicationData, TheFirstStoreCreatesTheFoldersAndWritesOneBlock)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    EXPECT_EQ(loaded(store, "setting", kDstr), "") << "a load creates no folder";
    EXPECT_FALSE(fs::exists(folders.user / "Brelvin"));

    store.store(CString("setting"), Bytes("on"), nullptr, kDstr);
    const fs::path file = folders.user / kFolder / "setting";
    ASSERT_TRUE(fs::is_regular_file(file));
    for (const char* level : {"Brelvin", "Brelvin/Audio Plug-Ins", "Brelvin/Audio Plug-Ins/Punchwright"})
        EXPECT_TRUE(fs::is_directory(folders.user / level)) << level;

    CApplicationData reader(kFolder, "", "AppDataTest_");
    EXPECT_EQ(loaded(reader, "setting", kDstr), "on") << "another store reads the written block";
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(folders.user / kFolder))
        leftovers.push_back(entry.path().filename());
    EXPECT_EQ(leftovers, std::vector<fs::path>{"setting"}) << "no temporary file is left behind";
}

TEST(CApplicationData, TheCacheAnswersUntilAReloadReadsTheSourcesAgain)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    store.store(CString("item"), Bytes("first"), nullptr, kDstr);
    const fs::path file = folders.user / kFolder / "item";
    writeItem(file, kDstr, "changed on disk");
    EXPECT_EQ(loaded(store, "item", kDstr), "first");
    EXPECT_EQ(loaded(store, "item", kAlst), "") << "a cached item under another tag";
    EXPECT_EQ(loaded(store, "item", kDstr, true), "changed on disk");
    fs::remove(file);
    EXPECT_EQ(loaded(store, "item", kDstr, true), "changed on disk") << "no source: the cached copy";
}

// A reload that reads nothing falls back on the cache only when the cache holds the item under
// the tag asked for: bytes of another tag are another format.
TEST(CApplicationData, AFailedReloadAnswersFromTheCacheOnlyUnderTheSameTag)
{
    struct Case { const char* what; bool damagedFile; uint32_t tag; std::string expected; };
    const Case cases[] = {
        {"nothing opens, same tag", false, kDstr, "cached"},
        {"nothing opens, another tag", false, kAlst, ""},
        {"a damaged file, same tag", true, kDstr, "cached"},
        {"a damaged file, another tag", true, kAlst, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folders folders;
        CApplicationData store(kFolder, "", "AppDataTest_");
        store.store(CString("item"), Bytes("cached"), nullptr, kDstr);
        const fs::path file = folders.user / kFolder / "item";
        fs::remove(file);
        if (c.damagedFile)
            std::ofstream(file, std::ios::binary) << "not a compressed block";
        EXPECT_EQ(loaded(store, "item", c.tag, true), c.expected);
        EXPECT_EQ(loaded(store, "item", kDstr), "cached") << "the cache is left as it was";
    }
}

// A setting whose store failed (a folder the user may not write, a full disk) stays the
// process's: a reload, as every new instance makes, meets the file the failed store left as it
// was and answers the new value, telling no reader to go back. Once another process stores the
// item, its file is another, and a reload reads it.
TEST(CApplicationData, AStoreThatFailedHoldsInTheProcessUntilAnotherProcessStoresTheItem)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    const CString name("setting");
    ASSERT_TRUE(store.store(name, Bytes("off"), nullptr, kDstr));
    ASSERT_EQ(loaded(store, "setting", kDstr, true), "off");
    RecordingBridge reader;
    reader.attach(&store, &name);
    {
        UnwritableFolder unwritable((folders.user / kFolder).string());
        SCOPED_TRACE("the folder held by " + unwritable.how);
        LogCapture log;
        EXPECT_FALSE(store.store(name, Bytes("on"), nullptr, kDstr)) << "the store was not stopped";
        reader.notices.clear();
        EXPECT_EQ(loaded(store, "setting", kDstr, true), "on") << "the failed store was undone";
        EXPECT_EQ(loaded(store, "setting", kDstr, true), "on");
        EXPECT_TRUE(reader.notices.empty()) << "the readers were told to take the file's old value";
    }
    reader.notices.clear();
    CApplicationData other(kFolder, "", "AppDataTest_");
    ASSERT_TRUE(other.store(name, Bytes("the other process's"), nullptr, kDstr));
    EXPECT_EQ(loaded(store, "setting", kDstr, true), "the other process's");
    EXPECT_EQ(reader.notices.size(), 1u) << "the readers were not told of the other process's store";
    reader.attach(nullptr, int64_t{0});
}

// A setting's store that its file could not take is every reader's at once, as a kept one is:
// the instances open hear of it and take it, whatever the process met the file as at its start
// (written by itself, or stored by another process before this one started, as after a restart).
// The user is to hear of the failure once for each run of failed stores: a slider dragged over a
// folder the user may not write stores at every step, and a store kept between two runs starts
// a new one.
TEST(CApplicationData, AFailedSettingStoreIsEveryReadersAtOnceAndToldToTheUserOnce)
{
    struct Case
    {
        const char* start;
        bool restart;   // the file was stored by another process before this one read it
    };
    const Case cases[] = {{"stored by this process", false}, {"stored before a restart", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Folders folders;
        const CString name("setting");
        if (c.restart) {
            CApplicationData before(kFolder, "", "AppDataTest_");
            ASSERT_TRUE(before.store(name, Bytes("off"), nullptr, kDstr));
        }
        CApplicationData store(kFolder, "", "AppDataTest_");
        if (!c.restart) {
            ASSERT_TRUE(store.store(name, Bytes("off"), nullptr, kDstr));
        }
        ASSERT_EQ(loaded(store, "setting", kDstr, true), "off");
        RecordingBridge open;
        RecordingBridge alsoOpen;
        open.attach(&store, &name);
        alsoOpen.attach(&store, &name);
        CString item;
        CApplicationData::CStoreFailure failure;
        {
            UnwritableFolder unwritable((folders.user / kFolder).string());
            SCOPED_TRACE("the folder held by " + unwritable.how);
            LogCapture log;
            int writer = 0;
            CApplicationData::CStoreFailure why;
            EXPECT_FALSE(store.storeSetting(name, Bytes("on"), &writer, &why));
            EXPECT_NE(why.error, 0) << "the store gives no reason";
            for (RecordingBridge* reader : {&open, &alsoOpen}) {
                ASSERT_EQ(reader->notices.size(), 1u) << "an open reader did not hear of the user's value";
                EXPECT_EQ(reader->notices[0].origin, &writer);
            }
            EXPECT_EQ(loaded(store, "setting", kDstr, true), "on") << "a new reader starts with the file's value";
            EXPECT_EQ(loaded(store, "setting", kDstr, false), "on");

            // Told once for the run, whatever the number of its stores.
            EXPECT_FALSE(store.storeSetting(name, Bytes("on, dragged on"), &writer, &why));
            ASSERT_TRUE(store.hasUntoldSetting());
            ASSERT_TRUE(store.takeUntoldSetting(item, failure));
            EXPECT_EQ(str(item), "setting");
            EXPECT_EQ(failure.error, why.error);
            EXPECT_FALSE(store.takeUntoldSetting(item, failure)) << "one run of failed stores told twice";
            EXPECT_FALSE(store.storeSetting(name, Bytes("on, dragged further"), &writer, &why));
            EXPECT_FALSE(store.hasUntoldSetting()) << "one run of failed stores told twice";
        }
        EXPECT_EQ(loaded(store, "setting", kDstr, true), "on, dragged further");
        // Kept once the folder takes files again; a later failure is news again.
        CApplicationData::CStoreFailure why;
        ASSERT_TRUE(store.storeSetting(name, Bytes("kept"), nullptr, &why));
        EXPECT_EQ(why.error, 0);
        {
            UnwritableFolder unwritable((folders.user / kFolder).string());
            LogCapture log;
            EXPECT_FALSE(store.storeSetting(name, Bytes("again"), nullptr, &why));
            EXPECT_TRUE(store.takeUntoldSetting(item, failure)) << "a failure after a kept store was not told";
        }
        open.attach(nullptr, int64_t{0});
        alsoOpen.attach(nullptr, int64_t{0});
    }
}

TEST(CApplicationData, ItemIdsStartAtOnePerStoreAndFileTheBridges)
{
    Folders folders;
    CApplicationData first(kFolder, "", "AppDataTest_");
    CApplicationData second("Brelvin/Audio Plug-Ins/", "", "AppDataTest_");
    CDataBuffer out;
    first.load(CString("a"), out, kDstr, false);
    const CString b("b");
    EXPECT_EQ(first.getKey(CBridgeBase::pointerKey(&b)), 2);
    EXPECT_EQ(second.getKey(CBridgeBase::pointerKey(&b)), 1);

    RecordingBridge own;
    RecordingBridge other;
    RecordingBridge elsewhere;
    own.attach(&first, &b);
    other.attach(&first, &b);
    const CString a("a");
    elsewhere.attach(&first, &a);
    int writer = 0;
    first.store(b, Bytes("x"), &writer, kDstr);
    for (RecordingBridge* bridge : {&own, &other}) {
        ASSERT_EQ(bridge->notices.size(), 1u);
        EXPECT_EQ(bridge->notices[0].origin, &writer);
        EXPECT_EQ(bridge->notices[0].key, 2);
    }
    EXPECT_TRUE(elsewhere.notices.empty());
    own.attach(nullptr, int64_t{0});
    other.attach(nullptr, int64_t{0});
    elsewhere.attach(nullptr, int64_t{0});
}

TEST(CApplicationData, NamesThatCouldLeaveTheFolderAreRefused)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    writeItem(folders.user / "Brelvin/Audio Plug-Ins/escaped", kDstr, "outside");
    for (const char* name : {"../escaped", "a/b", "..", "", "x\\y"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(loaded(store, name, kDstr), "");
        store.store(CString(name), Bytes("written"), nullptr, kDstr);
    }
    EXPECT_FALSE(fs::exists(folders.user / "Brelvin/Audio Plug-Ins/Punchwright/a"));
    CApplicationData outer("Brelvin/Audio Plug-Ins/", "", "AppDataTest_");
    EXPECT_EQ(loaded(outer, "escaped", kDstr), "outside") << "the file outside was not replaced";
}

TEST(CApplicationData, AStoreWithoutAFolderSaysSoOnceAndKeepsNothing)
{
    Folders folders;
    folders.saved("XDG_CONFIG_HOME", nullptr);
    folders.saved("HOME", nullptr);
    LogCapture log;
    CApplicationData store(kFolder, "", "AppDataTest_");
    store.store(CString("item"), Bytes("x"), nullptr, kDstr);
    EXPECT_EQ(loaded(store, "item", kDstr), "");
    EXPECT_EQ(loaded(store, "greeting", kDstr), "") << "not even the embedded default";
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("cannot be kept"), std::string::npos) << log.lines[0];
}

TEST(CApplicationData, LoadStringReadsTheStreamStringOrGivesTheDefault)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    EXPECT_EQ(store.loadString(CString("greeting"), CString("unused")), CString("from-default"));
    EXPECT_EQ(store.loadString(CString("missing"), CString("fallback")), CString("fallback"));
    store.store(CString("broken"), Bytes("\xff\xff"), nullptr, kDstr);
    LogCapture log;
    EXPECT_EQ(store.loadString(CString("broken"), CString("fallback")), CString()) << "unreadable: empty, not the default";
    EXPECT_FALSE(log.lines.empty());
}

// Every allocation of a store made to fail in turn: nothing crashes, the file holds either
// the old item or the whole new one (never a part), and no temporary file stays.
TEST(CApplicationData, AStoreThatRunsOutOfMemoryAnywhereLeavesTheOldFileWhole)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    // Large enough to need heap blocks at every step (a settings string at its longest).
    std::string oldText(40000, 'o');
    std::string newText(60000, 'n');
    for (size_t k = 0; k < newText.size(); k += 7)
        newText[k] = static_cast<char>('a' + k % 26);
    store.store(CString("big"), Bytes(oldText), nullptr, kDstr);
    const fs::path file = folders.user / kFolder / "big";
    ASSERT_TRUE(fs::is_regular_file(file));

    bool sawFailure = false;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        // Put the old item back on disk (and in no cache) before each try.
        writeItem(file, kDstr, oldText);
        CApplicationData writer(kFolder, "", "AppDataTest_");
        Bytes payload(newText);
        CAllocationProbe::failRequest(n);
        writer.store(CString("big"), payload, nullptr, kDstr);
        const bool failed = CAllocationProbe::hasFailed();
        CAllocationProbe::stop();

        CApplicationData reader(kFolder, "", "AppDataTest_");
        const std::string onDisk = loaded(reader, "big", kDstr);
        EXPECT_TRUE(onDisk == oldText || onDisk == newText) << "a part of the item: " << onDisk.size() << " bytes";
        std::vector<fs::path> leftovers;
        for (const auto& entry : fs::directory_iterator(folders.user / kFolder))
            leftovers.push_back(entry.path().filename());
        EXPECT_EQ(leftovers, std::vector<fs::path>{"big"}) << "no temporary file is left behind";
        EXPECT_FALSE(fs::exists("big")) << "an item written where the path lost its folder";
        if (!failed) {
            EXPECT_EQ(onDisk, newText);
            break;
        }
        sawFailure = true;
        ASSERT_LT(n, 10000) << "the store makes a bounded number of requests";
    }
    EXPECT_TRUE(sawFailure);
}

TEST(CApplicationData, AStoreSaysWhetherItsFileWasWrittenWhole)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    const CString name("kept");
    RecordingBridge bridge;
    bridge.attach(&store, &name);
    EXPECT_TRUE(store.store(name, Bytes("one"), nullptr, kDstr));
    EXPECT_EQ(bridge.notices.size(), 1u);

    // A folder where the file goes: the file cannot be written. The caller hears of it; the
    // cache has the new bytes, and no bridge is told of a file that was not written.
    const fs::path file = folders.user / kFolder / "kept";
    fs::remove(file);
    fs::create_directories(file);
    LogCapture log;
    EXPECT_FALSE(store.store(name, Bytes("two"), nullptr, kDstr));
    EXPECT_FALSE(log.lines.empty());
    EXPECT_EQ(loaded(store, "kept", kDstr), "two");
    EXPECT_EQ(bridge.notices.size(), 1u);
    // A name the store refuses is not written either.
    EXPECT_FALSE(store.store(CString("../outside"), Bytes("x"), nullptr, kDstr));
    bridge.attach(nullptr, int64_t{0});
}

// A setting written while a slider is dragged: after the first writes of an item, a store
// (cache, file, compressed block, replace, notice) asks neither the framework nor the C
// library for memory.
TEST(CApplicationData, WritingAnItemAgainAndAgainAllocatesNothing)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    const CString name("drag-precision");
    struct CountingBridge : public CBridge
    {
        void onNotify(const CBridgeNotice* notice) override
        {
            ++count;
            lastOrigin = notice->origin;
        }
        int count = 0;
        const void* lastOrigin = nullptr;
    } bridge;
    bridge.attach(&store, &name);
    Bytes values[] = {Bytes(std::string("\x06\0\0\0" "0.8316", 10)), Bytes(std::string("\x06\0\0\0" "0.9000", 10)),
                      Bytes(std::string(3000, 'x'))};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store.store(name, values[i], nullptr, kDstr));

    int written = 0;
    startCountingThread(pthread_self());
    CAllocationProbe::startOnThisThread();
    for (int i = 0; i < 200; ++i)
        written += store.store(name, values[i % 3], &bridge, kDstr) ? 1 : 0;
    CAllocationProbe::stop();
    stopCountingThread();

    EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "framework requests over 200 stores";
#if PW_COUNTS_LIBC
    EXPECT_EQ(libcAllocations.load(), 0) << "C library allocations over 200 stores";
#endif
    EXPECT_EQ(written, 200);
    EXPECT_EQ(bridge.count, 203);
    EXPECT_EQ(bridge.lastOrigin, &bridge);
    // The last of them is what the file holds.
    CApplicationData reader(kFolder, "", "AppDataTest_");
    EXPECT_EQ(loaded(reader, "drag-precision", kDstr), textOf(values[199 % 3]));
    bridge.attach(nullptr, int64_t{0});
}

// The store keeps its compressor from one write to the next: each file holds exactly the block
// a fresh stream makes of the payload, whatever was written before it.
TEST(CApplicationData, EachStoredFileIsTheBlockAFreshStreamWrites)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    std::string noisy(70000, ' ');
    uint32_t seed = 7;
    for (char& c : noisy) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    struct Case { const char* item; uint32_t tag; std::string payload; };
    const Case cases[] = {
        {"big", kAlst, noisy},
        {"setting", kDstr, std::string("\x06\0\0\0" "0.8316", 10)},
        {"setting", kDstr, std::string("\x06\0\0\0" "0.9000", 10)},
        {"big", kAlst, std::string(50000, 'r')},
        {"empty", kDstr, std::string()},
        {"setting", kDstr, std::string("\x04\0\0\0" "0.25", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + ", " + std::to_string(c.payload.size()) + " bytes");
        ASSERT_TRUE(store.store(CString(c.item), Bytes(c.payload), nullptr, c.tag));
        CMemoryWriteBuffer fresh;
        ASSERT_EQ(fresh.writeCompressedData(Bytes(c.payload), c.tag), nullptr);
        CDataBuffer block;
        ASSERT_EQ(fresh.takeData(block, true), nullptr);
        std::ifstream in(folders.user / kFolder / c.item, std::ios::binary);
        const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(onDisk, textOf(block));
    }
}

namespace {

std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A store of its own in folders of its own, whose item "list" has been written once.
struct ListStore
{
    ListStore() { EXPECT_TRUE(store.store(name, Bytes("whole"), nullptr, kAlst)); }

    Folders folders;
    CApplicationData store{kFolder, "", "AppDataTest_"};
    const CString name{"list"};
    const fs::path folder = folders.user / kFolder;
};

} // namespace

// Each new damage of an item's file is copied beside the copies before it, under the first
// free name; once five are kept the oldest gives way. Bytes already copied are named again,
// not written again, and are no news to the user.
namespace {

// What may stand in a setting's file's place instead of the file its store writes: the folder
// "elsewhere" holds what a link leads to.
struct InPlace
{
    const char* what;
    int error;                     // the errno the failure is to name; 0: the way the folder is
                                   // made unwritable decides
    CApplicationData::ECure cure;  // kNone: the cure of the error named
    const char* linkTo;            // the path below "elsewhere" a link in the item's place leads
                                   // to; null: no link
    bool lockedEnd;                // the link's end is in a folder that cannot be written
    bool endFile;                  // a file stands at the link's end
};

// Puts what case c says in the place of item (a file there goes), with elsewhere for its end.
void putInPlace(const InPlace& c, const fs::path& item, const fs::path& elsewhere)
{
    fs::remove(item);
    if (c.linkTo == nullptr) {
        fs::create_directories(item / "inside");
        return;
    }
    const fs::path end = elsewhere / c.linkTo;
    fs::create_directories(end.parent_path());
    if (c.endFile)
        writeItem(end, kDstr, "off");
    else if (!c.lockedEnd)
        fs::create_directories(end / "inside");
    fs::create_symlink(end, item);
}

} // namespace

// Whatever stands in a setting's file's place (a folder, a link to one, a link to a file or to no
// file in a folder that cannot be written), put there before the process first reads the item or
// after: the user's value is every reader's at once and every later load's, a reload included;
// the failure names the reason, the cure and where a link leads, and is told once for the run;
// what stands there is left as it is.
TEST(CApplicationData, ASettingIsTheProcesssAndToldOnceWhateverStandsInItsFilesPlace)
{
    using ECure = CApplicationData::ECure;
    const InPlace cases[] = {
        {"a folder", EISDIR, ECure::kFolderInPlace, nullptr, false, false},
        {"a link to a folder", EISDIR, ECure::kFolderInPlace, "folder", false, false},
        {"a link to a file in a folder that cannot be written", 0, ECure::kNone, "locked/setting", true, true},
        {"a link to no file in a folder that cannot be written", 0, ECure::kNone, "locked/setting", true, false},
    };
    int ran = 0;
    for (const InPlace& c : cases) {
        for (const bool beforeStart : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (beforeStart ? ", put there before the process starts"
                                                            : ", put there while it runs"));
            Folders folders;
            const CString name("setting");
            const fs::path item = folders.user / kFolder / "setting";
            const fs::path elsewhere = folders.root / "elsewhere";
            fs::create_directories(item.parent_path());
            CApplicationData store(kFolder, "", "AppDataTest_");
            if (beforeStart) {
                putInPlace(c, item, elsewhere);
                loaded(store, "setting", kDstr);   // an instance's start
            } else {
                ASSERT_TRUE(store.storeSetting(name, Bytes("off"), nullptr));
                ASSERT_EQ(loaded(store, "setting", kDstr, true), "off");
                putInPlace(c, item, elsewhere);
            }
            const fs::path end = elsewhere / (c.linkTo != nullptr ? c.linkTo : "");
            const std::string endBytes = c.endFile ? fileText(end) : "";
            std::unique_ptr<UnwritableFolder> locked;
            if (c.lockedEnd)
                locked = std::make_unique<UnwritableFolder>(end.parent_path().string());
            const std::string how = locked != nullptr ? locked->how : "";
            SCOPED_TRACE("the link's end held by " + how);
            RecordingBridge open;
            open.attach(&store, &name);
            LogCapture log;
            int writer = 0;
            CApplicationData::CStoreFailure why;
            EXPECT_FALSE(store.storeSetting(name, Bytes("on"), &writer, &why)) << "the store was not stopped";
            if (c.error != 0) {
                EXPECT_EQ(why.error, c.error) << "named: " << str(CApplicationData::reasonOf(why.error));
            } else {
                EXPECT_NE(why.error, 0) << "the store gives no reason";
            }
            EXPECT_EQ(why.cure, c.cure != ECure::kNone ? c.cure : CApplicationData::cureOf(why.error));
            EXPECT_EQ(str(why.linkEnd), c.linkTo != nullptr ? end.string() : "") << "where the link leads";
            EXPECT_EQ(open.notices.size(), 1u) << "an open reader did not hear of the user's value";
            if (!open.notices.empty()) {
                EXPECT_EQ(open.notices[0].origin, &writer);
            }
            EXPECT_EQ(loaded(store, "setting", kDstr, false), "on");
            EXPECT_EQ(loaded(store, "setting", kDstr, true), "on") << "a later instance starts with another value";
            EXPECT_EQ(loaded(store, "setting", kDstr, true), "on");
            EXPECT_EQ(open.notices.size(), 1u) << "the readers were told to take another value";

            // Told once for the run, whatever the number of its stores.
            CString untold;
            CApplicationData::CStoreFailure told;
            const bool tells = store.takeUntoldSetting(untold, told);
            EXPECT_TRUE(tells) << "the user is not to hear of it";
            if (tells) {
                EXPECT_EQ(str(untold), "setting");
                EXPECT_EQ(told.cure, why.cure);
                EXPECT_EQ(str(told.linkEnd), str(why.linkEnd));
            }
            EXPECT_FALSE(store.storeSetting(name, Bytes("on, again"), &writer, &why));
            EXPECT_FALSE(store.hasUntoldSetting()) << "one run of failed stores told twice";
            EXPECT_EQ(open.notices.size(), 2u);
            EXPECT_EQ(loaded(store, "setting", kDstr, true), "on, again");
            locked.reset();

            // Left as it stood.
            if (c.linkTo == nullptr) {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(item))) << "the folder is gone";
                EXPECT_TRUE(fs::exists(item / "inside")) << "the folder was emptied";
            } else {
                ASSERT_TRUE(fs::is_symlink(item)) << "the link is gone";
                EXPECT_EQ(fs::read_symlink(item), end);
                EXPECT_EQ(c.endFile ? fileText(end) : "", endBytes) << "the link's end changed";
                EXPECT_EQ(fs::exists(end), c.endFile || !c.lockedEnd) << "the link's end";
            }
            open.attach(nullptr, int64_t{0});
            ++ran;
        }
    }
    std::printf("[ in place ] %d of %zu cases ran\n", ran, 2 * std::size(cases));
    EXPECT_EQ(ran, static_cast<int>(2 * std::size(cases)));
}

// What stood in a setting's file's place and held its store back goes (the user's cure): the
// user's value holds in the process until the next store writes it.
TEST(CApplicationData, ASettingHeldOverAFolderHoldsWhenTheFolderGoesAndIsWrittenByTheNextStore)
{
    Folders folders;
    const CString name("setting");
    const fs::path item = folders.user / kFolder / "setting";
    fs::create_directories(item / "inside");
    CApplicationData store(kFolder, "", "AppDataTest_");
    loaded(store, "setting", kDstr);
    LogCapture log;
    ASSERT_FALSE(store.storeSetting(name, Bytes("on"), nullptr));
    fs::remove_all(item);
    EXPECT_EQ(loaded(store, "setting", kDstr, true), "on") << "a later instance starts with another value";
    CApplicationData::CStoreFailure why;
    EXPECT_TRUE(store.storeSetting(name, Bytes("on, kept"), nullptr, &why));
    EXPECT_EQ(why.error, 0);
    CApplicationData other(kFolder, "", "AppDataTest_");
    EXPECT_EQ(loaded(other, "setting", kDstr), "on, kept") << "the next process";
}

// Once another file has been read where a setting's store was held over a folder, the value holds
// no more than any other: the item's file removed, a reload reads the all-users folder's.
TEST(CApplicationData, ASettingHeldOverAFolderIsNoLongerHeldOnceAnotherProcesssFileIsRead)
{
    Folders folders;
    const CString name("setting");
    const fs::path item = folders.user / kFolder / "setting";
    fs::create_directories(item / "inside");
    writeItem(folders.common / kFolder / "setting", kDstr, "everyone's");
    CApplicationData store(kFolder, "", "AppDataTest_");
    loaded(store, "setting", kDstr);
    LogCapture log;
    ASSERT_FALSE(store.storeSetting(name, Bytes("on"), nullptr));
    fs::remove_all(item);
    CApplicationData other(kFolder, "", "AppDataTest_");
    ASSERT_TRUE(other.storeSetting(name, Bytes("the other process's"), nullptr));
    EXPECT_EQ(loaded(store, "setting", kDstr, true), "the other process's");
    fs::remove(item);
    EXPECT_EQ(loaded(store, "setting", kDstr, true), "everyone's") << "a removed file reads as the value held";
}

TEST(CApplicationData, EachDamagedFileGetsACopyOfItsOwnAndTheLastFiveAreKept)
{
    ListStore list;
    CApplicationData& store = list.store;
    const CString& name = list.name;
    const fs::path& folder = list.folder;
    const fs::path file = folder / "list";
    const std::vector<std::string> slots = {"list.bak", "list.2.bak", "list.3.bak", "list.4.bak", "list.5.bak"};
    ASSERT_EQ(static_cast<size_t>(CApplicationData::kKeptCopies), slots.size());
    // Damage i is copied into expected[i]; the copies' times are set one second apart, so
    // that which is oldest does not hang on the clock's grain.
    const std::vector<std::string> expected = {"list.bak", "list.2.bak", "list.3.bak", "list.4.bak",
                                               "list.5.bak", "list.bak", "list.2.bak"};
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("damage " + std::to_string(i + 1));
        const std::string damage = "damage " + std::to_string(i + 1);
        writeText(file, damage);
        const CApplicationData::CKeptCopy kept = store.keepCopy(name);
        EXPECT_EQ(str(kept.path), (folder / expected[i]).string());
        EXPECT_TRUE(kept.first);
        EXPECT_TRUE(kept.failure.isEmpty());
        EXPECT_EQ(fileText(folder / expected[i]), damage);
        fs::last_write_time(folder / expected[i], start + std::chrono::seconds(i));
        // The last five damages are all still there.
        for (size_t back = 0; back < std::min<size_t>(i + 1, slots.size()); ++back)
            EXPECT_EQ(fileText(folder / expected[i - back]), "damage " + std::to_string(i + 1 - back));
    }
    // The same bytes again: named, not written again, and not news.
    const auto before = fs::last_write_time(folder / "list.2.bak");
    const CApplicationData::CKeptCopy again = store.keepCopy(name);
    EXPECT_EQ(str(again.path), (folder / "list.2.bak").string());
    EXPECT_FALSE(again.first);
    EXPECT_EQ(fs::last_write_time(folder / "list.2.bak"), before);
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        copies += entry.path().extension() == ".bak" ? 1 : 0;
    EXPECT_EQ(copies, slots.size());
}

// A damaged file that cannot be copied is not written over: the store refuses (its cache
// keeps the bytes it had) until the copy, tried again at each store, can be made.
TEST(CApplicationData, ADamagedFileThatCannotBeCopiedIsNotWrittenOverUntilItIs)
{
    ListStore list;
    CApplicationData& store = list.store;
    const CString& name = list.name;
    const fs::path& folder = list.folder;
    writeText(folder / "list", "damaged");
    // Every name a copy may take is a folder.
    for (const char* slot : {"list.bak", "list.2.bak", "list.3.bak", "list.4.bak", "list.5.bak"})
        fs::create_directories(folder / slot);
    LogCapture log;
    const CApplicationData::CKeptCopy kept = store.keepCopy(name);
    EXPECT_TRUE(kept.path.isEmpty());
    EXPECT_EQ(str(kept.failure), "Is a directory");
    EXPECT_TRUE(kept.first);
    CApplicationData::CKeptCopy why;
    EXPECT_FALSE(store.mayReplace(name, &why));
    EXPECT_EQ(str(why.failure), "Is a directory");
    EXPECT_EQ(why.cure, CApplicationData::ECure::kOther);
    EXPECT_FALSE(store.store(name, Bytes("edited"), nullptr, kAlst));
    EXPECT_EQ(fileText(folder / "list"), "damaged");
    EXPECT_EQ(loaded(store, "list", kAlst), "whole");
    EXPECT_TRUE(log.has("The item is not written: its damaged file cannot be copied aside (Is a directory).")) << testing::PrintToString(log.lines);

    // Room for a copy: the next store makes it, then writes.
    fs::remove(folder / "list.3.bak");
    EXPECT_TRUE(store.mayReplace(name));
    EXPECT_EQ(fileText(folder / "list.3.bak"), "damaged");
    EXPECT_TRUE(store.store(name, Bytes("edited"), nullptr, kAlst));
    EXPECT_EQ(loaded(store, "list", kAlst, true), "edited");

    // A damaged file without a copy that the user then removes holds nothing back: the item
    // is written afresh, and again, with no copy asked for.
    fs::remove(folder / "list.3.bak");
    fs::create_directories(folder / "list.3.bak");
    writeText(folder / "list", "damaged again");
    EXPECT_TRUE(store.keepCopy(name).path.isEmpty());
    EXPECT_FALSE(store.mayReplace(name));
    fs::remove(folder / "list");
    EXPECT_TRUE(store.store(name, Bytes("fresh"), nullptr, kAlst));
    EXPECT_TRUE(store.store(name, Bytes("fresh again"), nullptr, kAlst));
    EXPECT_EQ(loaded(store, "list", kAlst, true), "fresh again");
}

namespace {

// The user's item "list" of a store that has not met it yet, as a host's first read finds it.
struct UnreadList
{
    UnreadList()
    {
        writeItem(file, kAlst, "the user's banks");
        original = fileText(file);
    }

    Folders folders;
    const fs::path file = folders.user / kFolder / "list";
    std::string original;
    CApplicationData store{kFolder, "", "AppDataTest_"};
    const CString name{"list"};
};

// Runs body in a child process; the test fails or skips as the child did.
#define RUN_IN_CHILD(body)                                                                 \
    do {                                                                                   \
        const ChildOutcome outcome = runInChild(body);                                     \
        if (outcome.skipped)                                                               \
            GTEST_SKIP() << outcome.reason;                                                \
        EXPECT_FALSE(outcome.failed) << "the child failed (its lines above) " << outcome.reason; \
    } while (false)

} // namespace

// A host that has used up its file descriptors when the list is first read: the file is there
// but does not open, and is not taken for no list. The store made while none is free is
// refused; once they are back, the next store reads the file instead of writing over it and
// is refused, the cache and the item's readers taking what the file holds (what was to be
// stored was made without it); the store after that writes, with no copy wanted.
TEST(CApplicationData, AFileThatDoesNotOpenForWantOfDescriptorsIsReadBeforeAnyStoreWritesOverIt)
{
    std::string why;
    if (!DescriptorsTaken::usable(why))
        GTEST_SKIP() << why;
    RUN_IN_CHILD([] {
        UnreadList list;
        RecordingBridge reader;
        reader.attach(&list.store, &list.name);
        {
            DescriptorsTaken taken;
            ASSERT_TRUE(taken.exhausted);
            EXPECT_EQ(loaded(list.store, "list", kAlst, true), "");
            EXPECT_FALSE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst));
        }
        EXPECT_EQ(fileText(list.file), list.original);
        EXPECT_TRUE(reader.notices.empty());
        EXPECT_FALSE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst)) << "written over unread";
        EXPECT_EQ(fileText(list.file), list.original);
        EXPECT_EQ(loaded(list.store, "list", kAlst), "the user's banks");
        ASSERT_EQ(reader.notices.size(), 1u) << "the item's readers were not told of the file read";
        EXPECT_EQ(reader.notices[0].origin, nullptr);
        EXPECT_TRUE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst));
        EXPECT_EQ(loaded(list.store, "list", kAlst, true), "edited");
        EXPECT_FALSE(fs::exists(list.file.string() + ".bak"));
        reader.attach(nullptr, int64_t{0});
    });
}

// A file the user may write but not read (mode 0200), met by a plain user: no store writes
// over it, however often asked, while it can be neither read nor copied. Once it may be read,
// the first store reads it instead and is refused; then stores write it again, with no copy
// wanted.
TEST(CApplicationData, AWriteOnlyFileIsNotWrittenOverUntilItHasBeenRead)
{
    RUN_IN_CHILD([] {
        UnreadList list;
        ASSERT_EQ(chmod(list.file.c_str(), 0200), 0);
        std::string why;
        if (!actAsPlainUser(why))
            GTEST_SKIP() << "this process cannot become a plain user: " << why;
        const int probe = open(list.file.c_str(), O_RDONLY);
        if (probe >= 0) {
            close(probe);
            GTEST_SKIP() << "a file of mode 0200 opens for reading here: the user is not a plain one";
        }
        EXPECT_EQ(loaded(list.store, "list", kAlst, true), "");
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_FALSE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst)) << "store " << attempt + 1;
        EXPECT_FALSE(fs::exists(list.file.string() + ".bak"));

        ASSERT_EQ(chmod(list.file.c_str(), 0600), 0);
        EXPECT_EQ(fileText(list.file), list.original) << "the unread file was written over";
        // Readable now: the store that comes first reads it rather than write over it.
        EXPECT_FALSE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst));
        EXPECT_EQ(fileText(list.file), list.original) << "the file, readable now, was written over unread";
        EXPECT_EQ(loaded(list.store, "list", kAlst), "the user's banks");
        EXPECT_EQ(loaded(list.store, "list", kAlst, true), "the user's banks");
        EXPECT_TRUE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst));
        EXPECT_EQ(loaded(list.store, "list", kAlst, true), "edited");
        EXPECT_FALSE(fs::exists(list.file.string() + ".bak"));
    });
}

// A reader that stores what it made of the list (a preset manager) stores only over the list
// it read: whatever changed the list since (another instance's store, another process's, a
// read that found other bytes in the file) refuses its store once, with its generation put
// to 0, the file left as the change made it and the item's readers told of what the file
// holds; loaded again, its next store is written. What leaves the list as it was (a reload of
// the same bytes, its own store) refuses nothing.
TEST(CApplicationData, AStoreMadeFromAListThatChangedSinceIsRefusedOnce)
{
    struct World
    {
        UnreadList list;
        // Another process's store of the same folders: a store of its own.
        CApplicationData elsewhere{kFolder, "", "AppDataTest_"};
    };
    struct Case
    {
        const char* what;
        void (*change)(World&, uint64_t& held);
        const char* after;   // what the file holds after the change
        bool refused;
        bool toldAtOnce;     // the item's readers hear of the change as it is made
    };
    const Case cases[] = {
        {"another instance stores",
         [](World& w, uint64_t&) { EXPECT_TRUE(w.list.store.store(w.list.name, Bytes("other's"), &w, kAlst)); },
         "other's", true, true},
        {"another process stores",
         [](World& w, uint64_t&) { EXPECT_TRUE(w.elsewhere.store(w.list.name, Bytes("other's"), nullptr, kAlst)); },
         "other's", true, false},
        {"another reader reads bytes written since",
         [](World& w, uint64_t&) {
             writeItem(w.list.file, kAlst, "by hand");
             EXPECT_EQ(loaded(w.list.store, "list", kAlst, true), "by hand");
         },
         "by hand", true, true},
        {"another reader reads the same bytes",
         [](World& w, uint64_t&) { EXPECT_EQ(loaded(w.list.store, "list", kAlst, true), "the user's banks"); },
         "the user's banks", false, false},
        {"the reader itself stores",
         [](World& w, uint64_t& held) {
             const uint64_t before = held;
             EXPECT_TRUE(w.list.store.store(w.list.name, Bytes("own"), nullptr, kAlst, nullptr, &held));
             EXPECT_NE(held, before) << "the bytes stored have the generation of the bytes read";
         },
         "own", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        RecordingBridge reader;
        reader.attach(&world.list.store, &world.list.name);
        uint64_t held = 0;
        CDataBuffer out;
        world.list.store.load(world.list.name, out, kAlst, true, nullptr, nullptr, &held);
        ASSERT_EQ(textOf(out), "the user's banks");
        ASSERT_NE(held, 0u);
        reader.notices.clear();
        c.change(world, held);
        const std::string changed = fileText(world.list.file);
        EXPECT_EQ(reader.notices.size(), c.toldAtOnce ? 1u : 0u);
        reader.notices.clear();

        const bool written = world.list.store.store(world.list.name, Bytes("edited"), nullptr, kAlst, nullptr, &held);
        EXPECT_EQ(written, !c.refused);
        if (c.refused) {
            EXPECT_EQ(held, 0u);
            EXPECT_EQ(fileText(world.list.file), changed) << "the list as changed was written over";
            // Another process's store is met only now: the readers hear of it then.
            EXPECT_EQ(reader.notices.size(), c.toldAtOnce ? 0u : 1u);
            EXPECT_EQ(loaded(world.list.store, "list", kAlst), c.after);
            // Taken afresh, the edit made again is written.
            world.list.store.load(world.list.name, out, kAlst, true, nullptr, nullptr, &held);
            EXPECT_EQ(textOf(out), c.after);
            EXPECT_TRUE(world.list.store.store(world.list.name, Bytes("edited"), nullptr, kAlst, nullptr, &held));
        }
        EXPECT_EQ(loaded(world.list.store, "list", kAlst, true), "edited");
        reader.attach(nullptr, int64_t{0});
    }
}

// The list did not open for want of descriptors when the reader read it; once they are back,
// another reader (another instance's editor, or any load) reads it whole first. The reader,
// which holds nothing of the list, stores nothing over it: its store is refused once, and the
// file is kept byte for byte.
TEST(CApplicationData, AReaderThatReadNothingOfTheListStoresNothingOverItAfterAnotherReadsIt)
{
    std::string why;
    if (!DescriptorsTaken::usable(why))
        GTEST_SKIP() << why;
    RUN_IN_CHILD([] {
        UnreadList list;
        uint64_t held = 1;
        CDataBuffer out;
        {
            DescriptorsTaken taken;
            ASSERT_TRUE(taken.exhausted);
            list.store.load(list.name, out, kAlst, true, nullptr, nullptr, &held);
        }
        EXPECT_EQ(held, 0u) << "a reader that read nothing holds a generation";
        EXPECT_EQ(loaded(list.store, "list", kAlst, true), "the user's banks");
        EXPECT_FALSE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst, nullptr, &held))
            << "written over by a reader that read nothing of it";
        EXPECT_EQ(fileText(list.file), list.original);
        list.store.load(list.name, out, kAlst, false, nullptr, nullptr, &held);
        EXPECT_TRUE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst, nullptr, &held));
        EXPECT_EQ(loaded(list.store, "list", kAlst, true), "edited");
    });
}

// Another process in the middle of its store of the list holds the folder's lock: a store
// made meanwhile from the list as it was waits for it, then meets the other's file and is
// refused, rather than replacing the file first and having it replaced unseen.
TEST(CApplicationData, AStoreWaitsForAnotherProcesssStoreOfTheFolderAndMeetsItsFile)
{
    UnreadList list;
    uint64_t held = 0;
    CDataBuffer out;
    list.store.load(list.name, out, kAlst, true, nullptr, nullptr, &held);
    ASSERT_EQ(textOf(out), "the user's banks");
    int handle = -1;
    ASSERT_EQ(lockFolder(list.file.parent_path().c_str(), 0, &handle), 0);
    std::atomic<bool> done{false};
    bool written = true;
    std::thread storing([&] {
        written = list.store.store(list.name, Bytes("edited"), nullptr, kAlst, nullptr, &held);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done) << "the store did not wait for the folder's lock";
    writeItem(list.file, kAlst, "the other's banks");
    unlockFolder(handle);
    storing.join();
    EXPECT_FALSE(written) << "the other process's list was written over unseen";
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(loaded(list.store, "list", kAlst, true), "the other's banks");
}

namespace {

// A list of bytes that do not compress, so that a store of it takes a few writes: size bytes
// from seed.
std::string incompressibleList(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    fillIncompressible(reinterpret_cast<uint8_t*>(bytes.data()), size, seed | 1u);
    return bytes;
}

} // namespace

// Two hosts store one list. The first is held up (stopped) once its new list is written and
// synced, before it takes the list's place, holding the folder's lock; the second waits for the
// lock in vain, goes on without it and stores its bank, told saved. The first, resumed, does not
// write over the second's store: it is refused once, its readers are told, and it shows the
// list as the second left it.
TEST(CApplicationData, AStoreHeldUpBeforeItReplacesTheFileDoesNotWriteOverAStoreMadeMeanwhile)
{
    UnreadList list;
    const StartedChild first = startChild([&list] {
        CApplicationData store{kFolder, "", "AppDataTest_"};
        RecordingBridge reader;
        reader.attach(&store, &list.name);
        uint64_t held = 0;
        CDataBuffer out;
        store.load(list.name, out, kAlst, true, nullptr, nullptr, &held);
        ASSERT_EQ(textOf(out), "the user's banks");
        CApplicationData::testHoldBeforeReplace = [](const CString&) { raise(SIGSTOP); };
        const bool written = store.store(list.name, Bytes("the user's banks, A-1"), &store, kAlst, nullptr, &held);
        CApplicationData::testHoldBeforeReplace = nullptr;
        EXPECT_FALSE(written) << "the store held up was told saved over the other's";
        EXPECT_EQ(held, 0u);
        ASSERT_EQ(reader.notices.size(), 1u) << "its readers were not told of the list as it stands";
        EXPECT_EQ(reader.notices[0].origin, nullptr);
        EXPECT_EQ(loaded(store, "list", kAlst), "the user's banks, B-1");
        reader.attach(nullptr, int64_t{0});
    });
    ASSERT_GT(first.pid, 0) << first.failure;
    int status = 0;
    ASSERT_EQ(waitpid(first.pid, &status, WUNTRACED), first.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the first store did not reach its replacement";

    uint64_t held = 0;
    CDataBuffer out;
    list.store.load(list.name, out, kAlst, true, nullptr, nullptr, &held);
    ASSERT_EQ(textOf(out), "the user's banks") << "the first store replaced the file before it was held";
    EXPECT_TRUE(list.store.store(list.name, Bytes("the user's banks, B-1"), nullptr, kAlst, nullptr, &held));
    kill(first.pid, SIGCONT);
    const ChildOutcome outcome = finishChild(first, 60);
    EXPECT_FALSE(outcome.failed) << "the first store's process failed (its lines above) " << outcome.reason;

    CApplicationData after{kFolder, "", "AppDataTest_"};
    EXPECT_EQ(loaded(after, "list", kAlst), "the user's banks, B-1") << "the second's store, told saved, is lost";
}

// Another program (a file sync, a restore, a script) renames a list of its own into the item's
// place while a window stores, at any moment of the store: no round ends with the window's list
// over one it never read. A round either stores before the other list comes, which then stands,
// or is refused: the other list is kept, and the window's readers take it.
TEST(CApplicationData, AListRenamedIntoPlaceDuringAStoreIsNeverWrittenOverUnseen)
{
    Folders folders;
    const fs::path folder = folders.user / kFolder;
    const fs::path file = folder / "list";
    const fs::path incoming = folder / "list.incoming";
    const CString name("list");
    constexpr int kRounds = 300;
    constexpr int kLatestRenameUs = 15000;
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> delayUs(0, kLatestRenameUs);
    int storedBefore = 0;
    int refused = 0;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string mine = "mine " + std::to_string(round) + incompressibleList(8192, round + 1);
        const std::string theirs = "theirs " + std::to_string(round);
        writeItem(file, kAlst, "seed " + std::to_string(round));
        writeItem(incoming, kAlst, theirs);
        const std::string theirBytes = fileText(incoming);
        CApplicationData window{kFolder, "", "AppDataTest_"};
        RecordingBridge reader;
        reader.attach(&window, &name);
        uint64_t held = 0;
        CDataBuffer out;
        window.load(name, out, kAlst, true, nullptr, nullptr, &held);
        ASSERT_EQ(textOf(out), "seed " + std::to_string(round));

        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const int delay = delayUs(random);
        const pid_t other = fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            char start = 0;
            const bool started = read(go[0], &start, 1) == 1;
            if (started && delay > 0)
                usleep(static_cast<useconds_t>(delay));
            _exit(started && rename(incoming.c_str(), file.c_str()) == 0 ? 0 : 1);
        }
        close(go[0]);
        ASSERT_EQ(write(go[1], "g", 1), 1);
        close(go[1]);
        const bool written = window.store(name, Bytes(mine), &window, kAlst, nullptr, &held);
        int status = 0;
        ASSERT_EQ(waitpid(other, &status, 0), other);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program's rename failed";

        if (fileText(file) != theirBytes) {
            if (lost++ == 0)
                ADD_FAILURE() << "the other program's list, renamed in " << delay
                              << " us after the store began, is gone; the store was "
                              << (written ? "told saved" : "refused");
        } else if (written) {
            ++storedBefore;
        } else {
            ++refused;
            EXPECT_EQ(held, 0u);
            EXPECT_EQ(reader.notices.size(), 1u) << "the window's readers were not told of the other list";
            EXPECT_TRUE(!reader.notices.empty() && reader.notices[0].origin == nullptr);
            EXPECT_EQ(loaded(window, "list", kAlst), theirs);
        }
        reader.attach(nullptr, int64_t{0});
        if (HasFatalFailure())
            break;
    }
    std::printf("[ stores  ] %d rounds stored before the other list came, %d refused and the other list read, "
                "%d wrote over it\n",
                storedBefore, refused, lost);
    EXPECT_EQ(lost, 0) << "rounds whose store wrote over the other program's list unseen";
    EXPECT_EQ(storedBefore + refused, kRounds);
    EXPECT_GT(storedBefore, 0) << "no round stored before the rename: the race was not run";
    EXPECT_GT(refused, 0) << "no round met the rename: the race was not run";
}

// A store that waits for another process's lock of the folder holds up nothing else of its
// process: a load made meanwhile on another thread answers while the store still waits.
TEST(CApplicationData, AStoreWaitingForTheFoldersLockLetsTheProcesssLoadsGoOn)
{
    UnreadList list;
    writeItem(list.file.parent_path() / "setting", kDstr, "a setting");
    int handle = -1;
    ASSERT_EQ(lockFolder(list.file.parent_path().c_str(), 0, &handle), 0);
    std::atomic<bool> done{false};
    std::thread storing([&] {
        EXPECT_TRUE(list.store.store(list.name, Bytes("edited"), nullptr, kAlst));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(loaded(list.store, "setting", kDstr, true), "a setting");
    const bool waitedForTheStore = done;
    unlockFolder(handle);
    storing.join();
    EXPECT_FALSE(waitedForTheStore) << "the load waited until the store gave up its wait";
    EXPECT_EQ(loaded(list.store, "list", kAlst, true), "edited");
}

namespace {

// Why a store could not write the list, and what the user hears it asks: each case sets its
// fault up in a child process of its own (the user made a plain one, a limit lowered, a small
// disk mounted), and the store that meets it is to name the system's reason of the step that
// failed and leave the list's file as it was.
struct StoreFault
{
    const char* what;
    bool plainUser;       // the child gives up root's power over mode bits first
    int error;            // the errno the failure is to name
    CApplicationData::ECure cure;
    // Sets the fault up in folder (the list's, holding "list"); returns an empty text, or why the
    // case cannot run here.
    std::string (*arrange)(const fs::path& folder);
};

// The bytes a store of the cases writes: larger than a small limit or disk, however compressed.
const std::string& largeList()
{
    static const std::string bytes = incompressibleList(256 * 1024, 7);
    return bytes;
}

std::string noFault(const fs::path&)
{
    return {};
}

std::string readOnlyFolder(const fs::path& folder)
{
    return ::chmod(folder.c_str(), 0555) == 0 ? "" : "chmod: " + std::string(std::strerror(errno));
}

std::string fileSizeLimit(const fs::path&)
{
    // Ignored, the signal the limit raises leaves the write to fail with EFBIG: the process lives.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "setrlimit: " + std::string(std::strerror(errno));
}

std::string ownFileReadOnly(const fs::path& folder)
{
    return ::chmod((folder / "list").c_str(), 0444) == 0 ? "" : "chmod: " + std::string(std::strerror(errno));
}

// As a host once run with sudo leaves it: the list's file another user's (here nobody's, the
// test's user being root), readable by all, in a folder this user may write.
std::string anotherUsersFile(const fs::path& folder)
{
    if (::geteuid() != 0)
        return "only root gives a file to another user";
    const fs::path file = folder / "list";
    if (::chown(file.c_str(), 65534, 65534) != 0 || ::chmod(file.c_str(), 0644) != 0)
        return "chown: " + std::string(std::strerror(errno));
    return {};
}

// A disk of 64 KiB holding the list, and filled up.
std::string fullDisk(const fs::path& folder)
{
    if (::geteuid() != 0)
        return "only root mounts a small disk";
    const std::string list = fileText(folder / "list");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no mount namespace of this process's own: " + std::string(std::strerror(errno));
    if (::mount("pwtest", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=755") != 0)
        return "no tmpfs: " + std::string(std::strerror(errno));
    writeText(folder / "list", list);
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i)
        filler.flush();
    return {};
}

// The folder on a file system mounted read-only (as a settings folder on a read-only home or a
// network share mounted so): no permission of the user's lets a file be written there.
std::string readOnlyMount(const fs::path& folder)
{
    if (::geteuid() != 0)
        return "only root mounts a folder read-only";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no mount namespace of this process's own: " + std::string(std::strerror(errno));
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return "no read-only bind mount: " + std::string(std::strerror(errno));
    return {};
}

// A folder put in the list's place once the new file is written, just before it takes the name:
// the rename fails.
std::string folderInPlaceAtTheRename(const fs::path&)
{
    CApplicationData::testHoldBeforeReplace = [](const CString& name) {
        const fs::path file = fs::path(std::getenv("XDG_CONFIG_HOME")) / kFolder / str(name);
        fs::remove(file);
        fs::create_directories(file / "inside");
        CApplicationData::testHoldBeforeReplace = nullptr;
    };
    return {};
}

} // namespace

TEST(CApplicationData, AStoreThatCannotWriteItsFileNamesTheSystemsReasonAndItsCure)
{
    using ECure = CApplicationData::ECure;
    const StoreFault faults[] = {
        {"no fault: the store writes", false, 0, ECure::kNone, &noFault},
        {"a folder the user may not write", true, EACCES, ECure::kPermission, &readOnlyFolder},
        {"a file-size limit below the list's size", false, EFBIG, ECure::kFileSizeLimit, &fileSizeLimit},
        {"the user's own list marked read-only (0444)", true, EACCES, ECure::kReadOnlyFile, &ownFileReadOnly},
        {"a list of another user at 0644 in the user's folder", true, EACCES, ECure::kOtherOwner, &anotherUsersFile},
        {"a full disk", false, ENOSPC, ECure::kRoom, &fullDisk},
        {"a folder on a file system mounted read-only", false, EROFS, ECure::kReadOnlyMount, &readOnlyMount},
        {"a rename over a folder that took the list's place", false, EISDIR, ECure::kFolderInPlace, &folderInPlaceAtTheRename},
    };
    int ran = 0;
    for (const StoreFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        ListStore list;
        const std::string before = fileText(list.folder / "list");
        const ChildOutcome outcome = runInChild([&] {
            const std::string cannot = fault.arrange(list.folder);
            if (!cannot.empty())
                GTEST_SKIP() << cannot;
            std::string why;
            if (fault.plainUser && !actAsPlainUser(why))
                GTEST_SKIP() << "this process cannot become a plain user: " << why;
            LogCapture log;
            CApplicationData::CStoreFailure failure;
            failure.error = -1;
            const bool kept = list.store.store(list.name, Bytes(largeList()), nullptr, kAlst, nullptr, nullptr,
                                               nullptr, &failure);
            EXPECT_EQ(kept, fault.error == 0);
            EXPECT_EQ(failure.error, fault.error) << "named: " << str(CApplicationData::reasonOf(failure.error))
                                                  << "; logged: " << testing::PrintToString(log.lines);
            EXPECT_EQ(failure.cure, fault.cure);
            if (fault.error != 0 && fault.error != EISDIR) {
                EXPECT_EQ(fileText(list.folder / "list"), before) << "the list's file changed";
            }
        });
        ::chmod(list.folder.c_str(), 0755);
        ::chmod((list.folder / "list").c_str(), 0644);
        if (outcome.skipped) {
            std::printf("[ skipped  ] %s: %s\n", fault.what, outcome.reason.c_str());
            continue;
        }
        EXPECT_FALSE(outcome.failed) << "the child failed (its lines above) " << outcome.reason;
        ++ran;
    }
    std::printf("[ faults   ] %d of %zu cases ran\n", ran, std::size(faults));
    // The cases a plain user meets run wherever the tests do; the others need root's mounts.
    EXPECT_GE(ran, 5);
}

// Another program writes the item's file in place with bytes of the same size and sets its write
// time back to what it was (as a copy that keeps times does): only the change time tells, and a
// reload reads the new bytes and tells the readers. The stamp a store of this process records is
// its file's as it stands after the rename, which moved its change time on: a reload after it
// is answered as met, and a store made from the item's generation goes through, again and again.
TEST(CApplicationData, ASameSizeRewriteInPlaceWithItsWriteTimeSetBackIsReadByAReload)
{
    Folders folders;
    CApplicationData store(kFolder, "", "AppDataTest_");
    const CString name("item");
    const fs::path file = folders.user / kFolder / "item";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("store " + std::to_string(round));
        uint64_t generation = 0;
        CDataBuffer out;
        store.load(name, out, kDstr, true, nullptr, nullptr, &generation);
        ASSERT_TRUE(store.store(name, Bytes("value-1"), nullptr, kDstr, nullptr, &generation));
        ASSERT_NE(generation, 0u);
        CFileStamp now;
        ASSERT_EQ(fileStamp(file.c_str(), &now), 0);
        const auto id = store.ids.find(name);
        ASSERT_NE(id, store.ids.end());
        const auto known = store.known.find(id->value);
        ASSERT_NE(known, store.known.end());
        EXPECT_EQ(known->value->stamp, now) << "the stamp recorded is not the file's as it stands";
    }
    RecordingBridge reader;
    reader.attach(&store, &name);
    const std::string before = fileText(file);
    struct stat old {};
    ASSERT_EQ(::stat(file.c_str(), &old), 0);
    const fs::path other = folders.root / "other";
    writeItem(other, kDstr, "value-2");
    const std::string rewritten = fileText(other);
    ASSERT_EQ(rewritten.size(), before.size()) << "the two blocks are to be of one size";
    ASSERT_NE(rewritten, before);
    {
        std::ofstream in(file, std::ios::binary | std::ios::in | std::ios::out);
        in.write(rewritten.data(), static_cast<std::streamsize>(rewritten.size()));
    }
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat rewrittenStat {};
    ASSERT_EQ(::stat(file.c_str(), &rewrittenStat), 0);
    ASSERT_EQ(rewrittenStat.st_ino, old.st_ino) << "not written in place";
    ASSERT_EQ(rewrittenStat.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_EQ(loaded(store, "item", kDstr, true), "value-2");
    EXPECT_EQ(reader.notices.size(), 1u) << "the readers were not told of the rewrite";
    reader.attach(nullptr, int64_t{0});
}
