/*
 * Checks attributes whose value is kept as a named item in the application's stored data.
 * addShared() builds an object in an EventTree and runs its set-up, which shows the stored value
 * or the default. storeValue() then writes the item and posts a notice, and pumpRun() delivers it
 * to the objects attached to that item, so a new value can be read only after the pump has run.
 * prepare() has to come first in a test, since it registers the type that the tree creates by
 * name.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Core/App/CLocalData.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Base/CAllocator.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/EventTestTypes.h"
#include "Platform/UIPump.h"
#define PW_LIBC_HOOKS_ELSEWHERE
#include "Support/LibcCountingHooks.h"
#include "Support/TestSupport.h"

using namespace brv;
using namespace pwtest;
using eventtest::EventTree;
namespace fs = std::filesystem;

namespace {

// The stores look for their folders once per process: every test of this file uses the
// program's temporary application-data folder, so item names must not repeat.
void prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        eventtest::registerEventTypes();
        delete CObject::registerCreator(CString("core:shared-attribute"), &CSharedAttribute::create,
                                        &CSharedAttribute::buildHandlerMap);
        // Objects completed while no shared root object exists turn read-only. Kept here as
        // well: other tests of the program set the shared root aside without destroying it.
        if (sharedRootObject() == nullptr) {
            static CObject* const shared = new CObject();
            shared->makeRoot();
            setSharedRootObject(shared);
        }
    });
}

// Each test uses item names of its own, since the stores' caches live as long as the process.
std::string item(const char* name)
{
    // Needs a running test, since current_test_info() is null outside one. In the first test
    // below, item("x") gives "ShowsTheDefaultWhileTheItemExistsNowhere-x".
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name;
}

// A shared attribute under parent built as a document would build it: attributes first
// (handlers queued), then its set-up steps.
CSharedAttribute* addShared(EventTree& tree, const char* name, std::initializer_list<std::pair<const char*, std::string>> attributes,
                            CErrorChain** initError = nullptr)
{
    CObject* object = tree.add("core:shared-attribute", name);
    for (const auto& [key, value] : attributes)
        EXPECT_EQ(object->setAttrText(CString(key), CString(value.c_str()), false), nullptr);
    // A failed init() ends the set-up here. The error goes to the caller when initError is given,
    // and the caller then has to consume it; otherwise it fails the test.
    CErrorChain* error = object->init();
    if (initError != nullptr)
        *initError = error;
    else
        EXPECT_EQ(error, nullptr) << (error != nullptr ? takeLines(error)[0] : "");
    if (error == nullptr) {
        EXPECT_EQ(object->initContent(), nullptr);
        EXPECT_EQ(object->initChilds(), nullptr);
    }
    // The cast holds because prepare() registered CSharedAttribute::create under the type name
    // used above.
    return static_cast<CSharedAttribute*>(object);
}

} // namespace

TEST(CSharedAttribute, ShowsTheDefaultWhileTheItemExistsNowhere)
{
    prepare();
    EventTree tree;
    CSharedAttribute* withDefault = addShared(tree, "a", {{"attribute", "value"}, {"data-name", item("x")}, {"def-value", "1.0"}});
    CSharedAttribute* without = addShared(tree, "b", {{"attribute", "value"}, {"data-name", item("y")}});
    EXPECT_EQ(str(withDefault->getAttrString(CString("value"))), "1.0");
    // Looks in the attribute map itself, because reading an empty text would not prove that the
    // attribute was set.
    ASSERT_NE(without->attributes.find(CString("value")), without->attributes.end()) << "set even to the empty text";
    EXPECT_EQ(str(without->getAttrString(CString("value"))), "");
}

TEST(CSharedAttribute, AStoredValueReachesEverySharedAttributeOfTheItemAndTheirLinks)
{
    prepare();
    EventTree first;
    EventTree second;
    const std::string name = item("scale");
    // The item name alone ties the objects together: writer and reader sit in different trees and
    // show the value under different attribute names. The third object shares the name too, but
    // is-global sends it to another store.
    CSharedAttribute* writer = addShared(first, "writer", {{"attribute", "scale"}, {"data-name", name}, {"def-value", "1.0"}});
    CSharedAttribute* reader = addShared(second, "reader", {{"attribute", "shown"}, {"data-name", name}});
    CSharedAttribute* global = addShared(second, "global", {{"attribute", "shown"}, {"data-name", name}, {"is-global", "true"}, {"def-value", "g"}});
    CObject* follower = first.add("core:object", "follower");
    // With true as the last argument the braces are read as a link to the writer's scale, so the
    // follower shows 1.0 at once and has to change along with the writer later.
    ASSERT_EQ(follower->setAttrText(CString("mirror"), CString("{*/ui.writer scale}"), true), nullptr);
    EXPECT_EQ(str(follower->getAttrString(CString("mirror"))), "1.0");

    ASSERT_EQ(writer->storeValue(CString("0.5")), nullptr);
    EXPECT_EQ(str(writer->getAttrString(CString("scale"))), "1.0") << "the notice comes back as an event";
    pumpRun();
    EXPECT_EQ(str(writer->getAttrString(CString("scale"))), "0.5");
    EXPECT_EQ(str(reader->getAttrString(CString("shown"))), "0.5");
    EXPECT_EQ(str(follower->getAttrString(CString("mirror"))), "0.5");
    EXPECT_EQ(str(global->getAttrString(CString("shown"))), "g") << "another store's item of the same name";

    CDataBuffer stored;
    // The last argument asks for the file instead of the cached copy. The 7 bytes are a four-byte
    // length, low byte first, and the three characters. The literal below is split because "\0"
    // directly followed by the digit 0 would be read as one octal escape, and its size is given
    // because it contains zeros.
    CLocalData::instance().load(CString(name.c_str()), stored, CApplicationData::tagOf("dstr"), true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(stored.size())),
              std::string("\x03\0\0\0" "0.5", 7)) << "one stream string, read back from the file";
}

TEST(CSharedAttribute, UsesItsOwnNameWithoutDataNameAndStopsFollowingAfterUninit)
{
    prepare();
    EventTree tree;
    const std::string name = item("own");
    // The unique item name serves as the object's own name here, so that the fallback from a
    // missing data-name leads to the same item as the other object's explicit one.
    CSharedAttribute* named = addShared(tree, name.c_str(), {{"attribute", "v"}});
    CSharedAttribute* other = addShared(tree, "other", {{"attribute", "v"}, {"data-name", name}});
    EXPECT_EQ(str(named->dataName), name);

    // Detached before the store, so the notice has only the other object left to reach.
    named->uninit();
    ASSERT_EQ(other->storeValue(CString("after")), nullptr);
    pumpRun();
    EXPECT_EQ(str(other->getAttrString(CString("v"))), "after");
    EXPECT_EQ(str(named->getAttrString(CString("v"))), "") << "detached from the item";
}

TEST(CSharedAttribute, WithoutAnAttributeNameInitFailsAndNothingIsAttached)
{
    prepare();
    EventTree tree;
    CErrorChain* error = nullptr;
    CSharedAttribute* object = addShared(tree, "bare", {{"data-name", item("bare")}}, &error);
    ASSERT_NE(error, nullptr);
    std::vector<std::string> lines = takeLines(error);
    EXPECT_EQ(lines[0], "No attached attribute name specified.");
    EXPECT_TRUE(endsWith(lines[1], " ) // ui.bare")) << lines[1];
    // The failure must come before the object is tied to the item, or notices could reach an
    // object that was never fully set up.
    EXPECT_EQ(object->bridge.attachedBase(), nullptr);
}

// The item comes from the user's folder, where anything may stand. A stored text, the empty
// one too, is the setting's value; a payload that holds no whole stream string counts as no
// item: the setting shows its default, and one log line names the item and why.
TEST(CSharedAttribute, AStoredItemThatCannotBeReadGivesTheDefaultWithOneLogLine)
{
    prepare();
    struct Case
    {
        const char* name;
        std::string payload;
        const char* shown;
        const char* logged;     // the one log line; null: none
    };
    // Each payload starts with a four-byte length, low byte first. In "past" it says 40 while 3
    // bytes follow, so the read at position 4 fails; "short" has 2 bytes where the length alone
    // needs 4; "huge" gives 4294967295, which is refused as a length before any character is read.
    const Case cases[] = {
        {"text", std::string("\x03\0\0\0" "Red", 7), "Red", nullptr},
        {"empty", std::string("\0\0\0\0", 4), "", nullptr},
        {"past", std::string("\x28\0\0\0" "Red", 7), "Military",
         "Unable to read the stored setting '%s' (Premature end of memory resource while reading (pos 4, count 40, "
         "size 7).), using its default 'Military'. // ui.s"},
        {"short", std::string("\x03\0", 2), "Military",
         "Unable to read the stored setting '%s' (Premature end of memory resource while reading (pos 0, count 4, "
         "size 2).), using its default 'Military'. // ui.s"},
        {"huge", std::string("\xff\xff\xff\xff" "Red", 7), "Military",
         "Unable to read the stored setting '%s' (String length 4294967295 too long in readString().), using its "
         "default 'Military'. // ui.s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = item(c.name);
        CDataBuffer payload;
        uint8_t* to = payload.allocate(static_cast<int32_t>(c.payload.size()));
        ASSERT_NE(to, nullptr);
        std::memcpy(to, c.payload.data(), c.payload.size());
        CLocalData::instance().store(CString(name.c_str()), payload, nullptr, CApplicationData::tagOf("dstr"));
        // Run before the attribute exists, so that the value shown below can come only from its
        // set-up and not from a waiting notice.
        pumpRun();

        EventTree tree;
        // Opened after the store and before the set-up, so the lines captured are those of reading
        // the item.
        LogCapture log;
        CSharedAttribute* shared = addShared(tree, "s", {{"attribute", "v"}, {"data-name", name}, {"def-value", "Military"}});
        EXPECT_EQ(str(shared->getAttrString(CString("v"))), c.shown);
        if (c.logged == nullptr) {
            // The streamed line is evaluated only when the expectation fails, which means that the
            // list has an entry.
            EXPECT_TRUE(log.lines.empty()) << log.lines[0];
        } else {
            std::string expected = c.logged;
            // The item name is made at run time, so it takes the place of the two characters %s in
            // the expected line.
            expected.replace(expected.find("%s"), 2, name);
            EXPECT_EQ(log.lines, std::vector<std::string>{expected});
        }
    }
}

TEST(CSharedAttribute, ATextTooLongForTheItemFailsAndKeepsTheSavedValue)
{
    prepare();
    EventTree tree;
    const std::string name = item("long");
    CSharedAttribute* shared = addShared(tree, "long", {{"attribute", "v"}, {"data-name", name}});
    // A good value goes in first, so that there is something the refused one could damage.
    ASSERT_EQ(shared->storeValue(CString("kept")), nullptr);
    pumpRun();
    ASSERT_EQ(str(shared->getAttrString(CString("v"))), "kept");

    CErrorChain* error = shared->storeValue(CString(std::string(70000, 'x').c_str()));
    ASSERT_NE(error, nullptr) << "more than a stream string holds";
    std::vector<std::string> lines = takeLines(error);
    EXPECT_EQ(lines[0], "String length 70000 too long in writeString().");
    EXPECT_TRUE(endsWith(lines.back(), " ) // ui.long")) << lines.back();
    // Gives a notice wrongly posted by the failed call the chance to arrive before the value is
    // checked again.
    pumpRun();
    EXPECT_EQ(str(shared->getAttrString(CString("v"))), "kept");
    // Cache and file are read separately, since a failure halfway could leave them different. Both
    // must hold the length 4 and "kept", 8 bytes in all.
    for (bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "from the file" : "from the cache");
        CDataBuffer stored;
        CLocalData::instance().load(CString(name.c_str()), stored, CApplicationData::tagOf("dstr"), reload);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(stored.size())),
                  std::string("\x04\0\0\0" "kept", 8));
    }
}

TEST(CSharedAttribute, ATextFromTheSettingsIsStoredLiterallyNeverAsAReference)
{
    prepare();
    EventTree tree;
    CObject* target = tree.add("core:object", "target");
    ASSERT_EQ(target->setAttrText(CString("secret"), CString("wired"), true), nullptr);
    const std::string name = item("text");
    CSharedAttribute* shared = addShared(tree, "shared", {{"attribute", "shown"}, {"data-name", name}});
    // A full link, the @link form and a lone opening brace. Taken as a reference, the first would
    // show "wired" instead of its own text.
    for (const char* stored : {"{*/ui.target secret}", "{@link */ui.target secret}", "{"}) {
        SCOPED_TRACE(stored);
        ASSERT_EQ(shared->storeValue(CString(stored)), nullptr);
        pumpRun();
        EXPECT_EQ(str(shared->getAttrString(CString("shown"))), stored) << "the text as the file holds it";
        EXPECT_EQ(str(target->getAttrString(CString("secret"))), "wired") << "no other attribute is touched";
    }
}

// A setting written at every frame of a drag: after the first writes, storing the value
// (encoding, the store's write, the notice and the "update" it posts) and the update that
// brings it to every shared attribute of the item ask for no memory.
TEST(CSharedAttribute, StoringTheSameSettingAgainAndAgainAllocatesNothing)
{
    prepare();
    EventTree first;
    EventTree second;
    const std::string name = item("precision");
    CSharedAttribute* writer = addShared(first, "writer", {{"attribute", "value"}, {"data-name", name}, {"def-value", "0.8"}});
    CSharedAttribute* reader = addShared(second, "reader", {{"attribute", "shown"}, {"data-name", name}});
    // The three values differ but have the same length, so no store can be skipped as unchanged
    // and none needs more room than the one before.
    const CString values[] = {CString("0.8316"), CString("0.9000"), CString("0.8082")};
    // Each value is stored once uncounted, so that memory asked for on first use is already there.
    // The last one is values[2], and the counted loop starts with values[0], so its first store is
    // a change as well.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(writer->storeValue(values[i]), nullptr);
        pumpRun();
    }

    // Failures are added up and checked after counting has stopped, because a failing test macro
    // builds a message and would itself allocate.
    int failures = 0;
    // Two counters run side by side: the probe sees requests made through the framework's
    // allocator, the hooks those that reach the C library. Both are limited to this thread.
    startCountingThread(pthread_self());
    CAllocationProbe::startOnThisThread();
    for (int i = 0; i < 200; ++i) {
        CErrorChain* error = writer->storeValue(values[i % 3]);
        failures += error != nullptr ? 1 : 0;
        delete error;
        pumpRun();
    }
    CAllocationProbe::stop();
    stopCountingThread();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(CAllocationProbe::requestCount(), 0) << "framework requests over 200 stored values";
#if PW_COUNTS_LIBC
    EXPECT_EQ(libcAllocations.load(), 0) << "C library allocations over 200 stored values";
#endif
    // The last round is i = 199, and 199 % 3 is 1, so both trees must end on "0.9000".
    EXPECT_EQ(str(writer->getAttrString(CString("value"))), str(values[199 % 3]));
    EXPECT_EQ(str(reader->getAttrString(CString("shown"))), str(values[199 % 3]));
}
