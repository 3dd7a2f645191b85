#pragma once

#include "Audio/VST/VstAbi.h"

namespace punchwright {

// What the plug-in entry does for each instance the host asks for. A failed start-up
// refuses every instance and shows the report it kept; otherwise the editor learns how to
// reach the window renderer and the VST adapter builds the instance. The record, or null.
// The host's thread that creates the instance.
brv::vst::AEffect* createPluginInstance(brv::vst::HostCallback callback);

} // namespace punchwright
