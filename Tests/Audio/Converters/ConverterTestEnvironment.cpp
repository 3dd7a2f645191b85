/*
 * Redirects the user and common configuration folders of the test process to a temporary directory
 * that is removed at exit. It also hands tests a product folder below that directory and registers
 * the processing mode presets once as an embedded block. The directory's path lives in a global,
 * so productUserFolder must not be called from another source file's static initialisation, whose
 * order is unspecified.
 */
#include "ConverterTestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Audio/CAudioPresetBank.h"
#include "Audio/ParamTestSupport.h"

namespace paramtest {

namespace {

// Runs before main, so before any store searches its folders (it does so once per process).
struct TemporaryAppDataFolders
{
    TemporaryAppDataFolders()
    {
        char pattern[] = "/tmp/pw-converter-tests-XXXXXX";
        const char* made = mkdtemp(pattern);
        base = made != nullptr ? made : "/tmp/pw-converter-tests";
        std::filesystem::create_directories(base + "/user");
        std::filesystem::create_directories(base + "/common");
        setenv("XDG_CONFIG_HOME", (base + "/user").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (base + "/common").c_str(), 1);
    }
    ~TemporaryAppDataFolders()
    {
        // The overload with an error code reports a failed removal without throwing; an exception
        // leaving this destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }

    std::string base;
};

TemporaryAppDataFolders g_folders;

} // namespace

std::string productUserFolder()
{
    std::string folder = g_folders.base + "/user/Brelvin/Audio Plug-Ins/Punchwright/";
    std::filesystem::create_directories(folder);
    return folder;
}

void registerProcessingModeList()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerEmbedded("AppDataLocal_procmode-presets",
                         compressedBlock(presetListPayload(1, processingModePresets()),
                                         brv::CAudioPresetBank::kListBlockTag));
    });
}

} // namespace paramtest
