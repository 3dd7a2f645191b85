// The audio interface base: its handlers and answers, byte for byte, its visualisation
// listeners on the instance's collector, what it asks of the host wrapper, and the order of
// its sample-rate notices.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Audio/Viz/CAudioVizSource.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Other/Interface/FakeDataProvider.h"
#include "Other/Interface/InterfaceTestSupport.h"
#include "Platform/UIPump.h"

namespace brv {
namespace {

using interfacetest::blockOf;
using interfacetest::Editor;
using interfacetest::FakeDataProvider;
using interfacetest::Instance;

// A block of command, then a stream string, then 32-bit fields.
std::vector<uint8_t> blockWithName(const char* command, int32_t first, const char* name, int32_t last)
{
    // The name goes out as a stream string: its byte count, then its characters with no
    // terminating zero. The count travels as the last 32-bit field given to blockOf, so for
    // "meter-a" a 7 precedes the seven characters.
    std::vector<uint8_t> bytes = blockOf(command, {first, static_cast<int32_t>(std::strlen(name))});
    bytes.insert(bytes.end(), name, name + std::strlen(name));
    // blockOf writes the command's four-byte length even when the command is empty, so skipping
    // four bytes leaves just the field, encoded as blockOf encodes its other fields.
    const std::vector<uint8_t> tail = blockOf("", {last});
    bytes.insert(bytes.end(), tail.begin() + 4, tail.end());
    return bytes;
}

// The block is taken by value, so a caller can wrap a temporary and get a longer copy back. The
// eight bytes follow the last field with no padding.
std::vector<uint8_t> withDouble(std::vector<uint8_t> bytes, double value)
{
    uint8_t raw[8];
    std::memcpy(raw, &value, 8);   // x86-64 is little-endian, as the messages are
    bytes.insert(bytes.end(), raw, raw + 8);
    return bytes;
}

// Hands a ready-made block to the connector, for messages that carry a string or end too early.
// The result is that of sendToBase: true when a handler took the message, false when it was
// refused.
bool sendBytes(Editor& editor, const std::vector<uint8_t>& bytes)
{
    CDataBuffer block;
    if (!bytes.empty())
        std::memcpy(block.allocate(static_cast<int32_t>(bytes.size())), bytes.data(), bytes.size());
    return editor.connector->sendToBase(block);
}

// Members are built in the order they are declared and destroyed in reverse. The editor is built
// on the instance, so it must stay below it, and it closes first.
class AudioInterfaceBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The members already exist when SetUp runs, so this handles events that an earlier test
        // or the building of the fixture may have posted, before a test looks at its blocks.
        pumpRun();
        // The base refuses requests while it has no provider, so this has to come before a test
        // sends one.
        instance.base->setDataProvider(&provider);
    }

    CPumpManualClock clock{1000};
    Instance instance;
    FakeDataProvider provider;
    Editor editor{instance};
};

TEST_F(AudioInterfaceBase, AnswersTheAskingClientWithTheProvidersValues)
{
    // This editor asks for nothing. It is attached so that an answer broadcast by mistake would
    // have somewhere to show up.
    Editor other(instance);
    provider.internalChannels = 8;
    provider.groups = 4;
    provider.inputs = 6;
    provider.outputs = 2;
    provider.sidechains = 2;
    provider.sampleRate = 44100.0;
    const int32_t me = editor.connector->clientId;

    struct Case
    {
        const char* request;
        std::vector<uint8_t> answer;
    };
    // The channel counts go out as inputs, outputs, sidechains: 6, 2, 2. The 1 before 44100.0 is
    // the number of the sample-rate notice; the instance is new for this test and this is its
    // first.
    const Case cases[] = {
        {"request-internal-channel-count", blockOf("update-internal-channel-count", {8})},
        {"request-group-count", blockOf("update-group-count", {4})},
        {"request-io-channel-counts", blockOf("update-io-channel-counts", {6, 2, 2})},
        {"request-sample-rate", withDouble(blockOf("update-sample-rate", {1}), 44100.0)},
        {"request-export-slot-names", blockOf("export-slot-names", {0})},
        {"request-viz-data", withDouble(blockOf("viz-data"), 0.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Blocks pile up in the client from case to case, so each case expects one more than
        // before and compares the last. The answer is handled before send returns, hence no pump
        // run inside the loop.
        const size_t before = editor.client->blocks().size();
        EXPECT_TRUE(editor.send(c.request, {me}));
        const auto blocks = editor.client->blocks();
        ASSERT_EQ(blocks.size(), before + 1);
        std::vector<uint8_t> expected = c.answer;
        if (std::string(c.request) == "request-viz-data") {
            // The terminator is a single zero field. The whole answer is then the name, the double
            // 0.0 and these four bytes.
            const std::vector<uint8_t> end = blockOf("", {0});
            expected.insert(expected.end(), end.begin() + 4, end.end());   // no source: the terminator
        }
        EXPECT_EQ(blocks.back(), expected);
    }
    // A block for the other editor would still be queued at this point. Without this run the check
    // below would pass even if one had been sent.
    pumpRun();
    EXPECT_TRUE(other.client->blocks().empty()) << "answers go to the asking client only";
}

TEST_F(AudioInterfaceBase, VisualisationListenersCountInOnceAndOutOnce)
{
    // A listener id holds the client id in its upper 16 bits and the editor's own count in the
    // lower. The fixture's editor is client 0, so id is 1 here and the slot listener uses 2.
    const int32_t id = (editor.connector->clientId << 16) + 1;
    struct Step
    {
        const char* what;
        std::vector<uint8_t> message;
        // Both figures are totals expected after the step, not the change it makes. Listening
        // twice under one id must leave 1, not 2, and a second unlisten must leave 0, not -1.
        int32_t sourceDelta;    // of "meter-a"
        int32_t slotCount;      // of "meter-b" in slot 3
    };
    const Step steps[] = {
        {"a source listener makes the source", blockWithName("listen-viz", -1, "meter-a", id), 1, 0},
        {"the same id again is ignored", blockWithName("listen-viz", -1, "meter-a", id), 1, 0},
        {"a slot listener subscribes the slot", blockWithName("listen-viz", 3, "meter-b", id + 1), 1, 1},
        {"unlisten withdraws the source", blockOf("unlisten-viz", {id}), 0, 1},
        {"a second unlisten does nothing", blockOf("unlisten-viz", {id}), 0, 1},
        {"unlisten withdraws the slot", blockOf("unlisten-viz", {id + 1}), 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(sendBytes(editor, step.message));
        // The source must be found after every step, also once its delta is back at 0: withdrawing
        // a listener does not take the source out of the collector.
        CAudioVizSource* source = instance.viz->findSource(CString("meter-a"));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->pendingDelta.load(), step.sourceDelta);
        int32_t count = 0;
        // A missing table, a missing name and a missing entry for slot 3 all read as a count of 0,
        // so the steps before the slot listener need no special case.
        if (instance.viz->pendingSubscriptions != nullptr) {
            if (auto* node = instance.viz->pendingSubscriptions->find(CString("meter-b")))
                for (const auto& entry : node->value)
                    if (entry.slot == 3)
                        count = entry.count;
        }
        EXPECT_EQ(count, step.slotCount);
    }
    EXPECT_TRUE(instance.base->vizListeners.isEmpty());
}

TEST_F(AudioInterfaceBase, AMessageCutShortChangesNothing)
{
    std::vector<uint8_t> cut = blockWithName("listen-viz", -1, "meter-c", 7);
    // Half of the closing four-byte id is dropped, while the slot and the name are still complete.
    // The handler must therefore read the message to its end before it makes a source or notes a
    // listener.
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(sendBytes(editor, cut));
    EXPECT_EQ(instance.viz->findSource(CString("meter-c")), nullptr);
    EXPECT_TRUE(instance.base->vizListeners.isEmpty());
}

TEST_F(AudioInterfaceBase, ItsUninitWithdrawsTheListenersAnEditorLeftBehind)
{
    EXPECT_TRUE(sendBytes(editor, blockWithName("listen-viz", -1, "meter-d", 1)));
    CAudioVizSource* source = instance.viz->findSource(CString("meter-d"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->pendingDelta.load(), 1);
    // The listener is still registered here, so the teardown itself has to take back the 1 that
    // listening added.
    destroyObject(instance.base);
    instance.base = nullptr;
    // The source can still be read after the base has gone because the collector holds it, not the
    // base.
    EXPECT_EQ(source->pendingDelta.load(), 0);
    EXPECT_FALSE(sendBytes(editor, blockOf("unlisten-viz", {1})));
}

TEST_F(AudioInterfaceBase, ItsUninitWaitsForAHandlerThatHoldsTheUndoLock)
{
    EXPECT_TRUE(sendBytes(editor, blockWithName("listen-viz", -1, "meter-e", 1)));
    CAudioVizSource* source = instance.viz->findSource(CString("meter-e"));
    ASSERT_NE(source, nullptr);

    // Another thread stands for a handler in the middle of its work on the listener map.
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::thread handler([&] {
        instance.base->lock.enter();
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the lock is left, so that whoever enters next sees it. Set afterwards, it
        // could still read false although the teardown had waited.
        released = true;
        instance.base->lock.leave();
    });
    // The teardown may start only once the other thread has the lock. Otherwise it could enter
    // first and find released still false.
    while (!holding)
        std::this_thread::yield();
    destroyObject(instance.base);
    instance.base = nullptr;
    EXPECT_TRUE(released.load()) << "the walk began only once the lock was free";
    EXPECT_EQ(source->pendingDelta.load(), 0);
    // The checks above are EXPECTs, which do not leave the test, so the join is reached even when
    // they fail. Destroying a thread that is still joinable would end the program.
    handler.join();
}

TEST_F(AudioInterfaceBase, InitNeedsItsConnectorAndBothCollectors)
{
    struct Case
    {
        const char* what;
        const char* baseConnector;
        const char* paramCollector;
        const char* vizCollector;
        const char* message;
    };
    // Each case spoils one attribute and keeps the other two valid, so the error has one cause. A
    // name with ^ is looked up beside the new object: under plugin, '^no-viz' becomes
    // 'plugin.no-viz'.
    const Case cases[] = {
        {"an empty collector", "^interface-base-connector", "", "^viz-collector",
         "Object name attribute 'param-collector' cannot be empty."},
        {"a connector of another class", "^param-collector", "^param-collector", "^viz-collector",
         "Name attribute 'base-connector' refers to object '^param-collector' ('plugin.param-collector') of "
         "incompatible type."},
        {"no visualisation collector there", "^interface-base-connector", "^param-collector", "^no-viz",
         "Name attribute 'viz-collector' refers to a non-existent object '^no-viz' ('plugin.no-viz')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAttrMap attributes;
        attributes.findOrInsertValue("base-connector").setText(CString(c.baseConnector));
        attributes.findOrInsertValue("param-collector").setText(CString(c.paramCollector));
        attributes.findOrInsertValue("viz-collector").setText(CString(c.vizCollector));
        CAudioInterfaceBase* base = nullptr;
        std::vector<std::string> lines = pwtest::takeLines(instance.plugin->createChild(
            &base, CString("audio:interface-base"), CString("failing-base"), false, nullptr, &attributes));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(pwtest::endsWith(lines[1], "// plugin.failing-base")) << lines[1];
        // An object handed back along with the error is destroyed before the next round asks for
        // the same child name.
        if (base != nullptr)
            destroyObject(base);
    }
}

TEST_F(AudioInterfaceBase, TwoEditorsAskingForDataTakeDisjointPackets)
{
    Editor other(instance);
    CAudioVizSource* source = instance.viz->acquireSource(CString("meter-f"));
    ASSERT_NE(source, nullptr);
    // Nobody has asked yet, so both packets wait in the collector: the first editor to ask gets 2
    // readings, the second 0. The packet pushed later goes to the other editor, which asks first
    // that time.
    viztest::pushMeter(*instance.viz, source, 0, 0.25, 0.5);
    viztest::pushMeter(*instance.viz, source, 1, 0.25, 0.75);

    auto readingsOf = [](Editor& asking) {
        EXPECT_TRUE(asking.send("request-viz-data", {asking.connector->clientId}));
        const std::vector<uint8_t> block = asking.client->blocks().back();
        // Skips the four-byte length and the eight characters of the command, 12 bytes in all.
        const std::vector<uint8_t> body(block.begin() + 4 + 8, block.end());   // past "viz-data"
        return viztest::readAnswer(body).readings.size();
    };
    EXPECT_EQ(readingsOf(editor), 2u);
    EXPECT_EQ(readingsOf(other), 0u) << "each packet goes into one answer";
    viztest::pushMeter(*instance.viz, source, 0, 0.5, 0.5);
    EXPECT_EQ(readingsOf(other), 1u);
}

TEST_F(AudioInterfaceBase, AnOpenUndoRecordDiesWithTheBaseUnsubmitted)
{
    auto* node = instance.base->openUndoRecords.findOrInsert((editor.connector->clientId << 16) + 1);
    ASSERT_NE(node, nullptr);
    // The record goes straight into the map, so the provider has seen no begin. Any call it logs
    // would come from the teardown.
    node->value = new CAudioParamUndoStep(CString("Knob turn"), false, -1);
    destroyObject(instance.base);
    instance.base = nullptr;
    EXPECT_TRUE(provider.calls().empty()) << "no edit is ended for the host";
    // The sanitizer build sees the record freed with the base.
}

TEST_F(AudioInterfaceBase, EditGesturesAndTheLabelImportReachTheProvider)
{
    EXPECT_TRUE(editor.send("import-channel-labels"));
    // The two numbers differ, so swapping them on the way would show in the provider's log.
    instance.base->beginParamEdit(nullptr, 3, 1);
    instance.base->endParamEdit(nullptr, 3, 1);
    EXPECT_EQ(provider.calls(), (std::vector<std::string>{"import 0 0", "begin 3 1", "end 3 1"}));
}

TEST_F(AudioInterfaceBase, SampleRateNoticesLeaveNumberedInTheOrderTheyArrive)
{
    constexpr int kEach = 40;
    // The -1 addresses every attached client. The one editor thus receives 40 notices from this
    // thread besides the 40 answers to its own requests.
    std::thread host([&] {
        for (int i = 0; i < kEach; ++i)
            instance.base->sendSampleRate(-1);
    });
    for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(editor.send("request-sample-rate", {editor.connector->clientId}));
    // The join comes before the pump run, so that no notice can be queued after the last delivery.
    host.join();
    pumpRun();

    std::vector<int32_t> numbers;
    for (const auto& block : editor.client->blocks()) {
        int32_t number = 0;
        // The number follows the four-byte length and the 18 characters of "update-sample-rate",
        // at offset 22.
        std::memcpy(&number, block.data() + 4 + 18, 4);
        numbers.push_back(number);
    }
    ASSERT_EQ(numbers.size(), size_t{2 * kEach});
    // The 80 blocks must read 1 to 80. If a number were drawn in one step and its block queued in
    // another, the two threads could interleave and deliver 2 before 1.
    for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], static_cast<int32_t>(i) + 1) << "notice " << i;
}

// A derived class whose override of one handler must be the one the table runs.
class CountingBase : public CAudioInterfaceBase
{
public:
    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CountingBase(), handlers); }
    // Counts the call and then lets the base class answer, so the test can check both the override
    // and the reply.
    CErrorChain* onRequestGroupCount() override
    {
        ++overrides;
        return CAudioInterfaceBase::onRequestGroupCount();
    }
    int overrides = 0;
};

TEST_F(AudioInterfaceBase, ADerivedClassesOverrideIsTheHandlerThatRuns)
{
    // The type registry outlasts a single test, so a repeated run in the same process must not
    // register the name again.
    static std::once_flag once;
    std::call_once(once, [] {
        delete CObject::registerCreator(CString("test:counting-interface-base"), &CountingBase::create,
                                        &CAudioInterfaceBase::buildHandlerMap);
    });
    CAttrMap attributes;
    attributes.findOrInsertValue("base-connector").setText(CString("^interface-base-connector"));
    attributes.findOrInsertValue("param-collector").setText(CString("^param-collector"));
    attributes.findOrInsertValue("viz-collector").setText(CString("^viz-collector"));
    CountingBase* counting = nullptr;
    // The new base is given the connector instance.base already uses. The request below must then
    // reach the new one, and the single answer shows that the two do not both reply.
    ASSERT_EQ(instance.plugin->createChild(&counting, CString("test:counting-interface-base"),
                                           CString("counting-base"), false, nullptr, &attributes),
              nullptr);
    // A provider belongs to one base, so the fixture's call in SetUp does not cover this one.
    counting->setDataProvider(&provider);
    EXPECT_TRUE(editor.send("request-group-count", {editor.connector->clientId}));
    EXPECT_EQ(counting->overrides, 1);
    EXPECT_EQ(editor.client->commands(), std::vector<std::string>{"update-group-count"});
}

} // namespace
} // namespace brv
