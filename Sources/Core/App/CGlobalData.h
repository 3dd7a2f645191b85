#pragma once

#include "Core/App/CApplicationData.h"

namespace brv {

/// The application-data store of items shared by all of the maker's plug-ins: folder
/// "Brelvin/Audio Plug-Ins/", no library subfolder, embedded defaults "AppDataGlobal_" + item
/// name. One instance, made with the library and destroyed when it unloads; any thread may
/// use it.
class CGlobalData : public CApplicationData
{
public:
    CGlobalData();
    ~CGlobalData() override = default;

    /// The process's one instance.
    static CGlobalData& instance();
};

} // namespace brv
