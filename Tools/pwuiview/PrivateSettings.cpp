#include "pwuiview/PrivateSettings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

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

} // namespace pwuiview
