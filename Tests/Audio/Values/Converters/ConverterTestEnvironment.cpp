/*
 * Sets up what the converter tests need from outside: temporary application-data folders, a
 * product folder inside them and an embedded block with the processing-mode presets.
 */
#include "ConverterTestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Support/TestSupport.h"

namespace paramtest {

namespace {

// This reference is bound during static initialization, so the temporary folders are requested
// before the first test runs.
pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

} // namespace

std::string productUserFolder()
{
    std::string folder = g_folders.base + "/user/Brelvin/Audio Plug-Ins/Punchwright/";
    std::filesystem::create_directories(folder);
    return folder;
}

void registerProcessingModeList()
{
    // Embedded data is registered for the whole process, so repeated calls from several tests must
    // add the block only once.
    static std::once_flag once;
    std::call_once(once, [] {
        registerEmbedded("AppDataLocal_procmode-presets",
                         compressedBlock(presetListPayload(1, processingModePresets()),
                                         brv::CAudioPresetBank::kListBlockTag));
    });
}

} // namespace paramtest
