// The editor's current group against the audio side's group parameter on an instance the VST
// adapter made: a group asked for before the routing uses it, then taken up by the routing,
// settles on one group within a few idles.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Other/Interface/CParamInterfaceClientConnector.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "ProductEditor.h"

using namespace brv;
using producteditortest::ProductEditor;

namespace {

pwtest::TemporaryAppDataFolders g_folders("pw-group-selection-tests");

/// Writes value into element 0 of the parameter behind bridge (its path), as one change.
void write(ProductEditor& editor, const char* bridge, double value)
{
    CUIParam* uiParam = editor.makeUIParam(bridge);
    ASSERT_NE(uiParam, nullptr);
    CElementValue element;
    element.v[0] = value;
    uiParam->beginChange(0, -1);
    uiParam->setValue(0, element, -1);
    uiParam->endChange();
}

// The group parameter set to a group the grouping does not use selects no new group; the
// grouping then giving channel 1 to that group used to set the selector and the parameter
// answering each other's echoes for ever, inside the write on the editor's thread. Now the
// write returns, a few idles leave nothing to do, and the editor's group is the one the
// parameter holds, among the groups in use.
TEST(ProductGroupSelection, AGroupAskedForBeforeTheGroupingUsesItSettlesWhenTheGroupingTakesItUp)
{
    constexpr int kIdles = 20;   // the settled exchange needs one
    for (const int32_t group : {7, 5}) {
        SCOPED_TRACE("group " + std::to_string(group));
        pwtest::Watchdog watchdog(120, "the editor's answer to a grouping that takes up the group asked for");
        ProductEditor editor;
        ASSERT_NE(editor.root, nullptr);
        auto* selector = dynamic_cast<CParamGroupSelector*>(editor.root->findObject(CString("ui.groupsel")));
        auto* groupParam = dynamic_cast<CParamBridge*>(editor.root->findObject(CString("ui.groupsel-bridge")));
        auto* connector = dynamic_cast<CParamInterfaceClientConnector*>(
            editor.root->findObject(CString("ui.interface-client-connector")));
        auto* list = dynamic_cast<CValueList*>(editor.root->findObject(CString("ui.groupsel.active-groups-list")));
        ASSERT_TRUE(selector != nullptr && groupParam != nullptr && connector != nullptr && list != nullptr);

        write(editor, "ui.groupsel-bridge", group);
        clienttest::ClientEditor::pump();
        EXPECT_EQ(selector->groupIndex, 0) << "a group the grouping does not use is not selected";

        write(editor, "ui.grouping-bridge", group);
        int idles = 0;
        while (idles < kIdles && (connector->pendingCount() > 0 || pumpPendingCount() > 0)) {
            clienttest::ClientEditor::pump();
            ++idles;
        }
        EXPECT_EQ(connector->pendingCount(), 0) << "the exchange goes on after " << idles << " idles";
        EXPECT_EQ(pumpPendingCount(), 0);

        double held = -1.0;
        ASSERT_TRUE(groupParam->getValues(0, 0, &held));
        EXPECT_EQ(held, selector->groupIndex) << "the editor and the audio side agree";
        std::vector<int32_t> used;
        for (int32_t i = 0; i < list->values.count(); ++i)
            used.push_back(parseIndexSuffix(list->values[i]));
        EXPECT_NE(std::find(used.begin(), used.end(), group), used.end()) << "the grouping took the group up";
        EXPECT_NE(std::find(used.begin(), used.end(), selector->groupIndex), used.end());
    }
}

} // namespace
