#pragma once

// The plug-in wrapper in a test: the product's start-up, a wrapper whose host-facing
// virtuals record what the host would hear, and the adapter's share of creation and resume
// done the way the adapter does it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Core/App/Application.h"
#include "Core/Bridges/CBridge.h"
#include "Product/ProductApplication.h"
#include "Support/ProjectAttribute.h"
#include "Support/TestSupport.h"

namespace wrappertest {

/// A wrapper whose host is a recorder.
class RecordingWrapper : public brv::CAudioWrapper
{
public:
    intptr_t automate(int32_t index, double value) override
    {
        automations.push_back({index, value});
        return 1;
    }
    bool updateDisplay() override
    {
        ++displayUpdates;
        return true;
    }
    bool beginEdit(int32_t index) override
    {
        begins.push_back(index);
        return true;
    }
    bool endEdit(int32_t index) override
    {
        ends.push_back(index);
        return true;
    }
    int32_t sizeWindow(int32_t width, int32_t height) override
    {
        sizes.push_back({width, height});
        return 1;
    }

    struct Automation
    {
        int32_t index;
        double value;
    };
    std::vector<Automation> automations;
    int displayUpdates = 0;
    std::vector<int32_t> begins;
    std::vector<int32_t> ends;
    struct Size
    {
        int32_t width;
        int32_t height;
        bool operator==(const Size&) const = default;
    };
    std::vector<Size> sizes;
};

/// Counts the changes of one parameter, as every listener of the collector hears them.
class ChangeCounter : public brv::CBridge
{
public:
    ChangeCounter(brv::CAudioParamCollector* collector, brv::CAudioParam* param)
    {
        attach(collector, static_cast<const void*>(param));
    }
    ~ChangeCounter() override { attach(nullptr, int64_t{0}); }
    void onNotify(const brv::CBridgeNotice*) override { ++count; }
    std::atomic<int> count{0};
};

/// Holds a lock on a thread of its own from construction until release() (or two seconds,
/// so that a thread that waits for it shows up in the lock count instead of hanging the
/// test): a parameter's lock scope, as an editor or a preset load would hold it, or any
/// framework lock (the environment's, as a writer queueing its change holds it).
class HeldLock
{
public:
    explicit HeldLock(brv::CAudioParam* param)
        : HeldLock(
              [param](HeldLock& self) {
                  brv::CAudioParamScopedLock hold(param, nullptr);
                  self.holdUntilReleased();
              },
              0)
    {
    }
    explicit HeldLock(brv::CCriticalSection& lock)
        : HeldLock(
              [&lock](HeldLock& self) {
                  brv::CLockScope hold(lock);
                  self.holdUntilReleased();
              },
              0)
    {
    }
    ~HeldLock() { release(); }
    void release()
    {
        stage = 2;
        if (holder.joinable())
            holder.join();
    }

private:
    template <class Hold>
    HeldLock(Hold hold, int) : holder([this, hold] { hold(*this); })
    {
        while (stage.load() != 1)
            std::this_thread::yield();
    }
    void holdUntilReleased()
    {
        stage = 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (stage.load() != 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }

    std::atomic<int> stage{0};
    std::thread holder;
};

/// The product's start-up, and the application object the wrapper asks for.
inline void startProduct()
{
    brv::g_application = &producttest::productApplication();
}

/// A project attribute changed for one test (see pwtest::ProjectAttribute), the product
/// started first.
class ProjectAttribute : public pwtest::ProjectAttribute
{
public:
    ProjectAttribute(const char* name, const char* text) : pwtest::ProjectAttribute(started(name), text) {}

private:
    static const char* started(const char* name)
    {
        startProduct();
        return name;
    }
};

/// init, then what the adapter's own init does before the priming: the host's channel
/// counts (two channels when forceTwo), then prime. Call under ASSERT_NO_FATAL_FAILURE.
inline void create(RecordingWrapper& wrapper, bool forceTwo = false)
{
    startProduct();
    std::vector<std::string> lines = pwtest::takeLines(wrapper.init());
    ASSERT_TRUE(lines.empty()) << lines.front();
    if (forceTwo)
        wrapper.internalChannelCount = 2;
    wrapper.prime();
}

/// The adapter's resume: block size, rate, counts and output format, start, latency
/// acknowledged, all under the graph's hold.
inline void resume(brv::CAudioWrapper& wrapper, double rate, int32_t inputs, int32_t outputs,
                   bool doublePrecision = false)
{
    brv::CAudioWrapper::GraphHold hold(wrapper);
    wrapper.env->blockSize = 512;
    wrapper.applySampleRate(rate);
    wrapper.inDouble = doublePrecision;
    wrapper.outDouble = doublePrecision;
    wrapper.setChannelCounts(inputs, 0, outputs);
    wrapper.start();
    wrapper.acknowledgeLatency();
}

/// Element 0 of group 0 of param, or NaN when it holds none.
inline double valueOf(brv::CAudioParam* param)
{
    brv::CAudioParamScopedLock hold(param, nullptr);
    if (!param->values.isLayoutSet || param->values.groupCount < 1 || param->values.elementCounts[0] < 1)
        return std::numeric_limits<double>::quiet_NaN();
    return param->values.groupValues[0][0];
}

/// Writes value into element 0 of group 0 of param as an editor would (origin: the test).
inline void writeValue(brv::CAudioParam* param, double value, const void* origin)
{
    brv::CAudioParamScopedLock hold(param, nullptr);
    brv::CAudioParamChange change;
    change.elementCount = 1;
    change.origin = origin;
    change.layout = param->infoLayout();
    change.values = &value;
    brv::CAudioParamChangeContext context;
    param->setValues(&change, hold.token(), &context);
}

/// Writes values into elements 0 .. n-1 of group 0 of a parameter of one component per
/// element, as an editor would (origin: the test).
inline void writeValues(brv::CAudioParam* param, const std::vector<double>& values, const void* origin)
{
    brv::CAudioParamScopedLock hold(param, nullptr);
    brv::CAudioParamChange change;
    change.elementCount = static_cast<int32_t>(values.size());
    change.origin = origin;
    change.layout = param->infoLayout();
    change.values = values.data();
    brv::CAudioParamChangeContext context;
    param->setValues(&change, hold.token(), &context);
}

/// The running time the visualisation collector reads.
inline double runningTime(const brv::CAudioWrapper& wrapper)
{
    return std::atomic_ref<double>(wrapper.env->audioTime).load();
}

} // namespace wrappertest
