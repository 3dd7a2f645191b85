/*
 * Checks what happens to "{...}" references when an attribute is set, and how "{*...}" references
 * keep two objects linked afterwards. A plain reference is replaced once by the text it names; a
 * star reference also enters the target in the source's linkMap and the source in the target's
 * linkSources, so later changes of the source are passed on. While a change travels,
 * propagatingAttrs marks it on the object passing it on, which is how cycles are stopped. Most
 * reference tests start from a fresh ReferenceTree, while the propagation tests use CLinked
 * objects, whose "x" handler logs each run in order.
 */
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"
#include "Core/Support/TreeTestSupport.h"

using namespace pwtest;

namespace brv {
namespace {

// An object whose type handles the attribute "x": each run is recorded as "name:x=text",
// and the handler fails while failing is set.
class CLinked : public CObject
{
public:
    // The log is kept by reference, so it must outlive the object; the tests declare it before the
    // root that owns the objects.
    CLinked(std::vector<std::string>& log, const char* label) : log(log), label(label) {}

    // The handler is static because the handler map holds a plain function. The downcast holds
    // only while linkedHandlers() is given to CLinked objects alone.
    static CErrorChain* onX(CObject* object, CAttrValue& value)
    {
        CLinked* self = static_cast<CLinked*>(object);
        // Recorded before the failure check, so a refused run appears in the log too.
        self->log.push_back(self->label + ":x=" + str(value.getText()));
        if (self->failing)
            return BRV_ERROR(CString::emptyString, "x refused");
        return nullptr;
    }

    std::vector<std::string>& log;
    std::string label;
    bool failing = false;
};

// One handler map shared by all CLinked objects and filled at the first call. The "x" entry leaves
// it non-empty, so later calls skip the building.
CTypeHandlers& linkedHandlers()
{
    static CTypeHandlers handlers;
    if (handlers.attrHandlers.isEmpty()) {
        // The handlers of CObject come first and "x" is added to them, so the linked objects keep
        // the base behaviour for everything else.
        CObject::buildHandlerMap(&handlers);
        handlers.attrHandlers.setAttrHandler(CString("x"), &CLinked::onX);
    }
    return handlers;
}

using treetest::attach;

// Short form for a plain CObject; it stands beside the imported three-argument attach as an
// overload.
CObject* attach(CObject* parent, const char* name)
{
    return treetest::attach(parent, new CObject(), name);
}

// Lets a unique_ptr release a whole tree through destroyObject instead of delete, also when an
// assertion leaves the test early.
struct DestroyTree
{
    void operator()(CObject* object) const { destroyObject(object); }
};
using TreeHolder = std::unique_ptr<CObject, DestroyTree>;

TreeHolder newRoot()
{
    TreeHolder root(new CObject());
    root->makeRoot();
    return root;
}

// ASSERT_EQ returns from the enclosing function, so here it ends only this helper: a failed set
// marks the test as failed, but the test runs on.
void set(CObject* object, const char* name, const char* text)
{
    ASSERT_EQ(object->setAttrText(CString(name), CString(text), true), nullptr);
}

std::string text(CObject* object, const char* name)
{
    return str(object->getAttrString(CString(name)));
}

// Whether no change of object is marked as being passed on any more.
bool noneMarked(CObject* object)
{
    // A marker may stay in the map with the value 0 once its change has been passed on, so the
    // values are tested and not whether the map is empty.
    for (CStringMap<uint8_t>::Node* marker : object->propagatingAttrs)
        if (marker->value != 0)
            return false;
    return true;
}

// Installs a shared root object with a "project" child for the scope.
class SharedProject
{
public:
    // The object installed before is remembered first, so that scopes can nest and the destructor
    // can put it back.
    SharedProject() : previous(sharedRootObject()), shared(newRoot())
    {
        CObject* project = attach(shared.get(), "project");
        set(project, "app-name", "Punchwright");
        set(project, "app-version", "1.2");
        // Installed only when the project child and its attributes are complete. The references in
        // the tests reach that child by the path "/shared::project".
        setSharedRootObject(shared.get());
    }
    // The destructor body runs before the members are destroyed, so the global pointer no longer
    // refers to this tree when the holder releases it.
    ~SharedProject() { setSharedRootObject(previous); }

private:
    CObject* previous;
    TreeHolder shared;
};

// root ("color" root-red, "theme" dark)
//   ui
//     panel ("color" red, "count" 3, "tempo" 120.0, "bridge" b1)
//       view  ("a" A, "b" B, "ref" a, "target" ^, "raw" holding the unexpanded "{a}")
struct ReferenceTree
{
    // Attributes go in from the top down, and none of the texts set here holds a reference, so the
    // tree starts without links.
    ReferenceTree() : root(newRoot())
    {
        set(root.get(), "color", "root-red");
        set(root.get(), "theme", "dark");
        ui = attach(root.get(), "ui");
        panel = attach(ui, "panel");
        set(panel, "color", "red");
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(panel->setAttrInt(CString("count"), 3, true), nullptr);
        EXPECT_EQ(panel->setAttrReal(CString("tempo"), 120.0, true), nullptr);
        set(panel, "bridge", "b1");
        view = attach(panel, "view");
        set(view, "a", "A");
        set(view, "b", "B");
        set(view, "ref", "a");
        set(view, "target", "^");
        // Stored as it stands, the way the child creation stores names.
        view->attributes.findOrInsert("raw")->value.setText(CString("{a}"));
    }

    // The holder owns all the nodes; the raw pointers below are valid as long as it lives.
    TreeHolder root;
    CObject* ui = nullptr;
    CObject* panel = nullptr;
    CObject* view = nullptr;
};

// In these rows a reference is a name, optionally led by "@" for this object only or by "/path "
// for another start, and optionally followed by "?" and a default. Without "@" a missing attribute
// is searched for in the ancestors. The first "?" alone separates the default, so "{x?a?b}" gives
// "a?b". An empty name means the attribute being set: "{?Panel}" on "color" finds nothing on the
// view, then "red" on the panel, and the default is not used.
TEST(CObjectLinks, BraceReferencesAreReplacedByTheTextsTheyName)
{
    SharedProject project;
    struct Row
    {
        const char* name;   // the attribute being set on "view"
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"t", "{a} and {b}", "A and B"},
        {"t", "{a}{b}", "AB"},
        // Only the last "{" is examined: without a "}" after it nothing is replaced.
        {"t", "{a} and {b", "{a} and {b"},
        {"t", "a}b", "a}b"},
        {"t", "{", "{"},
        {"t", "}", "}"},
        {"t", "x{", "x{"},
        {"t", "{x?a?b}", "a?b"},
        {"t", "{x?}", ""},
        {"t", "{missing}tail", "tail"},
        {"t", "{missing?none}tail", "nonetail"},
        {"t", "{}", ""},
        {"t", "{color}", "red"},            // the nearest ancestor that has it
        {"t", "{theme}", "dark"},
        {"t", "{@color}", ""},              // this object only
        {"t", "{@a}", "A"},
        {"t", "{@?solo}", "solo"},
        {"t", "{full-name}.c", "ui.panel.view.c"},
        {"t", "{/^ color}", "red"},
        {"t", "{/^^ color}", "root-red"},   // "ui" has none; its ancestors are searched
        {"t", "{@/^^ color}", ""},
        {"t", "{@/^^ color?none}", "none"},
        {"t", "{/^ a}", ""},                // the path's object and its ancestors, not this one
        {"t", "{/ui.panel color}", "red"},
        {"t", "{/nowhere color?dflt}", "dflt"},
        {"t", "{/shared::project app-name} v{/shared::project app-version}", "Punchwright v1.2"},
        {"t", "{{ref}}", "A"},              // inner first: "{ref}" gives "a", then "{a}"
        {"t", "{/{target} color}", "red"},  // the inner reference builds the path
        {"t", "{raw}", "A"},                // a value holding a reference is expanded in turn
        {"color", "{}", "red"},             // the attribute being set, from an ancestor
        {"color", "{?Panel}", "red"},
        {"bridge", "{/^?Panel}", "b1"},
        {"nothing", "{/^?Panel}", "Panel"},
        {"color", "{@}", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " = " + row.text);
        // A tree for each row, so that a value set by one row cannot be found by the references of
        // the next.
        ReferenceTree tree;
        ASSERT_EQ(tree.view->setAttrText(CString(row.name), CString(row.text), true), nullptr);
        EXPECT_EQ(text(tree.view, row.name), row.expected);
    }
}

// The type is decided after the replacement: "{/^ count}" becomes the text "3", which is then
// stored as an integer.
TEST(CObjectLinks, ExpandedTextIsParsedAgain)
{
    ReferenceTree tree;
    set(tree.view, "n", "{/^ count}");
    CAttrValue& number = tree.view->attributes.find(CString("n"))->value;
    EXPECT_EQ(number.type(), CAttrValue::kTypeInt);
    EXPECT_EQ(tree.view->getAttrInt(CString("n")), 3);

    // A real reads back with four decimals and then stays text.
    set(tree.view, "r", "{/^ tempo}");
    CAttrValue& real = tree.view->attributes.find(CString("r"))->value;
    EXPECT_EQ(real.type(), CAttrValue::kTypeText);
    EXPECT_EQ(text(tree.view, "r"), "120.0000");

    set(tree.view, "flag", "{@missing?true}");
    // A default is parsed like a found value, so the text "true" after the "?" ends up as a truth
    // value.
    EXPECT_EQ(tree.view->attributes.find(CString("flag"))->value.type(), CAttrValue::kTypeBool);
}

TEST(CObjectLinks, AssignedTextValuesAreExpandedAndOtherValuesCopied)
{
    ReferenceTree tree;
    CAttrValue reference;
    // setText on a bare value has no object to search from, so the braces stay in it;
    // assignAttribute expands them, and the resulting "3" becomes an integer.
    reference.setText(CString("{/^ count}"));
    ASSERT_EQ(tree.view->assignAttribute(CString("n"), reference, true), nullptr);
    EXPECT_EQ(tree.view->attributes.find(CString("n"))->value.type(), CAttrValue::kTypeInt);
    EXPECT_EQ(tree.view->getAttrInt(CString("n")), 3);

    // Without a complete reference the value is copied in its own form.
    CAttrValue plain;
    // The brace is never closed, so there is nothing to replace and the text arrives unchanged.
    plain.setText(CString("{open"));
    ASSERT_EQ(tree.view->assignAttribute(CString("p"), plain, true), nullptr);
    EXPECT_EQ(text(tree.view, "p"), "{open");
}

// Texts from lists, presets and files are stored as written: not parsed into numbers or
// truth values, no reference expanded, and so along the links and through assignments.
TEST(CObjectLinks, LiteralTextsStayTextAlongLinksAndAssignments)
{
    ReferenceTree tree;
    set(tree.view, "c", "{*/^ title}");
    // Each sample would change if it were treated as an ordinary text: a number, a truth value, a
    // plain reference and a star reference; the empty text is the edge case.
    const char* const texts[] = {"007", "true", "{/^ count}", "{*/^ color}", ""};
    for (const char* literal : texts) {
        SCOPED_TRACE(literal);
        // The view's "c" was linked to "title" before that attribute existed, so this set has to
        // carry both the text and its literal mark across the link.
        ASSERT_EQ(tree.panel->setAttrLiteralText(CString("title"), CString(literal), true), nullptr);
        CAttrValue& stored = tree.panel->attributes.find(CString("title"))->value;
        EXPECT_EQ(stored.type(), CAttrValue::kTypeText);
        EXPECT_TRUE(stored.isLiteral());
        EXPECT_EQ(text(tree.panel, "title"), literal);
        EXPECT_EQ(text(tree.view, "c"), literal) << "the linked copy";
        EXPECT_TRUE(tree.view->attributes.find(CString("c"))->value.isLiteral());
        // The literal mark must survive the copy as well. Without it, assignAttribute would turn
        // "{/^ count}" into 3.
        CAttrValue copy;
        copy.assign(stored);
        ASSERT_EQ(tree.view->assignAttribute(CString("d"), copy, true), nullptr);
        EXPECT_EQ(text(tree.view, "d"), literal);
    }
    // The same literal text again keeps its copy; any other store ends the literal form.
    CAttrValue& stored = tree.panel->attributes.find(CString("title"))->value;
    stored.setLiteralText(CString("a text longer than the inside room of a string"));
    // The address of the stored string is compared, not its content, to show that the second
    // identical store left the string in place.
    const CString* kept = &stored.getText();
    stored.setLiteralText(CString("a text longer than the inside room of a string"));
    EXPECT_EQ(&stored.getText(), kept);
    stored.setText(CString("007"));
    EXPECT_FALSE(stored.isLiteral());
    // The same "007" that stayed text as a literal is now parsed into an integer.
    EXPECT_EQ(stored.type(), CAttrValue::kTypeInt);
}

// The old value is read before the new one is stored. The first "{t}" finds nothing and gives
// "-new"; the second finds "-new" and gives "-new+more", so the new text never refers to itself.
TEST(CObjectLinks, ReferenceToTheAttributeBeingSetSeesOnlyItsPreviousContent)
{
    ReferenceTree tree;
    set(tree.view, "t", "{t}-new");
    EXPECT_EQ(text(tree.view, "t"), "-new");
    set(tree.view, "t", "{t}+more");
    EXPECT_EQ(text(tree.view, "t"), "-new+more");
}

TEST(CObjectLinks, WideReferenceValuesMakeTheTextWide)
{
    ReferenceTree tree;
    CString omega;
    // The unit 0x03A9 does not fit into one byte, so the source text is wide while the text around
    // the reference is narrow.
    omega.appendUnit(0x03A9);
    ASSERT_EQ(tree.panel->setAttrText(CString("unit"), omega, true), nullptr);
    set(tree.view, "t", "x{/^ unit}y");
    const CString& result = tree.view->getAttrString(CString("t"));
    ASSERT_TRUE(result.isWide());
    // One unit replaces the whole reference, leaving x, omega and y.
    ASSERT_EQ(result.length(), 3);
    EXPECT_EQ(result.unitAt(0), static_cast<uint32_t>('x'));
    EXPECT_EQ(result.unitAt(1), 0x03A9u);
    EXPECT_EQ(result.unitAt(2), static_cast<uint32_t>('y'));
}

TEST(CObjectLinks, ExpansionOfASelfProducingReferenceStopsAndIsLogged)
{
    ReferenceTree tree;
    // Written directly into the attribute map, because setAttrText would expand the references
    // instead of storing them.
    tree.view->attributes.findOrInsert("loop")->value.setText(CString("{loop}"));
    tree.view->attributes.findOrInsert("grow")->value.setText(CString("x{grow}"));

    LogCapture log;
    set(tree.view, "t", "{loop}");
    // "{loop}" yields itself at every replacement, so the text looks untouched when the bound is
    // reached; the log line, with the attribute and the object's full name, is what tells that
    // expansion was cut off.
    EXPECT_EQ(text(tree.view, "t"), "{loop}");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("'t'"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("ui.panel.view"), std::string::npos) << log.lines[0];

    // A growing text is cut at the same number of replacements.
    set(tree.view, "u", "{grow}");
    // Each replacement turns "{grow}" into "x{grow}". After kMaxReferenceReplacements rounds there
    // are that many x in front of one reference that is left as it stands.
    EXPECT_EQ(text(tree.view, "u"), std::string(CObject::kMaxReferenceReplacements, 'x') + "{grow}");
    EXPECT_EQ(log.lines.size(), 2u);

    // Texts that need many replacements, but fewer than the bound, are not affected.
    std::string many;
    // Builds exactly kMaxReferenceReplacements references, each needing one replacement. All of
    // them are resolved and no further line is logged, so reaching the bound with nothing left
    // over is not an error.
    for (int i = 0; i < CObject::kMaxReferenceReplacements; ++i)
        many += "{a}";
    set(tree.view, "v", many.c_str());
    EXPECT_EQ(text(tree.view, "v"), std::string(CObject::kMaxReferenceReplacements, 'A'));
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(CObjectLinks, StarReferenceFollowsTheSourceUntilTheLinkedObjectIsUninitialised)
{
    ReferenceTree tree;
    set(tree.view, "c", "{*/^ color}");
    EXPECT_EQ(text(tree.view, "c"), "red");

    // The source keeps a map for each linked object, from its own attribute to the target's: here
    // panel.linkMap[view] holds "color" to "c". The view's linkSources is the way back, needed to
    // find the sources when the view goes.
    auto entry = tree.panel->linkMap.find(tree.view);
    ASSERT_NE(entry, tree.panel->linkMap.end());
    ASSERT_EQ(entry->value.size(), 1);
    EXPECT_EQ(str(entry->value.find(CString("color"))->value), "c");
    EXPECT_NE(tree.view->linkSources.find(tree.panel), tree.view->linkSources.end());

    set(tree.panel, "color", "blue");
    EXPECT_EQ(text(tree.view, "c"), "blue");
    // The value travels with its type, so an integer arrives as an integer and not as text.
    ASSERT_EQ(tree.panel->setAttrInt(CString("color"), 7, true), nullptr);
    EXPECT_EQ(tree.view->getAttrInt(CString("c")), 7);
    // Other attributes of the source do not travel.
    set(tree.panel, "bridge", "b2");
    EXPECT_EQ(text(tree.view, "bridge"), "");

    // Setting the same text again registers the same mapping once.
    set(tree.view, "c", "{*/^ color}");
    // Counts both levels: still one linked object, and still one mapping for it.
    EXPECT_EQ(tree.panel->linkMap.size(), 1);
    EXPECT_EQ(tree.panel->linkMap.find(tree.view)->value.size(), 1);

    // Uninit takes the view out of the panel's linkMap, so the panel keeps no pointer to it. The
    // attributes stay readable: "c" still holds the last value that arrived, 7, and "green" does
    // not reach it.
    tree.view->uninit();
    EXPECT_EQ(tree.panel->linkMap.find(tree.view), tree.panel->linkMap.end());
    set(tree.panel, "color", "green");
    EXPECT_EQ(text(tree.view, "c"), "7");
}

// Registering the link does not depend on finding a value. Each row first checks the text given at
// once and then that a later change of the source attribute arrives.
TEST(CObjectLinks, LinkIsRegisteredEvenWhenTheSourceHasNoTextYet)
{
    struct Row
    {
        const char* what;
        const char* reference;
        const char* sourceAttribute;
        const char* now;
    };
    const Row rows[] = {
        {"source attribute absent", "{*/^ shade}", "shade", ""},
        {"\"scheme\" gives nothing now", "{*/^ scheme}", "scheme", ""},
        {"words after the second ignored", "{*/^ color extra words}", "color", "red"},
        {"runs of blanks make no words", "{*  /^   color  }", "color", "red"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReferenceTree tree;
        set(tree.panel, "scheme", "dark");
        set(tree.view, "c", row.reference);
        // In the "scheme" row the panel already holds "dark", yet the reference gives empty text
        // at first; a change afterwards is passed on like in the other rows.
        EXPECT_EQ(text(tree.view, "c"), row.now);
        set(tree.panel, row.sourceAttribute, "later");
        EXPECT_EQ(text(tree.view, "c"), "later");
    }
}

// A star reference needs two words, a source and an attribute, and a source that is another,
// writable object. Otherwise the text becomes empty and no map on either side gains an entry.
TEST(CObjectLinks, StarReferencesThatCannotLinkGiveEmptyTextAndRegisterNothing)
{
    struct Row
    {
        const char* what;
        const char* reference;
    };
    const Row rows[] = {
        {"one word", "{*x}"},
        {"no words", "{*}"},
        {"only blanks", "{*   }"},
        {"no object at the path", "{*/nowhere color}"},
        {"this object itself", "{*/. a}"},
        {"a numbered name is no base name", "{*style#5 color}"},
        {"a read-only source", "{*/^ color}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReferenceTree tree;
        // The numbered object really exists, so that row fails because of the form of the name and
        // not because nothing is found.
        attach(tree.ui, "style#5");
        tree.panel->readOnly = std::string(row.what) == "a read-only source";
        set(tree.view, "c", row.reference);
        EXPECT_EQ(text(tree.view, "c"), "");
        EXPECT_TRUE(tree.view->linkSources.isEmpty());
        EXPECT_TRUE(tree.view->linkMap.isEmpty());
        EXPECT_TRUE(tree.panel->linkMap.isEmpty());
        tree.panel->readOnly = false;
    }
}

// A name without a leading "/" is searched from the view upwards. "ui" is nearer than the root, so
// its numbered children win over the plain "style" there, and of those the lowest number is taken.
TEST(CObjectLinks, BaseNameSourceIsTheLowestNumberedChildOfTheNearestObjectThatHasOne)
{
    ReferenceTree tree;
    CObject* far = attach(tree.root.get(), "style");
    // Number 5 is created before number 2, so picking the first child would give "five" and fail
    // the test.
    CObject* style5 = attach(tree.ui, "style#5");
    CObject* style2 = attach(tree.ui, "style#2");
    set(far, "color", "far");
    set(style5, "color", "five");
    set(style2, "color", "two");

    set(tree.view, "c", "{*style color}");
    EXPECT_EQ(text(tree.view, "c"), "two");
    set(style2, "color", "two-b");
    EXPECT_EQ(text(tree.view, "c"), "two-b");
    set(style5, "color", "five-b");
    set(far, "color", "far-b");
    // Neither the higher number nor the farther object was linked, so their changes do not arrive.
    EXPECT_EQ(text(tree.view, "c"), "two-b");
}

// A source holds one target for each of its attributes and linked object. Linking "color" to "b"
// therefore replaces the earlier link to "a" on the same view, although both started from the same
// reference.
TEST(CObjectLinks, RelinkingASourceAttributeToTheSameObjectReplacesTheTarget)
{
    ReferenceTree tree;
    set(tree.view, "a", "{*/^ color}");
    set(tree.view, "b", "{*/^ color}");
    set(tree.panel, "color", "blue");
    EXPECT_EQ(text(tree.view, "b"), "blue");
    // "a" keeps the text it got when it was set, but receives no more changes.
    EXPECT_EQ(text(tree.view, "a"), "red");

    // Several source attributes may feed one target.
    set(tree.view, "b", "{*/^ bridge}");
    set(tree.panel, "bridge", "b9");
    EXPECT_EQ(text(tree.view, "b"), "b9");
    set(tree.panel, "color", "cyan");
    // The link from "color" is still there after "b" was also linked to "bridge": giving a target
    // a new source does not remove the old one, and the latest change wins.
    EXPECT_EQ(text(tree.view, "b"), "cyan");
}

// A linked object named name under parent, logging into log, with the linked handlers.
CObject* attachLinked(CObject* parent, std::vector<std::string>& log, const char* name)
{
    CObject* object = attach(parent, new CLinked(log, name), name);
    // The handlers are in place before the caller sets "x", so the first set is logged too.
    object->useTypeHandlers(&linkedHandlers());
    return object;
}

TEST(CObjectLinks, ChangeTravelsAlongAChainDepthFirst)
{
    std::vector<std::string> log;
    TreeHolder root = newRoot();
    CObject* a = attachLinked(root.get(), log, "a");
    CObject* b = attachLinked(root.get(), log, "b");
    CObject* c = attachLinked(root.get(), log, "c");
    set(b, "x", "{*/a x}");
    set(c, "x", "{*/b x}");
    // Setting up the links already ran the handlers; only the runs caused by the next change are
    // of interest.
    log.clear();

    set(a, "x", "go");
    EXPECT_EQ(log, (std::vector<std::string>{"a:x=go", "b:x=go", "c:x=go"}));
}

// A change passed on at every frame (a meter's level to the read-out that follows it) asks
// the allocator for nothing after its first time, and still travels the whole chain.
TEST(CObjectLinks, AChangePassedOnAgainAsksTheAllocatorForNothing)
{
    // The set before the measurement makes the first pass along the link, which may still request
    // memory, for example for the marker of "x". That entry can then be used again, which is why
    // noneMarked looks for the value 0.
    std::vector<std::string> log;
    TreeHolder root = newRoot();
    CObject* a = attachLinked(root.get(), log, "a");
    CObject* b = attachLinked(root.get(), log, "b");
    set(b, "x", "{*/a x}");
    set(a, "x", "-12.5");
    log.clear();
    CAllocationProbe::start();
    // The two texts alternate so that each round is a real change. The last round, i = 49, is odd
    // and leaves "-12.5"; 50 rounds with two handlers give 100 log entries.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(a->setAttrText(CString("x"), CString(i % 2 == 0 ? "-11.5" : "-12.5"), true), nullptr);
    CAllocationProbe::stop();
    EXPECT_EQ(CAllocationProbe::requestCount(), 0);
    EXPECT_EQ(text(b, "x"), "-12.5");
    EXPECT_EQ(log.size(), 100u) << "both handlers at every change";
    EXPECT_TRUE(noneMarked(a));
}

TEST(CObjectLinks, CycleOfLinksStopsWhereTheChangeComesBack)
{
    std::vector<std::string> log;
    TreeHolder root = newRoot();
    CLinked* a = new CLinked(log, "a");
    CLinked* b = new CLinked(log, "b");
    CLinked* c = new CLinked(log, "c");
    a->useTypeHandlers(&linkedHandlers());
    b->useTypeHandlers(&linkedHandlers());
    c->useTypeHandlers(&linkedHandlers());
    attach(root.get(), a, "a");
    attach(root.get(), b, "b");
    attach(root.get(), c, "c");

    LogCapture diagnostics;
    // a.x -> b.y -> c.x -> a.x
    set(b, "y", "{*/a x}");
    set(c, "x", "{*/b y}");
    set(a, "x", "{*/c x}");
    // Closing the ring sent values round it already, so both the handler log and the diagnostics
    // are emptied before the measured change.
    log.clear();
    diagnostics.lines.clear();

    // The change goes a.x, b.y, c.x and back to a.x. There "x" is still marked as being passed on,
    // so the value is stored and the handler runs, but the links are not followed again. b is
    // missing from the log because only "x" has a handler.
    ASSERT_EQ(a->setAttrText(CString("x"), CString("go"), true), nullptr);
    EXPECT_EQ(text(b, "y"), "go");
    EXPECT_EQ(text(c, "x"), "go");
    EXPECT_EQ(text(a, "x"), "go");
    // a's handler runs again when the change arrives back, but it goes no further.
    EXPECT_EQ(log, (std::vector<std::string>{"a:x=go", "c:x=go", "a:x=go"}));
    // The stop is reported once, with the attribute and the object where the change came back.
    ASSERT_EQ(diagnostics.lines.size(), 1u);
    EXPECT_NE(diagnostics.lines[0].find("'x'"), std::string::npos) << diagnostics.lines[0];
    EXPECT_NE(diagnostics.lines[0].find("// a"), std::string::npos) << diagnostics.lines[0];
    // All markers must be released at the end; one left set would make the next ordinary change
    // look like a cycle.
    EXPECT_TRUE(noneMarked(a));
    EXPECT_TRUE(noneMarked(b));
    EXPECT_TRUE(noneMarked(c));

    // Two objects that follow each other settle as well.
    set(b, "x", "{*/a x}");
    set(a, "x", "{*/b x}");
    // Linking b.x to a.x has replaced the earlier target b.y, as both use the source attribute
    // a.x. The change now runs from b to a and back to b, where it stops.
    ASSERT_EQ(b->setAttrText(CString("x"), CString("both"), true), nullptr);
    EXPECT_EQ(text(a, "x"), "both");
    EXPECT_EQ(text(b, "x"), "both");
}

// The marker means "being passed on now", not "already visited". In this diamond, d gets the
// change through b and, after that pass has ended, again through c.
TEST(CObjectLinks, ChangeReachingAnObjectTwiceWithoutACycleIsPassedOnBothTimes)
{
    std::vector<std::string> log;
    TreeHolder root = newRoot();
    const char* names[] = {"a", "b", "c", "d"};
    CObject* objects[4];
    for (int i = 0; i < 4; ++i) {
        objects[i] = attach(root.get(), new CLinked(log, names[i]), names[i]);
        objects[i]->useTypeHandlers(&linkedHandlers());
    }
    // d.x is linked to b and then to c; the second link leaves the first in place because they are
    // kept in different source objects.
    CObject* d = objects[3];
    CObject* e = attach(root.get(), "e");
    // a -> b, a -> c, b -> d, c -> d, d -> e
    set(objects[1], "x", "{*/a x}");
    set(objects[2], "x", "{*/a x}");
    set(d, "x", "{*/b x}");
    set(d, "x", "{*/c x}");
    set(e, "copy", "{*/d x}");
    log.clear();

    LogCapture diagnostics;
    set(objects[0], "x", "go");
    // Two runs of d's handler and no diagnostic line: the second arrival is not mistaken for a
    // cycle.
    EXPECT_EQ(std::count(log.begin(), log.end(), "d:x=go"), 2);
    EXPECT_EQ(text(e, "copy"), "go");
    EXPECT_TRUE(diagnostics.lines.empty());
}

TEST(CObjectLinks, FailingLinkedObjectStopsThePropagationAndLaterChangesStillTravel)
{
    std::vector<std::string> log;
    TreeHolder root = newRoot();
    CObject* a = attach(root.get(), "a");
    CLinked* b = new CLinked(log, "b");
    b->useTypeHandlers(&linkedHandlers());
    attach(root.get(), b, "b");
    set(b, "x", "{*/a v}");
    // Switched on only after the link is made, because setting the reference runs the same handler
    // and would fail there.
    b->failing = true;

    // The refusal by b comes back to whoever set the attribute on a. The chain begins with the
    // handler's message and ends with a location in CObject.
    CErrorChain* error = a->setAttrText(CString("v"), CString("one"), true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str((*error)[0]), "x refused");
    EXPECT_EQ(str((*error)[error->count() - 1]).find("Sources/Core/Objects/CObject( "), 0u);
    // The caller owns the returned chain and has to delete it.
    delete error;
    // The marker is released on the error path too. Otherwise the next change of "v" would be
    // stopped as a cycle and "two" would not reach b.
    EXPECT_TRUE(noneMarked(a));

    b->failing = false;
    LogCapture diagnostics;
    set(a, "v", "two");
    EXPECT_EQ(text(b, "x"), "two");
    EXPECT_TRUE(diagnostics.lines.empty());
}

} // namespace
} // namespace brv
