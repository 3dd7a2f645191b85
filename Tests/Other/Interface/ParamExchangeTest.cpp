// Editors listening to and changing the instance's parameters through the client object,
// and the undo records that their gestures open and submit.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Audio/Support/StoredFormBytes.h"
#include "Audio/Undo/CAudioParamUndoList.h"
#include "ClientTestSupport.h"
#include "Other/Interface/CParamInterfaceMessage.h"

using namespace brv;
using clienttest::ClientEditor;
using clienttest::ParamProbe;
using clienttest::RegistryProbe;
using clienttest::WiredInstance;

namespace {

// The step names an editor holds, less "Undo history start".
std::vector<std::string> stepsOf(const CParamInterfaceClient& client)
{
    std::vector<std::string> out;
    for (int i = 1; i < client.undoHistoryNames.count(); ++i)
        out.push_back(pwtest::str(client.undoHistoryNames[i]));
    return out;
}

int32_t historyCount(WiredInstance& instance)
{
    CLockScope hold(instance.base->lock);
    // A null history counts as 0, so tests can compare counts before and after an edit whether or
    // not a history exists yet.
    return instance.base->history != nullptr ? instance.base->history->count() : 0;
}

// An instance with the grouped parameter and one editor listening to it.
struct GroupedEditor
{
    // The member order matters, because members are initialised from top to bottom: the parameter
    // is defined before the editor listens to it, and the probe exists before the initialiser of
    // id passes its address. Destruction runs the other way, so the editor closes while its probe
    // and the instance are still alive.
    WiredInstance instance;
    CAudioParam* param = clienttest::defineGrouped(instance);
    ParamProbe probe;
    ClientEditor editor{instance};
    int32_t id = editor.client->listenParam(CString("plugin.test.grouped"), &probe);
};

TEST(ParamExchange, FirstIdsOfEachKindComeFromTheClientNumber)
{
    WiredInstance instance;
    ClientEditor first(instance);
    ClientEditor second(instance);
    ParamProbe param;
    RegistryProbe registry;
    struct Case
    {
        ClientEditor* editor;
        int32_t expected;
    };
    // A client's ids start at its number times 65536, plus 1: client 0 gets 1, client 1 gets
    // 65537. Parameters, undo records, registries and visualisations count separately, so only the
    // parameter id below is one further on; the other three kinds still give the first number.
    const Case cases[] = {{&first, 1}, {&second, 65537}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CAudioInterfaceClient* client = c.editor->client;
        // The group-names listener took the first parameter id of each editor.
        EXPECT_EQ(client->paramListeners.find(c.expected) != nullptr, true);
        EXPECT_EQ(client->listenParam(CString("plugin.test.nothing"), &param), c.expected + 1);
        EXPECT_EQ(client->createUndoData(CString("Gesture"), false, 0xFFFFFFFFu), static_cast<uint32_t>(c.expected));
        int32_t id = -1;
        client->listenRegistry(CString("plugin.param-registry"), &registry, id);
        EXPECT_EQ(id, c.expected);
        EXPECT_EQ(client->listenViz(-1, CString("meter")), c.expected);
        client->removeUndoData(static_cast<uint32_t>(c.expected));
    }
}

TEST(ParamExchange, AClientsLastIdOfAKindIsItsOwnAndTheNextIsRefused)
{
    clienttest::CaptureEditor editor;
    CAudioInterfaceClient* client = editor.client;
    ParamProbe probe;
    RegistryProbe registry;
    // Client 0's ids end at 65535; 65536 would be client 1's first.
    client->paramListenerCount = 65534;
    // With each counter at 65534 the next id is 65535, which is still granted; the request after
    // that has to be refused for each of the four kinds.
    client->undoCount = 65534;
    client->registryListenerCount = 65534;
    client->vizListenerCount = 65534;
    EXPECT_EQ(client->listenParam(CString("plugin.a"), &probe), 65535);
    EXPECT_EQ(client->createUndoData(CString("a"), false, 0), 65535u);
    int32_t id = 0;
    client->listenRegistry(CString("plugin.param-registry"), &registry, id);
    EXPECT_EQ(id, 65535);
    EXPECT_EQ(client->listenViz(-1, CString("meter")), 65535);

    const size_t sent = editor.connector->sent.size();
    registry.calls.clear();
    EXPECT_EQ(client->listenParam(CString("plugin.b"), &probe), CParamInterfaceClient::kNoId);
    EXPECT_EQ(client->createUndoData(CString("b"), false, 0), static_cast<uint32_t>(CParamInterfaceClient::kNoId));
    client->listenRegistry(CString("plugin.param-registry"), &registry, id);
    // The variable still held 65535 from the request that succeeded, so -1 shows that a refusal
    // writes the id too and does not leave the old one standing.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(client->listenViz(-1, CString("meter")), CParamInterfaceClient::kNoId);
    // A refusal happens before anything leaves the editor: no message is sent, no listener is
    // entered under 65536 and the registry probe hears nothing.
    EXPECT_EQ(editor.connector->sent.size(), sent);
    EXPECT_EQ(client->paramListeners.find(65536), nullptr);
    EXPECT_EQ(registry.calls, std::vector<std::string>{});
}

TEST(ParamExchange, ChangeParamOfOneRealIsSixtyEightBytes)
{
    clienttest::CaptureEditor editor;
    WiredInstance instance;
    CAudioParam* param = clienttest::defineGrouped(instance);
    const std::vector<double> value = {0.25};
    CAudioParamChange change = clienttest::realChange(param, 2, 1, value);
    editor.client->changeParam(7, change, 0xFFFFFFFFu);
    const CAudioParamLayout layout = param->infoLayout();
    pwtest::ByteBuilder expected;
    // The sum behind 68: the name takes 4 bytes of length and 12 of text, the listener id and undo
    // id 8, the nine 32-bit fields of the change 36, and the one real 8. That is 16 + 8 + 36 + 8.
    // The change's first two fields are its group, 2, and its first element, 1.
    expected.str("change-param").u32(7).u32(0xFFFFFFFFu);
    expected.u32(2).u32(1).u32(1).u32(0).u32(1).u32(0).u32(0).u32(0).u32(layout.reserved).real(0.25);
    ASSERT_FALSE(editor.connector->sent.empty());
    EXPECT_EQ(editor.connector->sent.back(), expected.bytes);
    EXPECT_EQ(editor.connector->sent.back().size(), 68u);
}

TEST(ParamExchange, ListeningSendsTheInformationThenEveryGroupInOrder)
{
    WiredInstance instance;
    clienttest::defineGrouped(instance);
    ClientEditor editor(instance);
    struct Case
    {
        const char* name;
        std::vector<std::string> calls;
    };
    // Group 1 holds no values and is still announced, with a count of 0, between groups 0 and 2. A
    // listener can therefore rely on one notice for each group of a defined parameter.
    const Case cases[] = {
        {"plugin.test.grouped", {"info", "layout 4", "group 0: 4", "group 1: 0", "group 2: 2"}},
        // A name the collector did not know gets a parameter without definition: the
        // information alone, no values.
        {"plugin.test.unknown", {"info"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamProbe probe;
        int32_t id = editor.client->listenParam(CString(c.name), &probe);
        EXPECT_EQ(probe.calls, c.calls);
        // The probe lives for one round only, so its listener has to go before the next round
        // starts.
        editor.client->unlistenParam(id);
    }
}

TEST(ParamExchange, EveryListenerOfTheParameterHearsAnEditorsChangeTheSenderToo)
{
    WiredInstance instance;
    CAudioParam* param = clienttest::defineGrouped(instance);
    ClientEditor first(instance);
    ClientEditor second(instance);
    ParamProbe mine;
    ParamProbe theirs;
    int32_t id = first.client->listenParam(CString("plugin.test.grouped"), &mine);
    second.client->listenParam(CString("plugin.test.grouped"), &theirs);
    // Listening itself already brought the information and the groups; clearing both probes leaves
    // only the notices of the change to compare.
    mine.calls.clear();
    theirs.calls.clear();
    const std::vector<double> value = {9.5};
    // The change covers element 2 of group 0 alone, so the notices below report a count of 1 and
    // not the group's 4.
    first.client->changeParam(id, clienttest::realChange(param, 0, 2, value), CParamInterfaceClient::kNoUndo);
    // The sender's answer is handled before the request returns; another editor's waits for
    // its thread's pump.
    EXPECT_EQ(mine.calls, std::vector<std::string>{"group 0: 1"});
    ClientEditor::pump();
    EXPECT_EQ(mine.value(0, 2), 9.5);
    EXPECT_EQ(theirs.calls, std::vector<std::string>{"group 0: 1"});
    EXPECT_EQ(theirs.value(0, 2), 9.5);
    EXPECT_EQ(param->values.elementValue(0, 2), 9.5);

    // After unlisten the editor hears no more.
    first.client->unlistenParam(id);
    first.client->changeParam(id, clienttest::realChange(param, 0, 2, value), CParamInterfaceClient::kNoUndo);
    EXPECT_EQ(mine.calls.size(), 1u);
}

TEST(ParamExchange, AnOpenRecordBeginsEachElementOnceAndEndsThemWhenSubmitted)
{
    GroupedEditor fixture;
    WiredInstance& instance = fixture.instance;
    CAudioParam* param = fixture.param;
    ClientEditor& editor = fixture.editor;
    ParamProbe& probe = fixture.probe;
    const int32_t id = fixture.id;
    // Counts are compared with this starting value, so the test does not depend on the steps the
    // instance already has.
    const int32_t stepsBefore = historyCount(instance);
    uint32_t undo = editor.client->createUndoData(CString("Grouped change"), false, 0xFFFFFFFFu);
    const std::vector<double> first = {7.0, 8.0};
    const std::vector<double> second = {7.5, 8.5};
    // Two values from element 3 on reach elements 3 and 4, which gives two gestures. The second
    // change touches the same two elements and must not begin them again.
    editor.client->changeParam(id, clienttest::realChange(param, 1, 3, first), undo);
    editor.client->changeParam(id, clienttest::realChange(param, 1, 3, second), undo);
    // Keys 3 * 256 + 1 = 769 and 4 * 256 + 1 = 1025: one gesture each, however many changes.
    EXPECT_EQ(instance.provider.calls(), (std::vector<std::string>{"begin param 1 3", "begin param 1 4"}));
    editor.client->submitUndoData(undo, CString::emptyString);
    EXPECT_EQ(instance.provider.calls(), (std::vector<std::string>{"begin param 1 3", "begin param 1 4",
                                                                   "end param 1 3", "end param 1 4"}));
    EXPECT_EQ(historyCount(instance), stepsBefore + 1);
    EXPECT_EQ(stepsOf(*editor.client).back(), "Grouped change");
    EXPECT_EQ(param->values.elementValue(1, 4), 8.5);
    // Undo gives group 1 back its gap.
    editor.client->setUndoHistoryPos(static_cast<int32_t>(editor.client->undoHistoryPosition) - 1);
    // The position is the number of applied steps, so one less took back the submitted step. The
    // count returns to 0, not just the values: group 1 was empty before elements 3 and 4 were
    // written.
    EXPECT_EQ(param->values.elementCounts[1], 0);
    EXPECT_EQ(probe.calls.back(), "group 1: 0");
}

TEST(ParamExchange, ChangesWithoutAnOpenRecordWriteWithoutGestureOrStep)
{
    GroupedEditor fixture;
    WiredInstance& instance = fixture.instance;
    CAudioParam* param = fixture.param;
    ClientEditor& editor = fixture.editor;
    const int32_t id = fixture.id;
    struct Case
    {
        const char* what;
        uint32_t undo;
    };
    const Case cases[] = {{"the editors' no-undo id", 0xFFFFFFFFu}, {"an id never opened", 12345u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t steps = historyCount(instance);
        const std::vector<double> value = {42.0};
        editor.client->changeParam(id, clienttest::realChange(param, 0, 0, value), c.undo);
        EXPECT_EQ(param->values.elementValue(0, 0), 42.0);
        editor.client->resetParam(id, 0, 0, c.undo, false);
        // 1.0 is the default of element 0 in group 0, so the reset also clears away the 42.0
        // before the next round writes it again.
        EXPECT_EQ(param->values.elementValue(0, 0), 1.0);
        // The provider's list is not cleared between rounds, so it has to stay empty through the
        // change and the reset of both cases.
        EXPECT_EQ(instance.provider.calls(), std::vector<std::string>{});
        EXPECT_EQ(historyCount(instance), steps);
    }
}

TEST(ParamExchange, AChangeOfAnotherLayoutWritesAndSendsNothing)
{
    GroupedEditor fixture;
    CAudioParam* param = fixture.param;
    ClientEditor& editor = fixture.editor;
    ParamProbe& probe = fixture.probe;
    const int32_t id = fixture.id;
    probe.calls.clear();
    const std::vector<double> pair = {1.0, 2.0};
    CAudioParamChange change = clienttest::realChange(param, 0, 0, pair);
    // The two reals are now described as one element of two values instead of two elements of one.
    // The amount of data still fits the description; only the element size disagrees with the
    // parameter's layout.
    change.layout.elementSize = 2;
    change.elementCount = 1;
    editor.client->changeParam(id, change, CParamInterfaceClient::kNoUndo);
    EXPECT_EQ(probe.calls, std::vector<std::string>{});
    EXPECT_EQ(param->values.elementValue(0, 0), 1.0);
}

TEST(ParamExchange, TwoMergingRecordsWithOneKeyMakeOneStepAndOneBroadcast)
{
    WiredInstance instance;
    CAudioParam* param = clienttest::defineGrouped(instance);
    ClientEditor editor(instance);
    // The watcher's queue is not pumped: it shows every notice the watcher would handle.
    ClientEditor watcher(instance);
    ParamProbe probe;
    int32_t id = editor.client->listenParam(CString("plugin.test.grouped"), &probe);
    // This empties the watcher's queue of what its own start brought, so that the queue read
    // further down holds only what the two drags caused.
    ClientEditor::pump();
    const int32_t steps = historyCount(instance);
    for (double v : {11.0, 12.0}) {
        // Each pass is a complete gesture with its own record: create, change, submit. What joins
        // the two is the merge flag together with the equal key, 7.
        uint32_t undo = editor.client->createUndoData(CString("Drag"), true, 7);
        const std::vector<double> value = {v};
        editor.client->changeParam(id, clienttest::realChange(param, 0, 1, value), undo);
        editor.client->submitUndoData(undo, CString::emptyString);
    }
    EXPECT_EQ(historyCount(instance), steps + 1);
    // The watcher does not listen to the grouped parameter, so the value changes do not show up
    // here. The first submit announces the new step; the second goes into that step and sends no
    // further notice.
    EXPECT_EQ(clienttest::pendingCommands(*watcher.tree.connector), std::vector<std::string>{"update-undo-history"});
    // The step's after state is the second drag's, its before state the first's.
    editor.client->setUndoHistoryPos(steps);
    // 2.0 is the value from before the first drag. Had the merge kept the second drag's starting
    // point, this would be 11.0.
    EXPECT_EQ(param->values.elementValue(0, 1), 2.0);
    editor.client->setUndoHistoryPos(steps + 1);
    EXPECT_EQ(param->values.elementValue(0, 1), 12.0);
}

TEST(ParamExchange, TheEmptyHistoryIsFiftyThreeBytes)
{
    WiredInstance instance;
    ClientEditor watcher(instance);
    // Without this pump the blocks from the watcher's own start would still be queued, and the
    // check for exactly one block would fail.
    ClientEditor::pump();
    instance.base->sendUndoHistory(watcher.client->clientId);
    pwtest::ByteBuilder expected;
    // The sum behind 53: 4 + 19 bytes for the command name, 4 for position 0, 4 for the count of
    // one name, and 4 + 18 for that name, so 23 + 8 + 22. An empty history thus still sends the
    // name of its starting point.
    expected.str("update-undo-history").u32(0).u32(1).str("Undo history start");
    const std::vector<std::vector<uint8_t>> blocks = clienttest::pendingBlocks(*watcher.tree.connector);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], expected.bytes);
    EXPECT_EQ(expected.bytes.size(), 53u);
}

TEST(ParamExchange, AClosingEditorEndsTheGesturesOfItsOpenRecords)
{
    WiredInstance instance;
    CAudioParam* param = clienttest::defineGrouped(instance);
    const int32_t steps = historyCount(instance);
    {
        ClientEditor editor(instance);
        ParamProbe probe;
        int32_t id = editor.client->listenParam(CString("plugin.test.grouped"), &probe);
        uint32_t undo = editor.client->createUndoData(CString("Left open"), false, 0xFFFFFFFFu);
        const std::vector<double> value = {3.5};
        editor.client->changeParam(id, clienttest::realChange(param, 2, 0, value), undo);
        // The gesture begins with the first change of the element, not when the record is created.
        EXPECT_EQ(instance.provider.calls(), std::vector<std::string>{"begin param 2 0"});
    }
    // The record was never submitted, yet its gesture is ended when the editor goes out of scope.
    // Closing drops the record without adding a step, but it does not roll the parameter back: 3.5
    // stays.
    EXPECT_EQ(instance.provider.calls(), (std::vector<std::string>{"begin param 2 0", "end param 2 0"}));
    EXPECT_TRUE(instance.base->openUndoRecords.isEmpty());
    EXPECT_EQ(historyCount(instance), steps);
    EXPECT_EQ(param->values.elementValue(2, 0), 3.5);
}

TEST(ParamExchange, ShortMessagesChangeNothing)
{
    GroupedEditor fixture;
    WiredInstance& instance = fixture.instance;
    CAudioParam* param = fixture.param;
    const int32_t id = fixture.id;
    struct Case
    {
        const char* command;
        std::vector<int32_t> fields;
    };
    // Each lacks its last field.
    const Case cases[] = {
        {"change-param", {id}},
        {"reset-param", {id, 0, 0, -1}},
        {"create-undo-data", {5}},
        {"submit-undo-data", {5}},
        {"unlisten-param", {}},
        {"set-undo-history-pos", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The block goes straight to the interface base, past the editor's client, because the
        // client's own methods take all their arguments and could not leave one out.
        std::vector<std::string> lines =
            clienttest::runOn(*instance.base, interfacetest::blockOf(c.command, c.fields));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("Premature end"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(param->values.elementValue(0, 0), 1.0);
    EXPECT_TRUE(instance.base->openUndoRecords.isEmpty());
    // The list above included an unlisten-param without an id, so the fixture's listener still
    // being there shows that the command took effect on nobody.
    EXPECT_NE(instance.base->paramListeners.find(id), nullptr);
}

} // namespace

namespace {

TEST(ParamExchange, ResetsReturnGroupsToTheirDefaults)
{
    GroupedEditor fixture;
    CAudioParam* param = fixture.param;
    CAudioInterfaceClient* client = fixture.editor.client;
    struct Case
    {
        const char* what;
        int32_t group;
        int32_t element;
        std::vector<double> group0;   // element 0 and 3 of group 0 afterwards
        std::vector<double> group2;   // element 0 and 1 of group 2 afterwards
    };
    // A group of -1 stands for every group and an element of -1 for the whole group. The last
    // case, group 0 and element 3, brings back only 4.0: element 0 of that group and both elements
    // of group 2 keep the -1.0 written before the reset.
    const Case cases[] = {
        {"every group", -1, -1, {1.0, 4.0}, {5.0, 6.0}},
        {"group 2 whole", 2, -1, {-1.0, -1.0}, {5.0, 6.0}},
        {"element 3 of group 0", 0, 3, {-1.0, 4.0}, {-1.0, -1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // -1.0 is none of the defaults, so it marks what a reset left alone. Both groups are
        // written anew in each round, which keeps the cases independent of their order.
        const std::vector<double> changed = {-1.0, -1.0, -1.0, -1.0};
        client->changeParam(fixture.id, clienttest::realChange(param, 0, 0, changed), CParamInterfaceClient::kNoUndo);
        client->changeParam(fixture.id, clienttest::realChange(param, 2, 0, {-1.0, -1.0}),
                            CParamInterfaceClient::kNoUndo);
        client->resetParam(fixture.id, c.group, c.element, CParamInterfaceClient::kNoUndo, false);
        EXPECT_EQ((std::vector<double>{param->values.elementValue(0, 0), param->values.elementValue(0, 3)}), c.group0);
        EXPECT_EQ((std::vector<double>{param->values.elementValue(2, 0), param->values.elementValue(2, 1)}), c.group2);
        // The editor's copy follows.
        EXPECT_EQ(fixture.probe.value(0, 3), c.group0[1]);
        EXPECT_EQ(fixture.probe.value(2, 1), c.group2[1]);
    }
}

TEST(ParamExchange, ANewLayoutArrivesAsInformation)
{
    // Time moves only when the test advances it, so the pump's interval passes without any
    // sleeping.
    CPumpManualClock clock(1000);
    struct Case
    {
        const char* writer;
        bool hostThread;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the editor's thread", false, {"info", "layout 2"}},
        // A host thread only marks it: the pump sends the whole state again.
        {"a host thread", true, {"info", "layout 2", "group 0: 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        GroupedEditor fixture;
        fixture.probe.calls.clear();
        const std::vector<double> row = {8.0, 9.0};
        CAudioParamChange layout = clienttest::realChange(fixture.param, 0, 0, row);
        // With kResetGroup as its group and truncate set, the two values replace the parameter's
        // shape instead of editing group 0: the layout goes from 4 to 2.
        layout.groupIndex = CAudioParamChange::kResetGroup;
        layout.truncate = true;
        auto write = [&] { fixture.param->setValues(&layout, nullptr, nullptr); };
        if (c.hostThread) {
            // The same write runs in both cases and only the thread differs. The join makes sure
            // it is complete before the clock moves and the pump runs.
            std::thread host(write);
            host.join();
        } else {
            write();
        }
        clock.advance(CParamInterfaceClient::kTouchedPumpMs);
        ClientEditor::pump();
        EXPECT_EQ(fixture.probe.calls, c.calls);
        // The second value of the row is in the editor's copy in both cases, even in the first,
        // where no group notice follows the information.
        EXPECT_EQ(fixture.probe.value(0, 1), 9.0);
    }
}

} // namespace
