#pragma once

#include "Core/App/CApplicationData.h"

namespace brv {

/// The application-data store of this product's own items: folder
/// "Brelvin/Audio Plug-Ins/Punchwright/", library subfolder "Punchwright/", embedded defaults
/// "AppDataLocal_" + item name. One instance, made with the library and destroyed when it
/// unloads; any thread may use it.
class CLocalData : public CApplicationData
{
public:
    CLocalData();
    ~CLocalData() override = default;

    /// The process's one instance.
    static CLocalData& instance();
};

} // namespace brv
