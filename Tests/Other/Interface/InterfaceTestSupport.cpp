/*
 * Gives the parameter-interface tests an editor side of their own: a root object with a bridge, a
 * connector and, if wanted, a client that stores the blocks it is handed. Requests leave through
 * Editor::send, which lays a block out with blockOf and passes it to the connector. Blocks coming
 * back reach record() through the handler map and are kept under recordLock, from which blocks()
 * and commands() hand out copies. The Editor constructor runs registerTestTypes first, because the
 * client's type must be registered before createChild can make it by name.
 */
#include "Other/Interface/InterfaceTestSupport.h"

#include <cerrno>
#include <cstring>

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Events/CUIEventBridge.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CTypeRegistry.h"

namespace interfacetest {

using brv::CErrorChain;
using brv::CObject;
using brv::CString;

CObject* RecordingClient::create(brv::CTypeHandlers* handlers)
{
    return withTypeHandlers(new RecordingClient(), handlers);
}

namespace {

CErrorChain* recordThunk(CObject* object)
{
    return static_cast<RecordingClient*>(object)->record();
}

CErrorChain* failThunk(CObject* object)
{
    // The action runs before the failure is built, so its effects are there even though the caller
    // gets an error; the block is not added to recorded.
    if (auto* client = static_cast<RecordingClient*>(object); client->action)
        client->action();
    return BRV_ERROR(CString::emptyString, "@brvstr_RecordingClient_fail_Failed client handler failed");
}

} // namespace

void RecordingClient::buildHandlerMap(brv::CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    // Nine commands share one thunk, since a recorded block starts with its own command name and
    // commands() can tell them apart afterwards.
    for (const char* command : {"clear-client", "start-viz", "stop-viz", "update-internal-channel-count",
                                "update-group-count", "update-io-channel-counts", "update-sample-rate", "viz-data",
                                "export-slot-names"})
        handlers->eventHandlers.setEventHandler(CString(command), &recordThunk);
    handlers->eventHandlers.setEventHandler(CString("fail-here"), &failThunk);
}

CErrorChain* RecordingClient::init()
{
    if (CErrorChain* error = CObject::init())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = findObjectByAttr(&connector, CString("client-connector"), true))
        return BRV_PASS(error, fullName);
    // Registering comes last, so a client whose lookup failed is never known to the connector and
    // keeps clientId at -1.
    clientId = connector->registerClientObject(this);
    return nullptr;
}

void RecordingClient::uninit()
{
    // The connector is still null when init stopped early. Unregistering comes before the base
    // class's uninit, while this object is still whole.
    if (connector != nullptr)
        connector->unregisterClientObject(this);
    CObject::uninit();
}

CErrorChain* RecordingClient::record()
{
    // The action runs before the lock is taken: recordLock is not recursive, so an action that
    // calls blocks() would otherwise block on itself. It sees only the blocks recorded before this
    // one.
    if (action)
        action();
    std::lock_guard<std::mutex> guard(recordLock);
    const uint8_t* data = messageReader.blockData();
    recorded.emplace_back(data, data + messageReader.blockSize());
    return nullptr;
}

std::vector<std::vector<uint8_t>> RecordingClient::blocks()
{
    std::lock_guard<std::mutex> guard(recordLock);
    return recorded;
}

std::vector<std::string> RecordingClient::commands()
{
    std::vector<std::string> names;
    for (const auto& block : blocks())
        names.push_back(commandOf(block));
    return names;
}

void registerTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        producttest::productApplication();
        if (CErrorChain* error = CObject::registerCreator(CString("test:interface-client"), &RecordingClient::create,
                                                          &RecordingClient::buildHandlerMap))
            ADD_FAILURE() << pwtest::takeLines(error)[0];
    });
    // This sits outside call_once and runs for each Editor, so EEXIST, the class left by an
    // earlier call, counts as success.
    const int registered = brv::CUIEventBridge::registerWindowClass(CString("Interface Test Bridge"));
    EXPECT_TRUE(registered == 0 || registered == EEXIST) << registered;
}

Editor::Editor(Instance& instance, bool withClient)
{
    registerTestTypes();
    root = new CObject();
    root->makeRoot();
    root->setNotifyServer(new brv::CNotifyServer());
    root->attributes.findOrInsertValue("BaseConnectorRootPtr").setPointer(instance.root);

    CErrorChain* error = root->createChild(&ui, CString("ui:ui-event-bridge"), CString("ui"), false, nullptr, nullptr);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    // A failed expectation does not leave the constructor, so a missing bridge returns here with
    // connector and client still null.
    if (ui == nullptr)
        return;
    brv::CAttrMap connectorAttributes;
    connectorAttributes.findOrInsertValue("base-connector").setText(CString("plugin.interface-base-connector"));
    error = ui->createChild(&connector, CString("other:param-interface-client-connector-uni"),
                           CString("interface-client-connector"), false, nullptr, &connectorAttributes);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    if (!withClient || connector == nullptr)
        return;
    brv::CAttrMap clientAttributes;
    clientAttributes.findOrInsertValue("client-connector").setText(CString("^interface-client-connector"));
    error = ui->createChild(&client, CString("test:interface-client"), CString("interface-client"), false, nullptr,
                            &clientAttributes);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
}

Editor::~Editor()
{
    if (root != nullptr)
        brv::destroyObject(root);
}

bool Editor::send(const char* command, std::vector<int32_t> fields)
{
    const std::vector<uint8_t> bytes = blockOf(command, std::move(fields));
    brv::CDataBuffer block;
    uint8_t* data = block.allocate(static_cast<int32_t>(bytes.size()));
    if (data == nullptr)
        return false;
    std::memcpy(data, bytes.data(), bytes.size());
    return connector->sendToBase(block);
}

std::string commandOf(const std::vector<uint8_t>& block)
{
    if (block.size() < 4)
        return "<short>";
    uint32_t length = 0;
    std::memcpy(&length, block.data(), 4);
    // The sum is made in size_t, so with 64-bit sizes a length of 0xFFFFFFFF is reported as cut
    // instead of wrapping to 3.
    if (block.size() < 4 + size_t{length})
        return "<cut>";
    return std::string(block.begin() + 4, block.begin() + 4 + length);
}

std::vector<uint8_t> blockOf(const char* command, std::vector<int32_t> fields)
{
    std::vector<uint8_t> bytes;
    auto put32 = [&](uint32_t v) {
        // Low byte first: 12 becomes 0C 00 00 00, and a field of -1 becomes FF FF FF FF.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const size_t length = std::strlen(command);
    put32(static_cast<uint32_t>(length));
    bytes.insert(bytes.end(), command, command + length);
    for (int32_t field : fields)
        put32(static_cast<uint32_t>(field));
    return bytes;
}

} // namespace interfacetest
