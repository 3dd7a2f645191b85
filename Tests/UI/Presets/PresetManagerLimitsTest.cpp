// The preset manager windows opened as the user opens them (the main window's "Presets"
// button, the routing window's "Routing Presets" button), each on a stored list at a limit of
// what the list's readers take back: the "+" button pressed through the window's own pointer
// input is refused in the document's message window, which names the limit, and the stored
// list stays as it was, so that it still reads back whole.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CGlobalData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Platform/UIPump.h"
#include "PresetTestSupport.h"
#include "Platform/WindowSystem.h"
#include "Support/TestSupport.h"
#include "Support/TextContrast.h"
#include "UI/Params/CDynListPresets.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"

using namespace brv;
using presettest::ManagerEditor;

namespace {

/// Stores a list of banks as item name of store, bank k named "B<k>" holding presets[k]
/// presets of type type.
bool storeList(CApplicationData& store, const char* name, const std::vector<int>& presets, const char* type)
{
    CMemoryWriteBuffer buffer;
    EXPECT_EQ(buffer.writeUInt32(static_cast<uint32_t>(presets.size())), nullptr);
    for (size_t k = 0; k < presets.size(); ++k) {
        CAudioPresetBank bank;
        bank.name = CString(("B" + std::to_string(k)).c_str());
        for (int p = 0; p < presets[k]; ++p)
            bank.addPreset()->name = CString((std::string(type) + ":P" + std::to_string(p)).c_str());
        EXPECT_EQ(bank.save(buffer), nullptr);
    }
    CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    return store.store(CString(name), data, nullptr, CAudioPresetBank::kListBlockTag);
}

/// The banks of item name of store as read back: the preset count of each; a failure to
/// read it whole is a test failure.
std::vector<int> storedCounts(CApplicationData& store, const char* name)
{
    CDataBuffer data;
    store.load(CString(name), data, CAudioPresetBank::kListBlockTag, true);
    std::vector<std::unique_ptr<CAudioPresetBank>> banks;
    CMemoryReader reader(data.data(), data.size());
    CErrorChain* error = CDynListPresets::readStoredList(reader, banks);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
    std::vector<int> counts;
    for (const auto& bank : banks)
        counts.push_back(bank->presets.count());
    return counts;
}

/// The descendant of object named name, or null.
CObject* named(CObject* object, const char* name)
{
    for (CObject* child : object->children) {
        if (pwtest::str(child->getAttrString(CString("name"))) == name)
            return child;
        if (CObject* found = named(child, name))
            return found;
    }
    return nullptr;
}

/// The open windows made from template tag below from.
void windowsOf(CObject* from, const char* tag, std::vector<CObject*>& found)
{
    if (from->templateSource != nullptr && pwtest::str(from->templateSource->getAttrString(CString("name"))) == tag)
        found.push_back(from);
    for (CObject* child : from->children)
        windowsOf(child, tag, found);
}

std::string textOf(CObject* object, const char* attribute)
{
    return pwtest::str(object->getAttrString(CString(attribute)));
}

/// An editor whose preset manager window was opened as the user opens it.
struct ManagerWindow
{
    /// routing: the routing presets' window (through the routing window), else the main
    /// preset manager.
    explicit ManagerWindow(bool routing)
    {
        settle();
        CView* from = editor.root != nullptr ? dynamic_cast<CView*>(editor.root->findObject(CString("ui.main-window")))
                                             : nullptr;
        EXPECT_NE(from, nullptr);
        if (from == nullptr)
            return;
        if (routing) {
            CView* window = clickOpen(named(from, "routing"));
            if (window == nullptr)
                return;
            from = window;
        }
        CView* root = clickOpen(named(from, routing ? "routing-presets" : "presets"));
        manager = dynamic_cast<CPresetManager*>(root);
        EXPECT_NE(manager, nullptr);
        if (manager == nullptr)
            return;
        renderer = dynamic_cast<CWindowRenderer*>(manager->findObject(CString(".window-renderer")));
        EXPECT_NE(renderer, nullptr);
        if (renderer == nullptr)
            manager = nullptr;
        else
            pwtest::drawWindowFrames(renderer, 3);
    }

    /// The root view of the window a click ending on button opened.
    CView* clickOpen(CObject* button)
    {
        CWindowRenderer* opened = pwtest::windowOpenedBy(button);
        return opened != nullptr ? dynamic_cast<CView*>(opened->parent) : nullptr;
    }

    void settle()
    {
        editor.pump();
        if (renderer != nullptr)
            pwtest::drawWindowFrames(renderer, 1);
    }

    /// A click of button (the window's pointer input at the middle of the view: press, then
    /// release), 'L' or 'R'.
    void click(CView* view, char button)
    {
        ASSERT_NE(view, nullptr);
        const CRealRect rect = view->totalRect();
        ASSERT_GT(rect.width, 0.0);
        for (int down : {1, 0}) {
            CAttrMap attributes;
            attributes.findOrInsertValue("x").setReal(renderer->windowOriginX + rect.x + rect.width / 2);
            attributes.findOrInsertValue("y").setReal(renderer->windowOriginY + rect.y + rect.height / 2);
            attributes.findOrInsertValue("button").setInt(button);
            attributes.findOrInsertValue("is-button-down").setInt(down);
            attributes.findOrInsertValue(button == 'L' ? "is-button-l" : "is-button-r").setInt(down);
            CErrorChain* error = renderer->runEvent(CString("mouse-button"), attributes);
            EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        }
        settle();
        settle();
    }

    /// The message windows open, as {title, message}; each closed after it is read.
    std::vector<std::pair<std::string, std::string>> takeMessages()
    {
        std::vector<CObject*> open;
        windowsOf(editor.root, "ui:win-message", open);
        std::vector<std::pair<std::string, std::string>> told;
        for (CObject* window : open) {
            told.emplace_back(textOf(window, "title"), textOf(window, "title-message"));
            // The window draws: it is one the user sees.
            if (auto* drawn = dynamic_cast<CWindowRenderer*>(window->findObject(CString(".window-renderer"))))
                pwtest::drawWindowFrames(drawn, 1);
            EXPECT_EQ(window->runEvent(CString("close-window")), nullptr);
        }
        settle();
        return told;
    }

    ManagerEditor editor;
    CPresetManager* manager = nullptr;
    CWindowRenderer* renderer = nullptr;
};

using Told = std::vector<std::pair<std::string, std::string>>;

/// Puts the embedded routing presets back as the stored list when it goes: the program's
/// other tests see the list the product starts with.
struct RoutingListRestored
{
    ~RoutingListRestored()
    {
        CDataBuffer embedded;
        CErrorChain* error = CResourceReader::readBlock(CString("AppDataGlobal_routing-presets"),
                                                        CAudioPresetBank::kListBlockTag, embedded);
        EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error).front() : "");
        EXPECT_TRUE(CGlobalData::instance().store(CString("routing-presets"), embedded, nullptr,
                                                  CAudioPresetBank::kListBlockTag));
    }
};

TEST(PresetManagerLimits, TheBankPlusButtonOfAFullListIsRefusedInTheMessageWindow)
{
    const std::vector<int> full(CAudioPresetBank::kMaxListBanks, 0);
    ASSERT_TRUE(storeList(CLocalData::instance(), "shared-banks", full, "582k"));
    ManagerWindow window(false);
    ASSERT_NE(window.manager, nullptr);
    ASSERT_EQ(window.manager->userBanks.size(), full.size());
    // Left: append; right: insert before the selected bank.
    for (char button : {'L', 'R'}) {
        SCOPED_TRACE(button);
        window.click(window.manager->bankAddButton, button);
        EXPECT_EQ(window.takeMessages(), (Told{{"Limit reached",
                                                "A bank list holds at most 256 banks. Delete a bank to make room."}}));
        EXPECT_EQ(window.manager->userBanks.size(), full.size());
        EXPECT_EQ(window.manager->bankListView->wrapper->paragraphCount(), 2 + 256);
        EXPECT_EQ(storedCounts(CLocalData::instance(), "shared-banks"), full);
    }
    // One bank fewer: the press adds one again.
    window.manager->bankListView->wrapper->selectParagraph(2);
    ASSERT_EQ(window.manager->runEvent(CString("bank-delete")), nullptr);
    window.settle();
    window.click(window.manager->bankAddButton, 'L');
    EXPECT_TRUE(window.takeMessages().empty());
    EXPECT_EQ(storedCounts(CLocalData::instance(), "shared-banks"), full);
}

TEST(PresetManagerLimits, ThePresetPlusButtonOfAFullBankIsRefusedInBothWindows)
{
    const int kFull = static_cast<int>(CAudioPresetBank::kMaxPresets);
    struct Case { bool routing; const char* item; std::vector<int> banks; const char* message; };
    const Case cases[] = {
        {false, "shared-banks", {kFull, 1}, "A bank holds at most 1024 presets. Delete a preset, or use another bank."},
        {true, "routing-presets", {kFull}, "The list holds at most 1024 presets. Delete a preset to make room."},
    };
    const RoutingListRestored restored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        CApplicationData& store = c.routing ? static_cast<CApplicationData&>(CGlobalData::instance())
                                            : static_cast<CApplicationData&>(CLocalData::instance());
        ASSERT_TRUE(storeList(store, c.item, c.banks, c.routing ? "BVIO" : "582k"));
        ManagerWindow window(c.routing);
        ASSERT_NE(window.manager, nullptr);
        if (!c.routing) {
            window.manager->bankListView->wrapper->selectParagraph(2);
            ASSERT_EQ(window.manager->bankListView->sendEvent(CString("selected-paragraph-changed")), nullptr);
        }
        window.manager->presetListView->wrapper->selectParagraph(0);
        ASSERT_EQ(window.manager->presetListView->sendEvent(CString("selected-paragraph-changed")), nullptr);
        window.settle();
        for (char button : {'L', 'R'}) {
            SCOPED_TRACE(button);
            window.click(window.manager->presetAddButton, button);
            EXPECT_EQ(window.takeMessages(), (Told{{"Limit reached", c.message}}));
            EXPECT_TRUE(window.manager->pendingRequests.empty());
            EXPECT_EQ(window.manager->userBanks[0]->presets.count(), kFull);
            EXPECT_EQ(storedCounts(store, c.item), c.banks);
        }
        if (!c.routing) {
            // The bank beside it has room.
            window.manager->bankListView->wrapper->selectParagraph(3);
            ASSERT_EQ(window.manager->bankListView->sendEvent(CString("selected-paragraph-changed")), nullptr);
            window.settle();
            window.click(window.manager->presetAddButton, 'L');
            EXPECT_TRUE(window.takeMessages().empty());
            EXPECT_EQ(storedCounts(store, c.item), (std::vector<int>{kFull, 2}));
        }
    }
}

} // namespace
