/*
 * Checks the path syntax of CObject: findObject, resolveFullName, findChild with its number
 * suffixes, and the descendant tests on full names. The local attach helper wires objects together
 * by hand, filling the links, names and maps that the lookups read, without going through child
 * creation. The fixture builds an instance tree and a separate shared tree, repeating names such
 * as "bar", "audio-env" and "modMain" so that a lookup taking the wrong turn gives a different
 * object and not just null. Most tests are tables of a path and its expected result, and several
 * run each row in narrow and wide text.
 */
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"

using namespace pwtest;

namespace brv {
namespace {

// Gives the same text in wide storage, so that a table row can show that the result does not
// depend on the width of the characters.
CString wide(const char* text)
{
    CString out(text);
    out.widen();
    return out;
}

// Hangs child under parent as the child creation does: parent, root, full name, the
// "name" and "full-name" attributes, the name maps and the child list. name may carry "#n".
CObject* attach(CObject* parent, const CString& name)
{
    CObject* child = new CObject();
    child->useTypeHandlers(&plainObjectHandlers());
    child->parent = parent;
    child->root = parent->root;
    // A root has an empty full name, so its children get no leading dot: "plugin" below the root,
    // then "plugin.knob#1" one level down.
    CString full(parent->fullName);
    if (!full.isEmpty())
        full.append(".");
    full.append(name);
    child->fullName = full;
    child->attributes.findOrInsert("name")->value.setText(name);
    child->attributes.findOrInsert("full-name")->value.setText(full);

    const CString& text = name;
    // Splits the name as the name maps need it. In "knob#1" the mark is at index 4, so the base is
    // "knob" and the number 1; a name without a mark gets number 0. A second child with the same
    // base and number would replace the first in the map.
    int32_t hash = text.find('#', 0);
    CString base = hash >= 0 ? text.mid(0, hash) : text;
    int32_t number = hash >= 0 ? text.mid(hash + 1, -1).toInt(nullptr) : 0;
    parent->childrenByName.findOrInsert(base)->value.findOrInsert(number)->value = child;
    parent->appendChild(child);
    return child;
}

CObject* newRoot()
{
    // makeRoot has to run before anything is attached, because attach copies the parent's root
    // pointer into each child.
    CObject* root = new CObject();
    root->makeRoot();
    return root;
}

// An instance tree and a shared tree, the shared one installed as the shared root object
// for the life of the fixture:
//
//   (root)                              (shared root)
//     plugin                              audio
//       param-registry, audio-env, bar      modMain
//       knob, knob#1, knob#2              project
//       modMain            <- "here"
//         scroller-h
//           bar
//         meter-rmstime
//     audio-env
//     audio-channels-list
class CObjectPathsInTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read before the shared tree is installed, since TearDown needs the earlier value.
        previousShared = sharedRootObject();
        root = newRoot();
        plugin = attach(root, "plugin");
        registry = attach(plugin, "param-registry");
        pluginEnv = attach(plugin, "audio-env");
        pluginBar = attach(plugin, "bar");
        // These three share the base name "knob" and get the numbers 0, 1 and 2, which the
        // findChild tables rely on.
        knob = attach(plugin, "knob");
        knob1 = attach(plugin, "knob#1");
        knob2 = attach(plugin, "knob#2");
        here = attach(plugin, "modMain");
        scroller = attach(here, "scroller-h");
        scrollerBar = attach(scroller, "bar");
        meter = attach(here, "meter-rmstime");
        rootEnv = attach(root, "audio-env");
        channels = attach(root, "audio-channels-list");

        shared = newRoot();
        sharedAudio = attach(shared, "audio");
        sharedMain = attach(sharedAudio, "modMain");
        attach(shared, "project");
        setSharedRootObject(shared);
    }

    void TearDown() override
    {
        // The shared root is switched back first, so that the installed pointer does not refer to
        // a destroyed tree.
        setSharedRootObject(previousShared);
        destroyObject(shared);
        destroyObject(root);
    }

    CObject* previousShared = nullptr;
    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CObject* registry = nullptr;
    CObject* pluginEnv = nullptr;
    CObject* pluginBar = nullptr;
    CObject* knob = nullptr;
    CObject* knob1 = nullptr;
    CObject* knob2 = nullptr;
    CObject* here = nullptr;
    CObject* scroller = nullptr;
    CObject* scrollerBar = nullptr;
    CObject* meter = nullptr;
    CObject* rootEnv = nullptr;
    CObject* channels = nullptr;
    CObject* shared = nullptr;
    CObject* sharedAudio = nullptr;
    CObject* sharedMain = nullptr;
};

TEST_F(CObjectPathsInTree, FindObjectWalksNamesParentsRootsAndTheSharedRoot)
{
    struct Row
    {
        const char* path;
        CObject* expected;
    };
    // All paths are asked from here, whose full name is "plugin.modMain". A plain name starts at
    // the root, a leading "." at the asking object, and each "^" climbs one level. In
    // ".scroller-h^bar" the pending name is dropped and "^" climbs from here to plugin, giving
    // plugin's bar and not the scroller's. In "plugin/audio-env" the name plugin is dropped in the
    // same way, so the root's audio-env is found.
    const Row rows[] = {
        {"", nullptr},
        {".", here},
        {"..", here},
        {".scroller-h.bar", scrollerBar},
        {"plugin.param-registry", registry},
        {"plugin..", plugin},
        {"plugin.", nullptr},
        {"^", plugin},
        {"^audio-env", pluginEnv},
        {"^.audio-env", pluginEnv},
        {"^^audio-channels-list", channels},
        {"^^^", nullptr},             // climbs past the root
        {"/", nullptr},
        {"/plugin.modMain.meter-rmstime", meter},
        {"shared::audio.modMain", sharedMain},
        {"shared::", nullptr},
        {"^knob#1", knob1},
        // A pending name followed by "^" or "/" is dropped.
        {".scroller-h^bar", pluginBar},
        {"plugin/audio-env", rootEnv},
        // "/" returns to the asking object's root, also after "shared::".
        {"shared::audio/plugin", plugin},
        // "shared::" counts only at the start.
        {"/shared::project", nullptr},
        // The shared tree's full names do not reach it from an instance tree.
        {"audio.modMain", nullptr},
        {"Plugin", nullptr},
        {"plugin.missing.param-registry", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(here->findObject(CString(row.path)), row.expected);
        EXPECT_EQ(here->findObject(wide(row.path)), row.expected);
    }
}

TEST_F(CObjectPathsInTree, FullNamesAreRelativeToTheirOwnTree)
{
    EXPECT_EQ(str(sharedMain->fullName), "audio.modMain");
    // The instance tree has no "audio" below its root, and the plain path does not fall back to
    // the shared tree.
    EXPECT_EQ(here->findObject(CString("audio")), nullptr);
    EXPECT_EQ(here->findObject(CString("shared::audio")), sharedAudio);
    // Inside the shared tree a plain path starts at the shared root.
    EXPECT_EQ(sharedMain->findObject(CString("audio.modMain")), sharedMain);
    EXPECT_EQ(root->findObject(CString("^")), nullptr);
}

TEST_F(CObjectPathsInTree, ResolveFullNameGivesWhatThePathReachesAndKeepsTheMissingRest)
{
    struct Row
    {
        const char* path;
        const char* expected;
    };
    // Resolving stops at the first name that is missing and appends the rest unchanged to the full
    // name reached so far. In ".scroller-h.nope.more^x" the missing name is "nope", so even the
    // "^" after it is kept as text. Paths that fail without a missing name, such as "^^^" or
    // "plugin.", give an empty string.
    const Row rows[] = {
        {"plugin", "plugin"},
        {"plugin.x.y", "plugin.x.y"},
        {"x", ".x"},        // the root's full name is empty
        {"/x", ".x"},
        {"shared::audio.x", "audio.x"},
        {"shared::audio.modMain", "audio.modMain"},
        {"^", "plugin"},
        {"plugin..", "plugin"},
        {".scroller-h.nope.more^x", "plugin.modMain.scroller-h.nope.more^x"},
        {"^x.y", "plugin.x.y"},
        {"", ""},
        {"^^^", ""},
        {"plugin.", ""},
        {"/", ""},
        {"shared::", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(str(here->resolveFullName(CString(row.path))), row.expected);
    }
}

TEST_F(CObjectPathsInTree, PathsWithCharactersBeyondEightBitsResolveAndKeepTheirWidth)
{
    CString name = wide("gain-");
    // The value does not fit in eight bits, so this name exists only in wide form, while the path
    // below starts out as narrow text.
    name.appendUnit(0x03A9);
    CObject* gain = attach(plugin, name);

    CString path("plugin.");
    path.append(name);
    EXPECT_EQ(here->findObject(path), gain);

    CString missing(path);
    missing.append(".x");
    CString resolved = here->resolveFullName(missing);
    ASSERT_TRUE(resolved.isWide());
    // The resolved text ends in the wide unit followed by ".x", so the unit is third from the end.
    // Finding it intact shows that the missing rest was joined without narrowing the name.
    EXPECT_EQ(resolved.unitAt(resolved.length() - 3), 0x03A9u);
    EXPECT_EQ(str(resolved.mid(resolved.length() - 2, -1)), ".x");
}

TEST_F(CObjectPathsInTree, ResolveFullNameIsEmptyWithoutASharedRootObject)
{
    // TearDown destroys the shared tree through the fixture's own pointer, so clearing the
    // installed one here does not lose it.
    setSharedRootObject(nullptr);
    EXPECT_EQ(here->findObject(CString("shared::audio")), nullptr);
    EXPECT_TRUE(here->resolveFullName(CString("shared::audio.x")).isEmpty());
    // Paths within the tree are unaffected.
    EXPECT_EQ(here->findObject(CString("plugin.param-registry")), registry);
}

TEST_F(CObjectPathsInTree, FindChildSelectsByNumberOrBySteps)
{
    struct Row
    {
        const char* name;
        CObject* expected;
    };
    // A plain number selects exactly that child. "#+n" counts n steps up from the lowest number
    // and "#-n" counts n steps down from the highest, so with 0, 1 and 2 present "#-0" is knob#2
    // and "#-2" is knob. Running out of children gives null, even for the largest step count. The
    // prefixes "0x", "$" and a second "#" mark hexadecimal digits.
    const Row rows[] = {
        {"knob", knob},
        {"knob#0", knob},
        {"knob#1", knob1},
        {"knob#2", knob2},
        {"knob#3", nullptr},
        {"knob#-0", knob2},
        {"knob#+0", knob},
        {"knob#+1", knob1},
        {"knob#-1", knob1},
        {"knob#+2", knob2},
        {"knob#-2", knob},
        {"knob#+3", nullptr},
        {"knob#-3", nullptr},
        {"knob#+2147483647", nullptr},
        {"knob#-2147483647", nullptr},
        {"knob#+-1", knob},     // a negative step count counts as 0
        {"knob#0x1", knob1},
        {"knob#0X2", knob2},
        {"knob#$1", knob1},
        {"knob##2", knob2},
        {"knob#x", knob},       // not an integer: number 0
        {"knob#1 ", knob},      // no blanks in the integer grammar
        {"knob#", nullptr},
        {"Knob", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plugin->findChild(CString(row.name)), row.expected);
        EXPECT_EQ(plugin->findChild(wide(row.name)), row.expected);
    }
}

TEST_F(CObjectPathsInTree, FindChildCountsStepsOverTheNumbersThatExist)
{
    // With "knob" gone: the lowest is knob#1, and number 0 names nothing.
    destroyObject(knob);
    // Without a suffix the lowest number present is taken, now 1, whereas "#0" asks for exactly
    // number 0. The fixture's knob pointer is dangling from here on and must not be used.
    EXPECT_EQ(plugin->findChild(CString("knob")), knob1);
    EXPECT_EQ(plugin->findChild(CString("knob#0")), nullptr);
    EXPECT_EQ(plugin->findChild(CString("knob#-0")), knob2);
    EXPECT_EQ(plugin->findChild(CString("knob#+2")), nullptr);
    EXPECT_EQ(plugin->findChild(CString("knob#-2")), nullptr);

    // Steps are positions, not numbers: with 1, 2, 7 and 10 the second-highest is 7.
    CObject* knob7 = attach(plugin, "knob#7");
    CObject* knob10 = attach(plugin, "knob#10");
    struct Row
    {
        const char* name;
        CObject* expected;
    };
    // With 1, 2, 7 and 10 present, "#-3" goes from 10 over 7 and 2 to 1, and "#+3" goes the other
    // way to 10. "##A" is hexadecimal for 10, so it selects by number and not by steps.
    const Row rows[] = {
        {"knob#-1", knob7},
        {"knob#-0x1", knob7},
        {"knob#+3", knob10},
        {"knob#-3", knob1},
        {"knob#+4", nullptr},
        {"knob#7", knob7},
        {"knob##A", knob10},
        {"knob#5", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plugin->findChild(CString(row.name)), row.expected);
    }

    // A base name whose last child went is no longer found.
    destroyObject(knob1);
    destroyObject(knob2);
    destroyObject(knob7);
    destroyObject(knob10);
    EXPECT_EQ(plugin->findChild(CString("knob")), nullptr);
    EXPECT_EQ(plugin->findChild(CString("knob#-0")), nullptr);
}

TEST_F(CObjectPathsInTree, ChildWithoutNameIsFoundOnlyUnderTheEmptyName)
{
    // attach files this child under an empty base name with number 0, which is why "#0" finds it
    // as well.
    CObject* unnamed = attach(plugin, "");
    EXPECT_EQ(plugin->findChild(CString("")), unnamed);
    EXPECT_EQ(plugin->findChild(CString("#0")), unnamed);
    // A path cannot name it: an empty name is never looked up.
    EXPECT_EQ(here->findObject(CString("plugin.")), nullptr);
}

TEST(CObjectPaths, DescendantTestsCompareFullNamesAtNameBoundaries)
{
    // Belongs to no tree; the loop just assigns its full name, so the results rest on comparing
    // text and not on parent links.
    CObject object;
    struct Row
    {
        const char* objectName;
        const char* container;
        bool descendant;
        bool selfOrDescendant;
    };
    // A matching prefix is not enough: "plugins.x" starts with "plugin", but the next character is
    // "s" and not a dot. An empty container holds everything, even an object whose own name is
    // empty, which is the one row where an object counts as its own descendant.
    const Row rows[] = {
        {"plugin.modMain", "plugin", true, true},
        {"plugin.modMain", "plugin.modMain", false, true},
        {"plugin.modMain", "plugin.modMain.x", false, false},
        {"plugin.modMain", "", true, true},
        {"plugin.modMain", "plug", false, false},
        {"plugin.modMain", "plugin.mod", false, false},
        {"plugin.modMain", "Plugin", false, false},
        {"plugins.x", "plugin", false, false},
        {"plugin", "plugin.modMain", false, false},
        {"", "", true, true},
        {"", "plugin", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.objectName) + " in " + row.container);
        object.fullName = row.objectName;
        EXPECT_EQ(object.isDescendantOf(CString(row.container)), row.descendant);
        EXPECT_EQ(object.isSelfOrDescendantOf(CString(row.container)), row.selfOrDescendant);
        EXPECT_EQ(object.isDescendantOf(wide(row.container)), row.descendant);
        EXPECT_EQ(object.isSelfOrDescendantOf(wide(row.container)), row.selfOrDescendant);
    }
}

} // namespace
} // namespace brv
