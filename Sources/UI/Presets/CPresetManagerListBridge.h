#pragma once

#include "Core/App/CApplicationDataBridge.h"

namespace brv {

class CPresetManager;

/// Tells a preset manager that its stored bank list was written, from whatever thread wrote
/// it (another instance's editor included): it only posts "shared-banks-update", and the
/// manager reloads on its own thread after the write has finished; a write the manager made
/// itself posts "preset-update", the refresh of the list it already holds.
class CPresetManagerListBridge : public CApplicationDataBridge<CPresetManager>
{
public:
    ~CPresetManagerListBridge() override { attach(nullptr, int64_t{0}); }
    void onNotify(const CBridgeNotice* notice) override;
};

} // namespace brv
