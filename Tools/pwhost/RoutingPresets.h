#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pwhost/Routing.h"

namespace brv {
class CAudioPresetBank;
}

namespace pwhost {

class HostedPlugin;

/// The routing presets a user chooses from, and the routing in use.
///
/// The list is the one the plug-in's editor offers: the item "routing-presets" of the store
/// that all of the maker's plug-ins share (the user's folder, the all-users folder, the
/// plug-in's own folder), else the copy embedded in pwhost, which is the plug-in's own; it is
/// read with the framework's own preset-list code. A routing preset is applied the way a host
/// restores a program: its routing entries take the place of those of the current program's
/// chunk, which goes back to the plug-in, so that the plug-in's preset activation applies it
/// (entries the routing preset leaves out return to their defaults, as when the editor
/// applies one).
///
/// One per run, on the main thread.
class RoutingPresets
{
public:
    /// Reads the list as a plug-in at pluginPath reads it; an unreadable list is empty.
    explicit RoutingPresets(const std::string& pluginPath);
    ~RoutingPresets();

    /// The presets' names as the editor shows them (without "BVIO:").
    const std::vector<std::string>& names() const { return presetNames; }
    /// The routing preset index sets; false when it holds no input and output routing.
    bool routingOf(int index, Routing& routing) const;

    /// Makes preset index the routing of plugin's current program. Throws Failure when the
    /// plug-in keeps no program chunk pwhost can read, or refuses the new one.
    void apply(HostedPlugin& plugin, int index) const;

    /// The routing of plugin's current program; false when its chunk cannot be read.
    static bool currentRouting(HostedPlugin& plugin, Routing& routing);
    /// Whether plugin's programs keep side-chain settings: else it takes no side-chain, and a
    /// routing preset's side-chain settings are lost on it.
    static bool takesSideChain(HostedPlugin& plugin);

private:
    std::unique_ptr<brv::CAudioPresetBank> bank;
    std::vector<std::string> presetNames;

    RoutingPresets(const RoutingPresets&) = delete;
    RoutingPresets& operator=(const RoutingPresets&) = delete;
};

} // namespace pwhost
