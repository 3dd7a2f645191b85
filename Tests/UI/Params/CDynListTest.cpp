// The dynamic lists: item states and values kept per list id, a value list seen as a dynamic
// list, the release notes of the shared document, and the quick preset lists over the
// registry and a stored bank list that another instance may write at any time.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Support/TestSupport.h"
#include "UI/Params/CDynListObject.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/Params/CDynListWhatsNew.h"
#include "UI/Params/CValueList.h"
#include "UIParamTestSupport.h"

using namespace brv;
using uiparamtest::Owner;
using uiparamtest::ParamEditor;
using uiparamtest::store;
using uiparamtest::storedList;

namespace {

using Attributes = std::vector<std::pair<const char*, const char*>>;

/// A child of parent made with attributes it keeps (not only for its init).
CObject* make(CObject* parent, const char* tag, const char* name, const Attributes& attributes)
{
    CAttrMap set;
    for (const auto& [key, value] : attributes)
        set.findOrInsertValue(key).setText(CString(value));
    CObject* made = nullptr;
    CErrorChain* error = parent->createChild(&made, CString(tag), CString(name), false, nullptr, &set);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    return made;
}

std::vector<std::string> request(CDynList& list, int32_t listId)
{
    CStringList items;
    list.requestItems(listId, items, 0);
    std::vector<std::string> out;
    for (int i = 0; i < items.count(); ++i)
        out.push_back(pwtest::str(items[i]));
    return out;
}

/// Lists 1 and 3 of three items; item 1 of list 3 is unavailable, items carry values 7, 5,
/// 7 (list 3) or none (list 1); every other list id has no items. Counts its productions.
class CountingList : public CDynListObject
{
public:
    void getItems(int32_t listId, CStringList& items) override
    {
        ++productions;
        if (listId != 1 && listId != 3)
            return;
        for (int32_t i = 0; i < 3; ++i) {
            if (listId == 3) {
                itemEntry(listId, i).itemValue = i == 1 ? 5 : 7;
                if (i == 1)
                    itemEntry(listId, i).itemState = 1;
            }
            items.append(CString::fromInt(i, 0, 10));
        }
    }
    int productions = 0;
};

TEST(DynList, StatesAndValuesAreKeptPerListIdUntilTheUpdateNotice)
{
    ParamEditor editor;
    CountingList list;
    list.fullName = CString("ui.counting");

    // A list id the list does not serve: no items, an empty entry.
    EXPECT_TRUE(request(list, 9).empty());
    ASSERT_EQ(list.itemCache.count(9), 1u);
    EXPECT_TRUE(list.itemCache[9].empty());

    EXPECT_EQ(request(list, 3).size(), 3u);
    EXPECT_EQ(request(list, 1).size(), 3u);
    struct Case { int32_t index; uint8_t state; int32_t value; };
    const Case cases[] = {{0, 0, 7}, {1, 1, 5}, {2, 0, 7}, {3, 0, -1}, {-1, 0, -1}};
    const int before = list.productions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(list.getItemState(3, c.index), c.state);
        EXPECT_EQ(list.getItemValue(3, c.index), c.value);
    }
    // Both lists were requested: answered from the cache.
    EXPECT_EQ(list.getItemState(1, 0), 0);
    EXPECT_EQ(list.productions, before);
    // The lower index wins; no match gives -1.
    EXPECT_EQ(list.findItemByValue(3, 7), 0);
    EXPECT_EQ(list.findItemByValue(3, 4), -1);

    // A request of list 1 leaves list 3's states alone.
    (void)request(list, 1);
    EXPECT_EQ(list.getItemState(3, 1), 1);
}

TEST(DynList, TheUpdateNoticeEmptiesEveryListIdAndTheNextLookUpProducesAgain)
{
    ParamEditor editor;
    auto* list = dynamic_cast<CDynListValueList*>(make(editor.ui, "ui:dynlist-value-list", "dyn", {}));
    ASSERT_NE(list, nullptr);
    auto* values = dynamic_cast<CValueList*>(
        make(editor.ui, "ui:value-list-manual", "values", {{"separator-char", ";"}}));
    ASSERT_NE(values, nullptr);
    make(values, "ui:textview-p", "a", {{"content", "Low;4"}});
    ASSERT_EQ(values->runEvent(CString("update-values")), nullptr);
    ASSERT_EQ(list->setAttrText(CString("value-list"), values->fullName, true), nullptr);
    (void)request(*list, 0);
    (void)request(*list, 2);
    ASSERT_EQ(list->itemCache.size(), 2u);
    ASSERT_EQ(list->notifyUpdated(), nullptr);
    EXPECT_TRUE(list->itemCache.empty());
    // The lookup produces list 2 again.
    EXPECT_EQ(list->getItemValue(2, 0), 4);
    EXPECT_EQ(list->itemCache.count(2), 1u);
}

TEST(DynListValueList, ItemsAreTheTextsBeforeTheLastSeparatorAndValuesTheIntegersAfterIt)
{
    ParamEditor editor;
    auto* values = dynamic_cast<CValueList*>(
        make(editor.ui, "ui:value-list-manual", "values", {{"separator-char", ";"}}));
    ASSERT_NE(values, nullptr);
    struct Case { const char* entry; const char* text; int32_t value; };
    const Case cases[] = {
        {"Low;0", "Low", 0},   {"Mid;5", "Mid", 5},   {"High;0x10", "High", 16}, {"A;B;7", "A;B", 7},
        {"Off", "Off", 4},     {"Gain;x", "Gain", 5}, {";3", "", 3},             {"Neg;-2", "Neg", -2},
        {"Hex;$ff", "Hex", 255}, {"Dec;012", "Dec", 12}, {"Up;0X1f", "Up", 31},  {"Tail;", "Tail", 11},
    };
    int n = 0;
    for (const Case& c : cases)
        make(values, "ui:textview-p", ("p" + std::to_string(n++)).c_str(), {{"content", c.entry}});
    ASSERT_EQ(values->runEvent(CString("update-values")), nullptr);

    auto* list = dynamic_cast<CDynListValueList*>(
        make(editor.ui, "ui:dynlist-value-list", "dyn", {{"value-list", "ui.values"}}));
    ASSERT_NE(list, nullptr);
    Owner* owner = editor.owner("owner");
    owner->listenObject(list->fullName, CString("dynamic-list-updated"), CString("record"));
    for (int32_t listId : {0, 6}) {
        const std::vector<std::string> items = request(*list, listId);
        ASSERT_EQ(items.size(), std::size(cases));
        for (size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(cases[i].entry);
            EXPECT_EQ(items[i], cases[i].text);
            EXPECT_EQ(list->getItemValue(listId, static_cast<int32_t>(i)), cases[i].value);
            EXPECT_EQ(list->getItemState(listId, static_cast<int32_t>(i)), 0);
        }
    }
    // A change of the value list reaches consumers as the list's update (the first request
    // found the list: that counted as one too).
    (void)owner->take();
    make(values, "ui:textview-p", "late", {{"content", "Late;9"}});
    ASSERT_EQ(values->runEvent(CString("update-values")), nullptr);
    EXPECT_EQ(owner->take().size(), 1u);
    EXPECT_TRUE(list->itemCache.empty());

    // Without a separator every value is the index; a list naming nothing has no items.
    ASSERT_EQ(values->setAttrText(CString("separator-char"), CString(""), true), nullptr);
    values->separator = CString::emptyString;
    (void)request(*list, 0);
    EXPECT_EQ(list->getItemValue(0, 2), 2);
    pwtest::LogCapture log;
    auto* empty = dynamic_cast<CDynListValueList*>(
        make(editor.ui, "ui:dynlist-value-list", "nothing", {{"value-list", "ui.none"}}));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(request(*empty, 0).empty());
}

TEST(DynListValueList, FindDynListWrapsAValueListAndBindsADynamicListDirectly)
{
    ParamEditor editor;
    make(editor.ui, "ui:value-list-manual", "values", {});
    make(editor.ui, "ui:dynlist-value-list", "direct", {});
    CObject* control = make(editor.ui, "core:object", "control",
                            {{"object-value-list", "ui.values"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                             {"other", "ui.direct"}, {"missing", "ui.none"}});
    CTarget<CDynListObject*> wrapped;
    ASSERT_EQ(CDynListValueList::findDynList(control, wrapped, CString("object-value-list"), CString(""), false),
              nullptr);
    CObject* child = control->findObject(CString(".dynlist-value-list"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(wrapped.find(), dynamic_cast<CDynListObject*>(child));
    EXPECT_EQ(pwtest::str(child->getAttrString(CString("value-list"))), "ui.values");

    const int children = control->children.count();
    CTarget<CDynListObject*> direct;
    ASSERT_EQ(CDynListValueList::findDynList(control, direct, CString("other"), CString(""), false), nullptr);
    EXPECT_EQ(static_cast<CObject*>(direct.find()), editor.ui->findObject(CString(".direct")));
    EXPECT_EQ(control->children.count(), children);

    pwtest::LogCapture log;
    CTarget<CDynListObject*> none;
    CErrorChain* error = CDynListValueList::findDynList(control, none, CString("missing"), CString(""), true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(pwtest::takeLines(error)[0],
              "Name attribute 'missing' refers to invalid dynamic/value list 'ui.none' (in 'ui.control').");
}

TEST(DynListWhatsNew, RecordsGiveAHeadingAndANoteItemEachWithARuleBetween)
{
    ParamEditor editor;
    CObject* root = make(editor.ui, "core:object", "notes", {});
    CObject* first = make(root, "core:object", "whatsnew", {{"version", "2.0"}, {"date", "01-jan-2013"}});
    CObject* p = make(first, "core:object", "p", {});
    make(p, "content", "a", {{"value", "Fixed."}});
    make(p, "content", "b", {{"value", "Faster."}});
    make(first, "core:object", "empty", {});
    CObject* news = make(root, "core:object", "news", {{"version", "9"}});
    make(make(news, "core:object", "p", {}), "content", "c", {{"value", "Hidden."}});
    CObject* later = make(root, "core:object", "whatsnewer", {{"version", "1.0"}});
    make(make(later, "core:object", "p", {}), "content", "d", {{"value", "First."}});

    CStringList items;
    CDynListWhatsNew::collectNotes(root, items);
    const std::vector<std::string> expected = {
        "[B]Version 2.0, 01-jan-2013[/B]",
        "[IMG=is.button#DynListCircle:ListItemMarker] Fixed.",
        "[IMG=is.button#DynListCircle:ListItemMarker] Faster.",
        "[IMG=is.button#HR:Action]",
        "[B]Version 1.0, [/B]",
        "[IMG=is.button#DynListCircle:ListItemMarker] First.",
    };
    ASSERT_EQ(items.count(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(pwtest::str(items[static_cast<int>(i)]), expected[i]);
}

TEST(DynListWhatsNew, TheSharedDocumentHoldsFiveRecordsNewestFirst)
{
    ParamEditor editor;
    auto* list = dynamic_cast<CDynListWhatsNew*>(make(editor.ui, "ui:dynlist-whats-new", "notes", {}));
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> items = request(*list, 0);
    std::vector<std::string> headings;
    int rules = 0;
    for (const std::string& item : items) {
        if (item.rfind("[B]Version ", 0) == 0)
            headings.push_back(item);
        rules += item == "[IMG=is.button#HR:Action]" ? 1 : 0;
    }
    ASSERT_EQ(headings.size(), 5u);
    EXPECT_EQ(headings[0].substr(0, 16), "[B]Version 1.4, ");
    EXPECT_EQ(headings[4].substr(0, 16), "[B]Version 1.0, ");
    // None of the records is the shared root's first child: each has its rule.
    EXPECT_EQ(rules, 5);
    EXPECT_EQ(items.size() - headings.size() - rules, 10u);
    // No entries ever: every item reads available.
    EXPECT_EQ(list->getItemState(0, 1), 0);
    EXPECT_TRUE(list->itemCache[0].empty());
    // The headings' dates are day, three-letter month and year.
    for (const std::string& heading : headings)
        EXPECT_EQ(heading.size(), std::string("[B]Version 1.4, 01-jan-2013[/B]").size()) << heading;
}

// --- preset lists

const std::vector<std::pair<const char*, std::vector<const char*>>> kTwoBanks = {
    {"Drums", {"Kick", "Snare"}}, {"Vocals", {"Lead", "Choir"}}};

std::vector<std::string> bankNames(const CDynListPresets& list)
{
    std::vector<std::string> names;
    for (const auto& bank : list.storedBanks)
        names.push_back(pwtest::str(bank->name));
    return names;
}

TEST(DynListPresets, BanksOpenTheirPresetsAndActivationFindsThePresetChosen)
{
    ParamEditor editor;
    store(CLocalData::instance(), "test-banks-tree", storedList(kTwoBanks));
    auto* list = dynamic_cast<CDynListPresets*>(
        make(editor.ui, "ui:dynlist-presets", "presets",
             {{"interface-client", "ui.interface-client"}, {"param-registry", "plugin.param-registry"},
              {"store-name", "test-banks-tree"}, {"is-show-banks", "true"}}));
    ASSERT_NE(list, nullptr);
    editor.pump();
    ASSERT_NE(list->registryListenerId, -1);

    EXPECT_EQ(request(*list, 0), (std::vector<std::string>{"Session Bank", "Factory ROM", "Drums", "Vocals"}));
    EXPECT_EQ(request(*list, 4), (std::vector<std::string>{"Lead", "Choir"}));
    // The registry's names, shown without their type; its current program is list 1's.
    const std::vector<std::string> session = request(*list, 1);
    EXPECT_EQ(static_cast<int>(session.size()), list->sessionNames.count());
    EXPECT_FALSE(session.empty());
    for (const std::string& name : session)
        EXPECT_EQ(name.find("582k:"), std::string::npos);
    EXPECT_FALSE(request(*list, 2).empty());
    EXPECT_EQ(list->getSelectedItem(1), list->currentProgram);
    EXPECT_EQ(list->getSelectedItem(0), -1);

    // A list beyond the banks: one unavailable item, found even without a request.
    EXPECT_EQ(list->getItemState(5, 0), 1);
    EXPECT_EQ(list->getItemState(5, 1), 0);
    EXPECT_EQ(request(*list, 5), std::vector<std::string>{"Invalid list identifier 5"});

    struct Tree { int32_t parent; int32_t item; int32_t child; };
    for (const Tree& t : {Tree{-1, 7, 0}, Tree{0, 0, 1}, Tree{0, 3, 4}, Tree{4, 1, -1}})
        EXPECT_EQ(list->getChildListId(t.parent, t.item), t.child) << t.parent << " " << t.item;

    // What each activation asks of the audio side: its command, and for a stored preset the
    // preset's stored name, which travels in the message.
    struct Activation { const char* listId; const char* index; const char* command; const char* preset; };
    const Activation activations[] = {
        {"4", "1", "activate-preset", "582k:Choir"}, {"3", "0", "activate-preset", "582k:Kick"},
        {"4", "2", "", ""}, {"0", "0", "", ""}, {"5", "0", "", ""}, {"3", "-1", "", ""},
        {"2", "0", "activate-factory-preset", ""}, {"1", "0", "set-current-program", ""},
    };
    for (const Activation& a : activations) {
        SCOPED_TRACE(std::string(a.listId) + " " + a.index);
        (void)editor.connector->take();
        editor.connector->blocks.clear();
        CAttrMap attributes;
        attributes.findOrInsertValue("list-id").setText(CString(a.listId));
        attributes.findOrInsertValue("index").setText(CString(a.index));
        ASSERT_EQ(list->runEvent(CString("activate-preset"), attributes), nullptr);
        const std::vector<std::string> sent = editor.connector->take();
        EXPECT_EQ(sent.empty() ? std::string() : sent.front(), a.command);
        if (*a.preset != 0) {
            ASSERT_FALSE(editor.connector->blocks.empty());
            const std::vector<uint8_t>& block = editor.connector->blocks.front();
            const std::string bytes(block.begin(), block.end());
            EXPECT_NE(bytes.find(a.preset), std::string::npos);
            for (const char* other : {"582k:Kick", "582k:Snare", "582k:Lead", "582k:Choir"})
                if (std::string(other) != a.preset) {
                    EXPECT_EQ(bytes.find(other), std::string::npos) << other;
                }
        }
    }
}

TEST(DynListPresets, TheFlatRoutingListMarksWhatTheChannelLayoutCannotTake)
{
    ParamEditor editor;
    auto* list = dynamic_cast<CDynListPresets*>(
        make(editor.ui, "ui:dynlist-presets", "routing",
             {{"interface-client", "ui.interface-client"}, {"param-registry", "plugin.param-registry-io"},
              {"store-name", "routing-presets"}, {"is-global-data", "true"},
              {"is-check-routing-compatibility", "true"}, {"is-mid-side", "true"}, {"is-sidechain", "false"}}));
    ASSERT_NE(list, nullptr);
    editor.pump();
    // The global store's embedded routing presets.
    const std::vector<std::string> items = request(*list, 0);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0], "Default Stereo");
    EXPECT_EQ(items[4], "Mid-Side Stereo");
    EXPECT_EQ(items[6], "(n/a) Stereo Side-Chain");
    EXPECT_EQ(items[7], "(n/a) Mono Side-Chain");
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(list->getItemState(0, i), (i == 6 || i == 7) ? 1 : 0) << i;
    EXPECT_TRUE(request(*list, 1).empty());
    EXPECT_EQ(list->getChildListId(0, 2), -1);

    // Without the check the same preset is plain and available.
    list->isCheckRoutingCompatibility = false;
    EXPECT_EQ(request(*list, 0)[6], "Stereo Side-Chain");
    EXPECT_EQ(list->getItemState(0, 6), 0);
}

// The flat routing list's current item is the first preset whose every value the registry
// has in use (what the registry answers is played here; the editor's test asks a whole
// instance). An entry naming no parameter of the registry's is left out; one value off, or
// nothing to compare, is none; and a change reaches the consumers as an update.
TEST(DynListPresets, TheFlatListsCurrentItemIsThePresetWhoseValuesAreInUse)
{
    ParamEditor editor;
    auto* list = dynamic_cast<CDynListPresets*>(
        make(editor.ui, "ui:dynlist-presets", "routing",
             {{"interface-client", "ui.interface-client"}, {"param-registry", "plugin.param-registry-io"},
              {"store-name", "routing-presets"}, {"is-global-data", "true"}}));
    ASSERT_NE(list, nullptr);
    editor.pump();
    ASSERT_EQ(request(*list, 0).size(), 9u);
    EXPECT_EQ(list->getSelectedItem(1), -1);

    const auto& presets = list->storedBanks[0]->presets;
    struct Case
    {
        const char* what;
        int32_t preset;         // whose entries are in use
        const char* dropped;    // an entry the registry does not keep
        const char* changed;    // an entry whose last byte differs
        int32_t current;
    };
    const Case cases[] = {
        {"Dual Mono in use", 3, "", "", 3},
        {"Mid-Side Stereo in use", 4, "", "", 4},
        {"Default Stereo, whose oversampling the registry does not keep", 0, "oversampling", "", 0},
        {"Dual Mono with one channel routed elsewhere", 3, "", "in-routing", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPreset inUse;
        ASSERT_TRUE(inUse.assign(*presets[c.preset]));
        if (*c.dropped != 0) {
            ASSERT_NE(inUse.entries.find(CString(c.dropped)), nullptr);
            inUse.entries.erase(inUse.entries.find(CString(c.dropped)));
        }
        if (*c.changed != 0) {
            CDataBuffer& data = inUse.getEntry(CString(c.changed));
            ASSERT_GT(data.size(), 0);
            data.data()[data.size() - 1] ^= 0x7F;
        }
        (void)request(*list, 0);
        const int32_t before = list->presetInUseIndex;
        list->onPresetData(CDynListPresets::kInUseTag, inUse);
        EXPECT_EQ(list->presetInUseIndex, c.current);
        EXPECT_EQ(list->itemCache.empty(), c.current != before) << "the update notice goes out on a change alone";
    }
    // Values of parameters no preset sets: nothing to compare, so none.
    CAudioPreset other;
    other.getEntry(CString("not-routing")).resize(4);
    list->onPresetData(CDynListPresets::kInUseTag, other);
    EXPECT_EQ(list->presetInUseIndex, -1);
    // Another request's answer is not the values in use, and tells the consumers nothing.
    (void)request(*list, 0);
    list->onPresetData(CDynListPresets::kInUseTag + 1, *presets[3]);
    EXPECT_EQ(list->presetInUseIndex, -1);
    EXPECT_FALSE(list->itemCache.empty());
}

TEST(DynListPresets, ADamagedStoredListIsRefusedWholeAndTheOldBanksStay)
{
    ParamEditor editor;
    const char* name = "test-banks-damaged";
    const std::vector<uint8_t> good = storedList(kTwoBanks);
    store(CLocalData::instance(), name, good);
    auto* list = dynamic_cast<CDynListPresets*>(
        make(editor.ui, "ui:dynlist-presets", "presets", {{"store-name", name}, {"is-show-banks", "true"}}));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(bankNames(*list), (std::vector<std::string>{"Drums", "Vocals"}));
    Owner* owner = editor.owner("owner");
    owner->listenObject(list->fullName, CString("dynamic-list-updated"), CString("record"));

    auto refused = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
        SCOPED_TRACE(what);
        pwtest::LogCapture log;
        store(CLocalData::instance(), name, bytes);
        editor.pump();
        EXPECT_FALSE(log.lines.empty());
        EXPECT_EQ(bankNames(*list), (std::vector<std::string>{"Drums", "Vocals"}));
        EXPECT_EQ(list->storedBanks[1]->presets.count(), 2);
        EXPECT_TRUE(owner->take().empty());
    };
    for (size_t length = 1; length < good.size(); ++length)
        refused(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(length)),
                "cut at " + std::to_string(length));
    std::vector<uint8_t> forged = good;
    forged[0] = 0xFF, forged[1] = 0xFF, forged[2] = 0xFF, forged[3] = 0x7F;
    refused(forged, "0x7FFFFFFF banks");
    forged = good;
    forged[0] = 200;
    refused(forged, "200 banks in the bytes of two");
    forged = good;
    forged[3] = 0x80;
    refused(forged, "a count with its top bit set, not an empty list");
    // Negative counts are refused whatever follows them, nothing included: our lists are
    // written with 0 for none, and one bit more or less must not empty the user's banks.
    for (const std::vector<uint8_t>& lone : {std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF},
                                             std::vector<uint8_t>{0x00, 0x00, 0x00, 0x80},
                                             std::vector<uint8_t>{0x02, 0x00, 0x00, 0x80}})
        refused(lone, "a lone count of " + std::to_string(static_cast<int32_t>(
                                               lone[0] | lone[1] << 8 | lone[2] << 16 | uint32_t{lone[3]} << 24)));
    // The first entry's byte count: after the count, the bank name, the preset count, the
    // preset name and the entry count, then the entry name.
    forged = storedList({{"", {"X"}}});
    const size_t entryLength = 4 + 4 + 4 + (4 + 6) + 4 + (4 + 15);
    ASSERT_LT(entryLength + 4, forged.size() + 1);
    forged[entryLength] = forged[entryLength + 1] = forged[entryLength + 2] = forged[entryLength + 3] = 0xFF;
    refused(forged, "a 0xFFFFFFFF-byte entry");

    // A byte flipped anywhere: the list either takes the whole new list or keeps the old.
    for (size_t at = 0; at < good.size(); ++at) {
        SCOPED_TRACE("flipped at " + std::to_string(at));
        std::vector<uint8_t> flipped = good;
        flipped[at] ^= 0xFF;
        pwtest::LogCapture log;
        store(CLocalData::instance(), name, flipped);
        editor.pump();
        const bool taken = !owner->take().empty();
        EXPECT_EQ(taken, log.lines.empty());
        if (!taken) {
            EXPECT_EQ(bankNames(*list), (std::vector<std::string>{"Drums", "Vocals"}));
        }
        // Back to the good list for the next byte.
        store(CLocalData::instance(), name, good);
        editor.pump();
        (void)owner->take();
        ASSERT_EQ(bankNames(*list), (std::vector<std::string>{"Drums", "Vocals"}));
    }
}

// The quick routing list opened on a list cut inside its third preset: the presets read
// whole are offered, and the file as it was is kept beside it, named in the log.
TEST(DynListPresets, AListOpenedOnACutListOffersWhatReadWholeAndKeepsTheFileBesideIt)
{
    ParamEditor editor;
    const char* name = "test-routing-cut";
    const std::vector<uint8_t> good = storedList({{"", {"A", "B", "C"}}});
    store(CGlobalData::instance(), name, std::vector<uint8_t>(good.begin(), good.end() - 3));
    const std::string file = pwtest::str(CGlobalData::instance().userPath) + name;
    std::ifstream stored(file, std::ios::binary);
    const std::string damaged((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(damaged.empty());
    pwtest::LogCapture log;
    auto* list = dynamic_cast<CDynListPresets*>(
        make(editor.ui, "ui:dynlist-presets", "routing", {{"store-name", name}, {"is-global-data", "true"}}));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(request(*list, 0), (std::vector<std::string>{"A", "B"}));
    std::ifstream kept(file + ".bak", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), damaged);
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& line) {
        return line.find("kept as '" + file + ".bak'") != std::string::npos;
    })) << testing::PrintToString(log.lines);
}

// The failure line of a list that stops reading partway says what was kept as it is: the
// banks read whole, the bank the damage stopped in with how many of its presets, and how many
// banks the list names when some were never found.
TEST(DynListPresets, TheFailureLineSaysWhatWasKeptAsItIs)
{
    ParamEditor editor;
    const std::vector<uint8_t> two = storedList({{"Alpha", {"A1", "A2", "A3"}}, {"Beta", {"B1", "B2", "B3"}}});
    const size_t firstBank = storedList({{"Alpha", {"A1", "A2", "A3"}}}).size();
    std::vector<uint8_t> threeNamed = two;
    threeNamed[0] = 3;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> payload;
        const char* kept;
    };
    const Case cases[] = {
        {"cut inside Beta's last preset", std::vector<uint8_t>(two.begin(), two.end() - 3),
         "Kept: 1 bank whole, and the bank 'Beta' with 2 of its 3 presets."},
        {"cut inside the only bank's last preset",
         [] {
             const std::vector<uint8_t> one = storedList({{"", {"A", "B", "C"}}});
             return std::vector<uint8_t>(one.begin(), one.end() - 3);
         }(),
         "Kept: the bank '' with 2 of its 3 presets."},
        {"cut inside Beta's name", std::vector<uint8_t>(two.begin(), two.begin() + static_cast<long>(firstBank + 5)),
         "Kept: 1 bank whole, of the 2 banks it names."},
        {"three banks named, two there", threeNamed, "Kept: 2 banks whole, of the 3 banks it names."},
        {"cut inside the bank count", std::vector<uint8_t>(two.begin(), two.begin() + 2),
         "Nothing of it could be read."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "test-kept-text-" + std::to_string(n++);
        store(CLocalData::instance(), name.c_str(), c.payload);
        pwtest::LogCapture log;
        auto* list = dynamic_cast<CDynListPresets*>(make(editor.ui, "ui:dynlist-presets", name.c_str(),
                                                         {{"store-name", name.c_str()}, {"is-show-banks", "true"}}));
        ASSERT_NE(list, nullptr);
        const std::string line = "The preset list '" + name + "' cannot be read whole. " + c.kept;
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& logged) {
            return logged.find(line) != std::string::npos;
        })) << line << "\n" << testing::PrintToString(log.lines);
    }
}

// Older copies in the way that this user may not write are named, as a request and as the
// condition the refusals wait for: one alone, two, three or more in a row by the first and the
// last, and any others each by name.
TEST(DynListPresets, TheCureOfOlderCopiesInTheWayNamesEachCopyThatBlocks)
{
    CApplicationData& store = CLocalData::instance();
    const std::string folder = "'" + pwtest::str(store.userPath) + "'";
    struct Case
    {
        uint32_t slots;
        const char* request;
        const char* condition;
    };
    const Case cases[] = {
        {0b00100, "The older copy 'list.3.bak' is read-only for this user: remove it from ",
         "the older copy 'list.3.bak', read-only for this user, is removed from "},
        {0b01001, "The older copies 'list.bak' and 'list.4.bak' are read-only for this user: remove one of them from ",
         "one of the older copies 'list.bak' and 'list.4.bak', read-only for this user, is removed from "},
        {0b01110, "The older copies 'list.2.bak' to 'list.4.bak' are read-only for this user: remove one of them from ",
         "one of the older copies 'list.2.bak' to 'list.4.bak', read-only for this user, is removed from "},
        {0b11011,
         "The older copies 'list.bak', 'list.2.bak', 'list.4.bak' and 'list.5.bak' are read-only for this user: "
         "remove one of them from ",
         "one of the older copies 'list.bak', 'list.2.bak', 'list.4.bak' and 'list.5.bak', read-only for this "
         "user, is removed from "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        CApplicationData::CKeptCopy kept;
        kept.failure = CString("Permission denied");
        kept.cure = CApplicationData::ECure::kOldCopies;
        kept.lockedCopies = c.slots;
        EXPECT_EQ(pwtest::str(CDynListPresets::cureText(store, CString("list"), kept, true)), c.request + folder);
        EXPECT_EQ(pwtest::str(CDynListPresets::cureText(store, CString("list"), kept, false)), c.condition + folder);
    }
}

TEST(DynListPresets, WritesFromAnotherThreadReloadOnTheEditorsThreadAndNoneAfterClose)
{
    ParamEditor editor;
    const char* name = "test-banks-threads";
    store(CLocalData::instance(), name, storedList(kTwoBanks));
    const std::vector<uint8_t> other = storedList({{"Keys", {"Piano"}}});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i)
            store(CLocalData::instance(), name, i % 2 == 0 ? other : storedList(kTwoBanks));
        done = true;
    });
    const std::thread::id editorThread = std::this_thread::get_id();
    int reloads = 0;
    for (int cycle = 0; !done || cycle < 3; ++cycle) {
        const std::string listName = "presets" + std::to_string(cycle);
        auto* list = dynamic_cast<CDynListPresets*>(
            make(editor.ui, "ui:dynlist-presets", listName.c_str(), {{"store-name", name}, {"is-show-banks", "true"}}));
        ASSERT_NE(list, nullptr);
        Owner* owner = editor.owner(("owner" + std::to_string(cycle)).c_str());
        owner->listenObject(list->fullName, CString("dynamic-list-updated"), CString("record"));
        bool otherThread = false;
        owner->during = [&] { otherThread = otherThread || std::this_thread::get_id() != editorThread; };
        for (int round = 0; round < 5; ++round) {
            editor.pump();
            std::this_thread::yield();
        }
        reloads += static_cast<int>(owner->take().size());
        EXPECT_FALSE(otherThread);
        destroyObject(list);
        // Posts made before the close find no list.
        editor.pump();
        EXPECT_TRUE(owner->take().empty());
        destroyObject(owner);
    }
    writer.join();
    EXPECT_GT(reloads, 0);
}

} // namespace
