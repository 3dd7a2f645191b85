#pragma once

// The editor-side tests' pieces: an editor tree with the product's client object
// (root > "ui" > "interface-client-connector", "interface-client"), a data provider that
// records the host's edit gestures, and probes that stand for an editor's controls.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CObject.h"
#include "FakeDataProvider.h"
#include "InterfaceTestSupport.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceParamListener.h"
#include "Other/Interface/CParamInterfaceRegistryListener.h"
#include "Other/Interface/CParamInterfaceClientConnector.h"
#include "Other/Interface/CParamInterfaceReceiver.h"
#include "Platform/UIPump.h"
#include "Platform/WindowSystem.h"

namespace clienttest {

/// An instance wired to a recording provider, as the host wrapper's priming leaves it.
class WiredInstance : public interfacetest::Instance
{
public:
    explicit WiredInstance(bool wire = true)
    {
        if (wire)
            base->setDataProvider(&provider);
    }
    interfacetest::FakeDataProvider provider;
};

/// An editor control that follows one parameter: keeps the information and values as a
/// control does and logs each call as "info", "layout N" (a layout record of N template
/// elements) or "group G: N" (a write of N elements of group G). during runs inside each
/// applyParamChange.
class ParamProbe : public brv::CParamInterfaceParamListener
{
public:
    [[nodiscard]] brv::CErrorChain* readParamInfo(brv::CInputStream& input) override
    {
        calls.push_back("info");
        return info.load(input);
    }
    void applyParamChange(const brv::CAudioParamChange& change) override
    {
        if (change.groupIndex == brv::CAudioParamChange::kResetGroup)
            calls.push_back("layout " + std::to_string(change.elementCount));
        else
            calls.push_back("group " + std::to_string(change.groupIndex) + ": " + std::to_string(change.elementCount));
        values.storeValues(change);
        if (during)
            during();
    }
    /// Component 0 of element of group in the probe's copy.
    double value(int32_t group, int32_t element) const { return values.elementValue(group, element); }

    std::vector<std::string> calls;
    brv::CAudioParamInfo info;
    brv::CAudioParamStorage values;
    std::function<void()> during;
};

/// An editor's preset view: logs "started", "list F id N first current", "preset TAG name"
/// and "bank TAG name".
class RegistryProbe : public brv::CParamInterfaceRegistryListener
{
public:
    void onListenStarted() override { calls.push_back("started"); }
    void onRegistryUpdate(bool factory, const brv::CString& registryId, const brv::CStringList& names,
                          int32_t current) override
    {
        std::string line = "list " + std::to_string(factory ? 1 : 0) + " " + pwtest::str(registryId) + " " +
                           std::to_string(names.count());
        if (names.count() > 0)
            line += " " + pwtest::str(names[0]);
        calls.push_back(line + " " + std::to_string(current));
    }
    void onPresetData(uint32_t tag, const brv::CAudioPreset& preset) override
    {
        calls.push_back("preset " + std::to_string(tag) + " " + pwtest::str(preset.name));
        lastPreset.assign(preset);
    }
    void onBankData(uint32_t tag, const brv::CAudioPresetBank& bank) override
    {
        calls.push_back("bank " + std::to_string(tag) + " " + pwtest::str(bank.name) + " " +
                        std::to_string(bank.presets.count()));
    }

    std::vector<std::string> calls;
    brv::CAudioPreset lastPreset;
    int32_t id = -1;
};

/// An editor's tree with the product's client object: root (notify server,
/// "BaseConnectorRootPtr" = the instance's root) > "ui" (thread anchor) >
/// "interface-client-connector" and "interface-client" (group-names-param as given; none
/// for an empty text). Built and destroyed on the calling thread, whose pump serves it.
class ClientEditor
{
public:
    explicit ClientEditor(interfacetest::Instance& instance,
                          const char* groupNames = "plugin.modMain.io-params.group-names");

    /// Runs the calling thread's pump as the hosted editor's idle does, until nothing is
    /// pending (at most a few rounds): the window system's events first (the X11 backend's
    /// while a WindowSystemTest holds its connection), then the posted messages and timers.
    static void pump();

    /// The tree without a client object; the client is made under its "ui".
    interfacetest::Editor tree;
    brv::CAudioInterfaceClient* client = nullptr;

private:
    ClientEditor(const ClientEditor&) = delete;
    ClientEditor& operator=(const ClientEditor&) = delete;
};

/// The window system an editor's thread runs on.
enum class WindowSystemKind
{
    Headless,
    X11,
};
/// Its name in a failing case's report.
void PrintTo(WindowSystemKind kind, std::ostream* out);

/// A test that runs once per window system (instantiate it as "Headless" and as "X11"):
/// the X11 run holds the X11 backend's connection to the test display for the whole test,
/// with a window of the editor's shown on it, so that ClientEditor::pump serves that
/// window's X events between the posted messages as the hosted editor's idle does; its
/// end checks that they were served. Without a test display it skips
/// (scripts/run-x11-tests.sh).
class WindowSystemTest : public ::testing::TestWithParam<WindowSystemKind>
{
protected:
    void SetUp() override;
    void TearDown() override;
    /// The test's shown window on the X11 run (a host's window for an editor to open in);
    /// none headless.
    brv::PlatformWindow shownWindow() const { return window; }

private:
    bool holdsDisplay = false;
    brv::PlatformWindow window = brv::kNoPlatformWindow;
};

/// The bytes of a block whole.
std::vector<uint8_t> bytesOf(const brv::CDataBuffer& block);

/// Type "test:capture-connector": a client connector that keeps every block a client sends
/// instead of passing it on (sendToBase answers true). Registered by CaptureEditor.
class CaptureConnector : public brv::CParamInterfaceClientConnector
{
public:
    CaptureConnector();
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    bool sendToBase(brv::CDataBuffer& block) override;

    std::vector<std::vector<uint8_t>> sent;
};

/// An editor whose client object talks to a CaptureConnector: root > "ui" > "capture" and
/// "interface-client" (no group names). Nothing reaches an instance.
class CaptureEditor
{
public:
    CaptureEditor();
    ~CaptureEditor();

    brv::CObject* root = nullptr;
    brv::CObject* ui = nullptr;
    CaptureConnector* connector = nullptr;
    brv::CAudioInterfaceClient* client = nullptr;

private:
    CaptureEditor(const CaptureEditor&) = delete;
    CaptureEditor& operator=(const CaptureEditor&) = delete;
};

/// The blocks waiting in connector's queue (not yet handled), whole.
std::vector<std::vector<uint8_t>> pendingBlocks(brv::CParamInterfaceClientConnector& connector);
/// Their command names.
std::vector<std::string> pendingCommands(brv::CParamInterfaceClientConnector& connector);

/// Runs block on receiver (as its connector would) and returns the error lines; none on success.
std::vector<std::string> runOn(brv::CParamInterfaceReceiver& receiver, const std::vector<uint8_t>& block);

/// Defines "plugin.test.grouped", a real parameter whose groups hold 4, 0 and 2 elements
/// (1 2 3 4 | - | 5 6; the first is also the template row), in instance's collector.
brv::CAudioParam* defineGrouped(interfacetest::Instance& instance);
/// Defines the group-names parameter as the product shows it: one group of eight texts
/// "1" .. "8", through the text converter; returns it.
brv::CAudioParam* defineGroupNames(interfacetest::Instance& instance);
/// Defines what the master registry's presets need in these tests: a storable real
/// parameter "plugin.modMain.test-level" of two groups (0.5 | 0.5) and the preset-name
/// parameter "plugin.modMain.preset-name" ("Default"). Returns the level.
brv::CAudioParam* defineMasterParams(interfacetest::Instance& instance);
/// A change of elements [start, start + values) of group of param, in its layout.
brv::CAudioParamChange realChange(brv::CAudioParam* param, int32_t group, int32_t start,
                                  const std::vector<double>& values);
/// A host write of values into group of param from the calling thread (no undo, no queue).
void hostWrite(brv::CAudioParam* param, int32_t group, int32_t start, const std::vector<double>& values);

} // namespace clienttest
