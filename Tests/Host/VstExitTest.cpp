// A host that ends with exit() while its audio thread still calls processReplacing, as a host
// does that GTK's error handler ends: the library's static objects go while that thread is
// inside an instance, and the process must still end with the host's own status, never with a
// crash a report would blame on the plug-in. Each run is a child process of the test.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VstHost.h"

using namespace brv::vst;
using namespace pwtest;

namespace {

class VstExit : public HostFixture
{
};

// Not 1 or 23, which the sanitizers end a process with when they find a fault.
constexpr int kHostStatus = 7;

// The child: one instance processing a signal on a thread of its own, and the host's exit
// after a while, with that thread still running. Never returns.
[[noreturn]] void exitWhileProcessing(PluginLibrary& library, int pauseMs)
{
    Instance* instance = new Instance(library);
    if (instance->effect == nullptr)
        _exit(3);
    constexpr int32_t kBlock = 256;
    instance->start(48000.0f, kBlock);
    const auto channels = static_cast<size_t>(std::max(instance->effect->numInputs, instance->effect->numOutputs));
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(channels, std::vector<float>(kBlock)), out = in;
        std::vector<float*> inPtr, outPtr;
        for (size_t c = 0; c < channels; ++c) {
            inPtr.push_back(in[c].data());
            outPtr.push_back(out[c].data());
        }
        for (uint32_t n = 0;; ++n) {
            for (size_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    in[c][static_cast<size_t>(i)] = ((n * kBlock + static_cast<uint32_t>(i)) % 97) / 97.0f - 0.5f;
            AEffect* effect = instance->effect;
            effect->processReplacing(effect, inPtr.data(), outPtr.data(), kBlock);
            ++blocks;
        }
    });
    audio.detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    if (blocks.load() == 0)
        _exit(4);
    std::exit(kHostStatus);
}

// How a child ended, for the failure message.
std::string endOf(int status)
{
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status))
        return "status " + std::to_string(WEXITSTATUS(status));
    return "unknown end";
}

} // namespace

// 20 hosts, each exiting while its audio thread processes an instance it made, after pauses
// of 100 to 290 ms: each ends with the host's status. A host that has processed nothing
// (status 4) or made no instance (status 3) would not test the exit, and fails too.
TEST_F(VstExit, AHostThatExitsWhileItsAudioThreadProcessesEndsWithItsOwnStatus)
{
    constexpr int kRuns = 20;
    std::vector<std::string> ends;
    int clean = 0;
    for (int run = 0; run < kRuns; ++run) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0) << std::strerror(errno);
        if (child == 0)
            exitWhileProcessing(*library, 100 + 10 * (run % 20));
        // A child stuck at its exit counts as a failure, killed after 20 s.
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        pid_t ended = 0;
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ends.push_back("run " + std::to_string(run) + ": stuck at its exit");
            continue;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == kHostStatus)
            ++clean;
        else
            ends.push_back("run " + std::to_string(run) + ": " + endOf(status));
    }
    std::string told;
    for (const std::string& end : ends)
        told += end + "\n";
    EXPECT_EQ(clean, kRuns) << told;
}
