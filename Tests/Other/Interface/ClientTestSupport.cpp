/*
 * Builds the editor side of the interface tests: object trees with a client object in them,
 * parameters for it to follow, and the pumping that delivers what was posted. ClientEditor adds
 * its client to a tree tied to an instance, while CaptureEditor pairs one with a connector that
 * stores each block sent, so the traffic can be read as bytes. WindowSystemTest puts an X11
 * connection and a shown window around a test and shares a record counter with the window's
 * callback. The define functions fill in a parameter's information before installing it, and
 * hostWrite then changes its values directly.
 */
#include "ClientTestSupport.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Support/X11TestDisplay.h"

namespace clienttest {

ClientEditor::ClientEditor(interfacetest::Instance& instance, const char* groupNames) : tree(instance, false)
{
    // With no "ui" there is no parent to create under, so client keeps its null initial value.
    if (tree.ui == nullptr)
        return;
    brv::CAttrMap attributes;
    attributes.findOrInsertValue("client-connector").setText(brv::CString("^interface-client-connector"));
    // An empty text leaves the attribute out instead of setting it to "". The first character is
    // read unchecked, so groupNames must not be null.
    if (groupNames[0] != 0)
        attributes.findOrInsertValue("group-names-param").setText(brv::CString(groupNames));
    brv::CErrorChain* error = tree.ui->createChild(&client, brv::CString("audio:interface-client"),
                                                   brv::CString("interface-client"), false, nullptr, &attributes);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
}

// Both sources are served in every round, and the loop ends only when a round finds neither events
// nor messages. The limit of 8 keeps handlers that post again each time from looping forever, so
// work can still be pending on return.
void ClientEditor::pump()
{
    // A run serves what was posted before it began; what its handlers post waits for the next.
    for (int round = 0; round < 8; ++round) {
        const int32_t events = brv::windowSystemPump();
        if (events + brv::pumpRun() == 0)
            break;
    }
}

namespace {

// The records the editor's window got; the pump may run on another thread than the test's.
std::atomic<int> g_windowRecords{0};

void countRecord(brv::PlatformWindow /*window*/, const brv::WindowRecord& /*record*/)
{
    g_windowRecords.fetch_add(1);
}

} // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WindowSystemKind.
void PrintTo(WindowSystemKind kind, std::ostream* out)
{
    *out << (kind == WindowSystemKind::X11 ? "X11" : "headless");
}

// The skip and each failed ASSERT return from here early, yet GoogleTest still calls TearDown, so
// the members must tell at every step what there is to undo.
void WindowSystemTest::SetUp()
{
    if (GetParam() != WindowSystemKind::X11)
        return;
    if (pwtest::useX11TestDisplay() == nullptr)
        GTEST_SKIP() << "no test display (scripts/run-x11-tests.sh)";
    ASSERT_EQ(brv::windowSystemConnect(), 0);
    // Set straight after the connection succeeds, so that a failure further down still leads to
    // the disconnect in TearDown.
    holdsDisplay = true;
    ASSERT_TRUE(brv::windowSystemIsX11());
    const int registered = brv::windowRegisterClass("test:pumped-editor-window", &countRecord);
    // The class name is registered again by each X11 case in the same process, so EEXIST from a
    // later case is as good as 0.
    ASSERT_TRUE(registered == 0 || registered == EEXIST) << registered;
    brv::WindowCreateParams params;
    params.className = "test:pumped-editor-window";
    params.popup = true;
    params.width = 64;
    params.height = 64;
    int error = 0;
    window = brv::windowCreate(params, &error);
    ASSERT_NE(window, brv::kNoPlatformWindow) << error;
    // Drops what earlier cases or the window's creation have counted; the check in TearDown then
    // rests on records that arrive from here on.
    g_windowRecords = 0;
    // Its exposure comes as an X event, for the test's first pump to serve.
    ASSERT_EQ(brv::windowShow(window), 0);
}

void WindowSystemTest::TearDown()
{
    if (window != brv::kNoPlatformWindow) {
        // Checked before the window is destroyed, so records caused by the destruction cannot
        // satisfy it.
        EXPECT_GT(g_windowRecords.load(), 0) << "the test's pumps served the window's X events";
        brv::windowDestroy(window);
        window = brv::kNoPlatformWindow;
    }
    // Disconnects only if SetUp connected, and after the window that lives on that connection is
    // gone.
    if (holdsDisplay)
        brv::windowSystemDisconnect();
    holdsDisplay = false;
}

std::vector<uint8_t> bytesOf(const brv::CDataBuffer& block)
{
    return std::vector<uint8_t>(block.data(), block.data() + block.size());
}

brv::CObject* CaptureConnector::create(brv::CTypeHandlers* handlers)
{
    return withTypeHandlers(new CaptureConnector(), handlers);
}

CaptureConnector::CaptureConnector()
{
    // As the first editor of an instance would be.
    clientId = 0;
}

// Stores a copy of the bytes, in sending order, so sent stays valid whatever becomes of block
// afterwards.
bool CaptureConnector::sendToBase(brv::CDataBuffer& block)
{
    sent.push_back(bytesOf(block));
    return true;
}

CaptureEditor::CaptureEditor()
{
    interfacetest::registerTestTypes();
    static std::once_flag once;
    // The type is registered once per process, however many editors are built, and before the
    // createChild below asks for it by name.
    std::call_once(once, [] {
        delete brv::CObject::registerCreator(brv::CString("test:capture-connector"), &CaptureConnector::create,
                                             &brv::CParamInterfaceClientConnector::buildHandlerMap);
    });
    root = new brv::CObject();
    root->makeRoot();
    root->setNotifyServer(new brv::CNotifyServer());
    brv::CErrorChain* error =
        root->createChild(&ui, brv::CString("ui:ui-event-bridge"), brv::CString("ui"), false, nullptr, nullptr);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    if (ui == nullptr)
        return;
    // The connector has to exist before the client, whose "client-connector" attribute refers to
    // it.
    error = ui->createChild(&connector, brv::CString("test:capture-connector"), brv::CString("capture"), false,
                            nullptr, nullptr);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    brv::CAttrMap attributes;
    attributes.findOrInsertValue("client-connector").setText(brv::CString("^capture"));
    error = ui->createChild(&client, brv::CString("audio:interface-client"), brv::CString("interface-client"), false,
                            nullptr, &attributes);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
}

// Only the root is destroyed explicitly; ui, connector and client were created beneath it and must
// not be destroyed separately.
CaptureEditor::~CaptureEditor()
{
    brv::destroyObject(root);
}

// Walks the queue from index 0 until copyPendingBlock answers false. One buffer serves all rounds,
// so each block's bytes are copied out before the next call.
std::vector<std::vector<uint8_t>> pendingBlocks(brv::CParamInterfaceClientConnector& connector)
{
    std::vector<std::vector<uint8_t>> out;
    brv::CDataBuffer block;
    for (int32_t i = 0; connector.copyPendingBlock(i, block); ++i)
        out.push_back(bytesOf(block));
    return out;
}

std::vector<std::string> pendingCommands(brv::CParamInterfaceClientConnector& connector)
{
    std::vector<std::string> out;
    for (const std::vector<uint8_t>& block : pendingBlocks(connector))
        out.push_back(interfacetest::commandOf(block));
    return out;
}

std::vector<std::string> runOn(brv::CParamInterfaceReceiver& receiver, const std::vector<uint8_t>& block)
{
    return pwtest::takeLines(receiver.runMessage(block.data(), static_cast<int32_t>(block.size()), 0,
                                                 brv::CString("test")));
}

// Group 1 is empty on purpose, so group indexes and filled groups differ: element 1 of group 2
// starts as 6.0.
brv::CAudioParam* defineGrouped(interfacetest::Instance& instance)
{
    brv::CAudioParam* param = instance.params->acquireParam(brv::CString("plugin.test.grouped"));
    brv::CAudioParamInfo info;
    valuestest::makeInfo(info, "plugin.test.grouped", {{1.0, 2.0, 3.0, 4.0}, {}, {5.0, 6.0}});
    info.converterNames.append(brv::CString("shared::audio.paramcvt.real"));
    // The names must be appended before they are parsed. The returned result is deleted unread, so
    // a parsing error would not show here.
    delete info.parseConverterNames();
    info.isStorable = true;
    valuestest::define(param, info);
    return param;
}

brv::CAudioParam* defineGroupNames(interfacetest::Instance& instance)
{
    // The same path is ClientEditor's default for groupNames.
    brv::CAudioParam* param = instance.params->acquireParam(brv::CString("plugin.modMain.io-params.group-names"));
    brv::CAudioParamInfo info;
    valuestest::makeTextInfo(info, "plugin.modMain.io-params.group-names",
                             {{"1", "2", "3", "4", "5", "6", "7", "8"}});
    info.isSingleGroup = true;
    info.converterNames.append(brv::CString("shared::audio.paramcvt.text"));
    delete info.parseConverterNames();
    valuestest::define(param, info);
    return param;
}

// Both parameters are global but only the level is marked storable. The name parameter is not
// returned; a test that needs it acquires it by its path.
brv::CAudioParam* defineMasterParams(interfacetest::Instance& instance)
{
    brv::CAudioParam* level = instance.params->acquireParam(brv::CString("plugin.modMain.test-level"));
    brv::CAudioParamInfo levelInfo;
    valuestest::makeInfo(levelInfo, "plugin.modMain.test-level", {{0.5}, {0.5}});
    levelInfo.converterNames.append(brv::CString("shared::audio.paramcvt.real"));
    delete levelInfo.parseConverterNames();
    levelInfo.isStorable = true;
    levelInfo.isGlobal = true;
    valuestest::define(level, levelInfo);
    brv::CAudioParam* name = instance.params->acquireParam(brv::CString("plugin.modMain.preset-name"));
    brv::CAudioParamInfo nameInfo;
    valuestest::makeTextInfo(nameInfo, "plugin.modMain.preset-name", {{"Default"}});
    nameInfo.converterNames.append(brv::CString("shared::audio.paramcvt.text"));
    delete nameInfo.parseConverterNames();
    nameInfo.isGlobal = true;
    valuestest::define(name, nameInfo);
    return level;
}

brv::CAudioParamChange realChange(brv::CAudioParam* param, int32_t group, int32_t start,
                                  const std::vector<double>& values)
{
    return valuestest::realChange(*param, group, start, values, false);
}

// The values are set before this returns, on the caller's thread. With defineGrouped's parameter,
// group 2, start 1 and {100.0} turn 5 6 into 5 100.
void hostWrite(brv::CAudioParam* param, int32_t group, int32_t start, const std::vector<double>& values)
{
    brv::CAudioParamChange change = realChange(param, group, start, values);
    param->setValues(&change, nullptr, nullptr);
}

} // namespace clienttest
