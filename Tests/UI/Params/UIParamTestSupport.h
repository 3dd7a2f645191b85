#pragma once

// The ui-parameter tests' editor: an instance of the product's "plugin" template and an
// editor tree of the tests' own, root > "ui" > "interface-client-connector" (a connector that
// notes each request's command before passing it on), "interface-client" (the product's
// client, with the group-names parameter), then what each test adds: bridges, owners of
// ui-params and their ui-params. The pump runs as the hosted editor's idle does.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../../Other/Interface/ClientTestSupport.h"
#include "Core/App/CApplicationData.h"
#include "Core/Objects/CObject.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceClientConnectorUni.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CUIParamViewRole.h"

namespace uiparamtest {

/// Type "test:spy-connector": the product's client connector, noting the command of every
/// request it passes on.
class SpyConnector : public brv::CParamInterfaceClientConnectorUni
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    bool sendToBase(brv::CDataBuffer& block) override;

    /// The commands sent since the last call, then forgotten.
    std::vector<std::string> take();

    std::vector<std::string> sent;
    /// Every block passed on, whole, in order.
    std::vector<std::vector<uint8_t>> blocks;
};

/// Type "test:ui-param-owner": an owner of ui-params that logs what it is told, and a view
/// role that logs its disabling. Its "slots" (names joined by ",") are declared as required
/// named slots at init; its handler "record" logs a "param-change" it listens to.
class Owner : public brv::CObject, public brv::CUIParamUpdateHandler, public brv::CUIParamViewRole
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);
    static void buildHandlerMap(brv::CTypeHandlers* handlers);

    [[nodiscard]] brv::CErrorChain* init() override;

    void onUIParamRegistered(brv::CUIParam* uiParam) override;
    void onUIParamActivated(brv::CUIParam* uiParam) override;
    void onUIParamDeactivated(brv::CUIParam* uiParam) override;
    [[nodiscard]] brv::CErrorChain* onUIParamChanged(brv::CUIParam* uiParam, int32_t first, int32_t count) override;
    [[nodiscard]] brv::CErrorChain* onNamedUIParamChanged(const brv::CUIParamUpdateInfo& info) override;
    [[nodiscard]] brv::CErrorChain* setDisabledByUIParams(bool disabled) override;

    /// The calls since the last take, then forgotten.
    std::vector<std::string> take();

    std::vector<std::string> calls;
    bool disabled = false;
    /// Runs inside "record", after the call is logged.
    std::function<void()> during;
    /// The set "record" runs with, while it runs (null otherwise).
    brv::CAttrMap* recording = nullptr;
};

/// Registers the two test types and the product's, once per process.
void registerTypes();

/// An editor tree for the instance whose root is instanceRoot: root > "ui" > the spy
/// connector and the product's client. Built and destroyed on the calling thread.
class EditorTree
{
public:
    explicit EditorTree(brv::CObject* instanceRoot);
    ~EditorTree();

    /// A bridge "ui.<name>" for param.
    brv::CParamBridge* bridge(const char* name, const char* param);
    /// An owner "ui.<name>" with the named slots given ("" for none).
    Owner* owner(const char* name, const char* slots = "");
    /// A ui-param under parent with attributes (name, value pairs).
    brv::CUIParam* uiParam(brv::CObject* parent, const char* name,
                           const std::vector<std::pair<const char*, const char*>>& attributes);
    /// Any object under parent of tag with attributes.
    brv::CObject* child(brv::CObject* parent, const char* tag, const char* name,
                        const std::vector<std::pair<const char*, const char*>>& attributes);
    /// Serves what the audio side sent, as the editor's idle does.
    void pump() { clienttest::ClientEditor::pump(); }

    brv::CObject* root = nullptr;
    brv::CObject* ui = nullptr;
    SpyConnector* connector = nullptr;
    brv::CAudioInterfaceClient* client = nullptr;

private:
    EditorTree(const EditorTree&) = delete;
    EditorTree& operator=(const EditorTree&) = delete;
};

/// The instance of the tests' own, held before the tree is made.
struct InstanceHolder
{
    InstanceHolder() { registerTypes(); }
    clienttest::WiredInstance instance;
};

/// An instance of the product's "plugin" template (parameters defined by each test) and an
/// editor tree for it.
class ParamEditor : public InstanceHolder, public EditorTree
{
public:
    ParamEditor() : EditorTree(instance.root) {}

    /// Loads the run-time template "ui:ui-param" of the editor's document into parent.
    void loadUIParamTemplate(brv::CObject* parent);
    /// A real parameter "plugin.test.<name>", single group, one value per element, and its
    /// bridge "ui.<bridgeName>".
    void real(const char* bridgeName, const char* name, const std::vector<double>& values);
    /// A text parameter "plugin.test.<name>", single group, and its bridge "ui.<bridgeName>".
    void texts(const char* bridgeName, const char* name, const std::vector<std::string>& values);
};

/// The payload of a stored list of banks ('alst' block), each {name, preset names}; each
/// preset "582k:<name>" with one entry.
std::vector<uint8_t> storedList(const std::vector<std::pair<const char*, std::vector<const char*>>>& banks);
/// Writes bytes as the 'alst' block name of target, as an editor storing its banks does.
void store(brv::CApplicationData& target, const char* name, const std::vector<uint8_t>& bytes);

} // namespace uiparamtest
