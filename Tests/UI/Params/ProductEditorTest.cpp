// The product's editor document on an instance the VST adapter made: every bridge it declares
// finds its parameter, and an editor dragging a control while every bridge listens leaves the
// audio thread's counts at zero; a bank list another instance stores reaches the quick
// preset list at the editor's next idle.

#include "Support/LibcCountingHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Audio/VST/CAudioWrapperVST.h"
#include "Core/App/Application.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CAllocator.h"
#include "Core/Events/CTimer.h"
#include "Other/Interface/CParamInterfaceClient.h"
#include "Platform/UIPump.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"
#include "Support/TextContrast.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorGroupMinimal.h"
#include "UI/Controls/CSelectorPalette.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Base/CDataBuffer.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CViewArea.h"
#include "UI/Windows/CWindowClass.h"
#include "ProductEditor.h"
#include "UIParamTestSupport.h"

using namespace brv;
using namespace brv::vst;
using producteditortest::ProductEditor;

namespace {

pwtest::TemporaryAppDataFolders& g_folders = pwtest::programAppDataFolders();

/// The instance's chunk (bank when bank, else program) as the host saves it.
std::vector<uint8_t> chunkOf(AEffect* record, bool bank)
{
    void* data = nullptr;
    const intptr_t size = record->dispatcher(record, effGetChunk, bank ? 0 : 1, 0, &data, 0.0f);
    if (size <= 0 || data == nullptr)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The current group is the editor's: the host's chunks and presets never carry it, and the
// host is not offered it.
TEST(ProductEditor, TheCurrentGroupLeavesTheChunksBytesAlone)
{
    ProductEditor editor;
    ASSERT_NE(editor.adapter, nullptr);
    auto* selector = dynamic_cast<CParamGroupSelector*>(editor.root->findObject(CString("ui.groupsel")));
    auto* bridge = dynamic_cast<CParamBridge*>(editor.root->findObject(CString("ui.groupsel-bridge")));
    ASSERT_NE(selector, nullptr);
    ASSERT_NE(bridge, nullptr);
    EXPECT_FALSE(bridge->info.isStorable);
    EXPECT_FALSE(bridge->info.isPersistent);
    AEffect* record = editor.adapter->getAeffect();
    const int32_t exported = record->numParams;
    const std::vector<uint8_t> bank = chunkOf(record, true);
    const std::vector<uint8_t> program = chunkOf(record, false);
    ASSERT_FALSE(bank.empty());

    ASSERT_EQ(selector->selectGroup(3), nullptr);
    clienttest::ClientEditor::pump();
    ASSERT_EQ(selector->groupIndex, 3);
    double held = -1.0;
    ASSERT_TRUE(bridge->getValues(0, 0, &held));
    EXPECT_EQ(held, 3.0);
    EXPECT_EQ(chunkOf(record, true), bank);
    EXPECT_EQ(chunkOf(record, false), program);
    EXPECT_EQ(record->numParams, exported);
}

TEST(ProductEditor, EveryBridgeOfTheDocumentBinds)
{
    ProductEditor editor;
    ASSERT_NE(editor.ui, nullptr);
    const std::vector<CParamBridge*> bridges = editor.bridges();
    EXPECT_EQ(bridges.size(), 29u);
    for (CParamBridge* bridge : bridges) {
        SCOPED_TRACE(pwtest::str(bridge->fullName));
        EXPECT_TRUE(bridge->isBound());
        EXPECT_GT(bridge->elementSize(), 0);
    }
    auto* selector = dynamic_cast<CParamGroupSelector*>(editor.root->findObject(CString("ui.groupsel")));
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->isUIParamActive);
    EXPECT_EQ(selector->groupIndex, 0);
    auto* gain = dynamic_cast<CParamBridge*>(editor.root->findObject(CString("ui.transgain-bridge")));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(pwtest::str(gain->info.visualName), "Transient gain");
}

// Each pump round writes the dragged control once and serves the echoes to every bridge, while
// the audio thread runs blocks; from its warm-up on it asks no allocator for anything and waits
// on no lock.
TEST(ProductEditor, ADragWhileEveryBridgeListensLeavesTheAudioThreadsCountsAtZero)
{
    ProductEditor editor;
    ASSERT_NE(editor.adapter, nullptr);
    ASSERT_NE(editor.ui, nullptr);
    CUIParam* uiParam = editor.makeUIParam("ui.transgain-bridge");
    ASSERT_NE(uiParam, nullptr);
    ASSERT_NE(uiParam->bridge, nullptr) << pwtest::str(uiParam->getAttrString(CString("bridge")));
    ASSERT_TRUE(uiParam->isActive()) << uiParam->element;

    AEffect* record = editor.adapter->getAeffect();
    editor.resume();
    std::vector<std::vector<float>> input(static_cast<size_t>(record->numInputs), std::vector<float>(256, 0.25f));
    std::vector<std::vector<float>> output(static_cast<size_t>(record->numOutputs), std::vector<float>(256, 0.0f));
    std::vector<float*> in, out;
    for (auto& channel : input)
        in.push_back(channel.data());
    for (auto& channel : output)
        out.push_back(channel.data());

    constexpr int kBlocks = 600;
    constexpr int kWarmUp = 100;
    std::atomic<int> blocksDone{0};
    std::atomic<int> roundsDone{0};
    int64_t frameworkRequests = -1;
    int libcAllocations = -1;
    int libcWaits = -1;
    std::thread audio([&] {
        for (int block = 0; block < kBlocks; ++block) {
            if (block == kWarmUp) {
                pwtest::startCountingThread(pthread_self());
                CAllocationProbe::startOnThisThread();
            }
            // The drag's rounds interleave with the blocks however the threads are scheduled:
            // a block after the warm-up waits (spinning, no lock) for one round per 40 blocks.
            while (block >= kWarmUp && roundsDone.load() < (block - kWarmUp) / 40)
                std::this_thread::yield();
            record->processReplacing(record, in.data(), out.data(), 256);
            blocksDone.fetch_add(1);
            // Leaves the editor's rounds room to interleave with the blocks.
            std::this_thread::yield();
        }
        frameworkRequests = CAllocationProbe::requestCount();
        CAllocationProbe::stop();
        pwtest::stopCountingThread();
        libcAllocations = pwtest::libcAllocations.load();
        libcWaits = pwtest::libcLocks.load();
    });
    uiParam->beginChange(0, -1);
    int rounds = 0;
    while (blocksDone.load() < kBlocks) {
        CElementValue value;
        value.v[0] = static_cast<double>(rounds % 100) / 100.0;
        uiParam->setNormalizedValue(0, value);
        clienttest::ClientEditor::pump();
        ++rounds;
        roundsDone.store(rounds);
    }
    audio.join();
    uiParam->endChange();
    clienttest::ClientEditor::pump();
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);

    EXPECT_GT(rounds, 10);
    EXPECT_EQ(frameworkRequests, 0) << "the audio thread asked the framework allocator";
#if PW_COUNTS_LIBC
    EXPECT_EQ(libcAllocations, 0) << "the audio thread called the C heap";
    EXPECT_EQ(libcWaits, 0) << "the audio thread waited for a lock";
#else
    (void)libcAllocations;
    (void)libcWaits;
#endif
    for (const auto& channel : output)
        for (float sample : channel)
            ASSERT_TRUE(std::isfinite(sample));
    // The whole drag is one undo step, named after the parameter and the group.
    ASSERT_NE(editor.client, nullptr);
    const CStringList& names = editor.client->undoHistoryNames;
    ASSERT_GT(names.count(), 0);
    EXPECT_EQ(pwtest::str(names[names.count() - 1]), "Transient gain change (1)");
}

/// A child made from the document's run-time template tag (a test type by its type) under
/// parent with the attributes of given (pwtest::makeChild); null and a test failure when it
/// cannot be made.
CObject* make(CObject* parent, const char* tag, const char* name,
              std::initializer_list<std::pair<const char*, const char*>> given = {})
{
    std::vector<std::string> failure;
    CObject* created = pwtest::makeChild(parent, tag, name, given, std::string(tag).rfind("test:", 0) != 0, &failure);
    EXPECT_NE(created, nullptr) << (failure.empty() ? "" : failure.front());
    return created;
}

// A toggle bound to a parameter: the click writes the parameter as one undo step; the
// parameter changed from elsewhere shows on the button and adds no step.
TEST(ProductEditor, AParameterToggleClickIsOneUndoStepAndAnOutsideChangeAddsNone)
{
    ProductEditor editor;
    ASSERT_NE(editor.root, nullptr);
    CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
    CAudioInterfaceClient* client = editor.client;
    ASSERT_NE(knobs, nullptr);
    ASSERT_NE(client, nullptr);
    auto* button = dynamic_cast<CButton*>(make(knobs, "ui:button", "bypass", {{"title", "Bypass"}}));
    ASSERT_NE(button, nullptr);
    auto* activity = dynamic_cast<CUIParam*>(
        make(button, "ui:ui-param", "ui-param-activity", {{"bridge", "ui.bypass-enable-bridge"}}));
    ASSERT_NE(activity, nullptr);
    ASSERT_TRUE(activity->isActive());
    make(button, "ui:view-command", "toggle", {{"on-event", "mouse-release"}, {"toggle-attr", "is-active"}});
    clienttest::ClientEditor::pump();
    const int steps = client->undoHistoryNames.count();
    EXPECT_FALSE(button->isActive);

    CAttrMap press, release;
    ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_TRUE(button->isActive);
    EXPECT_EQ(activity->getValue(0).v[0], 1.0);
    EXPECT_EQ(client->undoHistoryNames.count(), steps + 1);

    // Another button on the same parameter writes it back to 0 in a change of its own.
    auto* otherButton = dynamic_cast<CButton*>(make(knobs, "ui:button", "other", {{"title", "Other"}}));
    ASSERT_NE(otherButton, nullptr);
    auto* other = dynamic_cast<CUIParam*>(
        make(otherButton, "ui:ui-param", "ui-param-activity", {{"bridge", "ui.bypass-enable-bridge"}}));
    ASSERT_NE(other, nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_TRUE(otherButton->isActive) << "it shows the parameter it was made on";
    CElementValue off;
    other->beginChange(0, -1);
    other->setValue(0, off, -1);
    other->endChange();
    clienttest::ClientEditor::pump();
    EXPECT_FALSE(button->isActive);
    EXPECT_EQ(button->getAttrInt(CString("is-active")), 0);
    EXPECT_EQ(client->undoHistoryNames.count(), steps + 2) << "the other control's change alone";
}

// The main window's undo history on the instance: two changes, then undo steps the value
// back, and the history's position follows the audio side's report.
TEST(ProductEditor, TheHistoryUndoesTheLastOfTwoChangesAndThePositionFollows)
{
    ProductEditor editor;
    ASSERT_NE(editor.root, nullptr);
    CObject* history = editor.root->findObject(CString("ui.main-window.bottom-frame.history"));
    CObject* select = editor.root->findObject(CString("ui.main-window.bottom-frame.history.button-select"));
    CObject* undo = editor.root->findObject(CString("ui.main-window.bottom-frame.history.button-undo"));
    CObject* redo = editor.root->findObject(CString("ui.main-window.bottom-frame.history.button-redo"));
    auto* list = dynamic_cast<CValueList*>(
        editor.root->findObject(CString("ui.main-window.bottom-frame.history.history-list")));
    CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
    ASSERT_TRUE(history != nullptr && select != nullptr && undo != nullptr && redo != nullptr && list != nullptr);
    ASSERT_NE(knobs, nullptr);
    auto* button = dynamic_cast<CButton*>(make(knobs, "ui:button", "bypass", {{"title", "Bypass"}}));
    ASSERT_NE(button, nullptr);
    auto* activity = dynamic_cast<CUIParam*>(
        make(button, "ui:ui-param", "ui-param-activity", {{"bridge", "ui.bypass-enable-bridge"}}));
    ASSERT_NE(activity, nullptr);
    make(button, "ui:view-command", "toggle", {{"on-event", "mouse-release"}, {"toggle-attr", "is-active"}});
    clienttest::ClientEditor::pump();
    const int32_t start = select->getAttrInt(CString("selected-item"));
    EXPECT_EQ(list->values.count(), start + 1);
    EXPECT_EQ(undo->getAttrInt(CString("is-disabled")), start == 0 ? 1 : 0);

    CAttrMap press, release;
    for (int click = 0; click < 2; ++click) {
        ASSERT_EQ(button->runEvent(CString("mouse-press"), press), nullptr);
        ASSERT_EQ(button->runEvent(CString("mouse-release"), release), nullptr);
        clienttest::ClientEditor::pump();
    }
    EXPECT_EQ(activity->getValue(0).v[0], 0.0) << "on, then off again";
    EXPECT_EQ(select->getAttrInt(CString("selected-item")), start + 2);
    EXPECT_EQ(list->values.count(), start + 3);
    EXPECT_EQ(undo->getAttrInt(CString("is-disabled")), 0);
    EXPECT_EQ(redo->getAttrInt(CString("is-disabled")), 1);

    ASSERT_EQ(history->runEvent(CString("undo-clicked")), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(activity->getValue(0).v[0], 1.0) << "the value before the last change";
    EXPECT_TRUE(button->isActive);
    EXPECT_EQ(select->getAttrInt(CString("selected-item")), start + 1);
    EXPECT_EQ(list->values.count(), start + 3) << "the undone step stays for redo";
    EXPECT_EQ(redo->getAttrInt(CString("is-disabled")), 0);
}

// A toggle whose parameter cannot be used (here: no element of it) stays disabled, also when
// its "is-disabled" is written false afterwards.
TEST(ProductEditor, AToggleWhoseParameterCannotBeUsedStaysDisabled)
{
    ProductEditor editor;
    ASSERT_NE(editor.root, nullptr);
    CObject* knobs = editor.root->findObject(CString("ui.main-window.knobs"));
    ASSERT_NE(knobs, nullptr);
    auto* button = dynamic_cast<CButton*>(make(knobs, "ui:button", "bypass", {{"title", "Bypass"}}));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->CViewBasePlacement::isDisabled);
    auto* activity = dynamic_cast<CUIParam*>(
        make(button, "ui:ui-param", "ui-param-activity", {{"bridge", "ui.bypass-enable-bridge"}, {"element", "-1"}}));
    ASSERT_NE(activity, nullptr);
    clienttest::ClientEditor::pump();
    ASSERT_FALSE(activity->isActive());
    EXPECT_TRUE(button->CViewBasePlacement::isDisabled);
    ASSERT_EQ(button->setAttrText(CString("is-disabled"), CString("false"), true), nullptr);
    EXPECT_TRUE(button->CViewBasePlacement::isDisabled);
    // Usable again, it is enabled.
    ASSERT_EQ(activity->setAttrText(CString("element"), CString("0"), true), nullptr);
    clienttest::ClientEditor::pump();
    ASSERT_TRUE(activity->isActive());
    ASSERT_EQ(button->setAttrText(CString("is-disabled"), CString("false"), true), nullptr);
    EXPECT_FALSE(button->CViewBasePlacement::isDisabled);
}

// With the shared defaults the unmuted internal channels fall into groups 1 to 4, so the group
// selector's list of active groups holds those four, each item ending in its group number as
// the selector reads it.
TEST(ProductEditor, TheGroupSelectorsListHoldsTheGroupsOfTheDefaultRouting)
{
    ProductEditor editor;
    ASSERT_NE(editor.root, nullptr);
    auto* list = dynamic_cast<CValueList*>(editor.root->findObject(CString("ui.groupsel.active-groups-list")));
    ASSERT_NE(list, nullptr);
    std::vector<std::string> items;
    for (int i = 0; i < list->texts.count(); ++i)
        items.push_back(pwtest::str(list->texts[i]));
    EXPECT_EQ(items, (std::vector<std::string>{"1;1", "2;2", "3;3", "4;4"}));
}

// The host automates the transient gain on a thread of its own; the editor's bridge hears it
// at the editor's next idle, headless and with the X11 backend serving the editor's thread.
class ProductEditorHostWrite : public clienttest::WindowSystemTest
{
};

TEST_P(ProductEditorHostWrite, AHostWriteReachesTheBridgeAtTheNextIdle)
{
    CPumpManualClock clock(1000);
    ProductEditor editor(GetParam() == clienttest::WindowSystemKind::X11 ? shownWindow() : 0x2a00001);
    ASSERT_NE(editor.adapter, nullptr);
    auto* gain = dynamic_cast<CParamBridge*>(editor.root->findObject(CString("ui.transgain-bridge")));
    ASSERT_NE(gain, nullptr);
    AEffect* record = editor.adapter->getAeffect();
    int32_t index = -1;
    for (int32_t i = 0; i < record->numParams && index < 0; ++i) {
        char name[64] = {};
        record->dispatcher(record, effGetParamName, i, 0, name, 0.0f);
        if (std::string(name) == "1TrGain")
            index = i;
    }
    ASSERT_GE(index, 0);
    double before = -1.0;
    // The bridge holds the gain as a factor: 1 is 0 dB.
    ASSERT_TRUE(gain->getValues(0, 0, &before));
    EXPECT_EQ(before, 1.0);

    // 0.75 of -18 to 18 dB: 9 dB.
    std::thread host([&] { record->setParameter(record, index, 0.75f); });
    host.join();
    clienttest::ClientEditor::pump();
    double now = -1.0;
    ASSERT_TRUE(gain->getValues(0, 0, &now));
    EXPECT_EQ(now, 1.0) << "heard before the idle's period was up";

    clock.advance(CParamInterfaceClient::kTouchedPumpMs);
    clienttest::ClientEditor::pump();
    ASSERT_TRUE(gain->getValues(0, 0, &now));
    EXPECT_NEAR(now, std::pow(10.0, 9.0 / 20.0), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Headless, ProductEditorHostWrite, ::testing::Values(clienttest::WindowSystemKind::Headless));
INSTANTIATE_TEST_SUITE_P(X11, ProductEditorHostWrite, ::testing::Values(clienttest::WindowSystemKind::X11));

} // namespace

/// The items list 0 of list shows: the session and factory banks, then the stored banks.
std::vector<std::string> rootItems(CDynList& list)
{
    CStringList items;
    list.requestItems(0, items, 0);
    std::vector<std::string> out;
    for (int i = 0; i < items.count(); ++i)
        out.push_back(pwtest::str(items[i]));
    return out;
}

// Another instance's editor stores the shared bank list on its own thread; this editor's quick
// preset list reloads it on the editor's thread at the next idle, not before, headless and
// with the X11 backend serving the editor's thread.
class ProductEditorSharedBanks : public clienttest::WindowSystemTest
{
};

TEST_P(ProductEditorSharedBanks, AnotherInstancesStoreWriteReloadsTheQuickPresetsAtTheNextIdle)
{
    CPumpManualClock clock(1000);
    uiparamtest::store(CLocalData::instance(), "shared-banks", uiparamtest::storedList({{"Drums", {"Kick"}}}));
    ProductEditor editor(GetParam() == clienttest::WindowSystemKind::X11 ? shownWindow() : 0x2a00001);
    ASSERT_NE(editor.adapter, nullptr);
    auto* list = dynamic_cast<CDynListPresets*>(editor.root->findObject(CString("ui.quick-presets")));
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> before{CDynListPresets::kSessionBank, CDynListPresets::kFactoryBank, "Drums"};
    ASSERT_EQ(rootItems(*list), before);

    const std::vector<uint8_t> written = uiparamtest::storedList({{"Drums", {"Kick"}}, {"Strings", {"Pad", "Solo"}}});
    std::thread otherInstance([&] { uiparamtest::store(CLocalData::instance(), "shared-banks", written); });
    otherInstance.join();
    EXPECT_EQ(rootItems(*list), before) << "reloaded before the editor's idle";

    clienttest::ClientEditor::pump();
    EXPECT_EQ(rootItems(*list),
              (std::vector<std::string>{CDynListPresets::kSessionBank, CDynListPresets::kFactoryBank, "Drums", "Strings"}));
    CStringList presets;
    list->requestItems(4, presets, 0);
    ASSERT_EQ(presets.count(), 2);
    EXPECT_EQ(pwtest::str(presets[1]), "Solo");
}

INSTANTIATE_TEST_SUITE_P(Headless, ProductEditorSharedBanks, ::testing::Values(clienttest::WindowSystemKind::Headless));
INSTANTIATE_TEST_SUITE_P(X11, ProductEditorSharedBanks, ::testing::Values(clienttest::WindowSystemKind::X11));

namespace {

void collectReadOuts(CObject* object, std::vector<CReadOut*>& found)
{
    if (auto* readOut = dynamic_cast<CReadOut*>(object))
        found.push_back(readOut);
    for (CObject* child : object->children)
        collectReadOuts(child, found);
}

// Each knob shows its parameter's value in a read-out that takes a typed number: every digit
// (the '0' among them), the separators and the sign, seven characters at most.
TEST(ProductEditor, EveryKnobShowsItsValueInAReadOutThatTakesNumbers)
{
    ProductEditor editor;
    ASSERT_NE(editor.ui, nullptr);
    CObject* window = editor.root->findObject(CString("ui.main-window"));
    ASSERT_NE(window, nullptr);
    std::vector<CReadOut*> readOuts;
    collectReadOuts(window, readOuts);
    int32_t knobs = 0;
    for (CReadOut* readOut : readOuts) {
        SCOPED_TRACE(pwtest::str(readOut->fullName));
        ASSERT_NE(readOut->uiParam, nullptr);
        EXPECT_FALSE(readOut->isDisabled());
        const std::string title = pwtest::str(readOut->getAttrString(CString("title")));
        EXPECT_NE(title, "");
        if (pwtest::str(readOut->getAttrString(CString("name"))) != "readout")
            continue;
        ++knobs;
        EXPECT_NE(title, "?") << "a knob's parameter has a value";
        EXPECT_EQ(pwtest::str(readOut->getAttrString(CString("accept-chars"))), "0123456789.,-");
        const std::vector<uint8_t>& accepted = readOut->wrapper->acceptChars;
        for (char c : std::string("0123456789.,-"))
            EXPECT_TRUE(static_cast<size_t>(c) < accepted.size() && accepted[static_cast<size_t>(c)] != 0) << c;
        EXPECT_TRUE(accepted.size() <= 'a' || accepted['a'] == 0);
        EXPECT_EQ(readOut->maxParagraphLength, 7);
        EXPECT_TRUE(readOut->isEditBoxOnSingleClick);
        EXPECT_EQ(pwtest::str(readOut->getAttrString(CString("tab-group"))), "knobs");
    }
    EXPECT_EQ(knobs, 13);
    auto* name = dynamic_cast<CReadOut*>(window->findObject(CString(".title-strip.instance-name")));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->maxParagraphLength, 18);
    EXPECT_EQ(pwtest::str(name->getAttrString(CString("editbox-empty-value"))), "Unnamed instance");
}

} // namespace

namespace {

// The bottom bar's row holds one button per active group, shows the current one and chooses
// another as the controls' group; "Reset" reaches the group controller.
TEST(ProductEditor, TheBottomBarsGroupRowChoosesTheGroup)
{
    ProductEditor editor;
    ASSERT_NE(editor.root, nullptr);
    auto* row = dynamic_cast<CSelectorGroup*>(
        editor.root->findObject(CString("ui.main-window.bottom-frame.group-bar.selector-group")));
    ASSERT_NE(row, nullptr);
    auto* selector = dynamic_cast<CParamGroupSelector*>(editor.root->findObject(CString("ui.groupsel")));
    ASSERT_NE(selector, nullptr);
    std::vector<std::string> titles;
    for (int32_t i = 0; i < row->buttonCount(); ++i)
        titles.push_back(pwtest::str(row->buttonAt(i)->getAttrString(CString("title"))));
    EXPECT_EQ(titles, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(row->selectedIndex, selector->groupIndex);
    CAttrMap release;
    ASSERT_EQ(row->buttonAt(2)->runEvent(CString("mouse-release"), release), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(selector->groupIndex, 2);
    auto* controller = dynamic_cast<CParamGroupController*>(editor.root->findObject(CString("ui.param-group-controller")));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->bridges.count(), 11);
    EXPECT_EQ(controller->currentGroup, 2);

    // "Copy to" offers every active group but the current one.
    auto* copy = dynamic_cast<CView*>(editor.root->findObject(CString("ui.main-window.bottom-frame.group-bar.copy")));
    ASSERT_NE(copy, nullptr);
    CAttrMap press;
    ASSERT_EQ(copy->runEvent(CString("mouse-press"), press), nullptr);
    clienttest::ClientEditor::pump();
    ASSERT_FALSE(copy->popupName.isEmpty()) << "the popup list opened";
    auto* list = dynamic_cast<CTextView*>(copy->findObject(copy->popupName)->parent->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->wrapper->paragraphCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(list->wrapper->getParagraph(i)->isDisabled, i == 2) << "group " << i + 1;
}

} // namespace

namespace {

// The reduced interface's selector shows the current group in its list button, follows the
// group selector both ways, names the group's channels in its hint and shows only in the
// minimal mode.
TEST(ProductEditor, TheMinimalGroupSelectorShowsAndChoosesTheGroup)
{
    ProductEditor editor;
    ASSERT_NE(editor.root, nullptr);
    auto* minimal = dynamic_cast<CSelectorGroupMinimal*>(
        editor.root->findObject(CString("ui.main-window.bottom-frame.selector-group-minimal")));
    ASSERT_NE(minimal, nullptr);
    auto* selector = dynamic_cast<CParamGroupSelector*>(editor.root->findObject(CString("ui.groupsel")));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(minimal->getAttrInt(CString("is-hidden")), 1) << "outside the minimal mode";
    EXPECT_EQ(minimal->shownGroup, 0);
    EXPECT_EQ(minimal->shownEntry, 0);
    const std::string hint = pwtest::str(minimal->getAttrString(CString("hint")));
    EXPECT_EQ(hint.find("Channel group selector. Channels in the current group: "), 0u) << hint;
    EXPECT_EQ(hint.find("%s"), std::string::npos) << hint;

    ASSERT_EQ(selector->selectGroup(2), nullptr);
    clienttest::ClientEditor::pump();
    EXPECT_EQ(minimal->shownGroup, 2);
    EXPECT_EQ(minimal->shownEntry, 2);
    CObject* shown = minimal->findObject(CString(".value-selector"));
    ASSERT_NE(shown, nullptr);
    std::string title;
    for (CObject* clone : shown->children)
        if (clone->getAttrString(CString("object-value-title")).length() > 0)
            title = pwtest::str(clone->getAttrString(CString("object-value-title")));
    EXPECT_EQ(title, "3") << "the list button shows the group's entry of the group list";

    CAttrMap chosen;
    chosen.findOrInsertValue("object-value-string").setText(CString("4;4"));
    ASSERT_EQ(minimal->runEvent(CString("popup-result"), chosen), nullptr);
    EXPECT_EQ(selector->groupIndex, 3);
    EXPECT_EQ(minimal->shownEntry, 3);

    CObject* setting = editor.root->findObject(CString("ui.local-data.ui-min-infrastructure"));
    ASSERT_NE(setting, nullptr);
    ASSERT_EQ(setting->setAttrText(CString("min-infrastructure"), CString("true"), true), nullptr);
    EXPECT_EQ(minimal->getAttrInt(CString("is-hidden")), 0) << "the setting's live link";
    ASSERT_NE(minimal->area, nullptr);
    EXPECT_TRUE(minimal->area->isOwnVisible);
    clienttest::ClientEditor::pump();
    auto* button = dynamic_cast<CView*>(shown->findObject(CString(".object0.button")));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->area, nullptr);
    EXPECT_GT(minimal->area->totalRect.width, 0.0) << "the list button takes its room in the bar";
    EXPECT_GE(button->area->totalRect.x, minimal->area->totalRect.x);
}

TEST(CSelectorGroupMinimal, TheHintReplacesEveryFormatMarkOnce)
{
    const char* const cases[][3] = {
        {"Channels: %s", "L, R", "Channels: L, R"},
        {"%s and %s", "a%s", "a%s and a%s"},
        {"no mark", "L", "no mark"},
        {"%", "L", "%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pwtest::str(CSelectorGroupMinimal::fillHint(CString(c[0]), CString(c[1]))), c[2]) << c[0];
}

} // namespace

namespace {

// A colour-scheme row made in the main window as a settings window makes it: one button per
// palette in the shared document's order, the scheme in use active, a choice stored.
TEST(ProductEditor, ThePaletteRowStoresTheChosenScheme)
{
    ProductEditor editor;
    ASSERT_NE(editor.root, nullptr);
    CObject* window = editor.root->findObject(CString("ui.main-window"));
    ASSERT_NE(window, nullptr);
    CObject* created = nullptr;
    ASSERT_EQ(window->addChild(&created, CString("ui:selector-palette"), CString("palettes"), false), nullptr);
    auto* row = dynamic_cast<CSelectorPalette*>(created);
    ASSERT_NE(row, nullptr);
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"button-tag", "ui:button"}, {"run-event-params-tag", "ui:run-event-params"},
             {"param-data-tag", "ui:param"}, {"view-command-tag", "ui:view-command"}, {"button-width", "compact"},
             {"active-button", "-1"}, {"button-count", "0"}, {"placement", "overlay"},
             {"shared-attribute", "ui.local-data.ui-color-scheme"}, {"palette-name", "Red"}})
        ASSERT_EQ(row->setAttrText(CString(key), CString(value), false), nullptr);
    ASSERT_EQ(row->init(), nullptr);
    ASSERT_EQ(row->initContent(), nullptr);
    ASSERT_EQ(row->initChilds(), nullptr);
    std::vector<std::string> colours;
    for (int32_t i = 0; i < row->buttonCount(); ++i)
        colours.push_back(pwtest::str(row->buttonAt(i)->getAttrString(CString("color"))));
    EXPECT_EQ(colours, (std::vector<std::string>{"PalIconMilitary", "PalIconDefault", "PalIconRed", "PalIconBlue",
                                                 "PalIconGreen"}));
    EXPECT_EQ(row->selectedIndex, 2);
    ASSERT_EQ(row->setAttrText(CString("palette-name"), CString("Purple"), true), nullptr);
    EXPECT_EQ(row->selectedIndex, -1) << "a name of no palette";

    CAttrMap release;
    release.findOrInsertValue("index").setInt(3);
    ASSERT_EQ(row->runEvent(CString("button-released"), release), nullptr);
    auto* setting = dynamic_cast<CSharedAttribute*>(editor.root->findObject(CString("ui.local-data.ui-color-scheme")));
    ASSERT_NE(setting, nullptr);
    CDataBuffer stored;
    setting->store->load(setting->dataName, stored, CApplicationData::tagOf("dstr"), true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()), static_cast<size_t>(stored.size())),
              std::string("\x04\0\0\0" "Blue", 8));
}

// The settings window's anti-denormal box is the instance's parameter: a click switches it
// as one undo step, and the box shows the parameter.
TEST(ProductEditor, TheSettingsWindowsAntiDenormalBoxSwitchesTheParameter)
{
    ProductEditor editor;
    ASSERT_NE(editor.root, nullptr);
    auto* opener = dynamic_cast<CView*>(editor.root->findObject(CString("ui.main-window.title-strip.settings")));
    ASSERT_NE(opener, nullptr);
    CAttrMap press, release;
    ASSERT_EQ(opener->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(opener->runEvent(CString("mouse-release"), release), nullptr);
    clienttest::ClientEditor::pump();
    ASSERT_FALSE(opener->popupName.isEmpty());
    CObject* window = opener->findObject(opener->popupName)->parent;
    auto* button = dynamic_cast<CButton*>(window->findObject(CString(".page.settings.denorm-enable")));
    ASSERT_NE(button, nullptr);
    auto* activity = dynamic_cast<CUIParam*>(button->findObject(CString(".ui-param-activity")));
    ASSERT_NE(activity, nullptr);
    ASSERT_TRUE(activity->isActive());
    EXPECT_EQ(activity->getValue(0).v[0], 1.0) << "on by default";
    EXPECT_TRUE(button->isActive);
    const int steps = editor.client->undoHistoryNames.count();
    for (double expected : {0.0, 1.0}) {
        CAttrMap down, up;
        ASSERT_EQ(button->runEvent(CString("mouse-press"), down), nullptr);
        ASSERT_EQ(button->runEvent(CString("mouse-release"), up), nullptr);
        clienttest::ClientEditor::pump();
        EXPECT_EQ(activity->getValue(0).v[0], expected);
        EXPECT_EQ(button->isActive, expected != 0.0);
    }
    EXPECT_EQ(editor.client->undoHistoryNames.count(), steps + 2) << "one step per click";
}

// The main window's texts with the instance's controls alive (the knobs' read-outs among
// them), in every colour scheme and in the states a user puts a control in: each reads
// 4.5:1 against the pixels under its glyphs; disabled text is listed, not failed.
TEST(ProductEditor, EveryTextOfTheMainWindowReadsAgainstWhatIsUnderIt)
{
    std::vector<std::string> disabled;
    for (const char* scheme : {"Military", "Default", "Red", "Blue", "Green"}) {
        SCOPED_TRACE(scheme);
        ASSERT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", scheme));
        ProductEditor editor;
        ASSERT_NE(editor.root, nullptr);
        auto* renderer = dynamic_cast<CWindowRenderer*>(editor.root->findObject(CString("ui.main-window.window-renderer")));
        ASSERT_NE(renderer, nullptr);
        auto* mainWindow = dynamic_cast<CView*>(renderer->parent);
        ASSERT_NE(mainWindow, nullptr);
        pwtest::drawWindowFrames(renderer, 2);
        EXPECT_GE(pwtest::checkWindowTexts(renderer, mainWindow, scheme, disabled), 20);
    }
    ASSERT_TRUE(pwtest::storeTextSetting(CLocalData::instance(), "ui-color-scheme", "Military"));
    for (const std::string& line : disabled)
        std::printf("disabled text (not failed): %s\n", line.c_str());
}

} // namespace
