#include "pwhost/RoutingPresets.h"

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Presets/CPresetListItem.h"
#include "Core/Events/CSystem.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "pwhost/Failure.h"
#include "pwhost/HostedPlugin.h"
#include "pwhost/StoredState.h"

namespace brv {
void registerPwhostEmbeddedFiles();
}

namespace pwhost {

using namespace brv;

namespace {

/// The list's item in the store shared by the maker's plug-ins.
const char* const kStoreName = "/routing-presets";
/// Where a master preset keeps the entries a routing preset holds.
const char* const kRoutingPrefix = "io-params.";

bool readEntry(const CAudioPreset& preset, const char* name, std::vector<double>& values)
{
    auto node = preset.entries.find(CString(name));
    return node != preset.entries.end() && StoredState::readReals(node->value, values);
}

/// The current program as its chunk holds it; false when there is none pwhost can read.
bool currentProgram(HostedPlugin& plugin, CAudioPreset& preset)
{
    const uint8_t* data = nullptr;
    int32_t size = 0;
    return plugin.getChunk(true, data, size) && StoredState::readProgram(data, size, preset);
}

/// The routing entries of preset, named with prefix before each; false without an input
/// and an output routing.
bool readRouting(const CAudioPreset& preset, const std::string& prefix, Routing& routing)
{
    routing = Routing();
    auto entry = [&](const char* name, std::vector<double>& values) {
        return readEntry(preset, (prefix + name).c_str(), values);
    };
    if (!entry("in-routing", routing.in) || !entry("out-routing", routing.out))
        return false;
    (void)entry("grouping", routing.grouping);
    (void)entry("ms-pairs", routing.pairs);
    (void)entry("sidechain-mute", routing.sideChainMutes);
    routing.fillDefaults();
    return true;
}

} // namespace

RoutingPresets::RoutingPresets(const std::string& pluginPath) : bank(std::make_unique<CAudioPresetBank>())
{
    static const bool registered = (registerPwhostEmbeddedFiles(), true);
    (void)registered;
    // The plug-in also looks in its own folder.
    CString path;
    path.assignUtf8(pluginPath.c_str());
    if (path.find('/', 0) < 0)
        path = CString("./").append(path);
    g_moduleFolder = CSystem::folderOf(path);
    CPresetListItem item{CString(kStoreName)};
    CErrorChain* chain = item.read(CString("pwhost"), [this](const CDataBuffer& list) {
        CMemoryReader reader(list.data(), list.size());
        return CAudioPresetBank::loadFirstOfList(reader, *bank);
    });
    if (chain != nullptr) {
        delete chain;
        bank = std::make_unique<CAudioPresetBank>();
    }
    for (int i = 0; i < bank->presets.count(); ++i)
        presetNames.push_back(StoredState::presetName(bank->presets[i]->name));
}

RoutingPresets::~RoutingPresets() = default;

bool RoutingPresets::routingOf(int index, Routing& routing) const
{
    if (index < 0 || index >= bank->presets.count())
        return false;
    const CAudioPreset& preset = *bank->presets[index];
    if (!readRouting(preset, std::string(), routing))
        return false;
    // The editor's test: a preset that keys or mutes channels for a side-chain.
    routing.sideChain = !CAudioParamRegistry::isPresetCompatible(preset, true, false);
    return true;
}

void RoutingPresets::apply(HostedPlugin& plugin, int index) const
{
    CAudioPreset program;
    if (!currentProgram(plugin, program))
        throw Failure("'" + plugin.path() + "' keeps no program pwhost can read: it takes no routing presets");
    // The program's own routing goes whole: what the routing preset leaves out takes its
    // default, as it does when the editor applies the preset.
    CAudioPreset routed;
    routed.name = program.name;
    const CString prefix(kRoutingPrefix);
    for (auto* node : program.entries)
        if (!(node->key.length() >= prefix.length() && node->key.mid(0, prefix.length()) == prefix))
            routed.getEntry(node->key).assign(node->value);
    for (auto* node : bank->presets[index]->entries)
        routed.getEntry(CString(prefix).append(node->key)).assign(node->value);

    const std::string refused = "the routing preset '" + presetNames[static_cast<size_t>(index)] + "' cannot be applied: ";
    // Each entry takes a longer name in a program than in the list, and a name the plug-in
    // cannot read back is never written.
    for (auto* node : routed.entries) {
        CString bytes;
        node->key.toUtf8(bytes);
        if (static_cast<uint32_t>(bytes.length()) > CInputStream::kMaxStringBytes) {
            const std::string name(bytes.text8(), static_cast<size_t>(bytes.length()));
            throw Failure(refused + "the name of its entry '" + name.substr(name.find('.') + 1, 16) +
                          "...' is too long to pass on to the plug-in");
        }
    }
    std::vector<uint8_t> chunk;
    if (!StoredState::writeProgram(routed, chunk))
        throw Failure(refused + "out of memory");
    if (!plugin.setChunk(true, chunk.data(), static_cast<int32_t>(chunk.size())))
        throw Failure("'" + plugin.path() + "' refused the routing preset '" + presetNames[static_cast<size_t>(index)] + "'");
}

bool RoutingPresets::currentRouting(HostedPlugin& plugin, Routing& routing)
{
    CAudioPreset program;
    return currentProgram(plugin, program) && readRouting(program, kRoutingPrefix, routing);
}

bool RoutingPresets::takesSideChain(HostedPlugin& plugin)
{
    CAudioPreset program;
    if (!currentProgram(plugin, program))
        return false;
    // A program keeps every routing entry the plug-in has, at its default or not.
    std::vector<double> values;
    return readEntry(program, (std::string(kRoutingPrefix) + "sidechain-mute").c_str(), values);
}

} // namespace pwhost
