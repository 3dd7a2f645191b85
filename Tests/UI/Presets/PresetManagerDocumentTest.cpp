// The product's two preset manager windows as the editor document builds them: each finds its
// lists and buttons, listens to its registry and shows its banks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "Core/App/CLocalData.h"
#include "PresetTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;
using namespace presettest;
using Names = std::vector<std::string>;

namespace {

/// Runs event on object with the text attributes given; a failure is a test failure.
void run(CObject* object, const char* event, const std::vector<std::pair<const char*, const char*>>& texts = {})
{
    ASSERT_NE(object, nullptr) << event;
    CAttrMap attributes;
    for (const auto& [name, value] : texts)
        attributes.findOrInsertValue(name).setText(CString(value));
    CErrorChain* error = object->runEvent(CString(event), attributes);
    EXPECT_EQ(error, nullptr) << event << ": " << (error != nullptr ? pwtest::takeLines(error).front() : "");
}

/// A click as the window hands it to a view: press, then release; then the pump.
void press(ManagerEditor& editor, CObject* view)
{
    run(view, "mouse-press", {{"x", "3"}, {"y", "3"}});
    run(view, "mouse-release", {{"x", "3"}, {"y", "3"}});
    editor.pump();
}

/// The open windows made from template tag anywhere under from.
void windowsOf(CObject* from, const char* tag, std::vector<CObject*>& found)
{
    if (from == nullptr)
        return;
    if (from->templateSource != nullptr && pwtest::str(from->templateSource->getAttrString(CString("name"))) == tag)
        found.push_back(from);
    for (CObject* child : from->children)
        windowsOf(child, tag, found);
}
std::vector<CObject*> windowsOf(ManagerEditor& editor, const char* tag)
{
    std::vector<CObject*> found;
    windowsOf(editor.ui, tag, found);
    return found;
}

std::string text(CObject* object, const char* attribute)
{
    return object != nullptr ? pwtest::str(object->getAttrString(CString(attribute))) : "<none>";
}

/// Opens the popup window of template tag from the main window, as its button does; the
/// window's manager, or null.
CPresetManager* openFromMainWindow(ManagerEditor& editor, const char* tag)
{
    CObject* mainWindow = editor.root->findObject(CString("ui.main-window"));
    EXPECT_NE(mainWindow, nullptr);
    if (mainWindow == nullptr)
        return nullptr;
    CAttrMap attributes;
    attributes.findOrInsertValue("popup-tag").setText(CString(tag));
    CErrorChain* error = mainWindow->runEvent(CString("popup-toggle"), attributes);
    EXPECT_EQ(error, nullptr) << (error != nullptr ? testing::PrintToString(pwtest::takeLines(error)) : "");
    editor.pump();
    for (CObject* child : mainWindow->children)
        if (auto* manager = dynamic_cast<CPresetManager*>(child))
            if (pwtest::str(manager->getAttrString(CString("store-name"))) ==
                (std::string(tag) == "ui:win-preset-manager" ? "shared-banks" : "routing-presets"))
                return manager;
    return nullptr;
}

TEST(PresetManagerDocument, BothWindowsBuildWithTheirListsAndButtons)
{
    ManagerEditor editor;
    CPresetManager* main = openFromMainWindow(editor, "ui:win-preset-manager");
    ASSERT_NE(main, nullptr);
    EXPECT_NE(main->registryListenerId, -1);
    ASSERT_NE(main->bankListView, nullptr);
    EXPECT_EQ(rows(main->bankListView)[0], "Session Bank");
    EXPECT_FALSE(rows(main->presetListView).empty());
    for (CView* button : {main->bankAddButton, main->bankDeleteButton, main->bankLoadButton, main->bankSaveButton,
                          main->presetAddButton, main->presetDeleteButton, main->presetReplaceButton,
                          main->presetLoadButton, main->presetSaveButton, main->presetActivateButton,
                          main->presetSetDefaultButton})
        EXPECT_NE(button, nullptr);
    EXPECT_EQ(pwtest::str(main->getAttrString(CString("filename-prefix"))), "Punchwright_");

    ManagerEditor other;
    CPresetManager* routing = openFromMainWindow(other, "ui:win-preset-manager-routing");
    ASSERT_NE(routing, nullptr);
    EXPECT_EQ(routing->bankListView, nullptr);
    EXPECT_EQ(rows(routing->presetListView).size(), 9u);
    EXPECT_EQ(routing->bankAddButton, nullptr);
    EXPECT_NE(routing->presetReplaceButton, nullptr);
    EXPECT_EQ(routing->presetLoadButton, nullptr);
}

// The document's delete button asks first: its confirmation window names the step, its
// "Cancel" leaves the bank as it was, and only its confirm button deletes, once.
TEST(PresetManagerDocument, DeleteAsksInTheConfirmationWindowAndOnlyItsConfirmButtonDeletes)
{
    storeList("shared-banks", storedList({{"Mine", {"582k:A", "582k:B"}}}));
    ManagerEditor editor;
    CPresetManager* manager = openFromMainWindow(editor, "ui:win-preset-manager");
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(rows(manager->bankListView), (Names{"Session Bank", "Factory ROM", "Mine"}));
    click(manager->bankListView, 2);
    click(manager->presetListView, 0);
    ASSERT_EQ(rows(manager->presetListView), (Names{"A", "B"}));
    ASSERT_NE(manager->presetDeleteButton, nullptr);

    struct Case { const char* answer; Names left; };
    const Case cases[] = {{"close", {"A", "B"}}, {"confirm", {"B"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        press(editor, manager->presetDeleteButton);
        std::vector<CObject*> asking = windowsOf(editor, "ui:win-confirmation");
        ASSERT_EQ(asking.size(), 1u);
        EXPECT_EQ(text(asking[0], "title"), "Delete preset?");
        EXPECT_EQ(text(asking[0], "title-message"), "Are you sure you want to delete selected preset?");
        EXPECT_EQ(text(asking[0], "confirm-event"), "preset-delete");
        CObject* answer = asking[0]->findObject(CString((std::string(".panel.buttons.") + c.answer).c_str()));
        ASSERT_NE(answer, nullptr);
        press(editor, answer);
        EXPECT_TRUE(windowsOf(editor, "ui:win-confirmation").empty());
        EXPECT_EQ(rows(manager->presetListView), c.left);
        EXPECT_EQ(banksOf(*manager), (std::vector<std::pair<std::string, Names>>{{"Mine", [&] {
                      Names full;
                      for (const std::string& name : c.left)
                          full.push_back("582k:" + name);
                      return full;
                  }()}}));
    }
}

// A list the store cannot write is told in the document's message window, and the new bank
// stays in the window.
TEST(PresetManagerDocument, AListThatCannotBeStoredOpensTheMessageWindowAndKeepsTheEdit)
{
    storeList("shared-banks", storedList({{"Mine", {"582k:A"}}}));
    ManagerEditor editor;
    CPresetManager* manager = openFromMainWindow(editor, "ui:win-preset-manager");
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->bankAddButton, nullptr);
    // The item's file cannot be replaced: a folder stands in its place.
    const std::string item = pwtest::str(CLocalData::instance().userPath) + "shared-banks";
    ASSERT_EQ(std::system(("rm -f '" + item + "' && mkdir '" + item + "'").c_str()), 0);
    EXPECT_TRUE(windowsOf(editor, "ui:win-message").empty());
    press(editor, manager->bankAddButton);
    std::vector<CObject*> told = windowsOf(editor, "ui:win-message");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(text(told[0], "title"), "Presets not saved");
    // The folder is named, with what ends the refusal, as when the window opens on it.
    EXPECT_EQ(text(told[0], "title-message"),
              "The change could not be written to disk (Is a directory): it is held in memory only. A folder "
              "stands where the list's file should be: move or rename the folder 'shared-banks' in '" +
                  pwtest::str(CLocalData::instance().userPath) + "', then try again.");
    EXPECT_EQ(rows(manager->bankListView), (Names{"Session Bank", "Factory ROM", "Mine", "Bank"}));
    ASSERT_EQ(std::system(("rmdir '" + item + "'").c_str()), 0);
}

} // namespace
