// The export slots, off in the product: collectors made with "export-slot-param" set, as a
// document that exports would make them, beside each instance's own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "VizTestSupport.h"

using namespace brv;
using pwtest::ByteBuilder;
using viztest::Answer;
using viztest::Instance;

namespace {

// Initialising this reference runs programAppDataFolders() during static initialisation, before a
// test body makes an Exporter.
pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

// Used both to acquire the source and as the key for slot listeners and published packet lists, so
// the same text has to reach all of them.
const char* const kMeterOut = "plugin.modMain.modMeterOut";

// An instance with an exporting collector and the four parameters it reads, defined.
class Exporter
{
public:
    // Builds in a fixed order: definitions, the collector that names the export parameters, their
    // info, the instance name and last the source. If a create fails it returns early with source
    // still null, which is why tests assert viz before using it.
    explicit Exporter(const char* instanceName)
    {
        CObject* plugin = instance.plugin;
        CAudioParamDef* text = paramtest::create<CAudioParamDef>(
            plugin, "audio:param", "def-text",
            {{"element-size", "1"}, {"data-type", "string"}, {"converter", "shared::audio.paramcvt.text"},
             {"def-values", "-"}});
        // The range reaches 100, beyond the 48 slots, so a value such as 49 lies within the
        // definition and it is up to the collector to turn it down.
        CAudioParamDef* real = paramtest::create<CAudioParamDef>(
            plugin, "audio:param", "def-real",
            {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
             {"max-values", "100"}, {"def-values", "0"}});
        viz = paramtest::create<CAudioVizCollector>(plugin, "audio:viz-collector", "viz-export",
                                            {{"env", "^audio-env"},
                                             {"param-collector", "^param-collector"},
                                             {"export-slot-param", "test.export-slot"},
                                             {"export-color-param", "test.export-color"}});
        if (viz == nullptr || text == nullptr || real == nullptr)
            return;
        // Slot and colour are numbers, instance and group names are text. The info is given before
        // setReal reads a parameter's layout or setText writes to it.
        viz->exportSlotParam->setValuesByName(&real->info, nullptr, nullptr);
        viz->exportColorParam->setValuesByName(&real->info, nullptr, nullptr);
        viz->instanceNameParam->setValuesByName(&text->info, nullptr, nullptr);
        viz->groupNamesParam->setValuesByName(&text->info, nullptr, nullptr);
        setText(viz->instanceNameParam, 0, instanceName);
        source = viz->acquireSource(CString(kMeterOut));
    }

    // Writes one element of one group. The change and the value it points to live in this call's
    // frame, so they are valid only until it returns.
    static void setReal(CAudioParam* param, int32_t group, double value)
    {
        CAudioParamChange change;
        change.groupIndex = group;
        change.elementCount = 1;
        change.layout = param->infoLayout();
        change.values = &value;
        change.items = &param->values.items;
        param->setValues(&change, nullptr, nullptr);
    }
    // The element picks the entry: the tests put the name of group 0 at element 0 of
    // groupNamesParam.
    static void setText(CAudioParam* param, int32_t element, const char* text)
    {
        const CString value(text);
        param->setString(0, element, &value, nullptr, nullptr, nullptr);
    }

    // Exports group 0 into slot number (1 to 48; 0 for none) from the next block on.
    void exportGroup0(double number)
    {
        setReal(viz->exportSlotParam, 0, number);
        viz->processBlock();
    }

    // Stamps the reading with the collector's current audio time. Group 0 is the default because
    // it is the one exportGroup0 exports.
    void push(double value, int32_t group = 0)
    {
        viztest::pushMeter(*viz, source, 0, viz->audioTime(), value, group);
    }

    // Declared first and so destroyed last. The two pointers below are borrowed: Exporter has no
    // destructor and deletes neither.
    Instance instance;
    CAudioVizCollector* viz = nullptr;
    CAudioVizSource* source = nullptr;
};

// Picks the first values of one slot's readings and keeps the answer's order; slot -1 stands for
// the collector's own packets. The time check covers those too, so asking for -1 works only while
// the audio time is still 0.
std::vector<double> slotReadings(const Answer& answer, int32_t slot)
{
    std::vector<double> out;
    for (const viztest::Reading& r : answer.readings)
        if (r.slot == slot) {
            EXPECT_EQ(r.time, 0.0) << "a copy carries no time";
            out.push_back(r.value1);
        }
    return out;
}

} // namespace

TEST(CAudioVizExport, TheExportValueOfAGroupPicksItsSlot)
{
    // The value is rounded to a slot number and the index is one less: 2.5 becomes 3 and gives
    // index 2, while 0.4 becomes 0 and gives -1 for none. 48 is the last number accepted, so 49
    // also gives -1.
    const struct
    {
        double value;
        int32_t index;
    } cases[] = {{3, 2}, {0, -1}, {2.5, 2}, {0.4, -1}, {48, 47}, {49, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A new instance for each case, so that no claim from the case before is left on it.
        Exporter exporter("Drums");
        ASSERT_NE(exporter.viz, nullptr);
        EXPECT_EQ(exporter.viz->exportSlotIndex[0], -1) << "nothing exported before the parameter says so";
        exporter.exportGroup0(c.value);
        EXPECT_EQ(exporter.viz->exportSlotIndex[0], c.index);
        EXPECT_EQ(exporter.viz->exportSlotRecord[0] != nullptr, c.index != -1) << "the free slot is claimed";
        EXPECT_EQ(exporter.viz->boundPositions, c.index != -1 ? 1 : 0);
    }
}

TEST(CAudioVizExport, TheSlotNameIsMadeOfInstanceGroupAndColour)
{
    Exporter exporter("Drums");
    ASSERT_NE(exporter.viz, nullptr);
    // Name and colour are set before the export, so the block that claims the slot already finds
    // them.
    Exporter::setText(exporter.viz->groupNamesParam, 0, "Main");
    Exporter::setReal(exporter.viz->exportColorParam, 0, 5);
    exporter.exportGroup0(3);
    CMemoryWriteBuffer names;
    ASSERT_EQ(exporter.viz->writeExportSlotNames(names), nullptr);
    // One entry, keyed by slot index 2, whereas the text shows the slot number 3.
    EXPECT_EQ(pwtest::takeWritten(names), ByteBuilder().u32(1).u32(2).str("3: Drums (Main)|color=5").bytes);

    // The name bridges hear of it at the next answer.
    struct Counter : CBridge
    {
        void onNotify(const CBridgeNotice*) override { ++calls; }
        int calls = 0;
    } counter;
    // Attached after the name was made, yet it is still told, because the notice goes out with an
    // answer. Two requests follow and the second has nothing new, hence one call.
    counter.attach(exporter.viz, int64_t{0});
    (void)viztest::request(*exporter.viz);
    (void)viztest::request(*exporter.viz);
    EXPECT_EQ(counter.calls, 1);
    // Detached while both objects exist: counter is declared after exporter and is destroyed
    // first.
    counter.attach(nullptr, int64_t{0});
}

TEST(CAudioVizExport, TheFirstToClaimASlotOwnsIt)
{
    Exporter first("A");
    Exporter second("B");
    // The order decides the outcome, since the slots are shared between the instances.
    first.exportGroup0(20);
    second.exportGroup0(20);
    EXPECT_NE(first.viz->exportSlotRecord[0], nullptr);
    EXPECT_EQ(second.viz->exportSlotRecord[0], nullptr) << "another instance owns slot index 19";
    // The index follows the parameter even when the claim fails; only a non-null record means
    // ownership.
    EXPECT_EQ(second.viz->exportSlotIndex[0], 19);
}

TEST(CAudioVizExport, AConsumerReadsEachCopyOnceWhileItWatches)
{
    Exporter owner("Drums");
    Exporter consumer("Bus");
    ASSERT_NE(owner.viz, nullptr);
    owner.exportGroup0(11);   // slot index 10
    // Records the values written to the source's enable parameter, which should switch on with the
    // first listener and off with the last.
    viztest::EnableRecorder enable(owner.instance.params, owner.source->enableParam, owner.viz);

    // The subscription is made on the consumer's side by slot index and source name. It reaches
    // the owner's listener count only in the owner's next processBlock.
    consumer.viz->addSlotListener(10, CString(kMeterOut));
    owner.push(1.0);
    EXPECT_TRUE(slotReadings(viztest::request(*consumer.viz), 10).empty()) << "not watched yet: no copy";
    owner.viz->processBlock();   // the owner folds the subscription in
    EXPECT_EQ(owner.source->listenerCount, 1);
    EXPECT_EQ(enable.values, std::vector<double>({1.0}));

    owner.push(2.0);
    // Still appears in the owner's own answer below, but never in the consumer's.
    owner.push(3.0, 1);   // group 1 is not exported
    owner.push(4.0);
    // Newest first, each once.
    EXPECT_EQ(slotReadings(viztest::request(*consumer.viz), 10), std::vector<double>({4.0, 2.0}));
    EXPECT_TRUE(slotReadings(viztest::request(*consumer.viz), 10).empty());
    // The owner's own answer holds its packets as its own source's.
    EXPECT_EQ(slotReadings(viztest::request(*owner.viz), -1), std::vector<double>({1.0, 2.0, 3.0, 4.0}));

    consumer.viz->removeSlotListener(10, CString(kMeterOut));
    // Leaving also takes effect in a block of the owner, which then brings the count to 0 and
    // writes 0.0 to the enable parameter.
    owner.viz->processBlock();
    EXPECT_EQ(owner.source->listenerCount, 0);
    EXPECT_EQ(enable.values, std::vector<double>({1.0, 0.0}));
    owner.push(5.0);
    EXPECT_TRUE(slotReadings(viztest::request(*consumer.viz), 10).empty());
}

TEST(CAudioVizExport, ACopyNotEveryConsumerReadStaysUntilItExpires)
{
    Exporter owner("Drums");
    Exporter consumer("Bus");
    owner.exportGroup0(12);   // slot index 11
    // Subscribed twice: two consumers counted, one instance reading.
    consumer.viz->addSlotListener(11, CString(kMeterOut));
    consumer.viz->addSlotListener(11, CString(kMeterOut));
    owner.viz->processBlock();
    // Set before the push, so the packet is stamped 1.0 and its age can be worked out below.
    owner.instance.env->audioTime = 1.0;
    owner.push(1.0);
    // The reading comes back with time 0 although it was pushed at 1.0, and the copy has now been
    // read by one of its two counted consumers.
    EXPECT_EQ(slotReadings(viztest::request(*consumer.viz), 11), std::vector<double>({1.0}));
    EXPECT_TRUE(slotReadings(viztest::request(*consumer.viz), 11).empty()) << "read once";

    CAudioVizSlot* slot = owner.viz->exportSlotRecord[0];
    // Looks into the slot itself, as a request would no longer show a copy this instance has read.
    // A missing list and a list with no oldest packet both count as not published.
    auto published = [&] {
        auto* node = slot->packetLists->find(CString(kMeterOut));
        return node != slot->packetLists->end() && node->value.oldest != nullptr;
    };
    owner.instance.env->audioTime = 1.75;
    owner.viz->processBlock();
    EXPECT_TRUE(published()) << "0.75 s old: stays";
    owner.instance.env->audioTime = 1.8;
    // Expiry happens in the owner's processBlock, not with the clock alone. At 1.8 the copy is 0.8
    // s old and goes, so the limit lies between 0.75 and 0.8 s.
    owner.viz->processBlock();
    EXPECT_FALSE(published());
    // Two removals match the two subscriptions; a single one would leave a watcher counted on the
    // shared slot.
    consumer.viz->removeSlotListener(11, CString(kMeterOut));
    consumer.viz->removeSlotListener(11, CString(kMeterOut));
}

TEST(CAudioVizExport, MovingAGroupToAnotherSlotReleasesTheOldOne)
{
    Exporter owner("Drums");
    Exporter consumer("Bus");
    owner.exportGroup0(31);   // slot index 30
    consumer.viz->addSlotListener(30, CString(kMeterOut));
    owner.viz->processBlock();
    owner.push(1.0);
    // Kept before the move, because exportSlotRecord[0] no longer leads to this slot afterwards.
    // The record itself outlives its release and can still be read.
    CAudioVizSlot* old = owner.viz->exportSlotRecord[0];
    ASSERT_NE(old, nullptr);

    // The consumer still watches index 30 and not the new index 31, so the move leaves the source
    // without listeners.
    owner.exportGroup0(32);
    EXPECT_EQ(old->free, 1) << "released";
    EXPECT_TRUE(old->packetLists == nullptr) << "with its unread copies";
    EXPECT_EQ(owner.viz->exportSlotIndex[0], 31);
    EXPECT_EQ(owner.source->listenerCount, 0) << "the old slot's watchers no longer count";
    EXPECT_TRUE(slotReadings(viztest::request(*consumer.viz), 30).empty());
    // Addressed to the slot it subscribed to, which the owner has since left.
    consumer.viz->removeSlotListener(30, CString(kMeterOut));
}

TEST(CAudioVizExport, OnlyTheOwnerClearsASlotNameWhenItGoes)
{
    // Held by pointer so that the test can end the two instances one at a time, the one without
    // the slot first.
    auto owner = std::make_unique<Exporter>("Drums");
    auto other = std::make_unique<Exporter>("Bass");
    Exporter::setText(owner->viz->groupNamesParam, 0, "Main");
    Exporter::setText(other->viz->groupNamesParam, 0, "Low");
    owner->exportGroup0(41);
    other->exportGroup0(41);   // slot index 40 is the owner's; the name is the latest write's
    ASSERT_NE(owner->viz->exportSlotRecord[0], nullptr);
    ASSERT_EQ(other->viz->exportSlotRecord[0], nullptr);
    auto names = [](CAudioVizCollector* viz) {
        CMemoryWriteBuffer buffer;
        EXPECT_EQ(viz->writeExportSlotNames(buffer), nullptr);
        return pwtest::takeWritten(buffer);
    };
    (void)names(owner->viz);
    // The owner's name is written first and the other's then replaces it under the same index 40.
    // The colour is 0 because no test step sets it and the definition's default is 0.
    const pwtest::Bytes published = ByteBuilder().u32(1).u32(40).str("41: Bass (Low)|color=0").bytes;
    EXPECT_EQ(names(other->viz), published);

    // Borrowed from owner and valid only until owner.reset().
    CAudioVizCollector* survivor = owner->viz;
    other.reset();
    // Asking the owner to write its names again does not bring its own text back either.
    EXPECT_EQ(names(survivor), published) << "the instance that does not own the slot leaves its name";
    owner.reset();
    int32_t number = 0;
    // With both collectors gone, the names are read from the slot manager directly; a count of 0
    // means that no entry is left.
    CAudioVizSlotManager* manager = CAudioVizSlotManager::attach(&number);
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(manager->writeSlotNames(buffer), nullptr);
    EXPECT_EQ(pwtest::takeWritten(buffer), ByteBuilder().u32(0).bytes) << "the owner's uninit clears it";
}
