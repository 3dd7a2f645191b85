/*
 * Checks how a CAudioParamRegistry turns its creation attributes into working state: which
 * parameter names it accepts, how names are remapped, which banks and undo object it holds, and
 * how bad attributes or damaged preset lists are handled. The tests that need a registry build a
 * Tree, create the registry in it with the attributes under test, then read its fields or call its
 * getters; the name helpers are static and are called directly. A failed creation comes back as an
 * error chain that is turned into text lines for comparison, while tolerated damage is looked for
 * in the captured log. Embedded items and the user folder are shared by the whole program, so
 * tests that add to them use item names of their own and do so before creating the registry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Audio/Undo/CAudioParamUndoList.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Support/ProductFiles.h"
#include "Core/Base/CStringList.h"
#include "RegistryTestTypes.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// The stores search their folders once per process: this program's are fresh and empty.
pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

// An instance tree (environment and collector) holding the registries made in it; each
// names the collector unless the attributes name another.
class Tree
{
public:
    // The types have to be registered before root is asked to create a registry by its type name.
    Tree() : root(instance.root) { registrytest::registerRegistryTypes(); }

    // With error given, the chain is handed to the caller, null included, and a failure is an
    // expected outcome. Without it, a failure fails the test and prints the first line of the
    // chain. Both ways return null when creation fails, so callers that go on to use the pointer
    // assert it first where that matters.
    CAudioParamRegistry* registry(paramtest::Attrs attributes, CErrorChain** error = nullptr)
    {
        // Numbering starts at 1 in each tree, so the first registry is "registry1". Tests depend
        // on this when they look for that name in error and log lines or use it in a path.
        std::string name = "registry" + std::to_string(++made);
        CAttrMap initial;
        // Set before the loop so that an attribute with the same key overwrites it, even with an
        // empty string; the collector test needs that to pass "" through.
        initial.findOrInsertValue("param-collector").setText(CString("param-collector"));
        for (const auto& [key, value] : attributes)
            initial.findOrInsertValue(key).setText(CString(value));
        CAudioParamRegistry* child = nullptr;
        CErrorChain* chain = root->createChild(&child, CString("audio:param-registry"), CString(name.c_str()), false,
                                               nullptr, &initial);
        if (error != nullptr) {
            *error = chain;
            return chain == nullptr ? child : nullptr;
        }
        // The streamed text is evaluated only when the expectation fails, so the chain is taken
        // apart only in that case.
        EXPECT_EQ(chain, nullptr) << name << ": "
                                  << (chain != nullptr ? pwtest::takeLines(chain).front() : std::string());
        return chain == nullptr ? child : nullptr;
    }

    // Must stay declared before root: members are initialised in declaration order, and root is
    // read from instance.
    valuestest::Instance instance;
    CObject* root = nullptr;
    int made = 0;
};

// Keeps the order of the registry's list, so comparing the result also checks the order in which
// the remaps were added.
std::vector<std::pair<std::string, std::string>> remapsOf(const CAudioParamRegistry& registry)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const CAudioParamNameRemap* remap : registry.defNameRemaps)
        out.emplace_back(pwtest::str(remap->from), pwtest::str(remap->to));
    return out;
}

// Returns full names with their type part, such as "582k:Default", in bank order.
std::vector<std::string> presetNamesOf(const CAudioPresetBank& bank)
{
    std::vector<std::string> out;
    for (const CAudioPreset* preset : bank.presets)
        out.push_back(pwtest::str(preset->name));
    return out;
}

// Writes bytes as the file of item name in the product store's user folder.
void writeUserItem(const std::string& name, const paramtest::Bytes& bytes)
{
    // The path lies under the temporary base folder, so the user's real presets are not touched.
    // Creating directories that already exist is not an error, so repeated calls are fine.
    std::string folder = gFolders.base + "/user/Brelvin/Audio Plug-Ins/Punchwright/";
    std::filesystem::create_directories(folder);
    // Binary mode keeps newline bytes in the compressed data from being translated on Windows. The
    // stream closes on return, so the file is complete before a registry is created to read it.
    std::ofstream out(folder + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// The hierarchy is matched together with a closing dot, as "plugin.modMain.", case by case and
// character by character, and at least one character has to follow. Further dots after the prefix
// are allowed.
TEST(CAudioParamRegistry, AttachesOnlyNamesBelowItsHierarchy)
{
    Tree tree;
    CAudioParamRegistry* registry = tree.registry({{"hierarchy", "plugin.modMain"}});
    ASSERT_NE(registry, nullptr);
    struct Case { const char* name; bool attaches; };
    const Case cases[] = {
        {"plugin.modMain.oversampling", true},
        {"plugin.modMain.io-params.group-names", true},
        {"plugin.modMain.", false},        // the prefix itself
        {"plugin.modMain", false},
        {"plugin.modMainX.gain", false},   // another character where the prefix has its dot
        {"plugin.modmain.gain", false},    // letter case
        {"other.modMain.gain", false},
        {"", false},
    };
    // A refused name must leave the pending list as it was, so the count is checked after refusals
    // as well.
    int expectedPending = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString name(c.name);
        EXPECT_EQ(registry->attachParam(name, nullptr), c.attaches);
        if (c.attaches)
            ++expectedPending;
        EXPECT_EQ(registry->pendingParams.count(), expectedPending);
    }
}

TEST(CAudioParamRegistry, WideAndNarrowNamesAttachAlike)
{
    Tree tree;
    CAudioParamRegistry* registry = tree.registry({{"hierarchy", "plugin.modMain"}});
    // The euro sign does not fit in eight bits, so this name really needs wide storage, while the
    // prefix it is compared with was given as narrow text.
    CString wide = pwtest::make16(u"plugin.modMain.gain\u20AC");
    EXPECT_TRUE(registry->attachParam(wide, nullptr));
    // Differs from the prefix only in the capital N before the dot, which shows that the
    // comparison is case-sensitive for wide text too.
    CString wideOther = pwtest::make16(u"plugin.modMaiN.gain");
    EXPECT_FALSE(registry->attachParam(wideOther, nullptr));
}

// The dot is added to an empty hierarchy as well, so the prefix is "." and not empty. An empty
// hierarchy therefore does not mean that every name is accepted.
TEST(CAudioParamRegistry, EmptyHierarchyAttachesOnlyNamesBeginningWithADot)
{
    Tree tree;
    CAudioParamRegistry* registry = tree.registry({});
    EXPECT_EQ(pwtest::str(registry->hierarchyPrefix), ".");
    EXPECT_TRUE(registry->attachParam(CString(".x"), nullptr));
    EXPECT_FALSE(registry->attachParam(CString("x.y"), nullptr));
}

TEST(CAudioParamRegistry, PendingListGrowsAndKeepsEveryAttachment)
{
    Tree tree;
    CAudioParamRegistry* registry = tree.registry({{"hierarchy", "p"}});
    // All names are built before the first attach because the pending list keeps their addresses;
    // adding to this vector later could move the strings and leave those addresses dangling.
    std::vector<CString> names;
    for (int i = 0; i < 20; ++i)
        names.emplace_back(("p.n" + std::to_string(i)).c_str());
    // The numbers 1 to 20 serve as distinct, non-null parameter pointers. They are only compared
    // below and must not be dereferenced.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(registry->attachParam(names[i], reinterpret_cast<CAudioParam*>(static_cast<intptr_t>(i + 1))));
    ASSERT_EQ(registry->pendingParams.count(), 20);
    // Each capacity is twice the previous one plus one. Twenty entries do not fit in 15, so the
    // list ends at 31, and the loop below checks that the entries survived the growth.
    EXPECT_EQ(registry->pendingParams.capacity(), 31);   // 3, 7, 15, 31
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(registry->pendingParams[i].name, &names[i]);
        EXPECT_EQ(registry->pendingParams[i].param, reinterpret_cast<CAudioParam*>(static_cast<intptr_t>(i + 1)));
    }
}

// Blanks separate items and an equals sign separates the two names of an item; runs of either
// count as one. A given prefix becomes the first remap, from the empty name, and is also stored
// with a dot added: "audio" gives {"", "audio"} and "audio.". Without a prefix there is no such
// entry and defNamePrefix stays empty, unlike hierarchyPrefix, which is then ".".
TEST(CAudioParamRegistry, RemappingStringsSplitIntoPairs)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case { const char* what; const char* prefix; const char* remap; Pairs expected; const char* defPrefix; };
    const Case cases[] = {
        {"product's", "", "plugin=audio", {{"plugin", "audio"}}, ""},
        {"two blanks between items", "", "a=b  c=d", {{"a", "b"}, {"c", "d"}}, ""},
        {"doubled equals sign", "", "a==b", {{"a", "b"}}, ""},
        {"leading and trailing blanks", "", " a=b ", {{"a", "b"}}, ""},
        {"prefix first", "audio", "plugin=audio", {{"", "audio"}, {"plugin", "audio"}}, "audio."},
        {"prefix alone", "audio", "", {{"", "audio"}}, "audio."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        CAudioParamRegistry* registry = tree.registry({{"def-name-prefix", c.prefix}, {"def-name-remap", c.remap}});
        ASSERT_NE(registry, nullptr);
        EXPECT_EQ(remapsOf(*registry), c.expected);
        EXPECT_EQ(pwtest::str(registry->defNamePrefix), c.defPrefix);
    }
}

// Empty pieces are dropped before the names are counted, so "a=" and "=b" hold one name and fail,
// although "a==b" is accepted. One bad item is enough to refuse the whole registry.
TEST(CAudioParamRegistry, RemappingItemsOfOtherThanTwoNamesFail)
{
    const char* texts[] = {"a=b=c", "a=", "=b", "a", "x=y a=b=c"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // A new tree for each text restarts the numbering, so the failing registry is "registry1"
        // each time.
        Tree tree;
        CErrorChain* error = nullptr;
        EXPECT_EQ(tree.registry({{"def-name-remap", text}}, &error), nullptr);
        std::vector<std::string> lines = pwtest::takeLines(error);
        ASSERT_FALSE(lines.empty());
        // The message quotes the whole attribute, not just the bad item: for "x=y a=b=c" the valid
        // "x=y" is quoted too.
        EXPECT_EQ(lines[0], std::string("Invalid remapping string '") + text + "' defined.");
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Presets/CAudioParamRegistry(", "registry1"));
    }
}

TEST(CAudioParamRegistry, ReadsFlagsIdAndUndoObject)
{
    Tree tree;
    // Created before the registry because the registry's path to it is already resolved when
    // creation returns.
    CAudioParamUndo* undo = paramtest::create<CAudioParamUndo>(tree.root, "test:param-undo", "interface-base", {});
    CAudioParamRegistry* registry =
        tree.registry({{"id", "BVIO"}, {"is-enumerated", "true"}, {"is-element-enum", "1"},
                       {"param-undo", "^interface-base"}, {"preset-naming", "Routing preset"}});
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(pwtest::str(registry->id), "BVIO");
    EXPECT_TRUE(registry->isEnumerated);
    // Both "true" and "1" switch a flag on, and a flag left out, such as is-master, is off.
    EXPECT_TRUE(registry->isElementEnum);
    EXPECT_FALSE(registry->isMaster);
    EXPECT_EQ(registry->undo, undo);
    EXPECT_EQ(pwtest::str(*registry->presetNaming), "Routing preset");
    // There is no session bank because the registry is not a master. It is enumerated, but without
    // a store-name there is no list to read, so enumBank is null too.
    EXPECT_EQ(registry->sessionBank, nullptr);
    EXPECT_EQ(registry->enumBank, nullptr);

    // A path to nothing, or to an object that keeps no history, leaves the registry without undo.
    CAudioParamRegistry* noUndo = tree.registry({{"param-undo", "^nothing"}});
    EXPECT_EQ(noUndo->undo, nullptr);
    // The path leads to the first registry of this tree, an object that exists but has the wrong
    // type. Unlike a bad param-collector, a bad param-undo does not stop creation.
    CAudioParamRegistry* notUndo = tree.registry({{"param-undo", "^registry1"}});
    EXPECT_EQ(notUndo->undo, nullptr);
}

TEST(CAudioParamRegistry, MasterStartsWithTheFactoryBankAsItsSessionBank)
{
    Tree tree;
    CAudioParamRegistry* registry = tree.registry({{"id", "582k"}, {"is-master", "true"}, {"file", "FactoryROM.cbf"}});
    ASSERT_NE(registry, nullptr);
    ASSERT_NE(registry->factoryBank, nullptr);
    EXPECT_EQ(registry->factoryBank->presets.count(), 12);
    EXPECT_EQ(pwtest::str(registry->factoryBank->name), "Factory ROM");
    EXPECT_EQ(pwtest::str(registry->sessionBank->name), "Session Bank");
    EXPECT_EQ(presetNamesOf(*registry->sessionBank), presetNamesOf(*registry->factoryBank));
    // There is one undo slot for each session preset, matched by count, and the slots start out
    // null.
    ASSERT_EQ(registry->presetUndoLists.count(), 12);
    for (CAudioParamUndoList* slot : registry->presetUndoLists)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(registry->getPresetCount(), 12);
    EXPECT_EQ(registry->getCurrentPresetIndex(), 0);
    // The session bank starts with the factory names, so the current name at index 0 equals the
    // first factory name.
    EXPECT_EQ(registry->getCurrentPresetName(), registry->factoryBank->presets[0]->name);
}

// A bank file that cannot be found is not an error. The factory bank then exists but is empty, and
// the session bank gets one preset without entries, named from the id: "582k" gives
// "582k:Default". A master thus still has a current preset.
TEST(CAudioParamRegistry, MasterWithoutFactoryBankHasOneDefaultPreset)
{
    Tree tree;
    CAudioParamRegistry* registry = tree.registry({{"id", "582k"}, {"is-master", "true"}, {"file", "NoSuchBank.cbf"}});
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->factoryBank->presets.count(), 0);
    EXPECT_EQ(presetNamesOf(*registry->sessionBank), std::vector<std::string>{"582k:Default"});
    EXPECT_EQ(registry->sessionBank->presets[0]->entries.size(), 0);
    EXPECT_EQ(registry->presetUndoLists.count(), 1);
    EXPECT_EQ(registry->getPresetCount(), 1);
}

TEST(CAudioParamRegistry, PlainRegistryAnswersNamesEmpty)
{
    Tree tree;
    // The file attribute names an existing bank, yet without is-master it is not loaded and
    // factoryBank stays null.
    CAudioParamRegistry* registry = tree.registry({{"id", "BVIO"}, {"file", "FactoryROM.cbf"}});
    EXPECT_EQ(registry->getPresetCount(), 0);
    EXPECT_EQ(registry->factoryBank, nullptr);
    EXPECT_TRUE(registry->getCurrentPresetName().isEmpty());
    EXPECT_TRUE(registry->getPresetName(0).isEmpty());
    CStringList names;
    // The old entry and the 5 below are there to be replaced: with no bank the call has to clear
    // the list and report -1, not just return early.
    names.append(CString("stale"));
    int32_t current = 5;
    registry->getPresetNames(false, names, current);
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(current, -1);
}

TEST(CAudioParamRegistry, PresetNameGettersFollowTheBanks)
{
    Tree tree;
    CAudioParamRegistry* registry = tree.registry({{"id", "582k"}, {"is-master", "true"}, {"file", "FactoryROM.cbf"}});
    // Changes the session bank alone by index, so the getters below can be seen to read the name
    // from there at call time.
    registry->sessionBank->presets[3]->name = "582k:Mine";
    EXPECT_EQ(pwtest::str(registry->getPresetName(3)), "582k:Mine");
    // With twelve presets 11 is the last index, so 12 is the first one past the end. Indexes out
    // of range on either side give an empty name.
    EXPECT_TRUE(registry->getPresetName(12).isEmpty());
    EXPECT_TRUE(registry->getPresetName(-1).isEmpty());

    CStringList names;
    int32_t current = 7;
    // The first argument selects the factory bank when true and the session bank when false. The
    // current index refers to the session bank, so a factory listing reports -1.
    registry->getPresetNames(true, names, current);
    EXPECT_EQ(current, -1);
    ASSERT_EQ(names.count(), 12);
    EXPECT_EQ(names[3], registry->factoryBank->presets[3]->name);
    registry->getPresetNames(false, names, current);
    EXPECT_EQ(current, 0);
    ASSERT_EQ(names.count(), 12);
    EXPECT_EQ(pwtest::str(names[3]), "582k:Mine");
}

TEST(CAudioParamRegistry, RenamingTheCurrentPresetTellsTheListeners)
{
    // Records the origin of each notice in order, so the test can check both how many notices came
    // and who caused them.
    struct Listener : public COwnedBridge<void>
    {
        void onNotify(const CBridgeNotice* notice) override
        {
            origins.push_back(notice != nullptr ? notice->origin : nullptr);
        }
        std::vector<const void*> origins;
    };
    Tree tree;
    CAudioParamRegistry* registry = tree.registry({{"id", "582k"}, {"is-master", "true"}});
    Listener listener;
    listener.attach(static_cast<CBridgeBase*>(registry), int64_t{0});
    // Only the address of this variable matters. It is passed to the rename and has to come back
    // unchanged as the notice's origin, which lets a listener recognise changes it made itself.
    int source = 0;
    registry->renameCurrentPreset(CString("582k:Renamed"), &source);
    EXPECT_EQ(pwtest::str(registry->getCurrentPresetName()), "582k:Renamed");
    // Comparing with a one-element vector also proves that the rename sent exactly one notice.
    EXPECT_EQ(listener.origins, std::vector<const void*>{&source});
    // Ends the connection while both the listener and the registry still exist.
    listener.attach(nullptr, int64_t{0});
}

// Only the first colon separates, and either side may be empty: "582k:a:b" gives "582k" and "a:b",
// and "582k:" gives an empty name. Text without a colon is all name, with an empty type.
TEST(CAudioParamRegistry, SplitsPresetNamesAtTheFirstColon)
{
    // The text and name are std::string, not plain pointers, because one case contains a zero
    // character; its length of 5 is given explicitly since a C string would end after "ab".
    struct Case { std::string text; const char* type; std::string name; };
    const Case cases[] = {
        {"582k:Default", "582k", "Default"},
        {"582k:a:b", "582k", "a:b"},
        {":name", "", "name"},
        {"582k:", "582k", ""},
        {"no colon", "", "no colon"},
        {"", "", ""},
        // The search ends at a zero character: no ":" before it, so the whole text is the name.
        {std::string("ab\0:c", 5), "", std::string("ab\0:c", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Old content in both outputs shows that they are overwritten even when the result is
        // empty.
        CString type("stale");
        CString name("stale");
        CAudioParamRegistry::splitPresetName(pwtest::make8(c.text), type, name);
        EXPECT_EQ(pwtest::str(type), c.type);
        EXPECT_EQ(pwtest::str(name), c.name);
    }
}

// The type and its colon are removed before the length is applied, so the 23 characters all belong
// to the name: the 26 letters a to z are cut after w. The result is narrow even for wide input,
// with each character reduced to its low byte, as U+00E9 becomes the byte E9.
TEST(CAudioParamRegistry, HostSeesProgramNamesWithoutTypeCutTo23Characters)
{
    struct Case { const char* what; CString full; std::string expected; };
    const Case cases[] = {
        {"short", CString("582k:Punchy Drums"), "Punchy Drums"},
        {"exactly 23", CString("582k:abcdefghijklmnopqrstuvw"), "abcdefghijklmnopqrstuvw"},
        {"longer than 23", CString("582k:abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrstuvw"},
        {"no type", CString("Plain"), "Plain"},
        {"wide text keeps low bytes", pwtest::make16(u"582k:Caf\u00E9"), "Caf\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CString host = CAudioParamRegistry::hostProgramName(c.full);
        EXPECT_FALSE(host.isWide());
        EXPECT_EQ(pwtest::str(host), c.expected);
    }
}

// A store name with a leading slash reads from the shared store, one without it from the product
// store, and an empty one reads nothing. The presets are not matched against the registry's id: a
// registry with id "582k1" still receives the "BVIO" presets of the shared list.
TEST(CAudioParamRegistry, EnumeratedRegistryReadsItsPresetList)
{
    struct Case { const char* what; const char* storeName; size_t expected; };
    const Case cases[] = {
        {"product store", "procmode-presets", 5},
        {"shared store", "/routing-presets", 0},
        {"no store name", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        CAudioParamRegistry* registry =
            tree.registry({{"id", "582k1"}, {"is-enumerated", "true"}, {"store-name", c.storeName}});
        ASSERT_NE(registry, nullptr);
        // Converted to std::string so that the text is compared and not the pointers.
        if (std::string(c.storeName) == "procmode-presets") {
            ASSERT_NE(registry->enumBank, nullptr);
            EXPECT_EQ(presetNamesOf(*registry->enumBank), paramtest::processingModePresets());
        } else if (std::string(c.storeName) == "/routing-presets") {
            // The shared store's embedded routing list holds presets of type "BVIO".
            ASSERT_NE(registry->enumBank, nullptr);
            ASSERT_GT(registry->enumBank->presets.count(), 0);
            EXPECT_EQ(pwtest::str(registry->enumBank->presets[0]->name).substr(0, 5), "BVIO:");
        } else {
            EXPECT_EQ(registry->enumBank, nullptr);
        }
    }
}

// The number at the front of the payload counts lists, not presets. With zero lists the registry
// is created without an enumBank, and with two only the first list is used.
TEST(CAudioParamRegistry, PresetListCountsDecideWhatIsRead)
{
    // An embedded item is found under "AppDataLocal_" plus the store name, so it has to be
    // registered before the registry that asks for it is created.
    paramtest::registerEmbedded("AppDataLocal_test-list-zero",
                                paramtest::compressedBlock(paramtest::presetListPayload(0, {"x:a"}),
                                                           CAudioPresetBank::kListBlockTag));
    paramtest::registerEmbedded("AppDataLocal_test-list-two",
                                paramtest::compressedBlock(
                                    [] {
                                        paramtest::Bytes two = paramtest::presetListPayload(2, {"x:a", "x:b"});
                                        // Joined on without its first four bytes, which are its
                                        // own list count. The result reads as the count 2, the
                                        // list x:a and x:b, then the list x:c.
                                        paramtest::Bytes second = paramtest::presetListPayload(1, {"x:c"});
                                        two.insert(two.end(), second.begin() + 4, second.end());
                                        return two;
                                    }(),
                                    CAudioPresetBank::kListBlockTag));
    Tree tree;
    CAudioParamRegistry* zero = tree.registry({{"is-enumerated", "true"}, {"store-name", "test-list-zero"}});
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->enumBank, nullptr);
    CAudioParamRegistry* two = tree.registry({{"is-enumerated", "true"}, {"store-name", "test-list-two"}});
    ASSERT_NE(two, nullptr);
    ASSERT_NE(two->enumBank, nullptr);
    EXPECT_EQ(presetNamesOf(*two->enumBank), (std::vector<std::string>{"x:a", "x:b"}));
}

// A user file takes precedence over the embedded item of the same name. When it cannot be read,
// the embedded list is used and the problem is logged instead of failing the creation.
TEST(CAudioParamRegistry, DamagedUserPresetListFallsBackToTheEmbeddedOneWithALogLine)
{
    const paramtest::Bytes good = paramtest::presetListPayload(1, {"x:one", "x:two"});
    struct Case { const char* what; const char* item; paramtest::Bytes userFile; };
    // The ten bytes hold the list count and only the beginning of the list. They are packed into a
    // valid block, so the damage shows only when the payload itself is read.
    paramtest::Bytes truncatedPayload(good.begin(), good.begin() + 10);
    paramtest::Bytes brokenBlock = paramtest::compressedBlock(good, CAudioPresetBank::kListBlockTag);
    // Here the block is damaged after compression: its last six bytes are removed and bits of one
    // byte inside it are flipped.
    brokenBlock.resize(brokenBlock.size() - 6);
    brokenBlock[14] ^= 0x5A;
    // Each case has its own item name because written files and embedded items stay in place for
    // later cases.
    const Case cases[] = {
        {"payload cut short", "test-damaged-payload",
         paramtest::compressedBlock(truncatedPayload, CAudioPresetBank::kListBlockTag)},
        {"compressed block broken", "test-damaged-block", brokenBlock},
        {"wrong tag", "test-damaged-tag", paramtest::compressedBlock(good, CAudioPreset::kBlockTag)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string embeddedName = std::string("AppDataLocal_") + c.item;
        paramtest::registerEmbedded(embeddedName.c_str(),
                                    paramtest::compressedBlock(good, CAudioPresetBank::kListBlockTag));
        writeUserItem(c.item, c.userFile);
        // The capture has to begin before the registry is created, since the list is read and the
        // line logged during creation.
        pwtest::LogCapture log;
        Tree tree;
        CErrorChain* error = nullptr;
        CAudioParamRegistry* registry =
            tree.registry({{"is-enumerated", "true"}, {"store-name", c.item}}, &error);
        // Taking the lines of a null chain gives an empty vector, so this checks that no error was
        // reported and prints the lines if one was.
        EXPECT_EQ(pwtest::takeLines(error), std::vector<std::string>{});
        ASSERT_NE(registry, nullptr);
        ASSERT_NE(registry->enumBank, nullptr);
        // None of the user files yields a readable list, so these names can only come from the
        // embedded copy.
        EXPECT_EQ(presetNamesOf(*registry->enumBank), (std::vector<std::string>{"x:one", "x:two"}));
        EXPECT_TRUE(paramtest::hasLine(log.lines, std::string("Preset list '") + c.item + "' cannot be read",
                                       "registry1"));
    }
}

TEST(CAudioParamRegistry, DamagedUserPresetListWithoutALibraryCopyLeavesNoListAndTheRegistryLoads)
{
    // The payload announces one list but has a single byte after the count. No embedded item is
    // registered under this name, so there is nothing to fall back on, and enumBank stays null
    // although creation succeeds.
    writeUserItem("test-damaged-alone", paramtest::compressedBlock(paramtest::Bytes{1, 0, 0, 0, 9},
                                                                   CAudioPresetBank::kListBlockTag));
    pwtest::LogCapture log;
    Tree tree;
    CErrorChain* error = nullptr;
    CAudioParamRegistry* registry =
        tree.registry({{"is-enumerated", "true"}, {"store-name", "test-damaged-alone"}}, &error);
    EXPECT_EQ(pwtest::takeLines(error), std::vector<std::string>{});
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->enumBank, nullptr);
    EXPECT_TRUE(paramtest::hasLine(log.lines, "Preset list 'test-damaged-alone' cannot be read", "registry1"));
}

// The collector is required, so each kind of bad path stops creation with a message of its own:
// empty, leading nowhere, or leading to an object of another type. The "env" object exists in the
// tree, which is what makes the third case differ from the second.
TEST(CAudioParamRegistry, CollectorMustNameACollector)
{
    struct Case { const char* what; const char* path; const char* message; };
    const Case cases[] = {
        {"empty", "", "Object name attribute 'param-collector' cannot be empty."},
        {"no object", "nothing-here", "Name attribute 'param-collector' refers to a non-existent object 'nothing-here'"},
        {"not a collector", "env", "Name attribute 'param-collector' refers to object 'env'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        CErrorChain* error = nullptr;
        EXPECT_EQ(tree.registry({{"param-collector", c.path}}, &error), nullptr);
        std::vector<std::string> lines = pwtest::takeLines(error);
        ASSERT_FALSE(lines.empty());
        // Compares only the beginning of the line, because the text may go on after the part given
        // in the table. The full line is printed on failure.
        EXPECT_EQ(lines[0].compare(0, std::strlen(c.message), c.message), 0) << lines[0];
        EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Presets/CAudioParamRegistry(", "registry1"));
    }
}

// A plain name consists of non-empty parts joined by single dots; hyphens and underscores are
// allowed inside a part. A leading, trailing or doubled dot leaves an empty part and is refused,
// as are blanks and the signs ^, /, : and #.
TEST(CAudioParamRegistry, PlainDottedNamesAreTheOnlyOnesLookedUp)
{
    struct Case { const char* name; bool plain; };
    const Case cases[] = {
        {"transgain", true},          {"io-params.group_names", true}, {"a.b.c", true},
        {"", false},                  {".a", false},                   {"a.", false},
        {"a..b", false},              {"^a", false},                   {"/a", false},
        {"shared::audio", false},     {"a b", false},                  {"a#1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CAudioParamRegistry::isPlainDottedName(CString(c.name)), c.plain);
    }
    // Letters outside ASCII are refused as well, here in a wide string without any dot or special
    // sign.
    EXPECT_FALSE(CAudioParamRegistry::isPlainDottedName(pwtest::make16(u"caf\u00E9")));
}
