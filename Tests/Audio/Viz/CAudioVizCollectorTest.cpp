/*
 * Checks the collector that carries meter data from the audio side to whoever displays it. Sources
 * are acquired by name, packets are pushed into their queues, and writeVizData empties the queues
 * into one answer made of the audio time, an entry for each source with packets and a zero
 * terminator. Separately, listener changes are noted when they are made and applied by
 * processBlock, which switches a source's enable parameter when its first listener comes or its
 * last one leaves. The tests build a fresh Instance for each scenario, and for each table row
 * where rows need one, so no queue or count carries over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Core/Streams/COutputStream.h"
#include "VizTestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;
using viztest::Answer;
using viztest::Instance;

namespace {

// The registries read the user's folders: this program's are fresh and empty.
pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

// The name has 26 characters, and the byte counts in the failing-answer test depend on that
// length.
const char* const kMeterOut = "plugin.modMain.modMeterOut";

// An output stream that takes room bytes and refuses every write beyond them.
class CLimitedOutput : public COutputStream
{
public:
    // The room is a byte budget, which lets a test choose the exact write at which an answer
    // breaks off.
    explicit CLimitedOutput(int32_t room) : room(room) {}
    CErrorChain* write(const void*, int32_t count) override
    {
        // A write that does not fit is refused whole and leaves the room unchanged, so a smaller
        // write after it could still succeed.
        if (count > room)
            return BRV_ERROR(CString::emptyString, CString("target full"));
        room -= count;
        return nullptr;
    }

private:
    int32_t room;
};

} // namespace

TEST(CAudioVizCollector, IsMadeWithEveryInstanceAndFindsItsEnableDefinition)
{
    Instance instance;
    ASSERT_NE(instance.viz, nullptr);
    EXPECT_EQ(instance.viz->env, instance.env);
    EXPECT_EQ(instance.viz->paramCollector, instance.params);
    ASSERT_NE(instance.viz->enableDef, nullptr);
    EXPECT_EQ(pwtest::str(instance.viz->enableDef->fullName), "audio.param-enable-viz");
    EXPECT_EQ(instance.viz->slotManager, nullptr) << "the product exports nothing";
}

TEST(CAudioVizCollector, InitFailsOnAMissingOrWrongReference)
{
    Instance instance;
    const struct
    {
        const char* what;
        const char* env;
        const char* params;
        // Each row breaks one reference in its own way: empty, of the wrong type or not found. The
        // last row has a valid env, so the check gets as far as the parameter collector. The
        // messages also show that ^ is resolved against the plug-in, as in plugin.nothing.
        const char* message;
    } cases[] = {
        {"no env", "", "^param-collector", "Object name attribute 'env' cannot be empty."},
        {"env of another type", "^param-collector", "^param-collector",
         "Name attribute 'env' refers to object '^param-collector' ('plugin.param-collector') of incompatible type."},
        {"no parameter collector", "^audio-env", "^nothing",
         "Name attribute 'param-collector' refers to a non-existent object '^nothing' ('plugin.nothing')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAttrMap attributes;
        attributes.findOrInsertValue("env").setText(CString(c.env));
        attributes.findOrInsertValue("param-collector").setText(CString(c.params));
        CAudioVizCollector* made = nullptr;
        const std::vector<std::string> lines = pwtest::takeLines(instance.plugin->createChild(
            &made, CString("audio:viz-collector"), CString("viz-test"), false, nullptr, &attributes));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.message);
        // The first line must be the original cause. The collector's own location line may stand
        // anywhere after it, so the whole chain is searched.
        bool located = false;
        for (const std::string& line : lines)
            located = located || line.find("Sources/Audio/Viz/CAudioVizCollector( ") == 0;
        EXPECT_TRUE(located) << "the collector adds its location line";
    }
}

TEST(CAudioVizCollector, AcquiringANameTwiceGivesOneSource)
{
    Instance instance;
    // The editor may ask for a source before its producer exists.
    CAudioVizSource* fromEditor = instance.viz->acquireSource(CString(kMeterOut));
    CAudioVizSource* fromMeter = instance.viz->acquireSource(CString(kMeterOut));
    CAudioVizSource* other = instance.viz->acquireSource(CString("plugin.modMain.modMeterIODiff"));
    ASSERT_NE(fromEditor, nullptr);
    EXPECT_EQ(fromEditor, fromMeter);
    EXPECT_NE(fromEditor, other);
    EXPECT_EQ(fromEditor->collector, instance.viz);
    EXPECT_EQ(pwtest::str(fromEditor->name), kMeterOut);
    ASSERT_NE(fromEditor->enableParam, nullptr);
    // The enable parameter exists as soon as the source does and takes its name from it, before
    // any block has been processed.
    EXPECT_EQ(pwtest::str(*fromEditor->enableParam->name), std::string(kMeterOut) + "-enable");
}

TEST(CAudioVizCollector, AnswersCarryTheNewestPacketsOncePerSource)
{
    Instance instance;
    instance.env->audioTime = 2.5;
    CAudioVizSource* out = instance.viz->acquireSource(CString(kMeterOut));
    CAudioVizSource* diff = instance.viz->acquireSource(CString("plugin.modMain.modMeterIODiff"));

    // Nothing queued: the time and the terminator, 12 bytes.
    CMemoryWriteBuffer empty;
    ASSERT_EQ(instance.viz->writeVizData(empty), nullptr);
    // The bytes are an 8-byte double holding the audio time, then a 4-byte zero where the packet
    // count of a source entry would stand. A length of 12 therefore means an empty answer in the
    // tests below.
    EXPECT_EQ(pwtest::takeWritten(empty), ByteBuilder().real(2.5).u32(0).bytes);

    // One push more than the queue holds, with values counting up from 1. The oldest packet gives
    // way, so 2 up to the capacity plus 1 must remain, in order and without gaps.
    for (int k = 1; k <= CAudioVizSource::kQueueCapacity + 1; ++k)
        viztest::pushMeter(*instance.viz, out, 0, k / 30.0, k);
    viztest::pushMeter(*instance.viz, diff, 1, 0.5, 7);
    const Answer answer = viztest::request(*instance.viz);
    EXPECT_EQ(answer.time, 2.5);
    // Sources in address order.
    const std::vector<std::string> expectedOrder =
        out < diff ? std::vector<std::string>{kMeterOut, "plugin.modMain.modMeterIODiff"}
                   : std::vector<std::string>{"plugin.modMain.modMeterIODiff", kMeterOut};
    EXPECT_EQ(answer.sources, expectedOrder);
    std::vector<int> outValues;
    for (const viztest::Reading& r : answer.readings) {
        EXPECT_EQ(r.slot, -1);
        if (r.source == kMeterOut)
            outValues.push_back(static_cast<int>(r.value1));
    }
    ASSERT_EQ(outValues.size(), size_t(CAudioVizSource::kQueueCapacity));
    EXPECT_EQ(outValues.front(), 2) << "the first push went to make room";
    EXPECT_EQ(outValues.back(), CAudioVizSource::kQueueCapacity + 1);
    for (size_t i = 1; i < outValues.size(); ++i)
        ASSERT_EQ(outValues[i], outValues[i - 1] + 1);
    EXPECT_EQ(viztest::request(*instance.viz).bytes, 12u) << "the next answer no longer holds them";

    // reset drops what is queued.
    viztest::pushMeter(*instance.viz, out, 0, 3.0, 1);
    instance.viz->reset();
    EXPECT_EQ(viztest::request(*instance.viz).bytes, 12u);
}

TEST(CAudioVizCollector, AFailingAnswerReportsWhereAndLosesWhatItTook)
{
    // The body of two meter packets of kMeterOut: time 8, count 4, name 4 + 26, two entries of
    // 48, terminator 4.
    const int32_t name = 4 + 26;
    const struct
    {
        const char* what;
        // The name takes 4 + 26 = 30 bytes. Room 0 stops at the time, 8 at the count and 12 at the
        // name. Room 8 + 4 + 30 + 48 + 20 = 110 takes the first packet entry whole and leaves 20
        // bytes for the second, which needs 48. Room 138 holds everything but the terminator.
        int32_t room;
    } cases[] = {
        {"the time", 0},
        {"a source entry's count", 8},
        {"its name", 8 + 4},
        {"a packet entry", 8 + 4 + name + 48 + 20},
        {"the terminator", 8 + 4 + name + 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        CAudioVizSource* source = instance.viz->acquireSource(CString(kMeterOut));
        viztest::pushMeter(*instance.viz, source, 0, 0.1, 1);
        viztest::pushMeter(*instance.viz, source, 1, 0.1, 2);
        CLimitedOutput output(c.room);
        const std::vector<std::string> lines = pwtest::takeLines(instance.viz->writeVizData(output));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "target full");
        // The last line names the collector, so a reader of the chain can tell which object was
        // writing.
        EXPECT_TRUE(pwtest::endsWith(lines.back(), " // plugin.viz-collector")) << lines.back();
        // Each packet is sent at most once: what the failed answer took is gone, the rest stays.
        const Answer next = viztest::request(*instance.viz);
        // With no room the answer fails on the time, before a packet is taken, so both are still
        // there. In the other rows both are already out of the queue, even when only the count
        // failed to fit.
        EXPECT_EQ(next.readings.size(), c.room == 0 ? 2u : 0u);
    }
    Instance instance;
    CLimitedOutput full(0);
    // The list of slot names starts with a count, which is written even when there are no slots,
    // so a full target must fail here too.
    CErrorChain* names = instance.viz->writeExportSlotNames(full);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(pwtest::takeLines(names).front(), "target full");
}

TEST(CAudioVizCollector, WithoutExportSlotsTheNamesAreAZeroCount)
{
    Instance instance;
    CMemoryWriteBuffer names;
    ASSERT_EQ(instance.viz->writeExportSlotNames(names), nullptr);
    EXPECT_EQ(pwtest::takeWritten(names), ByteBuilder().u32(0).bytes);
    // Slot listens are recorded but nothing is exported or read.
    instance.viz->addSlotListener(3, CString(kMeterOut));
    instance.viz->addSlotListener(48, CString(kMeterOut));
    // An answer of 12 bytes is only the time and the terminator: listening to a slot adds no entry
    // while nothing is exported.
    EXPECT_EQ(viztest::request(*instance.viz).bytes, 12u);
}

TEST(CAudioVizCollector, ListenerCountsSwitchTheEnableParameterAtTheNextBlock)
{
    // Steps: '+' listen, '-' unlisten, 'b' a block, 'r' reset.
    const struct
    {
        const char* what;
        const char* steps;
        // The values written to the enable parameter, in order. For "+b+b-b-b" the count goes 1,
        // 2, 1, 0, and only the steps from 0 to 1 and from 1 to 0 write.
        std::vector<double> written;
        // The count after the last step, which moves only in a block: "+" alone leaves it at 0. In
        // "++b-b" it goes to 2 with a single write and then to 1, so no 0.0 follows. In "-b+b" it
        // stops at 0 and does not go negative, so the next listener still switches on.
        int32_t count;
    } cases[] = {
        {"listen then unlisten before a block writes nothing", "+-b", {}, 0},
        {"one listener switches on", "+b", {1.0}, 1},
        {"two listeners write 1.0 once, the last to leave 0.0", "+b+b-b-b", {1.0, 0.0}, 0},
        {"two listens in one block count as one change", "++b-b", {1.0}, 1},
        {"nothing happens before the block", "+", {}, 0},
        {"an unlisten too many leaves the count at 0", "-b+b", {1.0}, 1},
        {"reset keeps the counts", "+br+b-b", {1.0}, 1},
        {"off and on again", "+b-b+b", {1.0, 0.0, 1.0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance instance;
        CAudioVizSource* source = instance.viz->acquireSource(CString(kMeterOut));
        ASSERT_NE(source, nullptr);
        // The recorder has to be in place before the first step, or an early write would be
        // missed.
        viztest::EnableRecorder recorder(instance.params, source->enableParam, instance.viz);
        for (const char* step = c.steps; *step != 0; ++step) {
            switch (*step) {
            case '+': instance.viz->incSourceListeners(source); break;
            case '-': instance.viz->decSourceListeners(source); break;
            case 'b': instance.viz->processBlock(); break;
            case 'r': instance.viz->reset(); break;
            }
        }
        EXPECT_EQ(recorder.values, c.written);
        EXPECT_EQ(source->listenerCount, c.count);
        if (!c.written.empty()) {
            // The parameter took the enable definition and holds the last value.
            CAudioParam* param = source->enableParam;
            EXPECT_TRUE(param->info.isValid);
            EXPECT_EQ(param->values.firstValue(0), c.written.back());
        }
    }
}

TEST(CAudioVizCollector, AnEnableWriteWhoseParameterIsBusyWaitsABlock)
{
    // If processBlock waited for the lock, this thread would never reach stage 2 and the holder
    // would never let go. The watchdog bounds that deadlock at 60 seconds.
    pwtest::Watchdog watchdog(60, "the busy enable parameter");
    Instance instance;
    CAudioVizSource* source = instance.viz->acquireSource(CString(kMeterOut));
    viztest::EnableRecorder recorder(instance.params, source->enableParam, instance.viz);
    // Stage 1 means the lock is held, 2 asks the holder to release it and 3 says it is released.
    std::atomic<int> stage{0};
    // A second thread holds the parameter's lock, so that processBlock on this thread finds it
    // busy.
    std::thread holder([&] {
        source->enableParam->lock.enter();
        stage.store(1);
        while (stage.load() != 2)
            std::this_thread::yield();
        source->enableParam->lock.leave();
        stage.store(3);
    });
    // The block must not run before the lock is held, or the write would go through and the busy
    // case would not be tested.
    while (stage.load() != 1)
        std::this_thread::yield();
    instance.viz->incSourceListeners(source);
    instance.viz->processBlock();
    EXPECT_TRUE(recorder.values.empty()) << "the audio thread does not wait";
    // The count waits together with the write. Were it raised already, the next block would see no
    // change from 0 to 1 and the 1.0 would be lost.
    EXPECT_EQ(source->listenerCount, 0);
    stage.store(2);
    while (stage.load() != 3)
        std::this_thread::yield();
    holder.join();
    // No new listen is made: the change left over from the busy block is applied now, exactly
    // once.
    instance.viz->processBlock();
    EXPECT_EQ(recorder.values, std::vector<double>({1.0}));
    EXPECT_EQ(source->listenerCount, 1);
}
