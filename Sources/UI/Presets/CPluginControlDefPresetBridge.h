#pragma once

#include "Core/App/CApplicationDataBridge.h"

namespace brv {

class CPluginControl;

/// Tells an editor's plug-in control that the stored default preset was written, from
/// whatever thread and editor wrote it: it only posts "default-preset-update", and the
/// control reads the item and hands it to its instance on its own thread.
class CPluginControlDefPresetBridge : public CApplicationDataBridge<CPluginControl>
{
public:
    ~CPluginControlDefPresetBridge() override { attach(nullptr, int64_t{0}); }
    void onNotify(const CBridgeNotice* notice) override;
};

} // namespace brv
