#include "pwuiview/PrivateSettings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Common/ToolSupport.h"
#include "pwhost/Failure.h"

namespace pwuiview {

using pwhost::Failure;

PrivateSettings::PrivateSettings()
{
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/pwuiview-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr)
        throw Failure("cannot make a settings folder of its own under '" + pattern.substr(0, pattern.rfind('/')) + "'");
    base = name.data();
    user = base + "/user";
    const std::string common = base + "/common";
    std::error_code failed;
    std::filesystem::create_directory(user, failed);
    if (!failed)
        std::filesystem::create_directory(common, failed);
    if (failed) {
        const std::string why = failed.message();
        std::filesystem::remove_all(base, failed);
        throw Failure("cannot make the settings folders under '" + base + "': " + why);
    }
    setenv("XDG_CONFIG_HOME", user.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", common.c_str(), 1);
    unsetenv("DISPLAY");
}

PrivateSettings::~PrivateSettings()
{
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

void PrivateSettings::storeProductSetting(const char* name, const std::string& text)
{
    brv::CMemoryWriteBuffer buffer;
    brv::CDataBuffer data;
    brv::CErrorChain* error = buffer.writeString(brv::utf8Text(text.c_str()));
    if (error == nullptr)
        error = buffer.takeData(data, true);
    if (error != nullptr) {
        delete error;
        throw Failure(std::string("cannot store the setting '") + name + "'");
    }
    brv::CLocalData::instance().store(brv::CString(name), data, nullptr, brv::CApplicationData::tagOf("dstr"));
}

void PrivateSettings::storeSampleUserBank()
{
    brv::CAudioPresetBank bank;
    bank.name = brv::CString("My Drums");
    for (const char* name : {"582k:Punchy Kick", "582k:Tight Snare", "582k:Room Toms", "582k:Soft Overheads"})
        if (brv::CAudioPreset* preset = bank.addPreset())
            preset->name = brv::CString(name);
    brv::CMemoryWriteBuffer buffer;
    brv::CDataBuffer data;
    brv::CErrorChain* error = buffer.writeUInt32(1);
    if (error == nullptr)
        error = bank.save(buffer);
    if (error == nullptr)
        error = buffer.takeData(data, true);
    if (error != nullptr) {
        delete error;
        throw Failure("cannot store the sample user bank");
    }
    brv::CLocalData::instance().store(brv::CString("shared-banks"), data, nullptr,
                                      brv::CAudioPresetBank::kListBlockTag);
}

} // namespace pwuiview
