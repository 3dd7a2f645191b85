// The product's two preset manager windows as the editor document builds them: each finds its
// lists and buttons, listens to its registry and shows its banks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CAttrMap.h"
#include "PresetTestSupport.h"
#include "Support/TestSupport.h"

using namespace brv;
using namespace presettest;

namespace {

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

} // namespace
