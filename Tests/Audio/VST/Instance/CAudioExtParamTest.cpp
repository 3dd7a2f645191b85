/*
 * Checks how exported parameters carry values between a host, which uses numbers from 0 to 1, and
 * shared parameters, which store linear gains by group and element. The fixture builds an
 * instance, adds an export list below its plug-in and connects the exports to a recording host.
 * Host writes enter through setNormalized, editor writes through setValues under the parameter's
 * lock; the tests then compare the stored gain, the export's cached value and the recorded
 * automate calls. Notifications go out when the lock is left, so calls are counted after the lock
 * scope ends. The last two tests read the list that the instance itself brings along.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamScopedLock.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamConverter.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/VST/CAudioExtParam.h"
#include "Audio/VST/CAudioExtParamHostBridge.h"
#include "Audio/VST/CAudioExtParamList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "InstanceTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;
using pwtest::str;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

// What the host heard, in order, and whether the written parameter's lock was free at the time:
// the host may call back into the plug-in from its automate.
class HostRecorder : public CAudioExtParamHostBridge
{
public:
    struct Call
    {
        int32_t index;
        double value;
        bool lockFree;
    };

    intptr_t automate(int32_t index, double value) override
    {
        // Stays true when no parameter is watched, so lockFree says something only in tests that
        // set watched before the write.
        bool lockFree = true;
        if (watched != nullptr) {
            // Another thread: the lock is recursive, so this thread could always re-enter it.
            std::thread probe([&] {
                // tryEnter returns at once instead of waiting, so a lock that is still held gives
                // a failed check and not a deadlock with the join below.
                lockFree = watched->lock.tryEnter();
                if (lockFree)
                    watched->lock.leave();
            });
            probe.join();
        }
        calls.push_back({index, value, lockFree});
        return 0;
    }

    CAudioParam* watched = nullptr;
    std::vector<Call> calls;
};

// Gains from -24 to +24 dB through the shared document's gain converter (a logarithmic
// mapping, so 0 dB sits at 0.5), the template row's default 0 dB.
constexpr double kMinDb = -24.0;
// With these limits a level of d dB is (d + 24) / 48 in the host's range: -12 dB gives 0.25, -6 dB
// 0.375, 6 dB 0.625 and 12 dB 0.75. The expected numbers below come from this.
constexpr double kMaxDb = 24.0;

// The divisor is 20 / ln 10, which makes this the same as 10^(db / 20): 0 dB gives 1 and 6 dB
// about 1.995. Parameters store this linear gain, not the decibels.
double dbToLinear(double db)
{
    return std::exp(db / 8.685889638065037);
}

// The mapping's own inverse: exact to a few units in the last place.
constexpr double kMappingTolerance = 1e-12;

class ExtParamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure inside build() returns from build() alone; this check ends SetUp as
        // well, before the collector and the plug-in are used.
        ASSERT_NO_FATAL_FAILURE(instance.build());
        collector = instance.collector;
        CAttrMap none;
        ASSERT_EQ(instance.plugin->createChild(&list, CString("audio:ext-param-list"), CString("test-ext-list"), false,
                                               nullptr, &none),
                  nullptr);
    }

    // A parameter with a numeric definition of one gain per element.
    CAudioParam* definedParam(const char* name, const char* defaults = "0")
    {
        CAudioParamInfo info;
        info.paramName = CString(name);
        info.elementSize = 1;
        info.dataType = CAudioParamInfo::kDataTypeNumeric;
        info.converterNames.append(CString("shared::audio.paramcvt.gain"));
        // The limits and defaults are given as decibel texts while the stored values are linear
        // gains, so the converter names are parsed before them.
        EXPECT_EQ(info.parseConverterNames(), nullptr);
        EXPECT_EQ(info.convertMinMaxValues(CString("-24"), CString("24")), nullptr);
        EXPECT_EQ(info.parseDefValues(CString(defaults)), nullptr);
        CAudioParam* param = collector->acquireParam(CString(name));
        param->setValuesByName(&info, nullptr, nullptr);
        return param;
    }

    // Builds the attributes by hand and returns the creation's error chain, null on success, so
    // that a test can check a refusal. extParam is the variant for creations that must succeed.
    CErrorChain* tryExtParam(CAudioExtParam** made, const char* extName, const char* paramName, int32_t group = 0,
                             int32_t element = 0)
    {
        CAttrMap attributes;
        attributes.findOrInsertValue("ext-name").setText(CString(extName));
        attributes.findOrInsertValue("param-name").setText(CString(paramName));
        attributes.findOrInsertValue("param-collector").setText(CString("plugin.param-collector"));
        attributes.findOrInsertValue("group").setText(CString::fromInt(group, 0, 10));
        attributes.findOrInsertValue("element-index").setText(CString::fromInt(element, 0, 10));
        *made = nullptr;
        return list->createChild(made, CString("audio:ext-param"), CString("p"), false, nullptr, &attributes);
    }

    CAudioExtParam* extParam(const char* extName, const char* paramName, int32_t group = 0, int32_t element = 0)
    {
        CAudioExtParam* made = nullptr;
        CErrorChain* error = tryExtParam(&made, extName, paramName, group, element);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        // A new export is appended to the list, so its host index is the last position: 0 for the
        // first export of a test, 1 for the second. The host is connected after the creation, and
        // only if there is an export.
        if (made != nullptr)
            made->setHost(&host, list->count() - 1);
        return made;
    }

    // A write of one element as the editor makes it: origin an object other than the
    // exported parameters.
    void editorWrite(CAudioParam* param, int32_t group, int32_t element, double value)
    {
        CAudioParamChange change;
        change.groupIndex = group;
        change.elementStart = element;
        change.elementCount = 1;
        change.origin = &editor;
        change.layout = param->infoLayout();
        change.values = &value;
        // Leaving the lock is what delivers the change to the listeners, so the automate calls
        // have been made by the time this function returns. hold is declared last and is therefore
        // released first, while change and value still exist.
        CAudioParamScopedLock hold(param, nullptr);
        param->setValues(&change, hold.token(), nullptr);
    }

    // Returns the linear gain as stored, read under the lock; compare it with dbToLinear and not
    // with a normalised value.
    static double stored(CAudioParam* param, int32_t group, int32_t element)
    {
        CAudioParamScopedLock hold(param, nullptr);
        return param->values.elementValue(group, element);
    }

    instancetest::Instance instance;
    CAudioParamCollector* collector = nullptr;
    CAudioExtParamList* list = nullptr;
    HostRecorder host;
    int editor = 0;
};

TEST_F(ExtParamTest, NamesOfOneToSevenCharactersPassAndOthersFailWithLongName)
{
    struct Case
    {
        const char* name;
        bool passes;
    };
    // "1TrDcay" has exactly seven characters and "TooLong1" eight. The empty name is refused with
    // the same message as the long ones.
    const Case cases[] = {
        {"B", true}, {"1TrDcay", true}, {"TooLong1", false}, {"", false}, {"Transient gain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioExtParam* made = nullptr;
        CErrorChain* error = tryExtParam(&made, c.name, "plugin.test.gain");
        if (c.passes) {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(str(made->getExtName()), c.name);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(pwtest::takeLines(error).front(),
                      "Externalized parameter name '" + std::string(c.name) + "' is too long");
        }
    }
}

TEST_F(ExtParamTest, MissingCollectorFailsWithTheLookupMessage)
{
    CAttrMap attributes;
    attributes.findOrInsertValue("ext-name").setText(CString("Gain"));
    attributes.findOrInsertValue("param-name").setText(CString("plugin.test.gain"));
    attributes.findOrInsertValue("param-collector").setText(CString("plugin.no-such-collector"));
    CAudioExtParam* made = nullptr;
    CErrorChain* error = list->createChild(&made, CString("audio:ext-param"), CString("p"), false, nullptr, &attributes);
    ASSERT_NE(error, nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // and leaves the end of the message open.
    EXPECT_EQ(pwtest::takeLines(error).front().rfind("Name attribute 'param-collector' refers to a non-existent", 0),
              0u);
}

TEST_F(ExtParamTest, InitCachesTheNormalisedCurrentValueOrTheDefault)
{
    CAudioParam* param = definedParam("plugin.test.gain", "-12");
    // This write gives group 1 a single element and creates no group 5, which is what the second
    // and third case rely on.
    editorWrite(param, 1, 0, dbToLinear(6.0));
    struct Case
    {
        const char* what;
        int32_t group;
        int32_t element;
        double db;
    };
    const Case cases[] = {
        {"a stored value", 1, 0, 6.0},
        {"an element the group lacks takes the default", 1, 3, -12.0},
        {"a group that does not exist takes the default", 5, 0, -12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioExtParam* p = extParam("Gain", "plugin.test.gain", c.group, c.element);
        ASSERT_NE(p, nullptr);
        // 6 dB gives 30 / 48 = 0.625, and the default of -12 dB gives 12 / 48 = 0.25.
        EXPECT_NEAR(p->getNormalized(), (c.db - kMinDb) / (kMaxDb - kMinDb), kMappingTolerance);
    }
    EXPECT_TRUE(host.calls.empty()) << "nothing is reported at init";
}

TEST_F(ExtParamTest, ParameterWithoutDefinitionIgnoresWritesAndAnswersEmptyTexts)
{
    CAudioExtParam* p = extParam("Undef", "plugin.test.undefined");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getNormalized(), 0.0);
    p->setNormalized(0.7);
    EXPECT_EQ(p->getNormalized(), 0.0);
    EXPECT_FALSE(p->getParam()->values.isLayoutSet);
    EXPECT_EQ(str(p->getLabel()), "");
    EXPECT_EQ(str(p->getDisplay()), "");
    // Without a definition there is no default to fall back on, so text answers the middle of the
    // range, although the cached value above is 0.
    EXPECT_EQ(p->textToNormalized(CString("3")), 0.5);
}

TEST_F(ExtParamTest, HostWriteReachesTheParameterAndOtherExportsButIsNotEchoed)
{
    CAudioParam* param = definedParam("plugin.test.gain");
    CAudioExtParam* a = extParam("A", "plugin.test.gain");
    CAudioExtParam* b = extParam("B", "plugin.test.gain");   // the same element, another host index
    CAudioExtParam* other = extParam("C", "plugin.test.gain", 1);   // another group
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(other, nullptr);
    host.watched = param;

    // 0.75 of the 48 dB span is 36 dB above the minimum, hence 12 dB in the parameter.
    a->setNormalized(0.75);
    EXPECT_NEAR(stored(param, 0, 0), dbToLinear(12.0), 1e-12);
    // Exact, because the export keeps the number the host gave. The value that reaches b has gone
    // through the stored gain and back, so it gets a tolerance.
    EXPECT_EQ(a->getNormalized(), 0.75);
    ASSERT_EQ(host.calls.size(), 1u) << "only the other export of the element hears it";
    EXPECT_EQ(host.calls[0].index, b->getHostIndex());
    EXPECT_NEAR(host.calls[0].value, 0.75, kMappingTolerance);
    EXPECT_TRUE(host.calls[0].lockFree) << "automate runs after the parameter's lock is left";
    EXPECT_NEAR(other->getNormalized(), 0.5, kMappingTolerance);

    host.calls.clear();
    a->setNormalized(0.75);
    EXPECT_TRUE(host.calls.empty()) << "the cached value changes nothing and sends nothing";
}

TEST_F(ExtParamTest, HostValuesAreClampedAndNotANumberIgnored)
{
    CAudioParam* param = definedParam("plugin.test.gain");
    CAudioExtParam* p = extParam("A", "plugin.test.gain");
    ASSERT_NE(p, nullptr);
    struct Case
    {
        double in;
        double normalized;
        double db;
    };
    // The order of the rows matters: each NaN row expects the result of the row before it, first
    // 0.0 and then 0.25.
    const Case cases[] = {
        {1.5, 1.0, kMaxDb},
        {-0.25, 0.0, kMinDb},
        {std::nan(""), 0.0, kMinDb},   // ignored: the previous value stays
        {0.25, 0.25, -12.0},
        {std::nan(""), 0.25, -12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        p->setNormalized(c.in);
        EXPECT_EQ(p->getNormalized(), c.normalized);
        EXPECT_NEAR(stored(param, 0, 0), dbToLinear(c.db), 1e-12);
        EXPECT_TRUE(std::isfinite(stored(param, 0, 0)));
    }
}

TEST_F(ExtParamTest, EditorChangeSendsExactlyOneAutomateWithTheNewValue)
{
    CAudioParam* param = definedParam("plugin.test.gain");
    CAudioExtParam* p = extParam("A", "plugin.test.gain", 2, 1);
    ASSERT_NE(p, nullptr);
    host.watched = param;

    editorWrite(param, 2, 1, dbToLinear(-6.0));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].index, p->getHostIndex());
    EXPECT_NEAR(host.calls[0].value, 0.375, kMappingTolerance);
    EXPECT_TRUE(host.calls[0].lockFree);
    EXPECT_NEAR(p->getNormalized(), 0.375, kMappingTolerance);

    // Writes of another element or group, and a write of the same value, say nothing.
    host.calls.clear();
    editorWrite(param, 2, 0, dbToLinear(3.0));
    editorWrite(param, 1, 1, dbToLinear(3.0));
    editorWrite(param, 2, 1, dbToLinear(-6.0));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ExtParamTest, ChangesInOneLockScopeReachTheHostOnceWithTheLatestValue)
{
    CAudioParam* param = definedParam("plugin.test.gain");
    CAudioExtParam* p = extParam("A", "plugin.test.gain");
    ASSERT_NE(p, nullptr);
    {
        // The inner braces end this lock before the calls are counted. The writes leave the group
        // and the first element at their defaults, which have to address the export's group 0,
        // element 0.
        CAudioParamScopedLock hold(param, nullptr);
        for (double db : {6.0, -6.0, 12.0}) {
            const double value = dbToLinear(db);
            CAudioParamChange change;
            change.elementCount = 1;
            change.origin = &editor;
            change.layout = param->infoLayout();
            change.values = &value;
            param->setValues(&change, hold.token(), nullptr);
        }
        EXPECT_TRUE(host.calls.empty()) << "nothing while the lock is held";
    }
    // The three changes are merged: 6 dB (0.625) and -6 dB (0.375) never reach the host, and 12 dB
    // arrives as 0.75.
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_NEAR(host.calls[0].value, 0.75, kMappingTolerance);
}

TEST_F(ExtParamTest, CacheFollowsTheLastWriteWhenHostAndEditorWriteAtOnce)
{
    CAudioParam* param = definedParam("plugin.test.gain");
    CAudioExtParam* p = extParam("A", "plugin.test.gain");
    ASSERT_NE(p, nullptr);
    constexpr int kWrites = 2000;
    // The host thread steps through 97 values from 0 to 1 while this thread writes 101 levels from
    // -24 to 24 dB in a scattered order, so the two seldom write the same value and the final
    // state depends on who comes last.
    std::thread hostThread([&] {
        for (int i = 0; i < kWrites; ++i)
            p->setNormalized((i % 97) / 96.0);
    });
    for (int i = 0; i < kWrites; ++i)
        editorWrite(param, 0, 0, dbToLinear(-24.0 + 48.0 * ((i * 7) % 101) / 100.0));
    hostThread.join();
    // Whichever write came last, the cache holds its value: the host reads what is stored.
    const double db = 8.685889638065037 * std::log(stored(param, 0, 0));
    // Looser than the mapping's tolerance, because the expected value is itself worked out here
    // through a logarithm of the stored gain.
    EXPECT_NEAR(p->getNormalized(), (db - kMinDb) / (kMaxDb - kMinDb), 1e-9);
    // The number of calls depends on how the threads interleave, so only the index is checked.
    for (const HostRecorder::Call& call : host.calls)
        EXPECT_EQ(call.index, p->getHostIndex());
}

TEST_F(ExtParamTest, ResetOfAllGroupsIsHeardWhateverItsOrigin)
{
    CAudioParam* param = definedParam("plugin.test.gain", "6");
    CAudioExtParam* p = extParam("A", "plugin.test.gain", 3);
    ASSERT_NE(p, nullptr);
    // Moves group 3 to -24 dB, away from the default; otherwise the reset would change nothing and
    // there would be no call to count.
    p->setNormalized(0.0);
    host.calls.clear();
    // A template-row reset brings every group back to the default, even when the export
    // itself is named as the origin.
    const double value = dbToLinear(6.0);
    CAudioParamChange change;
    change.groupIndex = CAudioParamChange::kResetGroup;
    change.elementCount = 1;
    // The field takes a bare address, so the cast settles which base of the export it is; the
    // address of another base could differ and would not name the same origin.
    change.origin = static_cast<CObject*>(p);
    change.layout = param->infoLayout();
    change.values = &value;
    {
        CAudioParamScopedLock hold(param, nullptr);
        param->setValues(&change, hold.token(), nullptr);
    }
    ASSERT_EQ(host.calls.size(), 1u);
    // The default of 6 dB gives 30 / 48 = 0.625.
    EXPECT_NEAR(host.calls[0].value, 0.625, kMappingTolerance);
}

TEST_F(ExtParamTest, HostWriteBeyondAShortGroupFillsTheGapWithDefaults)
{
    CAudioParam* param = definedParam("plugin.test.gain", "-6");
    CAudioExtParam* p = extParam("A", "plugin.test.gain", 2, 3);
    ASSERT_NE(p, nullptr);
    p->setNormalized(1.0);
    CAudioParamScopedLock hold(param, nullptr);
    // Fatal checks, because the lines below index group 2 and its elements directly. Writing
    // element 3 makes the group four elements long.
    ASSERT_GT(param->values.groupCount, 2);
    ASSERT_EQ(param->values.elementCounts[2], 4);
    // Elements 0 to 2 were never written. They must hold the default's gain and not 0, which would
    // be silence.
    for (int32_t e = 0; e < 3; ++e)
        EXPECT_NEAR(param->values.groupValues[2][e], dbToLinear(-6.0), 1e-12) << e;
    EXPECT_NEAR(param->values.groupValues[2][3], dbToLinear(kMaxDb), 1e-12);
}

TEST_F(ExtParamTest, TextsComeFromTheConverter)
{
    definedParam("plugin.test.gain");
    CAudioExtParam* p = extParam("A", "plugin.test.gain");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(str(p->getLabel()), "dB");
    EXPECT_EQ(str(p->getDisplay()), str(p->getDisplayFor(0.5)));
    // The round trip through text lands where it started, for the display's one decimal.
    for (double x : {0.0, 0.25, 0.6, 1.0}) {
        SCOPED_TRACE(x);
        const double back = p->textToNormalized(p->getDisplayFor(x));
        // Half of the last shown decimal is 0.05 dB, which over the 48 dB range is about 0.00104
        // of the host's range.
        EXPECT_NEAR(back, x, 0.05 / (kMaxDb - kMinDb) + kMappingTolerance) << str(p->getDisplayFor(x));
    }
    EXPECT_NEAR(p->textToNormalized(CString("12")), 0.75, kMappingTolerance);
    EXPECT_NEAR(p->textToNormalized(CString("99")), 1.0, kMappingTolerance) << "typed values are clamped";
}

TEST_F(ExtParamTest, UnreadableTextGivesTheElementsDefaultNotTheCurrentValue)
{
    definedParam("plugin.test.gain", "-6");
    CAudioExtParam* p = extParam("A", "plugin.test.gain");
    ASSERT_NE(p, nullptr);
    // Moves the current value away from the default, so that the 0.375 expected below (-6 dB)
    // cannot be the current value.
    p->setNormalized(0.9);
    for (const char* text : {"abc", "6 dB", "--1"}) {
        SCOPED_TRACE(text);
        EXPECT_NEAR(p->textToNormalized(CString(text)), 0.375, kMappingTolerance);
    }
}

TEST_F(ExtParamTest, ListKeepsExportsInOrderAndClosesTheGapOnRemoval)
{
    definedParam("plugin.test.gain");
    CAudioExtParam* a = extParam("A", "plugin.test.gain");
    CObject* plain = nullptr;
    CAttrMap none;
    // The plain object becomes a child of the same list, between two exports, so positions in the
    // list are not positions among the children.
    ASSERT_EQ(list->createChild(&plain, CString("core:object"), CString("note"), false, nullptr, &none), nullptr);
    CAudioExtParam* b = extParam("B", "plugin.test.gain");
    CAudioExtParam* c = extParam("C", "plugin.test.gain");
    ASSERT_EQ(list->count(), 3) << "only exported parameters are listed";
    EXPECT_EQ(list->at(0), a);
    EXPECT_EQ(list->at(1), b);
    EXPECT_EQ(list->at(2), c);
    EXPECT_EQ(list->at(3), nullptr);
    EXPECT_EQ(list->at(-1), nullptr);

    // c moves from position 2 to 1. b is gone after this call and must not be used again.
    destroyObject(b);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->at(0), a);
    EXPECT_EQ(list->at(1), c);
}

TEST_F(ExtParamTest, DestroyedExportHearsNoMoreChanges)
{
    CAudioParam* param = definedParam("plugin.test.gain");
    CAudioExtParam* p = extParam("A", "plugin.test.gain");
    ASSERT_NE(p, nullptr);
    // p dangles from here on. The write that follows would reach it if the parameter still knew it
    // as a listener.
    destroyObject(p);
    editorWrite(param, 0, 0, dbToLinear(3.0));
    EXPECT_TRUE(host.calls.empty());
}

// The product's own list, as the "plugin" template builds it.
TEST(ExtParamProduct, TemplateExportsTheFortyThreeParametersInHostOrder)
{
    instancetest::Instance instance;
    ASSERT_NO_FATAL_FAILURE(instance.build());
    CAudioExtParamList* list = nullptr;
    ASSERT_EQ(instance.root->findObjectChecked(&list, CString("plugin.ext-param-list")), nullptr);

    struct Row
    {
        std::string name;
        std::string param;
        int32_t group;
    };
    std::vector<Row> rows = {{"Bypass", "plugin.modMain.bypass-enable", 0},
                             {"Oversmp", "plugin.modMain.oversampling", 0},
                             {"Algorit", "plugin.modMain.modPunchwright.mainalgo", 0}};
    const std::pair<const char*, const char*> perGroup[] = {
        {"DetDly", "modPunchwright.detectdelay"}, {"Contr", "modPunchwright.contour"},
        {"TrGain", "modPunchwright.transgain"},   {"SuGain", "modPunchwright.susgain"},
        {"OGain", "modOutGain.gain"},             {"Auto", "modPunchwright.auto"},
        {"Mode", "modPunchwright.procmode"},      {"DetThr", "modPunchwright.detectthresh"},
        {"TrAtk", "modPunchwright.translen"},     {"TrDcay", "modPunchwright.transdecay"},
    };
    // The group is the outer loop, so an entry's position is 3 + 10 * g + its place in perGroup,
    // and the whole list has 3 + 4 * 10 = 43 rows. "4TrDcay" is 3 + 30 + 9 = 42. Names count
    // groups from 1, the group field from 0.
    for (int32_t g = 0; g < 4; ++g)
        for (const auto& [name, param] : perGroup)
            rows.push_back({std::to_string(g + 1) + name, std::string("plugin.modMain.") + param, g});

    ASSERT_EQ(list->count(), static_cast<int32_t>(rows.size()));
    EXPECT_EQ(str(list->at(3)->getExtName()), "1DetDly");
    EXPECT_EQ(str(list->at(42)->getExtName()), "4TrDcay");
    for (int32_t i = 0; i < list->count(); ++i) {
        SCOPED_TRACE(i);
        CAudioExtParam* p = list->at(i);
        EXPECT_EQ(str(p->getExtName()), rows[i].name);
        EXPECT_EQ(str(*p->getParam()->name), rows[i].param);
        EXPECT_EQ(p->getGroup(), rows[i].group);
        EXPECT_EQ(p->getElementIndex(), 0);
        // Only the range is checked, since this test does not attach the registries; the exact
        // values are left to the next test.
        EXPECT_GE(p->getNormalized(), 0.0);
        EXPECT_LE(p->getNormalized(), 1.0);
    }
}

// Once the registries hold the parameters, the instance's values are the first factory
// preset's ("582k:Default" in Documents/Presets/FactoryROM.xml), and each export caches their
// normalised form although its parameter had no definition yet when the export was made.
TEST(ExtParamProduct, FreshInstanceAnswersTheFirstFactoryPresetNormalised)
{
    instancetest::Instance instance;
    ASSERT_NO_FATAL_FAILURE(instance.build());
    // Has to come before the values are read: the exports were made by build(), and this call
    // brings the definitions and preset values that their caches must pick up.
    instance.collector->attachRegistries();
    CAudioExtParamList* list = nullptr;
    ASSERT_EQ(instance.root->findObjectChecked(&list, CString("plugin.ext-param-list")), nullptr);
    ASSERT_EQ(list->count(), 43);

    constexpr double kTolerance = 1e-12;   // one linear, quadratic or logarithmic mapping of doubles
    struct Case
    {
        int32_t index;
        const char* why;
        double normalized;
    };
    // A linear range gives (value - min) / (max - min), so 12 of 3..30 is 9 / 27. A quadratic
    // range takes the square root of that: 75 ms of 10..1000 gives sqrt(65 / 990), about 0.256.
    // Index 13 is the first entry of group 1 (3 + 10) and 35 the third of group 3 (3 + 30 + 2).
    const Case cases[] = {
        {0, "Bypass: not in the preset, definition default 0 of 0..1", 0.0},
        {1, "Oversmp: 1 of 0..4", 0.25},
        {2, "Algorit: 1 (Precise) of 0..1", 1.0},
        {3, "1DetDly: 75 ms of 10..1000 ms, a quadratic range", std::sqrt(65.0 / 990.0)},
        {13, "2DetDly: group 1 holds 125 ms", std::sqrt(115.0 / 990.0)},
        {4, "1Contr: 225 ms of 40..1000 ms", std::sqrt(185.0 / 960.0)},
        {5, "1TrGain: 0 dB of -18..+18 dB, logarithmic", 0.5},
        {35, "4TrGain: the same in group 3", 0.5},
        {8, "1Auto: on", 1.0},
        {10, "1DetThr: 12 of 3..30", 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NEAR(list->at(c.index)->getNormalized(), c.normalized, kTolerance);
    }
}

} // namespace
