/*
 * Checks a latency table written as text: semicolon-separated rate=latency items are parsed into
 * entries, an entry is chosen for a sample rate, and the delay that brings an input's latency up
 * to that entry's is worked out. Expected rows, choices and log lines are literals, so parsing,
 * choosing and logging are each pinned separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Modules/CLatencyDef.h"
#include "Core/Base/CString.h"
#include "EnvModuleTestSupport.h"

using namespace brv;

namespace {

std::vector<std::pair<int32_t, int32_t>> parsed(const char* text)
{
    CLatencyDef def;
    def.parseLatencies(CString(text));
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (const CLatencyEntry& e : def.latencies)
        rows.emplace_back(e.rate, e.latency);
    return rows;
}

} // namespace

TEST(CLatencyDef, ReadsWellFormedItemsAndSkipsTheRest)
{
    using Rows = std::vector<std::pair<int32_t, int32_t>>;
    struct Case { const char* text; Rows rows; };
    // A bad item is dropped alone and parsing goes on: of the six items in the second case only
    // 96000=7 survives. Rate 0 is refused but latency 0 is kept, and a second = ends the latency.
    const Case cases[] = {
        {"44100=502;48000=502", {{44100, 502}, {48000, 502}}},
        {"=5;44100;0=10;48000=-1;x=1;96000=7", {{96000, 7}}},
        {"0xAC44=0x1F6", {{44100, 502}}},
        {"#10=$10", {{16, 16}}},
        {"", {}},
        {";;48000=0;", {{48000, 0}}},
        {"44100=1=2", {{44100, 1}}},
        {" 44100=1", {}},
        {"-44100=1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), c.rows);
    }
}

TEST(CLatencyDef, ChoosesTheFirstEntryAtOrAboveTheRoundedRate)
{
    CLatencyDef def;
    // The entries are deliberately out of rate order: 22050 must take 44100's 502, although
    // 32000=100 further on would also suffice.
    def.parseLatencies(CString("44100=502;48000=400;32000=100"));
    struct Case { const char* what; double rate; int32_t inputLatency; bool supported; bool tooHigh; int32_t delay; int32_t output; };
    // Delay is the entry's latency less the input's, never below 0: at 48000 an input of 2 gives
    // 400 − 2 = 398, while 600 gives 0 and stays 600.
    const Case cases[] = {
        {"fills up to the target", 48000.0, 2, true, false, 398, 400},
        {"44100.4 rounds to 44100", 44100.4, 2, true, false, 500, 502},
        {"44100.5 rounds up to the next entry", 44100.5, 0, true, false, 400, 400},
        {"a rate between entries takes the next sufficient one", 46000.0, 0, true, false, 400, 400},
        {"document order, not the smallest sufficient rate", 22050.0, 0, true, false, 502, 502},
        {"above every entry passes through", 96000.0, 3, false, false, 0, 3},
        {"input later than the target reports when it arrives", 48000.0, 600, true, true, 0, 600},
        {"input exactly at the target adds nothing", 48000.0, 400, true, false, 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CLatencyChoice choice = def.chooseDelay(c.rate, c.inputLatency);
        EXPECT_EQ(choice.supported, c.supported);
        EXPECT_EQ(choice.tooHigh, c.tooHigh);
        EXPECT_EQ(choice.delay, c.delay);
        EXPECT_EQ(choice.outputLatency, c.output);
    }
}

TEST(CLatencyDef, LogsUnsupportedRatesAndLateInputsOnly)
{
    CLatencyDef def;
    def.parseLatencies(CString("44100=502;48000=502"));
    modtest::LogCapture log;
    // The last pair needs a delay of 502 − 2 = 500 and must log nothing.
    for (auto [rate, latency] : {std::pair{96000.0, 0}, std::pair{48000.0, 600}, std::pair{48000.0, 2}})
        CLatencyDef::logChoice(def.chooseDelay(rate, latency), rate, latency);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Unsupported sample rate 96000.000000 in LatencyUniformer",
                             "Too high latency 600 at sample rate 48000.000000 in LatencyUniformer",
                         }));
}
