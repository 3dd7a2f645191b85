// The transport between an instance's interface base and its editors: client ids, queueing
// and broadcast, delivery on the editor's thread, refusals, and what the connectors do when
// one end goes first.

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Other/Interface/FakeDataProvider.h"
#include "Other/Interface/InterfaceTestSupport.h"
#include "Platform/UIPump.h"

namespace brv {
namespace {

using interfacetest::blockOf;
using interfacetest::Editor;
using interfacetest::FakeDataProvider;
using interfacetest::Instance;

class ParamInterfaceTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        interfacetest::registerTestTypes();
        pumpRun();   // nothing of an earlier test may remain
    }

    CPumpManualClock clock{1000};
};

// A block of command with len bytes of payload (so a length above 32 lives in a heap block).
void fillBlock(CDataBuffer& block, const char* command, int32_t payload)
{
    std::vector<uint8_t> bytes = blockOf(command);
    bytes.resize(bytes.size() + static_cast<size_t>(payload), 0xA5);
    std::memcpy(block.allocate(static_cast<int32_t>(bytes.size())), bytes.data(), bytes.size());
}

TEST_F(ParamInterfaceTransport, ClientIdsCountUpAndAreNeverGivenTwice)
{
    Instance instance;
    auto first = std::make_unique<Editor>(instance);
    auto second = std::make_unique<Editor>(instance);
    EXPECT_EQ(first->connector->clientId, 0);
    EXPECT_EQ(second->connector->clientId, 1);
    EXPECT_EQ(first->client->clientId, 0) << "the client object copies its connector's id";
    first.reset();
    EXPECT_EQ(instance.connector->clientCount(), 1) << "a closing editor leaves the client map";
    Editor third(instance);
    EXPECT_EQ(third.connector->clientId, 2);
}

TEST_F(ParamInterfaceTransport, TheLastClientIdIsTheLargestThatFitsAnEditorsIds)
{
    Instance instance;
    CParamInterfaceClientConnectorUni* fake = nullptr;   // entered and left, never reached
    int32_t id = -1;
    for (int32_t expected = 0; expected <= CParamInterfaceBaseConnectorUni::kMaxClientId; ++expected) {
        ASSERT_EQ(instance.connector->attachClient(fake, &id), nullptr);
        ASSERT_EQ(id, expected);
        instance.connector->detachClient(id);
    }
    // 0x7FFF × 65536 + 65535 is the largest id an editor can make; one more client would wrap.
    id = -1;
    std::vector<std::string> lines = pwtest::takeLines(instance.connector->attachClient(fake, &id));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "No client id is left (32768 clients have attached).");
    EXPECT_EQ(id, -1);
    EXPECT_EQ(instance.connector->clientCount(), 0);
}

TEST_F(ParamInterfaceTransport, ABroadcastQueuesACopyWithEveryClientInAscendingIdOrder)
{
    Instance instance;
    struct Case
    {
        const char* what;
        int editors;
        int32_t payload;
    };
    const Case cases[] = {
        {"no client: nothing happens", 0, 40},
        {"one client", 1, 40},
        {"three clients", 3, 40},
        {"a short block", 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Editor>> editors;
        for (int i = 0; i < c.editors; ++i)
            editors.push_back(std::make_unique<Editor>(instance));
        CDataBuffer block;
        fillBlock(block, "start-viz", c.payload);
        const uint8_t* original = block.data();
        const std::vector<uint8_t> bytes(block.data(), block.data() + block.size());

        instance.connector->sendToClient(-1, block);

        // The sender keeps its block, to build its next message in.
        EXPECT_EQ(block.data(), original);
        EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + block.size()), bytes);
        for (int i = 0; i < c.editors; ++i) {
            SCOPED_TRACE(i);
            CParamInterfaceClientConnector* connector = editors[static_cast<size_t>(i)]->connector;
            ASSERT_EQ(connector->pendingCount(), 1);
            CDataBuffer queued;
            ASSERT_TRUE(connector->copyPendingBlock(0, queued));
            EXPECT_EQ(std::vector<uint8_t>(queued.data(), queued.data() + queued.size()), bytes);
            EXPECT_FALSE(connector->copyPendingBlock(1, queued));
        }
        // Delivery in ascending id order: the posts were made in that order.
        std::vector<int32_t> order;
        for (auto& editor : editors)
            editor->client->action = [&order, id = editor->client->clientId] { order.push_back(id); };
        pumpRun();
        std::vector<int32_t> expected;
        for (auto& editor : editors)
            expected.push_back(editor->client->clientId);
        EXPECT_EQ(order, expected);
    }
}

// Blocks of any length wait in one run of bytes, each reaching the client at a 16-byte
// boundary as a block of its own would, in arrival order.
TEST_F(ParamInterfaceTransport, EveryQueuedBlockReachesTheClientAlignedAndWhole)
{
    Instance instance;
    Editor editor(instance);
    std::vector<uintptr_t> misalignments;
    editor.client->action = [&] {
        misalignments.push_back(reinterpret_cast<uintptr_t>(editor.client->messageReader.blockData()) % 16);
    };
    std::vector<std::vector<uint8_t>> sent;
    for (int32_t payload : {0, 1, 3, 19, 40, 300}) {
        CDataBuffer block;
        fillBlock(block, "start-viz", payload);
        sent.emplace_back(block.data(), block.data() + block.size());
        instance.connector->sendToClient(-1, block);
    }
    EXPECT_EQ(editor.connector->pendingCount(), 6);
    pumpRun();
    EXPECT_EQ(editor.client->blocks(), sent);
    EXPECT_EQ(misalignments, std::vector<uintptr_t>(6, 0));
}

TEST_F(ParamInterfaceTransport, AMessageToAnIdNotAttachedIsDroppedAndTheCallerKeepsItsBlock)
{
    Instance instance;
    Editor editor(instance);
    CDataBuffer block;
    fillBlock(block, "start-viz", 40);
    instance.connector->sendToClient(editor.connector->clientId + 1, block);
    EXPECT_EQ(block.size(), 13 + 40);
    EXPECT_EQ(editor.connector->pendingCount(), 0);
}

TEST_F(ParamInterfaceTransport, BeforeTheProviderAndAfterTheBaseGoesRequestsAreRefusedSilently)
{
    Instance instance;
    Editor editor(instance);
    FakeDataProvider provider;
    pwtest::LogCapture log;

    EXPECT_FALSE(editor.send("request-group-count", {editor.connector->clientId})) << "no provider yet";
    instance.base->setDataProvider(&provider);
    EXPECT_TRUE(editor.send("request-group-count", {editor.connector->clientId}));
    destroyObject(instance.base);   // its uninit unregisters it; the connector stays
    instance.base = nullptr;
    EXPECT_FALSE(editor.send("request-group-count", {editor.connector->clientId})) << "after uninit";

    EXPECT_EQ(editor.client->commands(), std::vector<std::string>{"update-group-count"});
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(ParamInterfaceTransport, BlocksAreComparedWholeAndShortOnesKeepTheirLength)
{
    Instance instance;
    Editor editor(instance);
    FakeDataProvider provider;
    provider.inputs = 8;
    provider.outputs = 6;
    provider.sidechains = 2;
    provider.sampleRate = 96000.0;
    instance.base->setDataProvider(&provider);

    // "start-viz": a count of 9 and the name, 13 bytes, in the queue's inline room.
    instance.base->sendStartViz(-1);
    ASSERT_EQ(editor.connector->pendingCount(), 1);
    CDataBuffer queued;
    ASSERT_TRUE(editor.connector->copyPendingBlock(0, queued));
    EXPECT_EQ(queued.size(), 13);
    instance.base->sendIOChannelCounts(-1);
    instance.base->sendSampleRate(-1);
    instance.base->sendClearClient();
    instance.base->sendStopViz(editor.connector->clientId);
    pumpRun();

    const std::vector<uint8_t> rate = {0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xF7, 0x40};   // 96000.0
    std::vector<uint8_t> sampleRate = blockOf("update-sample-rate", {1});
    sampleRate.insert(sampleRate.end(), rate.begin(), rate.end());
    const std::vector<std::vector<uint8_t>> expected = {
        {9, 0, 0, 0, 's', 't', 'a', 'r', 't', '-', 'v', 'i', 'z'},
        blockOf("update-io-channel-counts", {8, 6, 2}),
        sampleRate,
        blockOf("clear-client"),
        blockOf("stop-viz"),
    };
    EXPECT_EQ(editor.client->blocks(), expected);
}

TEST_F(ParamInterfaceTransport, AnAnswerIsHandledBeforeTheRequestReturnsWithNoBaseLockHeld)
{
    Instance instance;
    Editor editor(instance);
    FakeDataProvider provider;
    instance.base->setDataProvider(&provider);

    // Another thread finds every lock of the base side free while the editor's handler runs.
    std::vector<bool> free;
    editor.client->action = [&] {
        auto takeAll = [&] {
            std::vector<bool> taken;
            for (CCriticalSection* lock : {&instance.connector->link->lock, &instance.connector->connectorLock,
                                           &instance.base->objectLock, &instance.base->lock,
                                           &instance.connector->clientMapLock}) {
                const bool got = lock->tryEnter();
                if (got)
                    lock->leave();
                taken.push_back(got);
            }
            return taken;
        };
        free = std::async(std::launch::async, takeAll).get();
    };
    EXPECT_TRUE(editor.send("request-internal-channel-count", {editor.connector->clientId}));
    EXPECT_EQ(editor.client->commands(), std::vector<std::string>{"update-internal-channel-count"});
    EXPECT_EQ(free, std::vector<bool>(5, true));
    EXPECT_EQ(pumpRun(), 0) << "no event for an answer the request's own run handled";
    EXPECT_EQ(editor.client->commands().size(), 1u);
}

// What a request's own run causes to arrive waits: the event for it is posted when the
// request ends, and the editor's pump handles it. A run that fails there is logged, and
// what its handler caused before failing arrives with the next run.
TEST_F(ParamInterfaceTransport, WhatARequestsRunCausesIsPostedWhenTheRequestEndsAndOutlivesAFailingRun)
{
    Instance instance;
    Editor editor(instance);
    FakeDataProvider provider;
    instance.base->setDataProvider(&provider);
    pwtest::LogCapture log;
    int handled = 0;
    editor.client->action = [&] {
        // The answer queues a block that fails; the failing one queues one more.
        CDataBuffer block;
        fillBlock(block, ++handled == 1 ? "fail-here" : "start-viz", 0);
        if (handled <= 2)
            instance.connector->sendToClient(-1, block);
    };
    EXPECT_TRUE(editor.send("request-internal-channel-count", {editor.connector->clientId}));
    EXPECT_EQ(editor.client->commands(), std::vector<std::string>{"update-internal-channel-count"});
    EXPECT_EQ(editor.connector->pendingCount(), 1);
    EXPECT_TRUE(log.lines.empty()) << "the failing block waits for its event";
    EXPECT_EQ(pumpRun(), 1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "client handler failed");
    EXPECT_EQ(editor.connector->pendingCount(), 1);
    EXPECT_EQ(pumpRun(), 1);
    EXPECT_EQ(editor.client->commands(), (std::vector<std::string>{"update-internal-channel-count", "start-viz"}));
    EXPECT_EQ(editor.connector->pendingCount(), 0);
}

// A client whose every block causes another (an editor answering each echo of its write with
// a write) is served one batch per run: a run handles what waited when it began, and each
// block its handlers cause comes with an event of its own, in order, so no run holds the
// editor's thread for longer than its batch.
TEST_F(ParamInterfaceTransport, ARunHandlesWhatWaitedWhenItBeganAndLeavesWhatItsHandlersCause)
{
    Instance instance;
    Editor editor(instance);
    FakeDataProvider provider;
    instance.base->setDataProvider(&provider);
    constexpr int kCaused = 5;
    int handled = 0;
    editor.client->action = [&] {
        if (++handled > kCaused)
            return;
        CDataBuffer block;
        fillBlock(block, "start-viz", 0);
        instance.connector->sendToClient(-1, block);
    };
    CDataBuffer first;
    fillBlock(first, "stop-viz", 0);
    instance.connector->sendToClient(-1, first);
    std::vector<std::string> expected{"stop-viz"};
    for (int run = 0; run <= kCaused; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(pumpRun(), 1);
        EXPECT_EQ(editor.client->commands(), expected);
        EXPECT_EQ(editor.connector->pendingCount(), run < kCaused ? 1 : 0);
        expected.push_back("start-viz");
    }
    EXPECT_EQ(pumpRun(), 0);
}

TEST_F(ParamInterfaceTransport, NoticesFromAnotherThreadWaitForTheEditorsPumpAndArriveInOrder)
{
    Instance instance;
    Editor editor(instance);
    FakeDataProvider provider;
    instance.base->setDataProvider(&provider);

    std::thread host([&] {
        instance.base->sendSampleRate(-1);
        instance.base->sendStartViz(-1);
        instance.base->sendIOChannelCounts(-1);
        instance.base->sendClearClient();
        instance.base->sendStopViz(-1);
    });
    host.join();
    EXPECT_TRUE(editor.client->commands().empty()) << "nothing runs before the pump";
    EXPECT_EQ(editor.connector->pendingCount(), 5);

    // The first run takes the whole batch at once: its handlers find the queue empty.
    std::vector<int32_t> stillQueued;
    editor.client->action = [&] { stillQueued.push_back(editor.connector->pendingCount()); };
    EXPECT_EQ(pumpRun(), 5) << "one event per block";
    EXPECT_EQ(editor.client->commands(), (std::vector<std::string>{"update-sample-rate", "start-viz",
                                                                   "update-io-channel-counts", "clear-client",
                                                                   "stop-viz"}));
    EXPECT_EQ(stillQueued, std::vector<int32_t>(5, 0));
}

TEST_F(ParamInterfaceTransport, UnknownAndFailingCommandsAreRefusedAtTheBaseAndLoggedAtTheClient)
{
    Instance instance;
    Editor editor(instance);
    FakeDataProvider provider;
    instance.base->setDataProvider(&provider);
    pwtest::LogCapture log;

    struct Case
    {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<uint8_t> longName = {0x01, 0xF0, 0x00, 0x00};   // 61441 bytes announced
    longName.resize(4 + 61441, 'a');
    const Case refused[] = {
        {"a command without a handler", blockOf("no-such-command")},
        {"a base-to-client command", blockOf("start-viz")},
        {"the object model's own entry", blockOf("release-child-bridged")},
        {"a block that ends before its field", blockOf("request-group-count")},
        {"an empty block", {}},
        {"a name longer than a stream string may be", longName},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        CDataBuffer block;
        if (!c.block.empty())
            std::memcpy(block.allocate(static_cast<int32_t>(c.block.size())), c.block.data(), c.block.size());
        EXPECT_FALSE(editor.connector->sendToBase(block));
    }
    EXPECT_NE(instance.root->findObject(CString("plugin.interface-base")), nullptr);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(ParamInterfaceTransport, AClientsFailureIsLoggedWithItsPlacesAndEndsItsBatch)
{
    // The chain: the handler's lines, its thunk's (none of its own for an unknown command),
    // the client object's, the client connector's.
    struct Case
    {
        const char* what;
        const char* failing;
        const char* message;
        size_t objectLine;
    };
    const Case cases[] = {
        {"a command the client has no handler for", "update-nothing", "Unknown event 'update-nothing'.", 1},
        {"a handler that fails", "fail-here", "client handler failed", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        Editor editor(instance);
        pwtest::LogCapture log;
        for (const char* command : {"start-viz", c.failing, "stop-viz"}) {
            CDataBuffer block;
            fillBlock(block, command, 0);
            instance.connector->sendToClient(-1, block);
        }
        pumpRun();
        EXPECT_EQ(editor.client->commands(), std::vector<std::string>{"start-viz"}) << "the rest is dropped";
        EXPECT_EQ(editor.connector->pendingCount(), 0);
        ASSERT_GE(log.lines.size(), c.objectLine + 2);
        EXPECT_EQ(log.lines[0], c.message);
        EXPECT_TRUE(pwtest::endsWith(log.lines[c.objectLine], "// ui.interface-client")) << log.lines[c.objectLine];
        EXPECT_TRUE(pwtest::endsWith(log.lines[c.objectLine + 1], "// ui.interface-client-connector"))
            << log.lines[c.objectLine + 1];
    }
}

TEST_F(ParamInterfaceTransport, WithoutAClientObjectTheBatchIsDroppedAndLogged)
{
    Instance instance;
    Editor editor(instance, false);
    pwtest::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        CDataBuffer block;
        fillBlock(block, "start-viz", 0);
        instance.connector->sendToClient(-1, block);
    }
    pumpRun();
    EXPECT_EQ(editor.connector->pendingCount(), 0);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "No client object defined.");
}

TEST_F(ParamInterfaceTransport, AnEditorClosingWithBlocksQueuedTakesThemAlong)
{
    Instance instance;
    auto editor = std::make_unique<Editor>(instance);
    for (int32_t payload : {0, 100}) {
        CDataBuffer block;
        fillBlock(block, "start-viz", payload);
        instance.connector->sendToClient(-1, block);
    }
    EXPECT_EQ(editor->connector->pendingCount(), 2);
    editor.reset();   // the sanitizer build sees both blocks freed
    EXPECT_EQ(instance.connector->clientCount(), 0);
    EXPECT_EQ(pumpRun(), 0) << "the editor's events went with its thread anchor";
}

TEST_F(ParamInterfaceTransport, AnEditorThatOutlivesItsInstanceIsCutLoose)
{
    auto instance = std::make_unique<Instance>();
    FakeDataProvider provider;
    instance->base->setDataProvider(&provider);
    Editor editor(*instance);
    EXPECT_TRUE(editor.send("request-group-count", {editor.connector->clientId}));

    // A notice queued before the instance went is still the editor's to handle.
    instance->base->sendStartViz(-1);
    instance.reset();
    EXPECT_FALSE(editor.send("request-group-count", {editor.connector->clientId}));
    EXPECT_EQ(editor.client->commands(), (std::vector<std::string>{"update-group-count", "start-viz"}));
    pumpRun();
    EXPECT_EQ(editor.client->commands().size(), 2u) << "the posted events find nothing more";
}

} // namespace
} // namespace brv
