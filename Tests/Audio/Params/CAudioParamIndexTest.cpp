// The collector's lookup without a lock: an existing parameter is found while another thread
// holds the collector's lock, names of either width find one parameter, and a table that is
// full still leaves every parameter reachable through the locked path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamIndex.h"
#include "Audio/Support/ParamValuesTestSupport.h"

using namespace brv;
using valuestest::Instance;

namespace {

/// Holds lock on a thread of its own until release() or two seconds have passed; stillHeld()
/// tells whether the holder has not given up yet, so that a call made meanwhile that
/// returned with it still held provably did not wait for it.
class Holder
{
public:
    explicit Holder(CCriticalSection& lock)
        : thread([this, &lock] {
              CLockScope hold(lock);
              stage = 1;
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
              while (stage.load() == 1 && std::chrono::steady_clock::now() < until)
                  std::this_thread::yield();
              stage = 3;
          })
    {
        while (stage.load() == 0)
            std::this_thread::yield();
    }
    ~Holder() { release(); }
    bool stillHeld() const { return stage.load() == 1; }
    void release()
    {
        int held = 1;
        stage.compare_exchange_strong(held, 2);
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<int> stage{0};
    std::thread thread;
};

} // namespace

TEST(CAudioParamIndex, AnExistingParameterIsFoundWhileAnotherThreadHoldsTheCollector)
{
    Instance instance;
    CAudioParamCollector& collector = *instance.collector;
    CAudioParam* made = collector.acquireParam(CString("plugin.modMain.transgain"));
    auto* link = collector.links.findOrInsert(CString("plugin.modMain.mod.gain"));
    link->value.target = CString("plugin.modMain.transgain");
    link->value.useCount = 1;
    Holder held(collector.lock);
    EXPECT_EQ(collector.findParam(CString("plugin.modMain.mod.gain")), made);
    EXPECT_EQ(collector.acquireParam(CString("plugin.modMain.transgain")), made);
    EXPECT_EQ(collector.findExisting(CString("plugin.modMain.transgain")), made);
    EXPECT_TRUE(held.stillHeld()) << "a lookup waited for the collector's lock";
    held.release();
    // A missing parameter is made under the lock, and found without it afterwards.
    EXPECT_EQ(collector.findExisting(CString("plugin.modMain.new")), nullptr);
    CAudioParam* fresh = collector.findParam(CString("plugin.modMain.new"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(collector.index.find(CString("plugin.modMain.new")), fresh);
}

TEST(CAudioParamIndex, NamesOfEitherWidthFindOneParameter)
{
    Instance instance;
    CAudioParamCollector& collector = *instance.collector;
    CAudioParam* narrowMade = collector.acquireParam(CString("plugin.modMain.susgain"));
    CString wideName;
    wideName.appendUnit(0x263A);
    wideName.replace(0, 1, "plugin.modMain.susgain");
    ASSERT_TRUE(wideName.isWide());
    EXPECT_EQ(CAudioParamIndex::hashOf(wideName), CAudioParamIndex::hashOf(CString("plugin.modMain.susgain")));
    EXPECT_EQ(collector.index.find(wideName), narrowMade);
    EXPECT_EQ(collector.acquireParam(wideName), narrowMade);
}

TEST(CAudioParamIndex, AFullTableLeavesLaterParametersToTheLockedPath)
{
    Instance instance;
    CAudioParamCollector& collector = *instance.collector;
    const int total = CAudioParamIndex::kMostEntries + 40;
    std::vector<CAudioParam*> made;
    for (int k = 0; k < total; ++k)
        made.push_back(collector.acquireParam(CString(("p" + std::to_string(k)).c_str())));
    int listed = 0;
    for (int k = 0; k < total; ++k) {
        SCOPED_TRACE(k);
        const CString name(("p" + std::to_string(k)).c_str());
        listed += collector.index.find(name) == made[static_cast<size_t>(k)] ? 1 : 0;
        EXPECT_EQ(collector.acquireParam(name), made[static_cast<size_t>(k)]);
        EXPECT_EQ(collector.findParam(name), made[static_cast<size_t>(k)]);
        EXPECT_EQ(collector.findExisting(name), made[static_cast<size_t>(k)]);
    }
    // The collector makes parameters of its own ("settle" and the like) before the test's.
    EXPECT_LE(listed, CAudioParamIndex::kMostEntries);
    EXPECT_GE(listed, CAudioParamIndex::kMostEntries - 8);
}
