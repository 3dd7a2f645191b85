#pragma once

// The visualisation tests' instance: the product's start-up, an instance tree made from the
// product's "plugin" template (environment, parameter collector, visualisation collector),
// a reader of "viz-data" answers, and a bridge that records the enable values written.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Audio/Support/StoredFormBytes.h"
#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamNotice.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Audio/Viz/CAudioVizSource.h"
#include "Core/Base/CAllocator.h"
#include "Core/App/CApplication.h"
#include "Core/Bridges/CBridge.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"

namespace viztest {

/// One instance's tree as the host wrapper starts it: a root of its own holding the
/// "plugin" object made from the template that "shared::audio" names.
class Instance
{
public:
    Instance()
    {
        brv::CApplication& application = producttest::productApplication();
        EXPECT_EQ(application.initRootObject(&root, brv::CString::emptyString), nullptr);
        brv::CErrorChain* error = root->createChild(&plugin, brv::CString("plugin"), brv::CString("plugin"), true,
                                                    nullptr, nullptr);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        EXPECT_EQ(root->findObjectChecked(&viz, brv::CString("plugin.viz-collector")), nullptr);
        EXPECT_EQ(root->findObjectChecked(&params, brv::CString("plugin.param-collector")), nullptr);
        EXPECT_EQ(root->findObjectChecked(&env, brv::CString("plugin.audio-env")), nullptr);
    }
    ~Instance() { brv::destroyObject(root); }

    brv::CObject* root = nullptr;
    brv::CObject* plugin = nullptr;
    brv::CAudioVizCollector* viz = nullptr;
    brv::CAudioParamCollector* params = nullptr;
    brv::CAudioEnv* env = nullptr;

private:
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};

/// A meter reading as an answer carries it.
struct Reading
{
    std::string source;
    int32_t channel;
    int32_t group;
    int32_t slot;
    double time;
    double value1;
    double value2;
};

/// A "viz-data" body read back.
struct Answer
{
    double time = 0.0;
    std::vector<std::string> sources;   // entry names, in order
    std::vector<Reading> readings;      // every meter packet, in order
    size_t bytes = 0;
};

inline Answer readAnswer(const std::vector<uint8_t>& body)
{
    Answer answer;
    answer.bytes = body.size();
    brv::CMemoryReader reader(body.data(), static_cast<int32_t>(body.size()));
    EXPECT_EQ(reader.readDouble(&answer.time), nullptr);
    for (;;) {
        uint32_t count = 0;
        brv::CErrorChain* e = reader.readUInt32(&count);
        EXPECT_EQ(e, nullptr);
        if (e != nullptr || count == 0)
            break;
        brv::CString name;
        EXPECT_EQ(reader.readString(name), nullptr);
        answer.sources.push_back(pwtest::str(name));
        for (uint32_t k = 0; k < count; ++k) {
            brv::CAudioVizData* packet = nullptr;
            e = brv::CAudioVizData::readPacket(reader, &packet);
            EXPECT_EQ(e, nullptr);
            if (e != nullptr) {
                delete e;
                return answer;
            }
            if (packet != nullptr && packet->kind == brv::CAudioVizData::kKindMeter) {
                const auto* m = static_cast<const brv::CAudioVizDataMeter*>(packet);
                answer.readings.push_back(
                    {pwtest::str(name), m->channel, m->group, m->slot, m->time, m->value1, m->value2});
            }
            brv::CAudioVizData::releasePacket(packet);
        }
    }
    EXPECT_EQ(reader.getMemoryPointer(), nullptr) << "the terminator ends the body";
    return answer;
}

/// The collector's "viz-data" body, written into memory and read back.
inline Answer request(brv::CAudioVizCollector& viz)
{
    brv::CMemoryWriteBuffer buffer;
    EXPECT_EQ(viz.writeVizData(buffer), nullptr);
    return readAnswer(pwtest::takeWritten(buffer));
}

/// Records the values that the collector writes into one "-enable" parameter.
class EnableRecorder : public brv::CBridge
{
public:
    EnableRecorder(brv::CAudioParamCollector* params, brv::CAudioParam* param, const void* writer)
        : writer(writer)
    {
        attach(params, param);
    }
    ~EnableRecorder() override { attach(nullptr, int64_t{0}); }

    void onNotify(const brv::CBridgeNotice* notice) override
    {
        const auto* n = static_cast<const brv::CAudioParamNotice*>(notice);
        // The definition's own default write (a reset of the template row) is not a write
        // of the collector's enable rule.
        if (n->change->origin == writer && n->change->groupIndex == 0 && n->change->elementCount == 1)
            values.push_back(n->change->values[0]);
    }

    const void* writer;
    std::vector<double> values;
};

/// Pushes a meter packet for source from its room.
inline void pushMeter(brv::CAudioVizCollector& viz, brv::CAudioVizSource* source, int32_t channel, double time,
                      double value1, int32_t group = 0)
{
    brv::CAudioVizDataMeter* packet = source->newMeterPacket();
    ASSERT_NE(packet, nullptr);
    packet->channel = channel;
    packet->group = group;
    packet->time = time;
    packet->value1 = value1;
    packet->value2 = value1 * 2;
    viz.pushData(source, packet);
}

// The host's block loop at 44.1 kHz in blocks of 512, with a meter of two channels.
inline constexpr double kRate = 44100.0;
inline constexpr int kBlock = 512;
inline constexpr int kPacketPeriod = 1470;   // 30 readings per second per channel at 44.1 kHz
inline constexpr int kChannels = 2;

// The product's three meter sources.
inline const char* const kSources[] = {"plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff",
                                       "plugin.modMain.modPunchwright.modPW.mod.modMeter"};

// The audio side of one instance: the block loop of the host wrapper and a meter that takes
// a reading of each channel every kPacketPeriod frames, numbered per channel.
class AudioSide
{
public:
    explicit AudioSide(Instance& instance) : instance(instance)
    {
        for (const char* name : kSources)
            sources.push_back(instance.viz->acquireSource(brv::CString(name)));
    }

    void block()
    {
        instance.viz->processBlock();
        instance.params->dispatchPendingChanges(now());
        const double end = now() + kBlock / kRate;
        framesToReading -= kBlock;
        if (framesToReading <= 0) {
            framesToReading += kPacketPeriod;
            for (int c = 0; c < kChannels; ++c)
                pushMeter(*instance.viz, sources[0], c, end, readings++);
        }
        std::atomic_ref<double>(instance.env->audioTime).store(end);
        blocks.fetch_add(1);
    }

    double now() const { return std::atomic_ref<double>(instance.env->audioTime).load(); }

    Instance& instance;
    std::vector<brv::CAudioVizSource*> sources;
    int framesToReading = kPacketPeriod;
    int readings = 0;   // numbers handed out so far, over both channels
    std::atomic<int> blocks{0};
};

// The framework's pools are shared by every thread and refill from the C library when a
// size class runs dry. The editors' answers draw on the same small classes as the parameter
// changes that the audio thread's enable writes make, so a class can run dry at any moment
// in a short test; a host's process has long grown its pools by then. Grown here up front.
inline void growSmallPools()
{
    std::vector<void*> blocks;
    for (int round = 0; round < 256; ++round)
        for (size_t bytes = 16; bytes <= 512; bytes += 16)
            blocks.push_back(brv::allocateBlock(bytes));
    for (void* block : blocks)
        brv::freeBlock(block);
}

} // namespace viztest
