/*
 * Checks how a "ui:style" object turns four boolean preferences into nine output attributes, and
 * how a later preference change travels on to linked objects and windows. The fixture gives every
 * test its own view tree, whose shared window list names the windows to redraw. makeStyle creates
 * the style with its preferences already in place, and outputsOf reads the results back as text. A
 * reader object at the far end of an attribute link records what arrives or refuses it, which
 * makes deliveries countable and lets a failure be placed in the middle of a run.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "BehaviourTestSupport.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"
#include "UI/Behaviour/CStyle.h"
#include "UI/Views/ViewTestTypes.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace brv;
using pwtest::str;
using pwtest::takeLines;

namespace {

// Type "test:style-reader": records every value its "seen" attribute receives and, while
// failing is set, refuses it.
class CStyleReader : public CObject
{
public:
    // Filled before failing is looked at, so a refused value is recorded as well. Entries pile up
    // until a test clears them, which lets a test count deliveries as well as compare values.
    std::vector<std::string> seen;
    bool failing = false;

    static CObject* create(CTypeHandlers* handlers) { return withTypeHandlers(new CStyleReader(), handlers); }
    static void buildHandlerMap(CTypeHandlers* handlers)
    {
        CObject::buildHandlerMap(handlers);
        // The handler receives a plain CObject. The static_cast holds because this handler map is
        // built for the reader's own type, which is registered with create and buildHandlerMap as
        // a pair.
        handlers->attrHandlers.setAttrHandler(CString("seen"), [](CObject* object, CAttrValue& value) -> CErrorChain* {
            auto* reader = static_cast<CStyleReader*>(object);
            reader->seen.push_back(str(value.getText()));
            if (reader->failing)
                return BRV_ERROR(reader->fullName, "reader refused");
            return nullptr;
        });
    }
};

// The order matters: outputsOf reads the names in this sequence and the expected rows are compared
// by position. Moving a name here means moving its column in every row of
// PreferencesGiveTheNineOutputs.
const char* const kOutputs[] = {"button-image-set",         "is-global-light-hidden",   "is-shadow-hidden",
                                "title-frame-spread",       "overlay-gradient-opacity", "scroller-shadow-opacity",
                                "overlay-texture-opacity",  "panel-color",              "panel-gradient-color"};

// The view tests' window ("ui.win" with its renderer "ui.win.renderer") and a style under
// "ui" set up as the document builds it: preferences set first, handlers run by initContent.
class CStyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        behaviourtest::registerBehaviourTypes();
        static std::once_flag once;
        // SetUp runs before every test of the fixture, while the type registration outlasts a
        // single test. The once_flag therefore limits it to one call per process.
        std::call_once(once, [] {
            if (CErrorChain* error = CObject::registerCreator(CString("test:style-reader"), &CStyleReader::create,
                                                              &CStyleReader::buildHandlerMap))
                delete error;
        });
        ASSERT_NE(views.root, nullptr);
        // An entry is the path of a renderer, and the window to redraw is that object's parent:
        // "ui.win.renderer" leads to "ui.win", which is views.root.
        views.windowShared->windows.append(CString("ui.win.renderer"));
    }

    CStyle* makeStyle(bool flat, bool shadows, bool spotlight, bool textures)
    {
        // The preferences travel as initial attributes of createChild, so they are there when the
        // style first computes its outputs. Setting them afterwards would test a change instead of
        // the initial state.
        CAttrMap initial;
        initial.findOrInsertValue("ui-flat-panels").setText(CString(flat ? "true" : "false"));
        initial.findOrInsertValue("ui-shadows").setText(CString(shadows ? "true" : "false"));
        initial.findOrInsertValue("ui-spotlight").setText(CString(spotlight ? "true" : "false"));
        initial.findOrInsertValue("ui-textures").setText(CString(textures ? "true" : "false"));
        CObject* created = nullptr;
        CErrorChain* error = views.tree.ui->createChild(&created, CString("ui:style"), CString("style"), false,
                                                        nullptr, &initial);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. On
        // failure the cast below can yield null, so the callers check the result before using it.
        EXPECT_EQ(error, nullptr) << (error != nullptr ? takeLines(error)[0] : "");
        return dynamic_cast<CStyle*>(created);
    }

    static std::vector<std::string> outputsOf(CStyle* style)
    {
        std::vector<std::string> out;
        for (const char* name : kOutputs)
            out.push_back(str(style->getAttrString(CString(name))));
        return out;
    }

    // GoogleTest constructs a new fixture for each test, so window entries appended in one test,
    // or shared data destroyed in another, do not carry over.
    viewtest::ViewTree views;
};

// The rows show which preference drives what. Flat panels switch the button images and set the
// title frame spread to 1. The texture opacity depends on two preferences: 1.0 and 0.33 with and
// without textures on normal panels, 0.5 and 0 on flat ones. "RealisticPanel" needs both flat and
// textures off, while "RealisticPanelGradient" needs textures off alone.
TEST_F(CStyleTest, PreferencesGiveTheNineOutputs)
{
    struct Row
    {
        // The flags stand in the order of makeStyle's parameters and of the trace text, so a
        // failure in the first row is reported under "0111".
        bool flat, shadows, spotlight, textures;
        std::vector<std::string> outputs;
    };
    // Reals read back as text with four decimals.
    const Row rows[] = {
        // The defaults of the shared settings.
        {false, true, true, true,
         {"shared::is.button", "0", "0", "0", "0.6600", "0.3300", "1.0000", "Panel", "PanelGradient"}},
        {false, true, true, false,
         {"shared::is.button", "0", "0", "0", "0.6600", "0.3300", "0.3300", "RealisticPanel",
          "RealisticPanelGradient"}},
        {true, true, true, false,
         {"shared::is.buttonreal", "0", "0", "1", "0.0000", "0.3300", "0.0000", "Panel", "RealisticPanelGradient"}},
        {true, true, true, true,
         {"shared::is.buttonreal", "0", "0", "1", "0.0000", "0.3300", "0.5000", "Panel", "PanelGradient"}},
        {false, false, false, true,
         {"shared::is.button", "1", "1", "0", "1.0000", "0.0000", "1.0000", "Panel", "PanelGradient"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.flat) + std::to_string(row.shadows) + std::to_string(row.spotlight) +
                     std::to_string(row.textures));
        CStyle* style = makeStyle(row.flat, row.shadows, row.spotlight, row.textures);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(outputsOf(style), row.outputs);
        // Removes the style before the next row creates another one under the same parent with the
        // same name.
        destroyObject(style);
    }

    // The defaults' numbers as numbers, and a preference that is no boolean counts as false.
    CStyle* style = makeStyle(false, true, true, true);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->getAttrInt(CString("is-global-light-hidden")), 0);
    EXPECT_EQ(style->getAttrInt(CString("title-frame-spread")), 0);
    EXPECT_DOUBLE_EQ(style->getAttrReal(CString("overlay-gradient-opacity")), 0.66);
    EXPECT_DOUBLE_EQ(style->getAttrReal(CString("scroller-shadow-opacity")), 0.33);
    EXPECT_DOUBLE_EQ(style->getAttrReal(CString("overlay-texture-opacity")), 1.0);
    ASSERT_EQ(style->setAttrText(CString("ui-shadows"), CString("yes"), true), nullptr);
    EXPECT_EQ(style->getAttrInt(CString("is-shadow-hidden")), 1);
}

TEST_F(CStyleTest, AChangeRewritesEveryOutputToLinkedObjectsAndRedrawsEveryWindow)
{
    // A second window, a list entry that names nothing and one whose parent is no view.
    std::vector<std::string> failure;
    viewtest::CRecordingView* second =
        views.view("win2", views.tree.ui, "is-root-view=true;width=50;height=40", &failure);
    ASSERT_NE(second, nullptr) << (failure.empty() ? "" : failure[0]);
    CObject* renderer = nullptr;
    ASSERT_EQ(second->addChild(&renderer, CString("core:object"), CString("renderer"), false), nullptr);
    // The two unusable entries stand before the second window's on purpose: "ui.win2" can be
    // marked dirty only if the walk through the list goes on after both of them.
    views.windowShared->windows.append(CString("ui.gone.renderer"));
    views.windowShared->windows.append(CString("ui.palette"));
    views.windowShared->windows.append(CString("ui.win2.renderer"));

    CStyle* style = makeStyle(false, true, true, true);
    ASSERT_NE(style, nullptr);
    CObject* reader = views.tree.add("test:style-reader", "reader");
    ASSERT_NE(reader, nullptr);
    // The link expression ties "seen" to the style's panel-color. Making the link already delivers
    // a value, so the record is cleared below and later entries stem from the preference changes
    // alone.
    ASSERT_EQ(reader->setAttrText(CString("seen"), CString("{*/ui.style panel-color}"), true), nullptr);
    auto* recorder = static_cast<CStyleReader*>(reader);
    recorder->seen.clear();

    // Both flags are reset after the style was created, so finding them true later proves that the
    // change itself asked for the redraw.
    views.root->isWholeDirty = false;
    second->isWholeDirty = false;
    // An unchanged value still reaches the linked object.
    ASSERT_EQ(style->setAttrText(CString("ui-shadows"), CString("false"), true), nullptr);
    // Switching shadows off does not affect panel-color, which stays "Panel", yet one new entry
    // shows up: outputs are written again without being compared to their old value.
    EXPECT_EQ(recorder->seen, std::vector<std::string>({"Panel"}));
    EXPECT_TRUE(views.root->isWholeDirty);
    EXPECT_TRUE(second->isWholeDirty);
    EXPECT_EQ(views.root->lastDrawTestFrame, 0);

    ASSERT_EQ(style->setAttrText(CString("ui-textures"), CString("false"), true), nullptr);
    // Textures off with normal panels gives "RealisticPanel", as in the second row of the table
    // test. The record was not cleared in between, so exactly one delivery per change is proven
    // too.
    EXPECT_EQ(recorder->seen, std::vector<std::string>({"Panel", "RealisticPanel"}));
}

TEST_F(CStyleTest, AFailingLinkedObjectStopsTheApplicationBeforeTheRedraw)
{
    CStyle* style = makeStyle(false, true, true, true);
    ASSERT_NE(style, nullptr);
    auto* reader = static_cast<CStyleReader*>(views.tree.add("test:style-reader", "reader"));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->setAttrText(CString("seen"), CString("{*/ui.style panel-color}"), true), nullptr);
    // Set after the link is made, since making the link delivers a value and would otherwise fail
    // already.
    reader->failing = true;
    views.root->isWholeDirty = false;

    std::vector<std::string> lines = takeLines(style->setAttrText(CString("ui-textures"), CString("false"), true));
    ASSERT_GE(lines.size(), 2u);
    // The chain lists the original cause first and the outer context after it, so the reader's
    // message leads and the line naming the style comes last.
    EXPECT_EQ(lines[0], "reader refused");
    EXPECT_TRUE(pwtest::endsWith(lines.back(), "// ui.style")) << lines.back();
    // Written up to the failure, not after it, and no window redrawn.
    EXPECT_EQ(str(style->getAttrString(CString("overlay-texture-opacity"))), "0.3300");
    // The outputs are written in sequence. The texture opacity has moved from 1.0 to 0.33, then
    // the write of panel-color is refused, so the gradient colour keeps "PanelGradient" where a
    // complete run would give "RealisticPanelGradient".
    EXPECT_EQ(str(style->getAttrString(CString("panel-gradient-color"))), "PanelGradient");
    EXPECT_FALSE(views.root->isWholeDirty);
}

TEST_F(CStyleTest, MissingWindowSharedDataIsLoggedAndTheStyleStillApplies)
{
    // Destroyed before the style exists, so even its first application finds no window list. The
    // pointer is cleared right after, which leaves the fixture without a dangling reference.
    destroyObject(views.windowShared);
    views.windowShared = nullptr;
    // The capture must start before makeStyle, because the message is logged while the style is
    // being created.
    pwtest::LogCapture log;
    CStyle* style = makeStyle(true, true, true, true);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(str(style->getAttrString(CString("button-image-set"))), "shared::is.buttonreal");
    EXPECT_TRUE(log.has("NULL pointer usage detected!"));
}

} // namespace
