/*
 * Builds an editor object tree against a plugin instance and records, as plain strings, what
 * passes through it. Requests leaving the client go through the spy connector, which copies each
 * one before forwarding it; notifications coming back end as lines in the owners' logs. Type
 * registration has to come before any tree, and within a tree the connector comes before the
 * client that refers to it. Further helpers define parameters in the instance and bridge them into
 * the tree, or serialize preset banks into the bytes of a stored list.
 */
#include "UIParamTestSupport.h"

#include <algorithm>
#include <mutex>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "InterfaceTestSupport.h"
#include "Support/TestSupport.h"

namespace brv {
// The table that pwembed generated from Tests/Core/Embedded/Embedded.list.
void registerTestEmbeddedFiles();
} // namespace brv

using brv::CErrorChain;
using brv::CObject;
using brv::CString;

namespace uiparamtest {

CObject* SpyConnector::create(brv::CTypeHandlers* handlers)
{
    return withTypeHandlers(new SpyConnector(), handlers);
}

// The block is copied before the base class gets it, so the log holds the bytes as they arrived
// and keeps the request even when the base returns false.
bool SpyConnector::sendToBase(brv::CDataBuffer& block)
{
    blocks.push_back(clienttest::bytesOf(block));
    sent.push_back(interfacetest::commandOf(blocks.back()));
    return CParamInterfaceClientConnectorUni::sendToBase(block);
}

std::vector<std::string> SpyConnector::take()
{
    // Swapping with an empty vector hands over the commands and clears the log in one step. Only
    // the commands are cleared: blocks keeps growing, so after a take the indexes of the two no
    // longer match.
    std::vector<std::string> out;
    out.swap(sent);
    return out;
}

CObject* Owner::create(brv::CTypeHandlers* handlers)
{
    return withTypeHandlers(new Owner(), handlers);
}

namespace {

// Logs "event group offset count replacing", then the index only when that attribute has text:
// group 0, offset 2, count 1, replacing 1 gives "event 0 2 1 1", and with index 3 "event 0 2 1 1
// index 3". The cast to Owner is unchecked, so this handler may be registered only for that type.
CErrorChain* recordEvent(CObject* object, brv::CAttrMap& attributes)
{
    auto number = [&](const char* name) {
        int32_t value = 0;
        // The lookup inserts a name that is absent, so the set can hold more attributes after
        // logging than the sender gave it.
        attributes.findOrInsertValue(name).getInt(value);
        return std::to_string(value);
    };
    static_cast<Owner*>(object)->calls.push_back("event " + number("group") + " " + number("element-offset") + " " +
                                                 number("element-count") + " " + number("is-replacing") +
                                                 (attributes.findOrInsertValue("index").getText().isEmpty()
                                                      ? std::string()
                                                      : " index " + number("index")));
    Owner* owner = static_cast<Owner*>(object);
    if (owner->during) {
        // The set belongs to the caller, so the pointer is published only while the callback runs
        // and is cleared before returning. Calls the callback provokes are logged after the event
        // line.
        owner->recording = &attributes;
        owner->during();
        owner->recording = nullptr;
    }
    return nullptr;
}

std::string nameOf(brv::CUIParam* uiParam)
{
    return pwtest::str(uiParam->getAttrString(CString("name")));
}

} // namespace

void Owner::buildHandlerMap(brv::CTypeHandlers* handlers)
{
    CObject::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("record"), &recordEvent);
}

CErrorChain* Owner::init()
{
    // The base class is initialized first, and its error is returned before any slot is declared.
    if (CErrorChain* error = CObject::init())
        return error;
    std::string slots = pwtest::str(getAttrString(CString("slots")));
    size_t start = 0;
    // Splits at commas: "a,b" takes [0,1) as "a", moves start to 2, takes [2,3) as "b", and ends
    // with start at 4. Empty text declares nothing, a trailing comma adds no slot, but "a,,b"
    // declares one with an empty name.
    while (start < slots.size()) {
        size_t end = slots.find(',', start);
        if (end == std::string::npos)
            end = slots.size();
        declareUIParam(CString(slots.substr(start, end - start).c_str()), true);
        start = end + 1;
    }
    return nullptr;
}

void Owner::onUIParamRegistered(brv::CUIParam* uiParam)
{
    calls.push_back("registered " + nameOf(uiParam));
}

void Owner::onUIParamActivated(brv::CUIParam* uiParam)
{
    calls.push_back("activated " + nameOf(uiParam));
}

void Owner::onUIParamDeactivated(brv::CUIParam* uiParam)
{
    calls.push_back("deactivated " + nameOf(uiParam));
}

CErrorChain* Owner::onUIParamChanged(brv::CUIParam* uiParam, int32_t first, int32_t count)
{
    calls.push_back("changed " + nameOf(uiParam) + " " + std::to_string(first) + " " + std::to_string(count));
    return nullptr;
}

// Logs the slot number rather than a name, with its own prefix, so a test can tell this route from
// onUIParamChanged.
CErrorChain* Owner::onNamedUIParamChanged(const brv::CUIParamUpdateInfo& info)
{
    calls.push_back("slot " + std::to_string(info.slot) + " " + std::to_string(info.first) + " " +
                    std::to_string(info.count));
    return nullptr;
}

// Logs transitions only. The state starts as enabled, so a first call with false adds no line, and
// neither does repeating the current value.
CErrorChain* Owner::setDisabledByUIParams(bool value)
{
    if (value != disabled)
        calls.push_back(value ? "disabled" : "enabled");
    disabled = value;
    return nullptr;
}

std::vector<std::string> Owner::take()
{
    std::vector<std::string> out;
    out.swap(calls);
    return out;
}

// Every tree and instance holder calls this, so the two test types are registered under a once
// flag; a failure there is reported as a test failure rather than returned.
void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        interfacetest::registerTestTypes();
        if (CErrorChain* error = CObject::registerCreator(CString("test:spy-connector"), &SpyConnector::create,
                                                          &brv::CParamInterfaceClientConnector::buildHandlerMap))
            ADD_FAILURE() << pwtest::takeLines(error)[0];
        if (CErrorChain* error =
                CObject::registerCreator(CString("test:ui-param-owner"), &Owner::create, &Owner::buildHandlerMap))
            ADD_FAILURE() << pwtest::takeLines(error)[0];
    });
    // Runs on every call, including the first, where the block above has already called it; it
    // must therefore tolerate repeats.
    interfacetest::registerTestTypes();
}

EditorTree::EditorTree(CObject* instanceRoot)
{
    registerTypes();
    root = new CObject();
    root->makeRoot();
    root->setNotifyServer(new brv::CNotifyServer());
    // Set before any child is created, because the connector's base path below names an object of
    // the instance, not of this tree.
    root->attributes.findOrInsertValue("BaseConnectorRootPtr").setPointer(instanceRoot);
    // On failure child has already reported it; connector and client then stay null, while the
    // destructor still destroys the root.
    ui = child(root, "ui:ui-event-bridge", "ui", {});
    if (ui == nullptr)
        return;
    connector = dynamic_cast<SpyConnector*>(
        child(ui, "test:spy-connector", "interface-client-connector",
              {{"base-connector", "plugin.interface-base-connector"}}));
    client = dynamic_cast<brv::CAudioInterfaceClient*>(
        child(ui, "audio:interface-client", "interface-client",
              {{"client-connector", "^interface-client-connector"},
               {"group-names-param", "plugin.modMain.io-params.group-names"}}));
    // Serves whatever the instance sent during setup, so that a test starts with it handled.
    pump();
}

// The other members point into the root's tree and are not destroyed separately. In ParamEditor
// the instance is an earlier base, so it outlives this tree.
EditorTree::~EditorTree()
{
    if (root != nullptr)
        brv::destroyObject(root);
}

CObject* EditorTree::child(CObject* parent, const char* tag, const char* name,
                            const std::vector<std::pair<const char*, const char*>>& attributes)
{
    brv::CAttrMap set;
    for (const auto& [key, value] : attributes)
        set.findOrInsertValue(key).setText(CString(value));
    CObject* made = nullptr;
    // The attributes are passed with the creation call, so the new object has them from the start.
    CErrorChain* error = parent->createChild(&made, CString(tag), CString(name), false, &set, nullptr);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    return made;
}

brv::CParamBridge* EditorTree::bridge(const char* name, const char* param)
{
    // The bridge finds the client by path, so the constructor must have made it. The cast gives
    // null if creation failed or made another type.
    return dynamic_cast<brv::CParamBridge*>(
        child(ui, "ui:param-bridge", name, {{"param", param}, {"interface-client", "ui.interface-client"}}));
}

Owner* EditorTree::owner(const char* name, const char* slots)
{
    return dynamic_cast<Owner*>(child(ui, "test:ui-param-owner", name, {{"slots", slots}}));
}

brv::CUIParam* EditorTree::uiParam(CObject* parent, const char* name,
                                    const std::vector<std::pair<const char*, const char*>>& attributes)
{
    return dynamic_cast<brv::CUIParam*>(child(parent, "ui:ui-param", name, attributes));
}

void ParamEditor::loadUIParamTemplate(CObject* parent)
{
    // A static initializer registers the embedded files once per process; the template itself is
    // loaded on every call, into the given parent.
    static const bool documents = [] {
        brv::registerTestEmbeddedFiles();
        return true;
    }();
    (void)documents;
    brv::CErrorChain* error = parent->loadDocument(CString("pwtest/value-list-templates.doc"), false);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
}

// The parameter is defined in the instance before the bridge is made, so the bridge finds a
// complete definition. The name "gain" yields the path "plugin.test.gain", and the braces around
// values make them the list of a single group.
void ParamEditor::real(const char* bridgeName, const char* name, const std::vector<double>& values)
{
    const std::string path = std::string("plugin.test.") + name;
    brv::CAudioParam* param = instance.params->acquireParam(CString(path.c_str()));
    brv::CAudioParamInfo info;
    valuestest::makeInfo(info, path.c_str(), {values}, 1, true);
    info.converterNames.append(CString("shared::audio.paramcvt.real"));
    // The returned error chain is owned here and discarded; deleting null is harmless.
    delete info.parseConverterNames();
    valuestest::define(param, info);
    bridge(bridgeName, path.c_str());
}

void ParamEditor::texts(const char* bridgeName, const char* name, const std::vector<std::string>& values)
{
    const std::string path = std::string("plugin.test.") + name;
    brv::CAudioParam* param = instance.params->acquireParam(CString(path.c_str()));
    brv::CAudioParamInfo info;
    valuestest::makeTextInfo(info, path.c_str(), {values});
    info.isSingleGroup = true;
    info.converterNames.append(CString("shared::audio.paramcvt.text"));
    delete info.parseConverterNames();
    valuestest::define(param, info);
    bridge(bridgeName, path.c_str());
}

/// A preset named "582k:<name>" with one entry.
namespace {

// The entry's bytes are always 0, 1, 2, 3, so presets made here differ only by name.
void addPreset(brv::CAudioPresetBank& bank, const char* name)
{
    brv::CAudioPreset* preset = bank.addPreset();
    preset->name = CString((std::string("582k:") + name).c_str());
    brv::CDataBuffer& entry = preset->getEntry(CString("modOutGain.gain"));
    entry.allocate(4);
    for (int i = 0; i < 4; ++i)
        entry.data()[i] = static_cast<uint8_t>(i);
}

} // namespace

// Writes a 32-bit bank count, then each bank in the order given. Two banks, the first with two
// presets and the second with none, give the count 2 followed by both banks; an empty list gives
// just the count 0.
std::vector<uint8_t> storedList(const std::vector<std::pair<const char*, std::vector<const char*>>>& banks)
{
    brv::CMemoryWriteBuffer out;
    EXPECT_EQ(out.writeUInt32(static_cast<uint32_t>(banks.size())), nullptr);
    for (const auto& [name, presets] : banks) {
        brv::CAudioPresetBank bank;
        bank.name = CString(name);
        for (const char* preset : presets)
            addPreset(bank, preset);
        EXPECT_EQ(bank.save(out), nullptr);
    }
    brv::CDataBuffer data;
    EXPECT_EQ(out.takeData(data, true), nullptr);
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

// Copies the bytes into a buffer of exactly their size and stores them under the bank list's block
// tag, so they should be laid out as storedList makes them.
void store(brv::CApplicationData& target, const char* name, const std::vector<uint8_t>& bytes)
{
    brv::CDataBuffer data;
    data.allocate(static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), data.data());
    target.store(CString(name), data, nullptr, brv::CAudioPresetBank::kListBlockTag);
}

} // namespace uiparamtest
