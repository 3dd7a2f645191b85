// The visualisation collector's hot paths: a meter packet's push on the audio thread beside
// a plain copy of its fields into a ring (target: within 4 times), the per-block step with
// the product's three sources, and answers written and read back on the editor's side: one
// of 20 ms at 48 kHz with 8 channels, and one holding a full source; and the same answers
// read by an editor's exchange that hands each packet to a subscriber, beside reading them
// alone.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Values/Converters/CAudioParamConverterEnum.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Base/CDataBuffer.h"
#include "Other/Interface/CVizExchange.h"
#include "Other/Interface/CVizListener.h"
#include "RatioReporter.h"

namespace {

using namespace brv;

const char* const kSources[] = {"plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff",
                                "plugin.modMain.modPunchwright.modPW.mod.modMeter"};

CObject* makeChild(CObject* parent, const char* tag, const char* name,
                   std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    CAttrMap initial;
    for (const auto& [key, value] : attributes)
        initial.findOrInsertValue(key).setText(CString(value));
    CObject* child = nullptr;
    if (CErrorChain* e = parent->createChild(&child, CString(tag), CString(name), false, nullptr, &initial)) {
        CErrorChain::logAndFree(e);
        std::fprintf(stderr, "could not make %s\n", name);
    }
    return child;
}

// The shared definition of the "-enable" parameters and one instance with its environment,
// parameter collector and visualisation collector, as the product's documents make them.
class Instance
{
public:
    Instance()
    {
        static bool registered = false;
        if (!registered) {
            const CTypeRegistryRow rows[] = {
                {"audio:audio-env", &CAudioEnv::create, &CObject::buildHandlerMap},
                {"audio:cvt-enum", &CAudioParamConverterEnum::create, &CAudioParamConverterEnum::buildHandlerMap},
                {"audio:param", &CAudioParamDef::create, &CObject::buildHandlerMap},
                {"audio:param-collector", &CAudioParamCollector::create, &CObject::buildHandlerMap},
                {"audio:viz-collector", &CAudioVizCollector::create, &CObject::buildHandlerMap},
                {"core:object", &CObject::create, &CObject::buildHandlerMap},
            };
            for (const CTypeRegistryRow& row : rows)
                delete CObject::registerCreator(CString(row.typeName), row.factory, row.builder);
            registered = true;
        }
        shared = new CObject();
        shared->makeRoot();
        setSharedRootObject(shared);
        CObject* audio = makeChild(shared, "core:object", "audio", {});
        CObject* cvt = makeChild(audio, "core:object", "paramcvt", {});
        makeChild(cvt, "audio:cvt-enum", "enum-enable", {{"state-names", "Off;On"}, {"is-discrete", "true"}});
        makeChild(audio, "audio:param", "param-enable-viz",
                  {{"element-size", "1"}, {"min-values", "0"}, {"max-values", "1"}, {"def-values", "0"},
                   {"converter", "shared::audio.paramcvt.enum-enable"}, {"is-global", "true"}});
        root = new CObject();
        root->makeRoot();
        CObject* plugin = makeChild(root, "core:object", "plugin", {});
        env = static_cast<CAudioEnv*>(makeChild(plugin, "audio:audio-env", "audio-env", {}));
        makeChild(plugin, "audio:param-collector", "param-collector", {{"env", "^audio-env"}});
        viz = static_cast<CAudioVizCollector*>(
            makeChild(plugin, "audio:viz-collector", "viz-collector",
                      {{"env", "^audio-env"}, {"param-collector", "^param-collector"}}));
        for (const char* name : kSources)
            sources.push_back(viz->acquireSource(CString(name)));
    }
    ~Instance()
    {
        destroyObject(root);
        setSharedRootObject(nullptr);
        destroyObject(shared);
    }

    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioVizCollector* viz = nullptr;
    std::vector<CAudioVizSource*> sources;
};

Instance& instance()
{
    static Instance made;
    return made;
}

// A reading as a meter makes one: a packet from the source's room, filled and pushed.
void pushReading(Instance& in, CAudioVizSource* source, double time)
{
    CAudioVizDataMeter* p = source->newMeterPacket();
    p->channel = 1;
    p->group = 0;
    p->band = 0;
    p->time = time;
    p->value1 = 0.25;
    p->value2 = 0.5;
    in.viz->pushData(source, p);
}

// The meter's fields as a plain record, copied into a ring of the queue's size.
struct PlainReading
{
    int32_t channel, group, band;
    double time;
    int32_t slot;
    double value1, value2;
};

void BM_PlainCopyOfAReading(benchmark::State& state)
{
    std::vector<PlainReading> ring(CAudioVizSource::kQueueCapacity);
    size_t at = 0;
    double t = 0.0;
    for (auto _ : state) {
        PlainReading& r = ring[at];
        r.channel = 1;
        r.group = 0;
        r.band = 0;
        r.time = t;
        r.slot = -1;
        r.value1 = 0.25;
        r.value2 = 0.5;
        at = (at + 1) % ring.size();
        t += 1.0 / 30;
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainCopyOfAReading);

// With the queue full, as while an editor listens but does not ask: each push also drops the
// oldest, which costs a compare-and-swap against the takers.
void BM_PushMeterPacket(benchmark::State& state)
{
    Instance& in = instance();
    CAudioVizSource* source = in.sources[0];
    double t = 0.0;
    for (auto _ : state) {
        pushReading(in, source, t);
        t += 1.0 / 30;
    }
    in.viz->reset();
}
BENCHMARK(BM_PushMeterPacket);

constexpr int kBatch = 64;

// As while an editor asks for data: the queue never fills. Timed per batch of kBatch pushes,
// after which the queue is emptied untimed, as an answer would.
void BM_PushMeterPacketWhileRead(benchmark::State& state)
{
    Instance& in = instance();
    CAudioVizSource* source = in.sources[0];
    std::vector<CAudioVizData*> taken(CAudioVizSource::kQueueCapacity);
    double t = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            pushReading(in, source, t);
            t += 1.0 / 30;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const int32_t n = source->takeQueued(taken.data());
        for (int32_t i = 0; i < n; ++i)
            taken[i]->release();
    }
}
BENCHMARK(BM_PushMeterPacketWhileRead)->UseManualTime();

// The step of a block in which no listener changed, the usual case.
void BM_BlockStep(benchmark::State& state)
{
    Instance& in = instance();
    for (auto _ : state)
        in.viz->processBlock();
}
BENCHMARK(BM_BlockStep);

// Reads a "viz-data" body as the editor's exchange does, each packet recreated and
// released, without handing the packets on.
CErrorChain* readAnswer(const uint8_t* body, int32_t size)
{
    CMemoryReader reader(body, size);
    double time = 0.0;
    uint32_t count = 0;
    CErrorChain* e = reader.readDouble(&time);
    while (e == nullptr && (e = reader.readUInt32(&count)) == nullptr && count != 0) {
        CString name;
        e = reader.readString(name);
        for (uint32_t k = 0; e == nullptr && k < count; ++k) {
            CAudioVizData* packet = nullptr;
            e = CAudioVizData::readPacket(reader, &packet);
            benchmark::DoNotOptimize(packet);
            CAudioVizData::releasePacket(packet);
        }
    }
    return e;
}

// An answer written and read back: packets meter packets on the output source, then parsed
// as the editor's exchange will (each packet recreated and released).
void answerRoundTrip(benchmark::State& state, int packets)
{
    Instance& in = instance();
    CAudioVizSource* source = in.sources[0];
    for (auto _ : state) {
        for (int k = 0; k < packets; ++k) {
            CAudioVizDataMeter* p = source->newMeterPacket();
            p->channel = k % 8;
            p->time = k * 0.001;
            p->value1 = 0.1 * k;
            in.viz->pushData(source, p);
        }
        // A buffer per answer, as the interface makes one per message.
        CMemoryWriteBuffer buffer;
        // Manual time: pausing the benchmark's clock costs more than a small answer.
        const auto start = std::chrono::steady_clock::now();
        CErrorChain* e = in.viz->writeVizData(buffer);
        CDataBuffer data;
        if (e == nullptr)
            e = buffer.takeData(data, true);
        if (e == nullptr)
            e = readAnswer(data.data(), data.size());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (e != nullptr) {
            state.SkipWithError("answer failed");
            CErrorChain::logAndFree(e);
            break;
        }
    }
}

// 20 ms at 48 kHz with 30 readings per second per channel: one reading of each of 8 channels.
void BM_Answer20ms48k8ch(benchmark::State& state)
{
    answerRoundTrip(state, 8);
}
BENCHMARK(BM_Answer20ms48k8ch)->UseManualTime();

void BM_AnswerFullSource(benchmark::State& state)
{
    answerRoundTrip(state, CAudioVizSource::kQueueCapacity);
}
BENCHMARK(BM_AnswerFullSource)->UseManualTime();

// A "viz-data" body of packets meter packets of the output source, all due at its time.
std::vector<uint8_t> answerBody(int packets)
{
    std::vector<CAudioVizData*> list;
    for (int k = 0; k < packets; ++k) {
        CAudioVizDataMeter* p = CAudioVizDataMeter::create();
        p->channel = k % 8;
        p->time = k * 0.001;
        p->value1 = 0.1 * k;
        list.push_back(p);
    }
    CMemoryWriteBuffer buffer;
    CErrorChain* e = buffer.writeDouble(10.0);
    if (e == nullptr)
        e = CAudioVizCollector::writeSourcePackets(buffer, CString(kSources[0]), list.data(), packets);
    if (e == nullptr)
        e = buffer.writeUInt32(0);
    CDataBuffer data;
    if (e == nullptr)
        e = buffer.takeData(data, true);
    CErrorChain::logAndFree(e);
    for (CAudioVizData* p : list)
        p->release();
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

// A level meter's listener: keeps the last reading.
class LastReading : public CVizListener
{
public:
    void onVizInactive() override {}
    void onVizData(const CString&, const CAudioVizData& packet) override
    {
        value = static_cast<const CAudioVizDataMeter&>(packet).value1;
    }
    double value = 0.0;
};

// The answer read alone, each packet recreated and released.
void readAlone(benchmark::State& state, int packets)
{
    const std::vector<uint8_t> body = answerBody(packets);
    for (auto _ : state) {
        if (CErrorChain* e = readAnswer(body.data(), static_cast<int32_t>(body.size()))) {
            state.SkipWithError("answer failed");
            CErrorChain::logAndFree(e);
            break;
        }
    }
}

// The answer read by an exchange that hands every packet to one subscriber of its stream.
void readByExchange(benchmark::State& state, int packets)
{
    const std::vector<uint8_t> body = answerBody(packets);
    CVizExchange exchange;
    LastReading listener;
    exchange.subscribe(&listener, CString(kSources[0]), -1, -1, -1);
    for (auto _ : state) {
        CMemoryReader reader(body.data(), static_cast<int32_t>(body.size()));
        if (CErrorChain* e = exchange.readVizData(reader)) {
            state.SkipWithError("answer failed");
            CErrorChain::logAndFree(e);
            break;
        }
        benchmark::DoNotOptimize(listener.value);
    }
}

void BM_Read20ms48k8chAlone(benchmark::State& state)
{
    readAlone(state, 8);
}
BENCHMARK(BM_Read20ms48k8chAlone);

void BM_Read20ms48k8chByExchange(benchmark::State& state)
{
    readByExchange(state, 8);
}
BENCHMARK(BM_Read20ms48k8chByExchange);

void BM_ReadFullSourceAlone(benchmark::State& state)
{
    readAlone(state, CAudioVizSource::kQueueCapacity);
}
BENCHMARK(BM_ReadFullSourceAlone);

void BM_ReadFullSourceByExchange(benchmark::State& state)
{
    readByExchange(state, CAudioVizSource::kQueueCapacity);
}
BENCHMARK(BM_ReadFullSourceByExchange);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    brv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto copy = reporter.nsPerRun.find("BM_PlainCopyOfAReading");
    const struct
    {
        const char* name;
        int pushes;
    } rows[] = {{"BM_PushMeterPacketWhileRead/manual_time", kBatch}, {"BM_PushMeterPacket", 1}};
    std::printf("\n%-44s %8s %8s %8s %8s\n", "pushData", "ns", "copy", "ratio", "target");
    for (const auto& row : rows) {
        const auto push = reporter.nsPerRun.find(row.name);
        if (push == reporter.nsPerRun.end() || copy == reporter.nsPerRun.end())
            continue;
        const double ns = push->second / row.pushes;
        std::printf("%-44s %8.2f %8.2f %8.2f %8.2f\n", row.name, ns, copy->second, ns / copy->second, 4.0);
    }
    std::printf("\n%-44s %8s %8s %8s\n", "answer read by the exchange", "ns", "alone", "ratio");
    for (const char* size : {"20ms48k8ch", "FullSource"}) {
        const auto alone = reporter.nsPerRun.find(std::string("BM_Read") + size + "Alone");
        const auto exchange = reporter.nsPerRun.find(std::string("BM_Read") + size + "ByExchange");
        if (alone == reporter.nsPerRun.end() || exchange == reporter.nsPerRun.end())
            continue;
        std::printf("%-44s %8.1f %8.1f %8.2f\n", size, exchange->second, alone->second,
                    exchange->second / alone->second);
    }
    benchmark::Shutdown();
    return 0;
}
