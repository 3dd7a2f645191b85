/*
 * Checks how a parameter registry stores, loads and names presets and banks, and how those
 * operations meet the undo history and the audio side. Each test builds its own small plugin
 * instance, changes parameters directly or as undo steps, and then drives the registries the way a
 * host or an editor would. Presets travel as bytes through memory streams, so saving and loading
 * run the real stored form. Results are read back as group values, history names or lines of an
 * error chain. Two tests run a host thread against an editor thread to check lock order and
 * consistency.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Undo/CAudioParamUndo.h"
#include "Audio/Undo/CAudioParamUndoList.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/ParamTestSupport.h"
#include "Audio/Support/ParamValuesTestSupport.h"
#include "Audio/Support/ProductFiles.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Base/CStringList.h"
#include "RegistryTestTypes.h"
#include "Support/TestSupport.h"

using namespace brv;
using valuestest::groupOf;
using valuestest::textsOf;

namespace {

// An entry as a real parameter of element size 1 writes it: its definition's name, then
// the stored form of the given groups.
pwtest::Bytes realEntry(const char* definitionName, const std::vector<std::vector<double>>& groups)
{
    // A group's index is not written, it is the position in the list: {{-6}, {3}} stores -6 for
    // group 0 and 3 for group 1. Each group has its own count before its values, so groups may
    // differ in length.
    pwtest::ByteBuilder b;
    b.str(definitionName).u32(1).u32(1).u32(0).u32(static_cast<uint32_t>(groups.size()));
    for (const std::vector<double>& group : groups) {
        b.u32(static_cast<uint32_t>(group.size()));
        for (double v : group)
            b.real(v);
    }
    return b.bytes;
}

// The name is relative to the hierarchy of the registry that loads the preset: "routing" for the
// routing registry is the same parameter as "io.routing" for the master. Callers pass new presets,
// so getEntry has to provide a buffer for a name not seen before.
void setEntry(CAudioPreset& preset, const char* name, const pwtest::Bytes& bytes)
{
    pwtest::fillBuffer(preset.getEntry(CString(name)), bytes);
}

// The stored form of preset, as a host chunk or a preset file holds it inside its block.
pwtest::Bytes storedPreset(const CAudioPreset& preset)
{
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns bytes.
    CMemoryWriteBuffer out;
    EXPECT_EQ(preset.save(out), nullptr);
    return paramtest::takeBytes(out);
}

// The processing-mode list of the tests: preset i sets "attack" to 10 * (i + 1).
void registerProcessingModes()
{
    // The list is registered for the whole process while every Instance constructor calls this
    // function, so the flag keeps later instances, on whatever thread, from registering it again.
    static std::once_flag once;
    std::call_once(once, [] {
        pwtest::ByteBuilder b;
        // The 5 is the number of presets that follow and must agree with the loop bound below.
        b.u32(1).str("").u32(5);
        for (int i = 0; i < 5; ++i) {
            pwtest::Bytes entry = realEntry("audio.modMain.pm.attack", {{10.0 * (i + 1)}});
            // The prefix "582k1" is the id given to the processing-mode registry. The entry's byte
            // size goes before its raw bytes, so the entry must be built completely before it is
            // appended.
            b.str("582k1:mode" + std::to_string(i)).u32(1).str("attack").u32(static_cast<uint32_t>(entry.size()));
            b.raw(entry);
        }
        // The end of this name, "test-procmode", repeats the registry's store-name attribute;
        // change the two together.
        paramtest::registerEmbedded("AppDataLocal_test-procmode",
                                    paramtest::compressedBlock(b.bytes, CAudioPresetBank::kListBlockTag));
    });
}

// The shared definitions, an instance with its undo history, a master registry
// ("param-registry", hierarchy "plugin.modMain"), a routing registry ("param-registry-io",
// hierarchy "plugin.modMain.io") and a processing-mode registry ("registry-procmode",
// hierarchy "plugin.modMain.pm", enumerated by "procmode").
class Instance
{
public:
    // Builds things in the order they depend on each other: types and embedded data, then
    // definitions, then the undo history, then the registries, then the parameters, and last the
    // link between collector and registries.
    explicit Instance(const char* factoryFile = "FactoryROM.cbf")
    {
        registrytest::registerRegistryTypes();
        registerProcessingModes();
        // Definitions live under "audio" while parameters and registries use "plugin" paths. The
        // def-name-remap attribute set in registry() joins the two, so plugin.modMain.transgain
        // uses the definition audio.modMain.transgain. That is why stored entries carry "audio."
        // names.
        CObject* audio = shared.paramcvt->parent;
        CObject* modMain = paramtest::create<CObject>(audio, "core:object", "modMain", {});
        paramtest::create<CAudioParamDef>(modMain, "audio:param", "transgain",
                                          {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "-18"},
                                           {"max-values", "18"}, {"def-values", "0"}, {"is-storable", "true"}});
        // Persistent rather than storable: the reset test relies on this value staying as it is
        // when the default preset is activated.
        paramtest::create<CAudioParamDef>(modMain, "audio:param", "instance-name",
                                          {{"element-size", "1"}, {"data-type", "string"}, {"converter", "shared::audio.paramcvt.text"},
                                           {"def-values", "Track"}, {"is-persistent", "true"}});
        // Global, so its value stays out of captured presets. The master registry names this
        // parameter in preset-name-param and keeps it in step with the current preset's name.
        paramtest::create<CAudioParamDef>(modMain, "audio:param", "preset-name",
                                          {{"element-size", "1"}, {"data-type", "string"}, {"converter", "shared::audio.paramcvt.text"},
                                           {"def-values", "Default"}, {"is-global", "true"}});
        // The range goes up to 7 although the list holds only modes 0 to 4, so a test can choose a
        // mode that has no preset. The param-registry attribute makes a write here select a preset
        // in the registry of that name.
        paramtest::create<CAudioParamDef>(modMain, "audio:param", "procmode",
                                          {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                                           {"max-values", "7"}, {"def-values", "0"}, {"is-storable", "true"},
                                           {"param-registry", "registry-procmode"}});
        CObject* io = paramtest::create<CObject>(modMain, "core:object", "io", {});
        paramtest::create<CAudioParamDef>(io, "audio:param", "routing",
                                          {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                                           {"max-values", "100"}, {"def-values", "0"}, {"is-storable", "true"}});
        CObject* pm = paramtest::create<CObject>(modMain, "core:object", "pm", {});
        // The default of 1 differs from all the mode presets' values, 10 to 50, so a test can tell
        // a default from a loaded preset.
        paramtest::create<CAudioParamDef>(pm, "audio:param", "attack",
                                          {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                                           {"max-values", "100"}, {"def-values", "1"}, {"is-storable", "true"}});

        root = instance.root;
        collector = instance.collector;
        // The name "interface-base" is what registry() puts in each registry's param-undo
        // attribute, so the two must stay the same.
        undo = paramtest::create<CAudioParamUndo>(root, "test:param-undo", "interface-base",
                                                  {{"undo-count-max", "32"}});
        undo->collector = collector;
        master = registry("param-registry", {{"id", "582k"}, {"hierarchy", "plugin.modMain"}, {"is-master", "true"},
                                             {"file", factoryFile},
                                             {"preset-name-param", "plugin.modMain.preset-name"},
                                             {"preset-naming", "Master preset"}});
        io_ = registry("param-registry-io", {{"id", "BVIO"}, {"hierarchy", "plugin.modMain.io"},
                                             {"preset-naming", "Routing preset"}});
        procmode = registry("registry-procmode", {{"id", "582k1"}, {"hierarchy", "plugin.modMain.pm"},
                                                  {"is-enumerated", "true"}, {"store-name", "test-procmode"},
                                                  {"preset-naming", "Processing mode preset"}});
        // The parameters are acquired before attachRegistries, so they are already in the
        // collector when the registries are attached.
        for (const char* name : {"plugin.modMain.transgain", "plugin.modMain.instance-name", "plugin.modMain.procmode",
                                 "plugin.modMain.io.routing", "plugin.modMain.pm.attack"})
            param(name);
        collector->attachRegistries();
    }

    // Creates a registry with the attributes all three share, then adds the caller's. As both go
    // through findOrInsertValue, a caller's attribute with a shared key replaces the shared value.
    // A failed creation is recorded as a test failure at the EXPECT and does not stop the
    // constructor.
    CAudioParamRegistry* registry(const char* name, paramtest::Attrs attributes)
    {
        CAttrMap initial;
        initial.findOrInsertValue("param-collector").setText(CString("param-collector"));
        initial.findOrInsertValue("param-undo").setText(CString("interface-base"));
        initial.findOrInsertValue("def-name-remap").setText(CString("plugin=audio"));
        for (const auto& [key, value] : attributes)
            initial.findOrInsertValue(key).setText(CString(value));
        CAudioParamRegistry* child = nullptr;
        CErrorChain* chain =
            root->createChild(&child, CString("audio:param-registry"), CString(name), false, nullptr, &initial);
        EXPECT_EQ(pwtest::takeLines(chain), std::vector<std::string>{});
        return child;
    }

    CAudioParam* param(const char* name) { return collector->acquireParam(CString(name)); }

    std::vector<double> values(const char* name, int32_t group = 0) { return groupOf(param(name)->values, group); }

    // An editor's change of group of a parameter, as one undo step.
    void edit(const char* name, int32_t group, double value, const char* stepName = "Edit")
    {
        // The step travels in the change context so that setValues can record into it, and is
        // handed to pushState only once it is filled. Nothing here deletes it.
        CAudioParamUndoStep* step = new CAudioParamUndoStep(CString(stepName), false, -1);
        std::vector<double> v = {value};
        CAudioParam* p = param(name);
        CAudioParamChange change = valuestest::realChange(*p, group, 0, v, true);
        CAudioParamChangeContext context;
        context.undo = step;
        p->setValues(&change, nullptr, &context);
        undo->pushState(step, nullptr);
    }

    // The first name stands for the state before any step, so an untouched history gives one name,
    // "Undo history start", and one step makes two. The position is not returned.
    std::vector<std::string> history()
    {
        CStringList names;
        uint32_t position = 0;
        undo->getHistoryNames(names, position);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(pwtest::str(names[i]));
        return out;
    }

    // The converters are declared before the instance, so they are constructed first and destroyed
    // last. The raw pointers that follow refer to objects made in the constructor, and this class
    // does not delete them.
    paramtest::SharedConverters shared;
    valuestest::Instance instance;
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioParamUndo* undo = nullptr;
    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* io_ = nullptr;
    CAudioParamRegistry* procmode = nullptr;
};

// The host side of programs and chunks, as the VST adapter drives the master registry.
struct FakeHost
{
    static constexpr int kProgramNameBytes = 24;   // 23 characters and a terminating zero

    explicit FakeHost(CAudioParamRegistry* registry) : registry(registry) {}

    int programCount() { return registry->getPresetCount(); }
    void setProgram(int index) { registry->selectPreset(index, this); }
    std::string programName()
    {
        // The field is filled with 'X' so that bytes not written would show up in the result. At
        // most 23 characters are copied: a 40-character name gives n = 23 and the zero lands in
        // field[23], the last byte. A shorter name ends at its own length.
        char field[kProgramNameBytes];
        std::memset(field, 'X', sizeof field);
        CString name = CAudioParamRegistry::hostProgramName(registry->getCurrentPresetName());
        int32_t n = name.length() < kProgramNameBytes - 1 ? name.length() : kProgramNameBytes - 1;
        std::memcpy(field, name.text8(), static_cast<size_t>(n));
        field[n] = 0;
        return std::string(field);
    }
    // Here false picks the session bank instead of the factory bank, the first -1 the current
    // preset, and the second -1 no single group.
    pwtest::Bytes programChunk()
    {
        CMemoryWriteBuffer out;
        EXPECT_EQ(registry->acquirePreset(false, -1, -1, out), nullptr);
        return paramtest::takeBytes(out);
    }
    // Hands the error chain on to the caller. Tests turn it into lines with takeLines, and an
    // empty list means the chunk was loaded.
    CErrorChain* setProgramChunk(const pwtest::Bytes& bytes)
    {
        CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        return registry->activatePreset(reader, true, -1);
    }

    CAudioParamRegistry* registry;
};

} // namespace

TEST(CAudioParamRegistryPresets, FactoryPresetIndexOutsideTheBankFails)
{
    Instance in;
    // The indices below depend on this count: 11 is the last valid index and 12 the first one
    // outside.
    ASSERT_EQ(in.master->factoryBank->presets.count(), 12);
    CMemoryWriteBuffer out;
    std::vector<std::string> lines = pwtest::takeLines(in.master->acquirePreset(true, 12, -1, out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Invalid preset index 12 specified.");
    // Besides the message, the chain has to carry the source location and the name of the registry
    // that failed.
    EXPECT_TRUE(paramtest::hasLine(lines, "Sources/Audio/Presets/CAudioParamRegistry(", "param-registry"));

    CMemoryWriteBuffer good;
    EXPECT_EQ(in.master->acquirePreset(true, 11, -1, good), nullptr);
    // The session bank holds 12 presets too, so the same index has to fail there with the same
    // message.
    CMemoryWriteBuffer session;
    std::vector<std::string> sessionLines = pwtest::takeLines(in.master->acquirePreset(false, 12, -1, session));
    ASSERT_FALSE(sessionLines.empty());
    EXPECT_EQ(sessionLines[0], "Invalid preset index 12 specified.");
}

TEST(CAudioParamRegistryPresets, BankOfARegistryThatIsNotTheMasterCannotBeAcquired)
{
    // The routing registry is created without the is-master attribute, which is what makes this
    // call an error.
    Instance in;
    CMemoryWriteBuffer out;
    std::vector<std::string> lines = pwtest::takeLines(in.io_->acquireBank(false, out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Acquiring bank in a non-master registry is an error.");
}

TEST(CAudioParamRegistryPresets, HostSeesProgramsAndNamesCutTo23Characters)
{
    Instance in;
    FakeHost host(in.master);
    EXPECT_EQ(host.programCount(), 12);
    // The new name is given without the "582k:" prefix. Preset 0 is current in a new instance, so
    // the rename also reaches the preset-name parameter.
    in.master->renamePreset(0, CString("A name that is longer than the host's field"), &host);
    EXPECT_EQ(host.programName(), "A name that is longer t");
    EXPECT_EQ(host.programName().size(), 23u);
    // The current preset was renamed: the preset-name parameter followed, as one undo step.
    EXPECT_EQ(textsOf(in.param("plugin.modMain.preset-name")->values, 0),
              std::vector<std::string>{"A name that is longer than the host's field"});
    EXPECT_EQ(in.history().back(), "Program name change");
}

TEST(CAudioParamRegistryPresets, ChunkRoundTripRestoresValuesAndPersistentParameters)
{
    Instance in;
    FakeHost host(in.master);
    // The value is changed to -3 after the capture, so a load that did nothing would leave -3 and
    // not 4.5. These direct writes carry no undo step, which leaves the activation as the last
    // history entry.
    valuestest::write(in.param("plugin.modMain.transgain"), 0, 0, {4.5}, true);
    pwtest::Bytes chunk = host.programChunk();
    valuestest::write(in.param("plugin.modMain.transgain"), 0, 0, {-3.0}, true);
    EXPECT_EQ(pwtest::takeLines(host.setProgramChunk(chunk)), std::vector<std::string>{});
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{4.5});
    EXPECT_EQ(in.history().back(), "Master preset activate");
}

TEST(CAudioParamRegistryPresets, PresetOfAnotherTypeIsIncompatible)
{
    Instance in;
    CAudioPreset routing;
    // The part before the colon is the preset's type. "BVIO" is the routing registry's id, not the
    // master's "582k", so the master refuses it before it records any undo step.
    routing.name = "BVIO:Stereo";
    pwtest::Bytes bytes = storedPreset(routing);
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::vector<std::string> lines = pwtest::takeLines(in.master->activatePreset(reader, false, -1));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Incompatible preset.");
    EXPECT_EQ(in.history(), std::vector<std::string>{"Undo history start"});
}

TEST(CAudioParamRegistryPresets, RoutingPresetOfOneGroupIsOneNamedUndoStep)
{
    Instance in;
    // Groups 1 and 2 get different values first, so that a load into the wrong group, or an undo
    // that returns to the default, would be noticed.
    valuestest::write(in.param("plugin.modMain.io.routing"), 1, 0, {5}, true);
    valuestest::write(in.param("plugin.modMain.io.routing"), 2, 0, {6}, true);
    CAudioPreset routing;
    routing.name = "BVIO:Swap";
    setEntry(routing, "routing", realEntry("audio.modMain.io.routing", {{42}}));
    pwtest::Bytes bytes = storedPreset(routing);
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The preset holds a single group, stored at position 0, and the last argument sends it to
    // group 2. The step's name counts groups from one, hence "(3)".
    EXPECT_EQ(in.io_->activatePreset(reader, false, 2), nullptr);
    EXPECT_EQ(in.values("plugin.modMain.io.routing", 2), std::vector<double>{42});
    EXPECT_EQ(in.values("plugin.modMain.io.routing", 1), std::vector<double>{5});
    EXPECT_EQ(in.history().back(), "Routing preset activate (3)");
    // State 0 lies before the activation but after the direct writes, which were not steps, so
    // group 2 returns to 6 and not to the default 0.
    in.undo->applyState(0, true);
    EXPECT_EQ(in.values("plugin.modMain.io.routing", 2), std::vector<double>{6});
}

TEST(CAudioParamRegistryPresets, UndoAndRedoWalkTheStepsInOrder)
{
    Instance in;
    in.edit("plugin.modMain.transgain", 0, 1, "one");
    in.edit("plugin.modMain.transgain", 0, 2, "two");
    in.edit("plugin.modMain.transgain", 0, 3, "three");
    // The argument is the number of steps left applied: 1 keeps "one" and gives 1, 0 gives the
    // default 0, and 3 redoes all of them. State 4 does not exist, so value and position stay at
    // 3.
    in.undo->applyState(1, true);
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{1});
    in.undo->applyState(0, true);
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{0});
    in.undo->applyState(3, true);
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{3});
    in.undo->applyState(4, true);
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{3});
    EXPECT_EQ(in.undo->history->position, 3);
}

TEST(CAudioParamRegistryPresets, SelectingAPresetKeepsItsValuesAndItsUndoHistory)
{
    Instance in;
    FakeHost host(in.master);
    // Each session preset has its own values and its own history. The edit belongs to preset 2, so
    // it disappears from view while preset 0 is current and comes back with 7.5 when preset 2 is
    // selected again.
    host.setProgram(2);
    in.edit("plugin.modMain.transgain", 0, 7.5, "Gain change");
    host.setProgram(0);
    EXPECT_EQ(in.history(), std::vector<std::string>{"Undo history start"});
    host.setProgram(2);
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{7.5});
    EXPECT_EQ(in.history(), (std::vector<std::string>{"Undo history start", "Gain change"}));
}

TEST(CAudioParamRegistryPresets, ExchangeChangeExchangeBringsTheFirstStateBackWithItsHistory)
{
    Instance in;
    in.edit("plugin.modMain.transgain", 0, 2, "A edit");
    in.master->exchangeShadowPreset();   // no shadow yet: B becomes a copy of A
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{2});
    // This edit lands in B. The next exchange brings back A with 2 and one step, and the one after
    // it B with 9. B's history also lists "A edit", because B was copied from A together with its
    // history.
    in.edit("plugin.modMain.transgain", 0, 9, "B edit");
    in.master->exchangeShadowPreset();
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{2});
    EXPECT_EQ(in.history(), (std::vector<std::string>{"Undo history start", "A edit"}));
    in.master->exchangeShadowPreset();
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{9});
    EXPECT_EQ(in.history(), (std::vector<std::string>{"Undo history start", "A edit", "B edit"}));
}

TEST(CAudioParamRegistryPresets, MasterResetIsOneStepToTheDefaultPreset)
{
    Instance in;
    CAudioPreset defaults;
    defaults.name = "582k:Mine";
    // Two groups with different values check that the reset reaches more than group 0.
    setEntry(defaults, "transgain", realEntry("audio.modMain.transgain", {{-6}, {3}}));
    pwtest::Bytes bytes = storedPreset(defaults);
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.master->setDefaultPreset(reader);
    EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{0});   // current values unchanged

    // Moves the value away from both the default 0 and the preset's -6, so the reset has something
    // visible to change. The instance name is changed next to show that a persistent parameter is
    // left alone.
    valuestest::write(in.param("plugin.modMain.transgain"), 0, 0, {12}, true);
    CAudioParam* instanceName = in.param("plugin.modMain.instance-name");
    CString renamed("Kick");
    instanceName->setString(0, 0, &renamed, nullptr, nullptr, nullptr);
    in.master->activateDefaultPreset();
    EXPECT_EQ(in.values("plugin.modMain.transgain", 0), std::vector<double>{-6});
    EXPECT_EQ(in.values("plugin.modMain.transgain", 1), std::vector<double>{3});
    EXPECT_EQ(textsOf(instanceName->values, 0), std::vector<std::string>{"Kick"});
    EXPECT_EQ(textsOf(in.param("plugin.modMain.preset-name")->values, 0), std::vector<std::string>{"Default"});
    // The write and the rename above passed no undo step, so the reset is the only step. The
    // preset-name parameter shows "Default", not the name "Mine" of the preset that was applied.
    EXPECT_EQ(in.history(), (std::vector<std::string>{"Undo history start", "Master reset"}));
}

TEST(CAudioParamRegistryPresets, ProcessingModeOfOneGroupAppliesItsPresetToThatGroupOnly)
{
    Instance in;
    // Puts three groups on mode 0. The definition's default for attack is 1, so reading 10 shows
    // that the mode's preset was applied.
    for (int g = 0; g < 3; ++g)
        valuestest::write(in.param("plugin.modMain.procmode"), g, 0, {0}, true);
    EXPECT_EQ(in.values("plugin.modMain.pm.attack", 0), std::vector<double>{10});
    EXPECT_EQ(in.values("plugin.modMain.pm.attack", 2), std::vector<double>{10});

    valuestest::write(in.param("plugin.modMain.procmode"), 2, 0, {1}, true);
    EXPECT_EQ(in.values("plugin.modMain.pm.attack", 2), std::vector<double>{20});
    EXPECT_EQ(in.values("plugin.modMain.pm.attack", 0), std::vector<double>{10});
    EXPECT_EQ(in.values("plugin.modMain.pm.attack", 1), std::vector<double>{10});

    // No preset 7: group 2 returns to what a reset to the definition gives it.
    valuestest::write(in.param("plugin.modMain.procmode"), 2, 0, {7}, true);
    CAudioParam* attack = in.param("plugin.modMain.pm.attack");
    // Loading defaults into a separate parameter with the same definition gives the expected value
    // for group 2 without writing it into the test. The check against 20 then rules out that the
    // old mode's value was simply kept.
    CAudioParam reference;   // outside the collector: its writes go nowhere
    valuestest::define(&reference, attack->info);
    reference.loadElement(2, -1, false, nullptr, nullptr);
    EXPECT_EQ(in.values("plugin.modMain.pm.attack", 2), groupOf(reference.values, 2));
    EXPECT_NE(in.values("plugin.modMain.pm.attack", 2), std::vector<double>{20});
    EXPECT_EQ(in.values("plugin.modMain.pm.attack", 0), std::vector<double>{10});
}

TEST(CAudioParamRegistryPresets, EnumeratingValuesRoundHalvesAwayFromZero)
{
    struct Case { double value; double attack; };
    // A mode m gives an attack of 10 * (m + 1). So 0.49 rounds to 0 and gives 10, while 2.5 rounds
    // to 3 and gives 40. Rounding halves to even would turn 0.5 into 0 and 2.5 into 2, and fail.
    // Neighbouring cases expect different values, so a write that had no effect would show too.
    const Case cases[] = {{0.49, 10}, {0.5, 20}, {2.5, 40}, {4.4, 50}, {1.5, 30}};
    Instance in;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        valuestest::write(in.param("plugin.modMain.procmode"), 0, 0, {c.value}, true);
        EXPECT_EQ(in.values("plugin.modMain.pm.attack", 0), std::vector<double>{c.attack});
    }
}

TEST(CAudioParamRegistryPresets, OnlyPlainDottedEntryNamesCreateParameters)
{
    struct Case { const char* entry; bool creates; };
    // Dots inside a name, digits, hyphens and underscores are accepted. Path prefixes, empty
    // segments, colons and blanks are not.
    const Case cases[] = {
        {"newparam", true},
        {"sub.new-param_2", true},
        {"^up", false},
        {"/abs.x", false},
        {"a..b", false},
        {".lead", false},
        {"trail.", false},
        {"shared::audio", false},
        {"with blank", false},
    };
    Instance in;
    CAudioPreset preset;
    preset.name = "582k:Odd";
    for (const Case& c : cases)
        setEntry(preset, c.entry, realEntry("audio.modMain.transgain", {{1}}));
    // All nine entries go into one preset and the call still succeeds: a name that is refused is
    // skipped and does not fail the load or keep the good names out.
    ASSERT_EQ(in.master->applyPreset(preset, false, false, CAudioParamChangeContext(), -1, -1, false), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string full = std::string("plugin.modMain.") + c.entry;
        EXPECT_EQ(in.collector->params.find(CString(full.c_str())) != nullptr, c.creates);
    }
}

TEST(CAudioParamRegistryPresets, APresetThatFailsPartwayStillTellsTheAudioSideWhatItLoaded)
{
    Instance in;
    // The instance is made active first because the test goes on to read the collector's queue of
    // changes pending for the audio side.
    in.instance.setActive(true);
    CAudioPreset preset;
    preset.name = "582k:Half";
    setEntry(preset, "io.routing", realEntry("audio.modMain.io.routing", {{42}}));
    pwtest::Bytes cut = realEntry("audio.modMain.transgain", {{3}});
    // The entry still announces one value, but its data ends four bytes early, so reading it fails
    // and applyPreset returns an error.
    cut.resize(cut.size() - 4);
    setEntry(preset, "transgain", cut);

    EXPECT_FALSE(
        pwtest::takeLines(in.master->applyPreset(preset, false, false, CAudioParamChangeContext(), -1, -1, false))
            .empty());
    CAudioParam* routing = in.param("plugin.modMain.io.routing");
    ASSERT_EQ(in.values("plugin.modMain.io.routing"), std::vector<double>{42});
    std::vector<double> pendingForRouting;
    ASSERT_NE(in.collector->pending, nullptr);
    // Collects the first value of each queued change to routing, in queue order. Records without
    // elements are passed over, as they have no values[0] to read. Earlier changes to routing may
    // be queued as well, so only the last one has to be 42.
    for (const CAudioParamChangeQueue::Node* node = in.collector->pending->first(); node != nullptr; node = node->next)
        if (node->record->parameter == routing && node->record->change.elementCount > 0)
            pendingForRouting.push_back(node->record->change.values[0]);
    ASSERT_FALSE(pendingForRouting.empty());
    EXPECT_EQ(pendingForRouting.back(), 42) << "the stored value reaches the audio side last";
}

TEST(CAudioParamRegistryPresets, ParametersCreatedFromPresetEntriesAreCappedPerInstance)
{
    // A host streams chunks, each naming parameters the instance has never seen: together
    // they create no more than the cap, and every chunk's known entries still load.
    Instance in;
    FakeHost host(in.master);
    const int cap = CAudioParamCollector::kMaxCreatedFromPresets;
    const int perChunk = 40;
    // The extra four chunks make sure the cap is passed. If the cap were 100, this gives 6 chunks
    // with a growth of 40, 80, 100, 100, 100, 100: the cap is spent by the third and the last
    // three add nothing.
    const int chunks = cap / perChunk + 4;
    int before = in.collector->params.size();
    std::vector<int> growth;
    pwtest::LogCapture log;
    for (int c = 0; c < chunks; ++c) {
        SCOPED_TRACE(c);
        CAudioPreset preset;
        preset.name = "582k:Stream";
        // Names do not repeat between chunks: the first uses gen1000 to gen1039 and the second
        // starts at gen1040.
        for (int i = 0; i < perChunk; ++i)
            setEntry(preset, ("gen" + std::to_string(1000 + c * perChunk + i)).c_str(),
                     realEntry("audio.modMain.gen", {{1}}));
        // A known parameter with a new value in every chunk shows that loading goes on after the
        // cap is spent. The value c + 1 has to stay within routing's maximum of 100, which limits
        // how many chunks the test can use.
        setEntry(preset, "io.routing", realEntry("audio.modMain.io.routing", {{static_cast<double>(c + 1)}}));
        CMemoryWriteBuffer out;
        ASSERT_EQ(preset.save(out), nullptr);
        // Names beyond the cap are no error to the host, so the chain has to be empty for every
        // chunk.
        EXPECT_EQ(pwtest::takeLines(host.setProgramChunk(paramtest::takeBytes(out))), std::vector<std::string>{});
        EXPECT_EQ(in.values("plugin.modMain.io.routing"), std::vector<double>{static_cast<double>(c + 1)});
        // The growth is counted from before the first chunk, so the entries are running totals and
        // can be compared with the cap directly.
        growth.push_back(in.collector->params.size() - before);
        EXPECT_LE(growth.back(), cap);
    }
    // Set-up may already have spent part of the cap; the first chunk still creates all its
    // names, and once the cap is spent further chunks create none.
    EXPECT_EQ(growth.front(), perChunk);
    EXPECT_EQ(growth[chunks - 2], growth[chunks - 1]);
    EXPECT_EQ(growth[chunks - 3], growth[chunks - 1]);
    EXPECT_NE(in.collector->params.find(CString("plugin.modMain.gen1000")), nullptr);
    int refusals = 0;
    for (const std::string& line : log.lines)
        refusals += line.find("are skipped") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 1) << "the refusal is logged once per instance";
}

TEST(CAudioParamRegistryPresets, HostAndEditorActingAtOnceNeverWaitOnEachOther)
{
    pwtest::Watchdog watchdog(10, "host and editor threads acting at once");
    // The host thread runs preset operations (order lock, then registry lock); the editor
    // thread renames the preset through its preset-name parameter, changes the processing
    // mode (a parameter whose registry makes its write take the order lock) and walks the
    // undo history, holding the undo history's edit scope while a step records. A lock
    // order inversion would hang here; the loop counts are bounded.
    Instance in;
    FakeHost host(in.master);
    std::atomic<bool> start{false};
    std::thread hostThread([&] {
        // Both threads spin on the flag, so they begin together and not one after the other.
        while (!start.load()) {}
        for (int i = 0; i < 200; ++i) {
            host.setProgram(i % 3);
            (void)host.programChunk();
            (void)host.programName();
        }
    });
    std::thread editorThread([&] {
        while (!start.load()) {}
        CAudioParam* presetName = in.param("plugin.modMain.preset-name");
        CAudioParam* procmode = in.param("plugin.modMain.procmode");
        for (int i = 0; i < 200; ++i) {
            CString text(("Name " + std::to_string(i)).c_str());
            CAudioParamUndoStep* step = new CAudioParamUndoStep(CString("Rename"), false, -1);
            {
                // The scope covers the rename, the mode change and the push, so both changes end
                // up in one step. pushState is given the history's lock here, while
                // Instance::edit, which opens no scope, passes null. The inner block closes the
                // scope before applyState runs.
                CAudioParamUndo::CEditScope edit(*in.undo);
                presetName->setString(0, 0, &text, nullptr, step, nullptr);
                // The modes run from 0 to 4 and all have a preset, so each write makes the
                // processing-mode registry load one while the host thread changes programs.
                std::vector<double> mode = {double(i % 5)};
                CAudioParamChange change = valuestest::realChange(*procmode, 0, 0, mode, true);
                CAudioParamChangeContext context;
                context.undo = step;
                procmode->setValues(&change, nullptr, &context);
                in.undo->pushState(step, &in.undo->lock);
            }
            in.undo->applyState(0, true);
            in.master->updateShadowPreset();
        }
    });
    start.store(true);
    hostThread.join();
    editorThread.join();
    EXPECT_EQ(in.master->getCurrentPresetName().isEmpty(), false);
}

TEST(CAudioParamRegistryPresets, ARenameDuringAProgramChangeNamesOneProgramAndTheNameShowsIt)
{
    pwtest::Watchdog watchdog(60, "a rename during a program change");
    // Each rename and each program change is whole: seen under the preset-name parameter's
    // lock, which both hold while they work, the parameter shows the current program's name.
    Instance in;
    FakeHost host(in.master);
    CAudioParam* presetName = in.param("plugin.modMain.preset-name");
    // Reads the parameter and the registry's current name under one hold of the parameter's lock,
    // so no rename or program change can fall between the two reads. The parameter shows the name
    // without its type, so "582k:" is put in front before comparing. The lock must be released
    // before returning.
    auto consistent = [&] {
        CAudioParamLockScope scope;
        presetName->lockScope(scope, nullptr);
        CString shown;
        presetName->getString(&shown, 0, 0);
        bool same = "582k:" + pwtest::str(shown) == pwtest::str(in.master->getCurrentPresetName());
        presetName->unlock(&scope);
        return same;
    };
    std::atomic<bool> start{false};
    // A plain int is enough: only the host thread writes it, and it is read after both threads are
    // joined.
    int mismatches = 0;
    std::thread hostThread([&] {
        while (!start.load()) {}
        for (int i = 0; i < 2000; ++i) {
            host.setProgram(i % 3);
            if (!consistent())
                ++mismatches;
        }
    });
    std::thread editorThread([&] {
        while (!start.load()) {}
        for (int i = 0; i < 2000; ++i) {
            // The text differs on every pass, so a name left behind on the wrong program would not
            // match by chance.
            CString text(("A" + std::to_string(i)).c_str());
            presetName->setString(0, 0, &text, nullptr, nullptr, nullptr);
        }
    });
    start.store(true);
    hostThread.join();
    editorThread.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(consistent());
}

TEST(CAudioParamRegistryPresets, FactoryPresetActivationIsOneStepAndNamesTheSessionPreset)
{
    Instance in;
    in.master->activateFactoryPreset(4);
    // The session preset takes over the full name of the factory preset, type prefix included.
    EXPECT_EQ(in.master->getCurrentPresetName(), in.master->factoryBank->presets[4]->name);
    EXPECT_EQ(in.history(), (std::vector<std::string>{"Undo history start", "ROM preset activate"}));
    in.master->activateFactoryPreset(12);   // outside the bank: nothing
    EXPECT_EQ(in.history().size(), 2u);
}

TEST(CAudioParamRegistryPresets, BankActivationReplacesTheFirstSessionPresets)
{
    struct Listener : public CBridge
    {
        void onNotify(const CBridgeNotice*) override { ++heard; }
        int heard = 0;
    };
    struct Case { const char* what; int current; bool applied; };
    // The bank holds three presets. With preset 5 current, the replaced ones lie elsewhere, so
    // value and history stay. With preset 1 current, its new content is applied, giving 10 + 1 =
    // 11, and its history starts afresh.
    const Case cases[] = {{"current preset beyond the bank", 5, false}, {"current preset replaced", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance in;
        in.master->selectPreset(c.current, nullptr);
        in.edit("plugin.modMain.transgain", 0, 2, "Before");
        CAudioPresetBank bank;
        for (int i = 0; i < 3; ++i) {
            CAudioPreset* preset = bank.addPreset();
            // The names need the master's "582k" type, or the bank would be refused as
            // incompatible.
            preset->name = ("582k:Loaded " + std::to_string(i)).c_str();
            setEntry(*preset, "transgain", realEntry("audio.modMain.transgain", {{10.0 + i}}));
        }
        CMemoryWriteBuffer out;
        ASSERT_EQ(bank.save(out), nullptr);
        pwtest::Bytes bytes = paramtest::takeBytes(out);
        Listener listener;
        listener.attach(static_cast<CBridgeBase*>(in.master), int64_t{0});
        CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(in.master->activateBank(reader, true), nullptr);
        // Detached before the checks, so the count covers the bank activation only.
        listener.attach(nullptr, int64_t{0});
        EXPECT_EQ(pwtest::str(in.master->getPresetName(2)), "582k:Loaded 2");
        // Preset 3 is the first one past the loaded bank and has to keep its factory name.
        EXPECT_EQ(in.master->getPresetName(3), in.master->factoryBank->presets[3]->name);
        EXPECT_GE(listener.heard, 1);
        if (c.applied) {
            EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{11});
            EXPECT_EQ(in.history(), std::vector<std::string>{"Undo history start"});
        } else {
            EXPECT_EQ(in.values("plugin.modMain.transgain"), std::vector<double>{2});
            EXPECT_EQ(in.history(), (std::vector<std::string>{"Undo history start", "Before"}));
        }
    }
}

TEST(CAudioParamRegistryPresets, BankWithAPresetOfAnotherTypeChangesNothing)
{
    Instance in;
    CAudioPresetBank bank;
    // The first preset fits and the second does not. That preset 0 still has its factory name
    // afterwards shows that the whole bank is checked before anything is replaced.
    bank.addPreset()->name = "582k:Fine";
    bank.addPreset()->name = "BVIO:Routing";
    CMemoryWriteBuffer out;
    ASSERT_EQ(bank.save(out), nullptr);
    pwtest::Bytes bytes = paramtest::takeBytes(out);
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::vector<std::string> lines = pwtest::takeLines(in.master->activateBank(reader, true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Incompatible bank.");
    EXPECT_EQ(in.master->getPresetName(0), in.master->factoryBank->presets[0]->name);
}

TEST(CAudioParamRegistryPresets, AcquiringTheCurrentPresetCapturesThePresentValues)
{
    Instance in;
    // 3.25 has an exact binary form, so the stored bytes can be compared directly without a
    // tolerance.
    valuestest::write(in.param("plugin.modMain.transgain"), 0, 0, {3.25}, true);
    CMemoryWriteBuffer out;
    ASSERT_EQ(in.master->acquirePreset(false, -1, -1, out), nullptr);
    pwtest::Bytes bytes = paramtest::takeBytes(out);
    CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    CAudioPreset written;
    ASSERT_EQ(written.load(reader), nullptr);
    auto* entry = written.entries.find(CString("transgain"));
    ASSERT_NE(entry, nullptr);
    // Compares the whole entry, header included, so a change to the stored form or to the
    // definition name it carries fails here even if the value still loads.
    EXPECT_EQ(pwtest::bytesOf(entry->value), realEntry("audio.modMain.transgain", {{3.25}}));
    // The global preset-name parameter is never captured.
    EXPECT_EQ(written.entries.find(CString("preset-name")), nullptr);
}
