#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

/// The editor's plug-in control ("ui.plugin-control"): the object that the A/B, copy and
/// reset buttons ask to swap the plug-in's two states, copy the current one over the other,
/// or return to the default preset ("on-ab", "on-copy", "on-reset"). The buttons need only
/// its name and type here; the requests to the audio side come with the preset manager.
///
/// Owned by the editor's tree; user-interface thread only.
class CPluginControl : public CObject
{
public:
    CPluginControl() = default;
};

} // namespace brv
