#pragma once

// The parameter-interface tests' instance and editors: the product's start-up and one
// instance tree made from the product's "plugin" template (interface base, base connector),
// and editor trees of the tests' own: root (notify server, "BaseConnectorRootPtr") > "ui"
// (the thread anchor) > "interface-client-connector" and a recording client object.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Viz/VizTestSupport.h"
#include "Core/Objects/CObject.h"
#include "Other/Interface/CAudioInterfaceBase.h"
#include "Other/Interface/CParamInterfaceBaseConnectorUni.h"
#include "Other/Interface/CParamInterfaceClientConnectorUni.h"
#include "Other/Interface/CParamInterfaceReceiver.h"
#include "Support/TestSupport.h"

namespace interfacetest {

/// One instance's tree as the host wrapper builds it (the visualisation tests' instance),
/// with its interface base and base connector.
class Instance : public viztest::Instance
{
public:
    Instance()
    {
        EXPECT_EQ(root->findObjectChecked(&base, brv::CString("plugin.interface-base")), nullptr);
        EXPECT_EQ(root->findObjectChecked(&connector, brv::CString("plugin.interface-base-connector")), nullptr);
    }

    brv::CAudioInterfaceBase* base = nullptr;
    brv::CParamInterfaceBaseConnectorUni* connector = nullptr;
};

/// Type "test:interface-client": a client object that records every block it handles. Its
/// handler map holds the base-to-client commands of the audio interface and "fail-here",
/// whose handler fails with "client handler failed"; its init registers it with the
/// connector that "client-connector" names.
class RecordingClient : public brv::CObject, public brv::CParamInterfaceReceiver
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);

    [[nodiscard]] brv::CErrorChain* init() override;
    void uninit() override;
    brv::CObject* receiverObject() override { return this; }

    /// Records the whole block being handled; runs action first when set.
    brv::CErrorChain* record();

    /// The blocks handled so far, whole (command name included), and their command names.
    std::vector<std::vector<uint8_t>> blocks();
    std::vector<std::string> commands();

    std::function<void()> action;   // also run by "fail-here" before it fails
    brv::CParamInterfaceClientConnector* connector = nullptr;
    int32_t clientId = -1;

private:
    std::mutex recordLock;
    std::vector<std::vector<uint8_t>> recorded;
};

/// Registers "test:interface-client" and the event bridge's pump class, once per process.
void registerTestTypes();

/// An editor's tree for instance: root > "ui" > connector and client. Built and destroyed on
/// the calling thread, which becomes its anchor.
class Editor
{
public:
    explicit Editor(Instance& instance, bool withClient = true);
    ~Editor();

    /// Sends a block of command and the given little-endian 32-bit fields to the base.
    bool send(const char* command, std::vector<int32_t> fields = {});

    brv::CObject* root = nullptr;
    brv::CObject* ui = nullptr;
    brv::CParamInterfaceClientConnectorUni* connector = nullptr;
    RecordingClient* client = nullptr;

private:
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;
};

/// The command name at the start of a block.
std::string commandOf(const std::vector<uint8_t>& block);
/// A block: command name, then the bytes of fields (little-endian 32-bit each).
std::vector<uint8_t> blockOf(const char* command, std::vector<int32_t> fields = {});

} // namespace interfacetest
