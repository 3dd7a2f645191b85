#pragma once

// The visualisation exchange's tests: an exchange made under an editor tree's "ui" beside
// its interface client, a subscriber that logs what it is told, and "viz-data" bodies.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Support/StoredFormBytes.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Other/Interface/CVizExchange.h"
#include "Other/Interface/CVizListener.h"
#include "Support/TestSupport.h"

namespace viztest {

/// Registers the timer class that the exchange's "core:timer" child needs, once per process.
inline void registerTimerClass()
{
    static std::once_flag once;
    std::call_once(once, [] { EXPECT_EQ(brv::CTimerClass::init(brv::CString("Viz Exchange Test ")), nullptr); });
}

/// The exchange as the product's editor document makes it, under ui, with "viz-fps" fps
/// (none: no attribute). The error lines of a failed creation go to failure (when given).
inline brv::CVizExchange* makeExchange(brv::CObject* ui, const char* fps = "30.0",
                                       const char* client = "^interface-client", const char* timerTag = "core:timer",
                                       std::vector<std::string>* failure = nullptr)
{
    registerTimerClass();
    brv::CAttrMap attributes;
    if (fps != nullptr)
        attributes.findOrInsertValue("viz-fps").setText(brv::CString(fps));
    attributes.findOrInsertValue("timer-tag").setText(brv::CString(timerTag));
    if (client != nullptr)
        attributes.findOrInsertValue("interface-client").setText(brv::CString(client));
    brv::CVizExchange* exchange = nullptr;
    brv::CErrorChain* error = ui->createChild(&exchange, brv::CString("ui:viz-exchange"), brv::CString("viz-exchange"),
                                              false, nullptr, &attributes);
    std::vector<std::string> lines = pwtest::takeLines(error);
    if (failure != nullptr)
        *failure = lines;
    else
        EXPECT_TRUE(lines.empty()) << lines[0];
    return exchange;
}

/// A subscriber that logs "inactive" and, per packet, "STREAM c CHANNEL v VALUE1"; the
/// readings (value1 of meter packets, with their times) are kept apart.
class VizProbe : public brv::CVizListener
{
public:
    void onVizInactive() override { calls.push_back("inactive"); }
    void onVizData(const brv::CString& stream, const brv::CAudioVizData& packet) override
    {
        double value = 0.0;
        if (packet.kind == brv::CAudioVizData::kKindMeter)
            value = static_cast<const brv::CAudioVizDataMeter&>(packet).value1;
        calls.push_back(pwtest::str(stream) + " c" + std::to_string(packet.channel) + " v" +
                        std::to_string(static_cast<int>(value)));
        values.push_back(value);
        times.push_back(packet.time);
        if (during)
            during();
    }

    std::vector<std::string> calls;
    std::vector<double> values;
    std::vector<double> times;
    std::function<void()> during;
};

/// A meter packet of the given fields, from the heap.
struct MeterSpec
{
    double time;
    double value1;
    int32_t channel = 0;
    int32_t group = 0;
    int32_t slot = -1;
};

/// One source entry of a "viz-data" body.
struct SourceSpec
{
    const char* name;
    std::vector<MeterSpec> packets;
};

/// A "viz-data" body (without the command name): now, the entries, u32 0.
inline std::vector<uint8_t> vizDataBody(double now, const std::vector<SourceSpec>& sources)
{
    brv::CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeDouble(now), nullptr);
    for (const SourceSpec& source : sources) {
        std::vector<brv::CAudioVizData*> packets;
        for (const MeterSpec& meter : source.packets) {
            brv::CAudioVizDataMeter* packet = brv::CAudioVizDataMeter::create();
            packet->time = meter.time;
            packet->value1 = meter.value1;
            packet->channel = meter.channel;
            packet->group = meter.group;
            packet->slot = meter.slot;
            packets.push_back(packet);
        }
        EXPECT_EQ(brv::CAudioVizCollector::writeSourcePackets(buffer, brv::CString(source.name), packets.data(),
                                                              static_cast<int32_t>(packets.size())),
                  nullptr);
        for (brv::CAudioVizData* packet : packets)
            packet->release();
    }
    EXPECT_EQ(buffer.writeUInt32(0), nullptr);
    return pwtest::takeWritten(buffer);
}

/// Hands body to exchange as the interface client would; the error lines, none on success.
inline std::vector<std::string> answer(brv::CVizExchange& exchange, const std::vector<uint8_t>& body)
{
    brv::CMemoryReader reader(body.data(), static_cast<int32_t>(body.size()));
    return pwtest::takeLines(exchange.readVizData(reader));
}

} // namespace viztest
