// The product's client object: the instance's shape and rate as an editor sees them, the
// group names, the visualisation listeners and notices, and the channel-label command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "ClientTestSupport.h"
#include "Other/Interface/CAudioInterfaceVizProcessor.h"
#include "Other/Interface/CParamInterfaceMessage.h"

using namespace brv;
using clienttest::ClientEditor;
using clienttest::WiredInstance;

namespace {

// Gathers the six values a client shows, so that one comparison covers them and a failure prints
// them together. Initialisers follow the field order: {6, 3, 4, 2, 2, 96000.0} is 6 internal
// channels, 3 groups, 4 inputs, 2 outputs, 2 sidechains and the rate.
struct Shape
{
    int32_t internal, groups, inputs, outputs, sidechains;
    double rate;

    // The rate is compared exactly, which suits a value that is passed on and never calculated
    // with.
    bool operator==(const Shape&) const = default;
};

Shape shapeOf(const CAudioInterfaceClient& client)
{
    return {client.internalChannelCount, client.groupCount,           client.inputChannelCount,
            client.outputChannelCount,   client.sideChainChannelCount, client.sampleRate};
}

// GoogleTest prints a failed comparison through this operator; without it the message would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Shape& s)
{
    return out << s.internal << " " << s.groups << " " << s.inputs << " " << s.outputs << " " << s.sidechains << " "
               << s.rate;
}

// The text is turned into a std::string before the local name goes out of scope.
std::string groupName(CAudioInterfaceClient& client, int32_t group)
{
    CString name;
    return pwtest::str(client.getGroupName(name, group));
}

// The editor's visualisation exchange as the client feeds it.
class VizProbe : public CAudioInterfaceVizProcessor
{
public:
    void startViz() override { calls.push_back("start"); }
    void stopViz() override { calls.push_back("stop"); }
    void clearClient() override { calls.push_back("clear"); }
    // Takes only the leading double and leaves the rest of the message unread. The call is noted
    // even if the read fails, while the error still goes back to the client.
    CErrorChain* readVizData(CInputStream& input) override
    {
        double time = 0.0;
        CErrorChain* error = input.readDouble(&time);
        calls.push_back("data");
        return error;
    }
    CErrorChain* readExportSlotNames(CInputStream& input) override
    {
        uint32_t count = 0;
        CErrorChain* error = input.readUInt32(&count);
        calls.push_back("slots " + std::to_string(count));
        return error;
    }
    double getVizFps() override { return 30.0; }

    std::vector<std::string> calls;
};

// Builds the block with the product's own message class: the change number first, then the rate.
// take puts the finished bytes into block.
std::vector<uint8_t> rateBlock(int32_t change, double rate)
{
    CParamInterfaceMessage message{CString("update-sample-rate")};
    message.putInt32(change);
    message.putDouble(rate);
    CDataBuffer block;
    message.take(block);
    return clienttest::bytesOf(block);
}

TEST(CAudioInterfaceClient, ShowsTheDefaultsUntilTheInstanceAnswers)
{
    WiredInstance unwired(false);
    ClientEditor editor(unwired);
    EXPECT_EQ(shapeOf(*editor.client), (Shape{2, 2, 2, 2, 0, 44100.0}));
    // Groups count from 0 but their default names from 1, so group 3 is "4".
    EXPECT_EQ(groupName(*editor.client, 3), "4");
}

TEST(CAudioInterfaceClient, TakesTheInstancesShapeBeforeInitReturns)
{
    WiredInstance instance;
    instance.provider.internalChannels = 6;
    instance.provider.groups = 3;
    instance.provider.inputs = 4;
    instance.provider.outputs = 2;
    instance.provider.sidechains = 2;
    instance.provider.sampleRate = 96000.0;
    // The provider is filled in before the editor exists, and the test runs no pump afterwards, so
    // the shape has to arrive while the editor is being built.
    ClientEditor editor(instance);
    EXPECT_EQ(shapeOf(*editor.client), (Shape{6, 3, 4, 2, 2, 96000.0}));
}

TEST(CAudioInterfaceClient, NamesGroupsAfterTheGroupNamesParameter)
{
    WiredInstance instance;
    CAudioParam* names = clienttest::defineGroupNames(instance);
    ClientEditor editor(instance);
    ClientEditor unnamed(instance, "");
    CString drums("Drums");
    // Only the element for group 3 changes; group 0 keeps "1", which is also what group 20 falls
    // back to.
    names->setString(0, 3, &drums, nullptr, nullptr, nullptr);
    // The new text reaches the editors through the pump, so reading the names earlier could still
    // give the old one.
    ClientEditor::pump();
    struct Case
    {
        ClientEditor* editor;
        int32_t group;
        const char* name;
    };
    const Case cases[] = {
        {&editor, 3, "Drums"},
        {&editor, 0, "1"},
        // Past the stored elements: the first element's text.
        {&editor, 20, "1"},
        {&unnamed, 3, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(groupName(*c.editor->client, c.group), c.name);
    }
}

TEST(CAudioInterfaceClient, AnOlderSampleRateNeverReplacesANewerOne)
{
    WiredInstance unwired(false);
    ClientEditor editor(unwired);
    struct Case
    {
        int32_t change;
        double rate;
        double shown;
    };
    // One client goes through the cases in turn. Change 9 sets 88200, 7 is older and leaves it, a
    // second 9 is accepted because an equal number is not older, and 10 replaces it again.
    const Case cases[] = {{9, 88200.0, 88200.0}, {7, 44100.0, 88200.0}, {9, 96000.0, 96000.0}, {10, 48000.0, 48000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // An outdated notice is skipped without an error, so the list of lines stays empty for it
        // too.
        EXPECT_EQ(clienttest::runOn(*editor.client, rateBlock(c.change, c.rate)), std::vector<std::string>{});
        EXPECT_EQ(editor.client->sampleRate, c.shown);
    }
}

TEST(CAudioInterfaceClient, AShortCountsMessageChangesNoCount)
{
    WiredInstance unwired(false);
    ClientEditor editor(unwired);
    // The message carries two of its three counts. Both sixes can be read before the third fails,
    // so the client must store nothing until it has them all.
    std::vector<std::string> lines =
        clienttest::runOn(*editor.client, interfacetest::blockOf("update-io-channel-counts", {6, 6}));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Premature end"), std::string::npos) << lines[0];
    EXPECT_EQ(shapeOf(*editor.client), (Shape{2, 2, 2, 2, 0, 44100.0}));
}

TEST(CAudioInterfaceClient, VisualisationListenersAreRegisteredOncePerId)
{
    WiredInstance instance;
    ClientEditor first(instance);
    ClientEditor second(instance);
    // The second editor is client 1, so its ids start at (1 << 16) + 1 = 0x00010001. With the
    // first editor, client 0, the upper half would not show.
    EXPECT_EQ(second.client->listenViz(-1, CString("meter-in")), 0x00010001);
    EXPECT_EQ(second.client->listenViz(-1, CString("meter-out")), 0x00010002);
    EXPECT_NE(instance.base->vizListeners.find(0x00010001), nullptr);
    second.client->unlistenViz(0x00010001);
    // Neither a repeated unlisten nor an id that was never given out may disturb the listener
    // still registered as 0x00010002.
    second.client->unlistenViz(0x00010001);
    second.client->unlistenViz(0x00010077);
    EXPECT_EQ(instance.base->vizListeners.find(0x00010001), nullptr);
    EXPECT_NE(instance.base->vizListeners.find(0x00010002), nullptr);
}

TEST(CAudioInterfaceClient, PassesVisualisationNoticesToItsProcessorWhileItHasOne)
{
    WiredInstance instance;
    ClientEditor editor(instance);
    VizProbe probe;
    editor.client->vizProcessor = &probe;
    instance.base->sendStartViz(-1);
    instance.base->sendStopViz(-1);
    instance.base->sendClearClient();
    // The three notices wait in the queue until this run. The two requests below are answered
    // within their own calls, so "data" and "slots 0" follow without another.
    ClientEditor::pump();
    editor.client->requestVizData();
    editor.client->requestExportSlotNames();
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"start", "stop", "clear", "data", "slots 0"}));
    // The probe is declared after the editor and so destroyed before it; clearing the pointer
    // keeps the client from holding a dead processor. The notice and the answer that follow must
    // leave the five calls as they are.
    editor.client->vizProcessor = nullptr;
    instance.base->sendStartViz(-1);
    ClientEditor::pump();
    editor.client->requestVizData();
    EXPECT_EQ(probe.calls.size(), 5u);
}

TEST(CAudioInterfaceClient, TheChannelLabelCommandReachesTheHostWrapper)
{
    WiredInstance instance;
    ClientEditor editor(instance);
    // No lines means that the command returned no error. The provider's log then shows that it
    // travelled through the base to the host side.
    EXPECT_EQ(pwtest::takeLines(editor.client->runEvent(CString("import-channel-labels"))), std::vector<std::string>{});
    EXPECT_EQ(instance.provider.calls(), std::vector<std::string>{"import 0 0"});
}

// Every editor that opens is a new client of the instance: what the audio side notes for one
// goes when it closes, so that opening and closing editors holds nothing more.
TEST(CAudioInterfaceClient, AClosedEditorLeavesNoStateOnTheAudioSide)
{
    WiredInstance instance;
    ClientEditor first(instance);
    // Lets the first editor's traffic settle, so that kept is a steady baseline.
    ClientEditor::pump();
    const int kept = instance.base->clientStates.size();
    EXPECT_GE(kept, 1);
    for (int round = 0; round < 3; ++round) {
        // Destroyed at the end of each round. A state left behind would make the next round count
        // kept + 2.
        ClientEditor other(instance);
        ClientEditor::pump();
        EXPECT_EQ(instance.base->clientStates.size(), kept + 1);
    }
    EXPECT_EQ(instance.base->clientStates.size(), kept);
}

} // namespace
