#pragma once

// The types of the behaviour tests: the global settings, the style, the state switch and
// its plain state-data, beside the view tests' types.

namespace behaviourtest {

/// Registers "ui:global-settings", "ui:style", "ui:state-switch", "ui:state-data",
/// "core:object" and the view tests' types; once per process.
void registerBehaviourTypes();

} // namespace behaviourtest
