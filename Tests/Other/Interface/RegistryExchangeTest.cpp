// Editors listening to the instance's parameter registries, choosing programs and moving
// presets and banks through the client object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Undo/CAudioParamUndoList.h"
#include "Audio/Undo/CAudioParamUndoStep.h"
#include "ClientTestSupport.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Other/Interface/CParamInterfaceMessage.h"

using namespace brv;
using clienttest::ClientEditor;
using clienttest::RegistryProbe;
using clienttest::WiredInstance;

namespace {

// The product's master registry holds twelve factory presets, "582k:Default" first.
constexpr int kFactoryPresets = 12;

std::string lastStep(WiredInstance& instance)
{
    CLockScope hold(instance.base->lock);
    CAudioParamUndoList* history = instance.base->history;
    if (history == nullptr || history->position == 0)
        return "";
    // The position is the number of applied steps, so the latest one sits just below it: position
    // 3 reads entry 2. Steps that were undone lie at or above the position and are not reported.
    return pwtest::str(history->at(history->position - 1)->name);
}

CAudioParamRegistry* registryOf(WiredInstance& instance, const char* path)
{
    CAudioParamRegistry* registry = nullptr;
    EXPECT_EQ(instance.root->findObjectChecked(&registry, CString(path)), nullptr);
    return registry;
}

// A block of command for listener id, then the stored form of preset (when given) after the
// 32-bit fields.
std::vector<uint8_t> presetBlock(const char* command, int32_t id, std::vector<int32_t> fields,
                                 const CAudioPreset* preset)
{
    // The block is made with the product's own message class but not through a client method, so a
    // test can combine a command, a listener id and fields freely, even an id that nobody holds.
    CParamInterfaceMessage message{CString(command)};
    message.putInt32(id);
    for (int32_t field : fields)
        message.putInt32(field);
    if (preset != nullptr)
        message.noteFailure(preset->save(message.stream()));
    CDataBuffer block;
    message.take(block);
    return clienttest::bytesOf(block);
}

TEST(RegistryExchange, ListeningSendsTheListsThenStarts)
{
    WiredInstance instance;
    ClientEditor editor(instance);
    struct Case
    {
        const char* registry;
        std::vector<std::string> calls;   // empty entries: checked by prefix below
    };
    RegistryProbe master;
    editor.client->listenRegistry(CString("plugin.param-registry"), &master, master.id);
    ASSERT_EQ(master.calls.size(), 3u);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    // The count and the current name in the middle of the entry are left open; the factory list
    // below is compared whole, as its count of 12 is fixed.
    EXPECT_EQ(master.calls[0].rfind("list 0 582k ", 0), 0u) << master.calls[0];
    EXPECT_TRUE(pwtest::endsWith(master.calls[0], " 0")) << master.calls[0];
    EXPECT_EQ(master.calls[1], "list 1 582k " + std::to_string(kFactoryPresets) + " 582k:Default -1");
    EXPECT_EQ(master.calls[2], "started");

    const Case cases[] = {
        // A registry that is not the master has no banks: one empty list.
        {"plugin.param-registry-io", {"list 0 BVIO 0 -1", "started"}},
        // A name that is no registry: kept, silent.
        {"plugin.no-registry", {"started"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry);
        RegistryProbe probe;
        editor.client->listenRegistry(CString(c.registry), &probe, probe.id);
        EXPECT_EQ(probe.calls, c.calls);
        // The base keeps the listener even when its name leads to no registry. Later requests for
        // such an id are what the refusal test below gets its "No param registry object" from.
        EXPECT_NE(instance.base->registryListeners.find(probe.id), nullptr);
    }
}

TEST(RegistryExchange, RefusedRequestsNameTheirReason)
{
    WiredInstance instance;
    ClientEditor editor(instance);
    RegistryProbe master;
    RegistryProbe routing;
    RegistryProbe nowhere;
    editor.client->listenRegistry(CString("plugin.param-registry"), &master, master.id);
    editor.client->listenRegistry(CString("plugin.param-registry-io"), &routing, routing.id);
    editor.client->listenRegistry(CString("plugin.no-registry"), &nowhere, nowhere.id);
    CAudioPreset routingPreset;
    routingPreset.name = CString("BVIO:Stereo");
    struct Case
    {
        const char* what;
        std::vector<uint8_t> block;
        std::string error;
    };
    // In request-preset the fields after the listener id are the request number, the factory flag,
    // the index and the group. Valid factory indexes run from 0 to 11, so 12 is the first one
    // refused. In activate-preset the single field is the group, -1 for all, followed by the
    // preset.
    const Case cases[] = {
        {"factory preset past the bank", presetBlock("request-preset", master.id, {1, 1, kFactoryPresets, -1}, nullptr),
         "Invalid preset index 12 specified."},
        {"bank of the routing registry", presetBlock("request-bank", routing.id, {2, 1}, nullptr),
         "Acquiring bank in a non-master registry is an error."},
        {"another registry's preset", presetBlock("activate-preset", master.id, {-1}, &routingPreset),
         "Incompatible preset."},
        {"a listener without registry", presetBlock("set-current-program", nowhere.id, {1}, nullptr),
         "No param registry object '" + std::to_string(nowhere.id) + "' found."},
        {"an unknown listener", presetBlock("exchange-shadow-preset", 999, {}, nullptr),
         "No param registry object '999' found."},
    };
    const std::string before = lastStep(instance);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = clienttest::runOn(*instance.base, c.block);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.error);
    }
    EXPECT_EQ(lastStep(instance), before);
    // The three calls are the two lists and the start notice from listening; no refused request
    // added an answer.
    EXPECT_EQ(master.calls.size(), 3u);
}

TEST(RegistryExchange, ACutPresetChangesNothing)
{
    WiredInstance instance;
    ClientEditor editor(instance);
    RegistryProbe master;
    editor.client->listenRegistry(CString("plugin.param-registry"), &master, master.id);
    // A factory preset is fetched first so that the block to be cut carries a complete stored form
    // made by the product itself.
    editor.client->requestPreset(master.id, 1, true, 3, -1);
    ASSERT_EQ(master.calls.back().rfind("preset 1 582k:", 0), 0u);
    std::vector<uint8_t> whole = presetBlock("activate-preset", master.id, {-1}, &master.lastPreset);
    const std::string before = lastStep(instance);
    const size_t calls = master.calls.size();
    // The cuts fall in different parts of the block: one byte short, halfway, and after 16 bytes.
    // The last one ends inside the command name, since 4 bytes of length and the 15 letters of
    // "activate-preset" need 19.
    for (size_t cut : {whole.size() - 1, whole.size() / 2, size_t{16}}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> block(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(clienttest::runOn(*instance.base, block).empty());
    }
    // A notice that had been queued would be delivered here, so the equal number of calls
    // afterwards also covers late ones.
    ClientEditor::pump();
    EXPECT_EQ(lastStep(instance), before);
    EXPECT_EQ(master.calls.size(), calls);
}

TEST(RegistryExchange, PresetsAndBanksComeBackToTheListenerThatAsked)
{
    WiredInstance instance;
    ClientEditor editor(instance);
    RegistryProbe master;
    RegistryProbe routing;
    editor.client->listenRegistry(CString("plugin.param-registry"), &master, master.id);
    editor.client->listenRegistry(CString("plugin.param-registry-io"), &routing, routing.id);
    master.calls.clear();
    routing.calls.clear();
    // Answers made on the editor's thread are handled before the request returns.
    editor.client->requestBank(master.id, 5, true);
    EXPECT_EQ(master.calls, std::vector<std::string>{"bank 5 Factory ROM " + std::to_string(kFactoryPresets)});
    // The request number comes back in the answer, and the largest one is used to show that it
    // stays unsigned: 4294967295, not -1. The 5 of the bank request returns in the same way.
    editor.client->requestPreset(master.id, 0xFFFFFFFFu, true, 0, -1);
    EXPECT_EQ(master.calls.back(), "preset 4294967295 582k:Default");
    // A registry that is not the master ignores factory flag and index.
    editor.client->requestPreset(routing.id, 9, true, 40, 1);
    // Index 40 lies well past the twelve factory presets, and the master refuses such an index.
    // The routing registry still answers, under request number 9.
    ASSERT_EQ(routing.calls.size(), 1u);
    EXPECT_EQ(routing.calls[0].rfind("preset 9 ", 0), 0u) << routing.calls[0];
}

TEST(RegistryExchange, OneGroupsPresetIsOneStepNamedAfterTheGroup)
{
    WiredInstance instance;
    clienttest::defineMasterParams(instance);
    clienttest::defineGroupNames(instance);
    ClientEditor editor(instance);
    RegistryProbe master;
    editor.client->listenRegistry(CString("plugin.param-registry"), &master, master.id);
    editor.client->requestPreset(master.id, 1, false, -1, -1);
    ASSERT_EQ(master.calls.back().rfind("preset 1 582k:", 0), 0u);
    // The last argument is the group index; index 1 appears as "(2)" in the name of the step.
    EXPECT_TRUE(editor.client->activatePreset(master.id, master.lastPreset, 1));
    EXPECT_EQ(lastStep(instance), "Master preset activate (2)");
    // No pump is needed before this check: the editor that made the request already has the new
    // step in its own copy of the history.
    EXPECT_EQ(pwtest::str(editor.client->undoHistoryNames[editor.client->undoHistoryNames.count() - 1]),
              "Master preset activate (2)");
    CAudioPreset foreign;
    foreign.name = CString("BVIO:Stereo");
    // The name's part before the colon tells which registry a preset belongs to. "BVIO" does not
    // match the master's "582k", so the client returns false, just as the base refuses the same
    // preset with "Incompatible preset."
    EXPECT_FALSE(editor.client->activatePreset(master.id, foreign, -1));
}

TEST(RegistryExchange, AFactoryPresetReachesEveryEditorAsOneStep)
{
    WiredInstance instance;
    clienttest::defineMasterParams(instance);
    ClientEditor first(instance);
    ClientEditor second(instance);
    RegistryProbe mine;
    RegistryProbe theirs;
    first.client->listenRegistry(CString("plugin.param-registry"), &mine, mine.id);
    second.client->listenRegistry(CString("plugin.param-registry"), &theirs, theirs.id);
    theirs.calls.clear();
    first.client->activateFactoryPreset(mine.id, 2);
    // The second editor's notices wait for the pump, so both histories can be compared only after
    // it.
    ClientEditor::pump();
    for (ClientEditor* editor : {&first, &second}) {
        const CStringList& names = editor->client->undoHistoryNames;
        EXPECT_EQ(pwtest::str(names[names.count() - 1]), "ROM preset activate");
    }
    // The current program took the factory preset's name.
    ASSERT_EQ(theirs.calls.size(), 1u);
    EXPECT_EQ(theirs.calls[0].rfind("list 0 582k ", 0), 0u);
    EXPECT_EQ(pwtest::str(registryOf(instance, "plugin.param-registry")->getCurrentPresetName()),
              pwtest::str(registryOf(instance, "plugin.param-registry")->factoryBank->presets[2]->name));
    // An index past the factory bank changes nothing.
    first.client->activateFactoryPreset(mine.id, kFactoryPresets);
    // Valid indexes end at 11, so index 12 must leave no trace. Pumping before the count is read
    // gives a wrongly sent notice the chance to arrive.
    ClientEditor::pump();
    EXPECT_EQ(theirs.calls.size(), 1u);
}

TEST(RegistryExchange, ProgramsAndNamesReachEveryListenerOfTheRegistry)
{
    WiredInstance instance;
    ClientEditor editor(instance);
    RegistryProbe probe;
    editor.client->listenRegistry(CString("plugin.param-registry"), &probe, probe.id);
    CAudioParamRegistry* master = registryOf(instance, "plugin.param-registry");
    struct Case
    {
        const char* what;
        int32_t program;
        size_t notices;
        int32_t current;
    };
    // The cases build on each other and must stay in this order: the first moves the program to 3,
    // the second asks for 3 again and so sends no notice, and the two indexes outside the bank
    // leave it at 3.
    const Case cases[] = {
        {"another program", 3, 1, 3},
        {"the current one", 3, 0, 3},
        {"none", -1, 0, 3},
        {"past the bank", 4096, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe.calls.clear();
        editor.client->setCurrentProgram(probe.id, c.program);
        EXPECT_EQ(probe.calls.size(), c.notices);
        EXPECT_EQ(master->getCurrentPresetIndex(), c.current);
    }
    probe.calls.clear();
    editor.client->renamePreset(probe.id, 1, CString("Snare room"));
    ASSERT_EQ(probe.calls.size(), 1u);
    // The name was given without a prefix; the registry stores it with its own "582k:" in front.
    // Program 1 is not the current one here, and its listeners are told all the same.
    EXPECT_EQ(pwtest::str(master->getPresetName(1)), "582k:Snare room");

    // After unlisten nothing more arrives.
    editor.client->removeRegistryListener(probe.id);
    probe.calls.clear();
    editor.client->setCurrentProgram(probe.id, 0);
    EXPECT_EQ(probe.calls, std::vector<std::string>{});
    EXPECT_EQ(instance.base->registryListeners.find(probe.id), nullptr);
}

TEST(RegistryExchange, DefaultAndShadowPresets)
{
    WiredInstance instance;
    clienttest::defineMasterParams(instance);
    ClientEditor editor(instance);
    RegistryProbe probe;
    editor.client->listenRegistry(CString("plugin.param-registry"), &probe, probe.id);
    CAudioParamRegistry* master = registryOf(instance, "plugin.param-registry");
    CAudioParam* presetName = master->presetNameParam;
    ASSERT_NE(presetName, nullptr);
    auto shown = [&] {
        CString text;
        presetName->getString(&text, 0, 0);
        return pwtest::str(text);
    };
    // A, then B = A, then a change makes A differ; the exchange brings B back, a second one A.
    editor.client->updateShadowPreset(probe.id);
    // The rename touches only the live preset; the shadow copy taken just before keeps the old
    // name, which is why the first exchange makes "Changed" disappear and the second brings it
    // back.
    editor.client->renamePreset(probe.id, master->getCurrentPresetIndex(), CString("Changed"));
    EXPECT_EQ(shown(), "Changed");
    editor.client->exchangeShadowPreset(probe.id);
    EXPECT_NE(shown(), "Changed");
    editor.client->exchangeShadowPreset(probe.id);
    EXPECT_EQ(shown(), "Changed");

    // The default preset changes nothing live; the reset then restores it as one step.
    editor.client->requestPreset(probe.id, 3, true, 1, -1);
    // The answer lands in the probe's lastPreset, so the test takes a copy of its own before
    // handing it on as the default.
    CAudioPreset stored;
    stored.assign(probe.lastPreset);
    editor.client->setDefaultPreset(probe.id, stored);
    EXPECT_EQ(shown(), "Changed");
    editor.client->activateDefaultPreset(probe.id);
    EXPECT_EQ(lastStep(instance), "Master reset");
}

} // namespace
