#include "pwuiview/PrivateSettings.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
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

namespace {

/// The folder of the run, as the signal watcher and the destructor share it. Made once and
/// never freed: the watcher may wake while the process ends.
struct Shared
{
    std::mutex lock;
    std::string base;   // empty once removed
    std::atomic<bool> stopping{false};  // a stopping signal was taken
};

Shared& shared()
{
    static Shared* const one = new Shared;
    return *one;
}

/// Removes the run's folder, once, whoever comes first.
void removeFolder()
{
    Shared& state = shared();
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.base.empty())
        return;
    // A file the run writes meanwhile may land in a folder already emptied: a second pass
    // takes it.
    std::error_code ignored;
    for (int pass = 0; pass < 2 && std::filesystem::exists(state.base, ignored); ++pass)
        std::filesystem::remove_all(state.base, ignored);
    state.base.clear();
}

/// The signals that stop a run from outside (a terminal's Ctrl+C, kill, a closed terminal),
/// but those the caller has the run ignore (nohup's SIGHUP, a background job's SIGINT): a
/// signal ignored when the run starts stays ignored, as it does for any program. Read once,
/// before the watcher starts, so that the watcher and every thread share one set.
const sigset_t& stoppingSignals()
{
    static const sigset_t set = [] {
        sigset_t stopping;
        sigemptyset(&stopping);
        for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction now = {};
            if (sigaction(stop, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
                continue;
            sigaddset(&stopping, stop);
        }
        return stopping;
    }();
    return set;
}

/// Whether any signal stops the run.
bool anyStoppingSignal()
{
    for (const int stop : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&stoppingSignals(), stop) == 1)
            return true;
    return false;
}

/// Waits for a stopping signal, removes the run's folder and ends the process by that
/// signal, as it would have ended without the wait. A thread of its own, which takes the
/// signals while every other thread keeps them blocked: the removal runs in no handler.
void watchSignals()
{
    const sigset_t& set = stoppingSignals();
    int stop = 0;
    while (sigwait(&set, &stop) != 0) {
    }
    shared().stopping = true;
    removeFolder();
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(stop, &plain, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, stop);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    pthread_kill(pthread_self(), stop);
    // A signal whose default is not to end the process (none of those above) ends it so.
    _Exit(128 + stop);
}

} // namespace

PrivateSettings::PrivateSettings()
{
    // Before the folder exists and before any other thread starts (threads keep the mask
    // they start with), the stopping signals are blocked; the watcher takes them. An ignored
    // one is left as it is: blocked, it would be kept for the watcher and end the run.
    if (anyStoppingSignal()) {
        pthread_sigmask(SIG_BLOCK, &stoppingSignals(), nullptr);
        std::thread(watchSignals).detach();
    }

    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/pwuiview-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    {
        // Made and recorded under the lock, so that a signal in between finds it recorded.
        std::lock_guard<std::mutex> hold(shared().lock);
        if (mkdtemp(name.data()) == nullptr)
            throw Failure("cannot make a settings folder of its own under '" + pattern.substr(0, pattern.rfind('/')) +
                          "'");
        base = name.data();
        shared().base = base;
    }
    user = base + "/user";
    const std::string common = base + "/common";
    std::error_code failed;
    std::filesystem::create_directory(user, failed);
    if (!failed)
        std::filesystem::create_directory(common, failed);
    if (failed) {
        const std::string why = failed.message();
        removeFolder();
        throw Failure("cannot make the settings folders under '" + base + "': " + why);
    }
    setenv("XDG_CONFIG_HOME", user.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", common.c_str(), 1);
    unsetenv("DISPLAY");
}

void awaitStopUnderWay()
{
    // The watcher ends the process by its signal once the folder is gone.
    while (shared().stopping)
        pause();
}

PrivateSettings::~PrivateSettings()
{
    removeFolder();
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
