/*
 * Checks a read-out, a text view that shows one element of a parameter and writes accepted edits
 * back to it. The value travels from the parameter through the read-out's ui-param into its
 * "title" attribute and on to the text wrapper. An edit takes the opposite way and ends as one
 * undo step, or as none if the value stays the same. The tests also cover a read-out without a
 * binding, one given a shared attribute, and changes by drag and wheel through a controller. Most
 * checks depend on pump() having run after a change, which the rig's helpers do.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Support/EventTestTypes.h"
#include "ParamControlsTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"

using namespace brv;
using namespace paramcontrolstest;

namespace {

// A read-out "value" on the rig's window, made as the document makes one: attributes set,
// init (its ui-param made there from the run-time template), initChilds. "gain" holds the
// elements 0.5 and 0.25 of one group (0 … 1, two decimals).
struct ReadOutRig : Rig
{
    ReadOutRig()
    {
        loadUIParamTemplate(ui);
        defineParam(*this, "gain", {{0.5, 0.25}}, 1.0);
        texts("names", "names", {"L", "R"});
        pump();
    }

    // The read-out is created with its tags and size first and the test's own attributes after
    // them. Notices sent while it was built are thrown away, so tests count just their own edits.
    // The name must differ when a test puts a second read-out on the same window.
    CReadOut* make(const std::vector<std::pair<const char*, const char*>>& attributes, const char* name = "value")
    {
        std::vector<std::pair<const char*, const char*>> all = {
            {"ui-param-tag", "ui:ui-param"}, {"ui-param-controller-tag", "ui:ui-param-controller"},
            {"width", "60"}, {"height", "20"}};
        all.insert(all.end(), attributes.begin(), attributes.end());
        auto* made = dynamic_cast<CReadOut*>(view("ui:readout", name, all));
        pump();
        connector->take();
        return made;
    }

    /// The user's accepted edit: typed becomes the read-out's text, as the text view puts it.
    CErrorChain* type(CReadOut* view, const char* typed)
    {
        // The text goes into the wrapper's first paragraph and onTextChanged is called directly,
        // so no keyboard focus or key events are needed. The typed text is passed on untrimmed,
        // since trimming is part of what is tested.
        view->wrapper->changeParagraphText(0, CString(typed));
        CErrorChain* error = view->onTextChanged();
        pump();
        return error;
    }

    eventtest::CProbe* listener()
    {
        eventtest::registerEventTypes();
        return dynamic_cast<eventtest::CProbe*>(child(ui, "test:probe", "listener", {}));
    }

    // Reads the attribute, not the drawn text, so it shows what the read-out last wrote for
    // itself.
    static std::string title(CReadOut* view) { return pwtest::str(view->getAttrString(CString("title"))); }
};

TEST(CReadOut, ShowsTheElementItIsGivenAndTheDefaultWhileItHasNone)
{
    ReadOutRig rig;
    // Element 0 holds 0.5 and is shown with the parameter's two decimals as "0.50".
    CReadOut* view = rig.make({{"bridge", "ui.gain"}, {"default-value", "?"}, {"element", "0"}});
    ASSERT_NE(view->uiParam, nullptr);
    EXPECT_EQ(view->children[0], view->uiParam) << "the ui-param is the read-out's first child";
    EXPECT_EQ(ReadOutRig::title(view), "0.50");
    EXPECT_FALSE(view->isDisabled());

    ASSERT_EQ(view->setAttrText(CString("element"), CString("1"), true), nullptr);
    EXPECT_EQ(ReadOutRig::title(view), "0.25");
    // Index -1 means no element: the default text replaces the value and the view is disabled.
    ASSERT_EQ(view->setAttrText(CString("element"), CString("-1"), true), nullptr);
    EXPECT_EQ(ReadOutRig::title(view), "?");
    EXPECT_TRUE(view->isDisabled());

    CObject* created = nullptr;
    // Built by hand because init is expected to fail here and its error chain has to be read. The
    // attributes still come before init, which makes the ui-param from them.
    ASSERT_EQ(rig.window->addChild(&created, CString("ui:readout"), CString("missing"), false), nullptr);
    ASSERT_EQ(created->setAttrText(CString("ui-param-tag"), CString("ui:ui-param"), false), nullptr);
    ASSERT_EQ(created->setAttrText(CString("bridge"), CString("ui.nothing"), false), nullptr);
    const std::vector<std::string> lines = pwtest::takeLines(created->init());
    ASSERT_FALSE(lines.empty()) << "a bridge that names nothing fails the ui-param, and the read-out with it";
    // The read-out adds its own line after that of the failed ui-param, so the last line names the
    // outer object.
    EXPECT_NE(lines.back().find("CReadOut"), std::string::npos) << lines.back();
}

// Every change notice writes "title", whose entry the read-out keeps between notices: also
// after its attribute set lost the entry, the notice makes it anew and the text view shows
// what it says.
TEST(CReadOut, ANoticeWritesTheTitleAgainAfterItsEntryWent)
{
    ReadOutRig rig;
    CReadOut* view = rig.make({{"bridge", "ui.gain"}, {"default-value", "?"}, {"element", "0"}});
    ASSERT_NE(view, nullptr);
    struct Step
    {
        const char* element;
        bool titleRemoved;
        const char* shown;
    };
    // Steps with and without a removal alternate. A step after a removal shows that the newly made
    // entry is the one used from then on, for example "-1" giving "?" after "0" had made the entry
    // again.
    const Step steps[] = {{"1", false, "0.25"}, {"0", true, "0.50"}, {"-1", false, "?"},
                          {"1", true, "0.25"},  {"0", false, "0.50"}};
    int32_t spares = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("element ") + step.element + (step.titleRemoved ? ", title removed" : ""));
        if (step.titleRemoved) {
            CAttrMap::Node* entry = view->attributes.find("title");
            ASSERT_NE(entry, view->attributes.end());
            view->attributes.erase(entry);
            // Entries of other names may take the storage of the removed one.
            const std::string spare = "spare-" + std::to_string(spares++);
            ASSERT_EQ(view->setAttrText(CString(spare.c_str()), CString(), true), nullptr);
        }
        ASSERT_EQ(view->setAttrText(CString("element"), CString(step.element), true), nullptr);
        // The entry must be back in the map, and the attribute and the wrapper's paragraph must
        // agree. A write into the removed entry's old storage would miss at least one of these
        // checks.
        ASSERT_NE(view->attributes.find("title"), view->attributes.end());
        EXPECT_EQ(ReadOutRig::title(view), step.shown);
        EXPECT_EQ(pwtest::str(view->wrapper->getParagraph(0)->text), step.shown);
    }
}

TEST(CReadOut, AnAcceptedEditIsOneChangeUnlessItChangesNothing)
{
    ReadOutRig rig;
    CReadOut* view = rig.make({{"bridge", "ui.gain"}, {"default-value", "?"}, {"element", "1"}});
    eventtest::CProbe* probe = rig.listener();
    // The probe gets a "ping" for each "text-changed" event of this read-out, found by its full
    // name, so the calls can be counted.
    probe->listenObject(view->fullName, CString("text-changed"), CString("ping"));
    const int32_t steps = rig.undoSteps();

    struct Case
    {
        const char* typed;
        bool changes;
        double value;   // of element 1 afterwards
    };
    // The order matters, because each row starts from the value the one before it left. The first
    // changes 0.25 to 0.35, the next five leave it there, and "0,7" is read with the comma as
    // decimal point and shown as "0.70". Over the whole table two undo steps are added.
    const Case cases[] = {
        {"  0.35 ", true, 0.35},
        {"0.35", false, 0.35},      // the value text itself
        {" \t0.35\r\n", false, 0.35},   // equal once trimmed
        {"", false, 0.35},          // emptied: the placeholder "?", which no converter reads
        {"?", false, 0.35},
        {"abc", false, 0.35},
        {"0,7", true, 0.7},
    };
    int32_t expectedSteps = steps;
    size_t pings = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(rig.type(view, c.typed), nullptr) << c.typed;
        if (c.changes)
            ++expectedSteps;
        EXPECT_EQ(rig.undoSteps(), expectedSteps) << "'" << c.typed << "'";
        const std::vector<std::string> sent = changes(rig.connector->take());
        EXPECT_EQ(sent.empty(), !c.changes) << "'" << c.typed << "'";
        // The edit belongs to element 1. Reading element 0 as well shows that writing one element
        // does not overwrite its neighbour in the same group.
        EXPECT_NEAR(view->uiParam->getValue(0).v[0], 0.5, 1e-9) << "element 0 untouched";
        EXPECT_NEAR(view->uiParam->getValue(1).v[0], c.value, 1e-9) << "'" << c.typed << "'";
        // Comparing doubles with == holds here because both sides come from the same literal 0.35
        // and no arithmetic lies between them.
        EXPECT_EQ(ReadOutRig::title(view), c.value == 0.35 ? "0.35" : "0.70") << "the value's text, not the typed one";
        // The event reports the accepted edit, not a changed value, so the count also rises for
        // the rows that make no undo step.
        EXPECT_EQ(probe->callCount(), ++pings) << "\"text-changed\" after every accepted edit";
    }
    EXPECT_EQ(ReadOutRig::title(view), "0.70");
}

TEST(CReadOut, AnEmptiedTextCommitsTheDefault)
{
    ReadOutRig rig;
    CReadOut* view = rig.make({{"bridge", "ui.names"}, {"default-value", "IN"}, {"element", "1"}});
    EXPECT_EQ(ReadOutRig::title(view), "R");
    // Blanks are trimmed to an empty text, and the default "IN" takes its place. This parameter
    // holds texts, so "IN" is a valid value and is stored, while a "?" for the numeric "gain"
    // could not be read and changed nothing.
    ASSERT_EQ(rig.type(view, "   "), nullptr);
    EXPECT_EQ(ReadOutRig::title(view), "IN");
    CString text;
    // Asks the parameter side for the text, which shows that the default was stored and not merely
    // displayed.
    view->uiParam->getValueText(1, text, -1);
    EXPECT_EQ(pwtest::str(text), "IN");
}

TEST(CReadOut, WithoutABindingItKeepsWhatWasTypedAsItStands)
{
    ReadOutRig rig;
    // With no bridge there is no ui-param, and so no converter that could turn "007" into a
    // number. Trimming still applies, and the event is still sent.
    CReadOut* view = rig.make({{"title", "x"}});
    EXPECT_EQ(view->uiParam, nullptr);
    eventtest::CProbe* probe = rig.listener();
    probe->listenObject(view->fullName, CString("text-changed"), CString("ping"));
    ASSERT_EQ(rig.type(view, "  007 {x} "), nullptr);
    EXPECT_EQ(ReadOutRig::title(view), "007 {x}");
    EXPECT_EQ(probe->callCount(), 1u);
}

TEST(CReadOut, ASharedAttributeNameBecomesALiveLinkOfTheUIParam)
{
    ReadOutRig rig;
    CObject* settings = rig.child(rig.ui, "core:object", "global-data", {{"drag-precision", "0.8"}});
    (void)settings;
    CObject* created = nullptr;
    ASSERT_EQ(rig.window->addChild(&created, CString("ui:readout"), CString("shared"), false), nullptr);
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"ui-param-tag", "ui:ui-param"}, {"shared-attribute", "ui.global-data.drag-precision"},
             {"shared-attribute-name", "drag-precision"}})
        ASSERT_EQ(created->setAttrText(CString(key), CString(value), false), nullptr);
    // The shared attribute names no setting here: the ui-param's init reports it, and the
    // map it was made with is still what the read-out gave it.
    CErrorChain* error = created->init();
    CObject* uiParam = created->findObject(CString(".ui-param"));
    ASSERT_NE(uiParam, nullptr);
    // The caller owns the returned chain and must free it. Deleting a null pointer does nothing,
    // so this line also holds when init reports no error.
    delete error;
    EXPECT_TRUE(static_cast<CReadOut*>(created)->isSharedAttribute);
    EXPECT_EQ(pwtest::str(uiParam->getAttrString(CString("shared-attribute"))), "ui.global-data.drag-precision");
}

TEST(CReadOut, WithAControllerADragIsOneStepAndTheWheelOneNotch)
{
    ReadOutRig rig;
    CReadOut* view = rig.make({{"bridge", "ui.gain"}, {"element", "0"}, {"needs-ui-param-controller", "true"}});
    ASSERT_NE(view->controller, nullptr);
    const int32_t steps = rig.undoSteps();
    // The map stays empty for press, move and release: the movement comes from rig.move(), not
    // from the event's attributes.
    CAttrMap attributes;
    ASSERT_EQ(view->onMousePress(attributes), nullptr);
    rig.move(-10);
    ASSERT_EQ(view->onMouseMove(attributes), nullptr);
    rig.move(-10);
    ASSERT_EQ(view->onMouseMove(attributes), nullptr);
    // The two moves belong to one drag, which the release ends. Together they must add a single
    // undo step, and the negative movement raises the value above its starting 0.5.
    ASSERT_EQ(view->onMouseRelease(attributes), nullptr);
    rig.pump();
    EXPECT_EQ(rig.undoSteps(), steps + 1);
    EXPECT_GT(view->uiParam->getNormalizedValue(0).v[0], 0.5);

    const double before = view->uiParam->getNormalizedValue(0).v[0];
    // A negative delta lowers the value. The test compares directions and not amounts, so it does
    // not depend on the size of a notch.
    attributes.findOrInsertValue("delta").setReal(-1.0);
    ASSERT_EQ(view->onMouseWheel(attributes), nullptr);
    rig.pump();
    EXPECT_LT(view->uiParam->getNormalizedValue(0).v[0], before);

    // The same parameter without "needs-ui-param-controller". The wheel call must still succeed,
    // but element 1 keeps its 0.25.
    CReadOut* plain = rig.make({{"bridge", "ui.gain"}, {"element", "1"}}, "plain");
    EXPECT_EQ(plain->controller, nullptr);
    CAttrMap wheel;
    wheel.findOrInsertValue("delta").setReal(1.0);
    ASSERT_EQ(plain->onMouseWheel(wheel), nullptr);
    rig.pump();
    EXPECT_NEAR(plain->uiParam->getValue(1).v[0], 0.25, 1e-9) << "without a controller the wheel changes nothing";
}

} // namespace
