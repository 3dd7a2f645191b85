// The plug-in control of the product's editor: A/B swaps and copies of the instance's state,
// the reset to the default preset as one undo step, and the default preset that "Set as
// Default" in one editor hands to every other editor's instance at its next idle.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "PresetTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Presets/CPluginControl.h"
#include "UI/Text/CTextWrapper.h"

using namespace brv;
using namespace presettest;

namespace {

std::vector<float> values(ManagerEditor& editor)
{
    vst::AEffect* effect = editor.adapter->getAeffect();
    std::vector<float> out;
    for (int32_t i = 0; i < effect->numParams; ++i)
        out.push_back(effect->getParameter(effect, i));
    return out;
}

/// Applies factory preset row to the instance, as a double click in a preset manager does;
/// returns the values the instance then holds.
std::vector<float> factorySound(ManagerEditor& editor, int32_t row)
{
    CPresetManager* m = dynamic_cast<CPresetManager*>(editor.win->findObject(CString(".sounds")));
    if (m == nullptr)
        m = editor.open("sounds", "");
    EXPECT_NE(m, nullptr);
    if (m == nullptr)
        return {};
    click(m->bankListView, 1);
    click(m->presetListView, row);
    EXPECT_EQ(m->runEvent(CString("preset-activate")), nullptr);
    editor.pump();
    return values(editor);
}

CPluginControl* controlOf(ManagerEditor& editor)
{
    return dynamic_cast<CPluginControl*>(editor.root->findObject(CString("ui.plugin-control")));
}

std::vector<uint8_t> storedForm(const CAudioPreset& preset)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(preset.save(buffer), nullptr);
    CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

size_t differing(const std::vector<float>& a, const std::vector<float>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

TEST(PluginControl, ABSwapsTheTwoStatesAndCopyMakesThemEqual)
{
    ManagerEditor editor;
    CPluginControl* control = controlOf(editor);
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->registryListenerId, -1);
    ASSERT_EQ(editor.adapter->getAeffect()->numParams, 43);

    const std::vector<float> a = factorySound(editor, 1);
    // The first swap has no B yet: B becomes a copy of A, so nothing changes.
    ASSERT_EQ(control->runEvent(CString("on-ab")), nullptr);
    editor.pump();
    EXPECT_EQ(values(editor), a);
    const std::vector<float> b = factorySound(editor, 2);
    ASSERT_GT(differing(a, b), 0u);
    ASSERT_EQ(control->runEvent(CString("on-ab")), nullptr);
    editor.pump();
    EXPECT_EQ(values(editor), a);
    ASSERT_EQ(control->runEvent(CString("on-ab")), nullptr);
    editor.pump();
    EXPECT_EQ(values(editor), b) << "twice: all 43 values back";

    // Copy, then swap: A and B are equal, the sound stays.
    ASSERT_EQ(control->runEvent(CString("on-copy")), nullptr);
    ASSERT_EQ(control->runEvent(CString("on-ab")), nullptr);
    editor.pump();
    EXPECT_EQ(values(editor), b);
}

TEST(PluginControl, ResetIsOneUndoStepToTheDefaults)
{
    ManagerEditor editor;
    CPluginControl* control = controlOf(editor);
    ASSERT_NE(control, nullptr);
    // A fresh instance holds the defaults (or the default preset the process holds).
    const std::vector<float> start = values(editor);
    const std::vector<float> turned = factorySound(editor, 3);
    ASSERT_GT(differing(start, turned), 0u);
    const int32_t steps = editor.client->undoHistoryNames.count();
    ASSERT_EQ(control->runEvent(CString("on-reset")), nullptr);
    editor.pump();
    ASSERT_EQ(editor.client->undoHistoryNames.count(), steps + 1);
    EXPECT_EQ(pwtest::str(editor.client->undoHistoryNames[steps]), "Master reset");
    EXPECT_EQ(values(editor), start);
}

TEST(PluginControl, SetAsDefaultReachesAnotherEditorAtItsNextIdleAndItsResetUsesIt)
{
    ManagerEditor one;
    ManagerEditor two;
    CPluginControl* other = controlOf(two);
    ASSERT_NE(other, nullptr);
    const std::vector<float> twoBefore = values(two);

    // A user preset made from a sound of the first instance, set as default there.
    const std::vector<float> chosen = factorySound(one, 4);
    ASSERT_GT(differing(chosen, twoBefore), 0u);
    storeList("test-default", storedList({{"Mine", {}}}));
    CPresetManager* m = one.open("pm", "test-default");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 2);
    CAttrMap none;
    ASSERT_EQ(m->runEvent(CString("preset-add"), none), nullptr);
    one.pump();
    click(m->presetListView, 0);
    ASSERT_EQ(m->runEvent(CString("preset-set-default")), nullptr);
    const std::vector<uint8_t> stored = storedForm(*m->userBanks[0]->presets[0]);
    CDataBuffer item;
    CLocalData::instance().load(CString("default-preset"), item, CAudioPreset::kBlockTag, true);
    EXPECT_EQ(std::vector<uint8_t>(item.data(), item.data() + item.size()), stored);

    // The other editor hears of it at its next idle; its sound stays until its reset.
    two.pump();
    ASSERT_TRUE(other->hasDefaultPreset);
    EXPECT_EQ(storedForm(*other->defaultPreset), stored);
    EXPECT_EQ(values(two), twoBefore);
    ASSERT_EQ(other->runEvent(CString("on-reset")), nullptr);
    two.pump();
    EXPECT_EQ(values(two), chosen);

    // A bank added in the first editor's manager reaches the other's quick preset list.
    CPresetManager* shared = one.open("shared", "shared-banks");
    ASSERT_NE(shared, nullptr);
    const size_t banks = shared->userBanks.size();
    ASSERT_EQ(shared->runEvent(CString("bank-add"), none), nullptr);
    one.pump();
    two.pump();
    auto* quick = dynamic_cast<CDynListPresets*>(two.root->findObject(CString("ui.quick-presets")));
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->storedBanks.size(), banks + 1);
}

TEST(PluginControl, AStoredDefaultThatDoesNotReadKeepsTheOneHeld)
{
    ManagerEditor editor;
    CPluginControl* control = controlOf(editor);
    ASSERT_NE(control, nullptr);
    CAudioPreset preset;
    preset.name = CString("582k:Held");
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(preset.save(buffer), nullptr);
    CDataBuffer good;
    ASSERT_EQ(buffer.takeData(good, true), nullptr);
    CLocalData::instance().store(CString("default-preset"), good, nullptr, CAudioPreset::kBlockTag);
    editor.pump();
    ASSERT_TRUE(control->hasDefaultPreset);
    EXPECT_EQ(pwtest::str(control->defaultPreset->name), "582k:Held");
    CDataBuffer cut;
    ASSERT_NE(cut.resize(good.size() - 2), nullptr);
    std::memcpy(cut.data(), good.data(), static_cast<size_t>(cut.size()));
    pwtest::LogCapture log;
    CLocalData::instance().store(CString("default-preset"), cut, nullptr, CAudioPreset::kBlockTag);
    editor.pump();
    EXPECT_TRUE(control->hasDefaultPreset);
    EXPECT_EQ(pwtest::str(control->defaultPreset->name), "582k:Held");
}

} // namespace

namespace {

TEST(PluginControl, ADefaultPresetThatCannotBeWrittenIsShownAndNoEditorTakesIt)
{
    ManagerEditor editor;
    CPluginControl* control = controlOf(editor);
    ASSERT_NE(control, nullptr);
    storeList("test-default-unwritable", storedList({{"Mine", {"582k:Chosen"}}}));
    CPresetManager* m = editor.open("pm", "test-default-unwritable");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 2);
    click(m->presetListView, 0);
    // The item's file cannot be replaced: a folder stands in its place.
    const std::string item = pwtest::str(CLocalData::instance().userPath) + "default-preset";
    ASSERT_EQ(std::system(("rm -rf '" + item + "' && mkdir '" + item + "'").c_str()), 0);
    const bool had = control->hasDefaultPreset;
    const std::string before = had ? pwtest::str(control->defaultPreset->name) : std::string();
    ASSERT_EQ(m->runEvent(CString("preset-set-default")), nullptr);
    editor.pump();
    EXPECT_EQ(editor.recorder->take(), std::vector<std::string>{"error-store"});
    EXPECT_EQ(control->hasDefaultPreset, had);
    if (had) {
        EXPECT_EQ(pwtest::str(control->defaultPreset->name), before);
    }
    ASSERT_EQ(std::system(("rmdir '" + item + "'").c_str()), 0);
}

} // namespace

namespace {

TEST(PluginControl, ADefaultFromTheSessionBankIsStoredWhenTheAudioSideAnswers)
{
    ManagerEditor editor;
    CPresetManager* m = editor.open("pm", "test-default-session");
    ASSERT_NE(m, nullptr);
    click(m->bankListView, 0);
    click(m->presetListView, 1);
    ASSERT_EQ(m->runEvent(CString("preset-set-default")), nullptr);
    editor.pump();
    EXPECT_TRUE(m->pendingRequests.empty());
    CDataBuffer item;
    CLocalData::instance().load(CString("default-preset"), item, CAudioPreset::kBlockTag, true);
    CAudioPreset stored;
    CMemoryReader reader(item.data(), item.size());
    ASSERT_EQ(stored.load(reader), nullptr);
    EXPECT_EQ(stored.name, m->sessionPresetNames[1]);
    EXPECT_GT(stored.entries.size(), 10);
    CPluginControl* control = controlOf(editor);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->hasDefaultPreset);
    EXPECT_EQ(storedForm(*control->defaultPreset), storedForm(stored));
}

} // namespace
