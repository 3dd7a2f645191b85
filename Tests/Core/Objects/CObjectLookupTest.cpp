/*
 * Checks how a CObject finds other objects by path, given directly or held in an attribute, and
 * how it creates children from run-time templates or registered types. Lookups run in a small tree
 * that LookupTree builds by hand; creation runs below a parent taken from the loaded test
 * document. Failures are compared as text lines, the message first and the location line of the
 * reporting object last. Many tests preset the output pointer, so that an untouched output, a
 * cleared one and a result can be told apart. Code that installs a shared root object puts the
 * previous one back afterwards.
 */
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/DocumentTestTypes.h"
#include "Support/TestSupport.h"
#include "Core/Support/TreeTestSupport.h"

using namespace pwtest;

namespace brv {
namespace {

using treetest::attach;

// A location line of the object model naming the object fullName.
bool isObjectLine(const std::string& line, const std::string& fullName)
{
    // For an empty fullName the line must end in " )", so a location that goes on to name an
    // object does not match. The size test demands at least one character between head and tail,
    // and it also keeps the subtraction in the compare call from wrapping below zero.
    const std::string head = "Sources/Core/Objects/CObject( ";
    const std::string tail = fullName.empty() ? " )" : " ) // " + fullName;
    return line.size() > head.size() + tail.size() && line.rfind(head, 0) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Two classes to tell apart. CBar's handler of "boom" fails, so that a child's set-up can
// be made to fail in its initContent.
class CFoo : public CObject
{
public:
    // Has the form of creator that registerCreator takes, so a child made from the tag
    // "lookup-test:foo" is a CFoo and passes the typed lookups.
    static CObject* create(CTypeHandlers* handlers)
    {
        return withTypeHandlers(new CFoo(), handlers);
    }
};

class CBar : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers)
    {
        return withTypeHandlers(new CBar(), handlers);
    }
    static void build(CTypeHandlers* handlers)
    {
        // The base handlers have to be entered here too, because CBar registers this function in
        // the place where CFoo registers CObject::buildHandlerMap itself.
        CObject::buildHandlerMap(handlers);
        handlers->attrHandlers.setAttrHandler(CString("boom"), &onBoom);
    }
    // Fails for every value, so a CBar that carries "boom" among its initial attributes stops its
    // set-up when the handler runs.
    static CErrorChain* onBoom(CObject* /*object*/, CAttrValue& /*value*/)
    {
        return BRV_ERROR(CString::emptyString, "boom refused");
    }
};

// The fixture calls this before every test, but each tag is registered once per process. The
// caller has to free what registerCreator returns; deleting a null pointer does nothing.
void registerLookupTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        delete CObject::registerCreator(CString("lookup-test:foo"), &CFoo::create, &CObject::buildHandlerMap);
        delete CObject::registerCreator(CString("lookup-test:bar"), &CBar::create, &CBar::build);
    });
}

// Makes a unique_ptr tear its tree down through destroyObject instead of a plain delete, so a test
// that an ASSERT ends early still destroys the tree.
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

// root
//   plugin
//     user       <- asks
//     foo (CFoo), bar (CBar)
//   7
class LookupTree
{
public:
    LookupTree() : root(newRoot())
    {
        // Parents come before their children because attach needs the parent object. The names
        // given here are the parts of the paths used below, so foo is reached as "plugin.foo" from
        // the root or as "^foo" from user.
        plugin = attach(root.get(), new CObject(), "plugin");
        user = attach(plugin, new CObject(), "user");
        foo = attach(plugin, new CFoo(), "foo");
        bar = attach(plugin, new CBar(), "bar");
        seven = attach(root.get(), new CObject(), "7");
    }

    // Writes to user, the object most lookups start from. A failing ASSERT leaves just this helper
    // and not the calling test, which then goes on without the attribute.
    void setPath(const char* attribute, const char* path)
    {
        ASSERT_EQ(user->setAttrText(CString(attribute), CString(path), true), nullptr);
    }

    // The only owner in this class. The pointers below borrow from the tree and must not be used
    // once root is gone.
    TreeHolder root;
    CObject* plugin = nullptr;
    CObject* user = nullptr;
    CObject* foo = nullptr;
    CObject* bar = nullptr;
    CObject* seven = nullptr;
};

TEST(CObjectLookup, MissingOrEmptyNameAttributeFailsOnlyWhenRequired)
{
    LookupTree tree;
    tree.setPath("empty", "");
    // The first name was not set on user at all and the second holds an empty text; both must give
    // the same message.
    for (const char* attribute : {"param-collector", "empty"}) {
        SCOPED_TRACE(attribute);
        // Starting from a real object shows that the lookup itself clears the output, on the
        // failing path and on the optional one alike.
        CFoo* out = static_cast<CFoo*>(tree.foo);
        std::vector<std::string> lines = takeLines(tree.user->findObjectByAttr(&out, CString(attribute), true));
        EXPECT_EQ(out, nullptr);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Object name attribute '" + std::string(attribute) + "' cannot be empty.");
        EXPECT_TRUE(isObjectLine(lines[1], "plugin.user")) << lines[1];

        // The first call has cleared out, so it is set again; otherwise the null check below would
        // prove nothing about the optional form.
        out = static_cast<CFoo*>(tree.foo);
        EXPECT_EQ(tree.user->findObjectByAttr(&out, CString(attribute), false), nullptr);
        EXPECT_EQ(out, nullptr);
    }

    // Only the object's own attributes count.
    ASSERT_EQ(tree.plugin->setAttrText(CString("param-collector"), CString("plugin.foo"), true), nullptr);
    CObject* out = nullptr;
    EXPECT_EQ(takeLines(tree.user->findObjectByAttr(&out, CString("param-collector"), true)).size(), 2u);
}

TEST(CObjectLookup, NameAttributeNamingNoObjectFailsAndLeavesTheOutputAlone)
{
    LookupTree tree;
    tree.setPath("param-collector", "plugin.x");
    // An output preset to foo must still be foo afterwards: a path that reaches no object fails
    // before the output is written. This differs from a missing attribute and from a wrong class,
    // which both set it to null.
    CFoo* out = static_cast<CFoo*>(tree.foo);
    std::vector<std::string> lines = takeLines(tree.user->findObjectByAttr(&out, CString("param-collector"), true));
    EXPECT_EQ(out, tree.foo);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Name attribute 'param-collector' refers to a non-existent object 'plugin.x' ('plugin.x')");
    EXPECT_TRUE(isObjectLine(lines[1], "plugin.user")) << lines[1];

    // Not required changes nothing once the attribute has text.
    tree.setPath("bridge", "^missing.deeper");
    // The message quotes the path as written and then in resolved form. Here "^" climbs from user
    // to plugin, so "^missing.deeper" becomes "plugin.missing.deeper".
    lines = takeLines(tree.user->findObjectByAttr(&out, CString("bridge"), false));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Name attribute 'bridge' refers to a non-existent object '^missing.deeper' ('plugin.missing.deeper')");
}

TEST(CObjectLookup, NameAttributeNamingAnotherClassFailsWithTheObjectsFullName)
{
    LookupTree tree;
    tree.setPath("param-collector", "^bar");
    // The path does reach an object, but bar is a CBar and not a CFoo, so the preset value must be
    // replaced by null.
    CFoo* out = static_cast<CFoo*>(tree.foo);
    std::vector<std::string> lines = takeLines(tree.user->findObjectByAttr(&out, CString("param-collector"), true));
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Name attribute 'param-collector' refers to object '^bar' ('plugin.bar') of incompatible type.");
    EXPECT_TRUE(isObjectLine(lines[1], "plugin.user")) << lines[1];

    // The untyped form takes any object.
    CObject* any = nullptr;
    EXPECT_EQ(tree.user->findObjectByAttr(&any, CString("param-collector"), true), nullptr);
    EXPECT_EQ(any, tree.bar);
}

TEST(CObjectLookup, NameAttributeFindsTheObjectOfTheWantedClass)
{
    LookupTree tree;
    tree.setPath("param-collector", "plugin.foo");
    CFoo* out = nullptr;
    EXPECT_EQ(tree.user->findObjectByAttr(&out, CString("param-collector"), true), nullptr);
    EXPECT_EQ(out, tree.foo);

    // An integer attribute names the path of its decimal digits.
    ASSERT_EQ(tree.plugin->setAttrInt(CString("index"), 7, true), nullptr);
    // The attribute value 7 turns into the path "7", which starts at the root and so finds the
    // root's child of that name, although plugin is the object asking.
    CObject* any = nullptr;
    EXPECT_EQ(tree.plugin->findObjectByAttr(&any, CString("index"), true), nullptr);
    EXPECT_EQ(any, tree.seven);
}

TEST(CObjectLookup, CheckedPathLookupReportsMissingAndIncompatibleObjects)
{
    LookupTree tree;
    TreeHolder shared = newRoot();
    attach(shared.get(), new CObject(), "audio");
    // The previous shared root is kept so that the end of the test can put it back before the
    // holder destroys the tree installed here.
    CObject* previous = sharedRootObject();
    setSharedRootObject(shared.get());

    struct Row
    {
        const char* path;
        // On failure the text gives the path as written and then the resolved full name. The
        // latter is relative to its own tree, so "shared::audio.x" is shown as "audio.x".
        const char* message;    // empty: success
        CFoo* expected;
        // False means the output must still point at the sentinel, which is the case when nothing
        // was found. An object of the wrong class counts as written, with null as the value.
        bool written;
    };
    CFoo* foo = static_cast<CFoo*>(tree.foo);
    const Row rows[] = {
        {"plugin.foo", "", foo, true},
        {"^foo", "", foo, true},
        {"shared::audio.x", "Unable to find object 'shared::audio.x' ('audio.x')", nullptr, false},
        {"plugin.x.y", "Unable to find object 'plugin.x.y' ('plugin.x.y')", nullptr, false},
        {"", "Unable to find object '' ('')", nullptr, false},
        {"plugin.bar", "Incompatible type of object 'plugin.bar' ('plugin.bar')", nullptr, true},
        {"shared::audio", "Incompatible type of object 'shared::audio' ('audio')", nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // A fresh object outside both trees, so no lookup can return it by chance and an untouched
        // output is certain to be recognised.
        CFoo sentinel;
        CFoo* out = &sentinel;
        std::vector<std::string> lines = takeLines(tree.user->findObjectChecked(&out, CString(row.path)));
        EXPECT_EQ(out, row.written ? row.expected : &sentinel);
        if (*row.message == 0) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], row.message);
        EXPECT_TRUE(isObjectLine(lines[1], "plugin.user")) << lines[1];
    }

    CObject* any = nullptr;
    // The same path failed above for a CFoo output. Asking for a plain CObject accepts it, so the
    // failure came from the type check and not from the path.
    EXPECT_EQ(tree.user->findObjectChecked(&any, CString("shared::audio")), nullptr);
    EXPECT_EQ(any, shared->findChild(CString("audio")));
    setSharedRootObject(previous);
}

// A shared root object for the scope keeps the trees writable; the instance root is built
// from the test document with the run-time template "tpl" (a "test:recorder" with the
// attributes color "red" and x 9 and a child "inner").
class CObjectCreateChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types must be registered before loadDocument runs and before a test creates a child
        // by tag. The shared root is also installed before the instance tree is built, as the tree
        // is to be writable.
        doctest::registerTestTypes();
        registerLookupTypes();
        previousShared = sharedRootObject();
        shared = new CObject();
        shared->makeRoot();
        setSharedRootObject(shared);

        root = new CObject();
        root->makeRoot();
        root->setNotifyServer(new CNotifyServer());
        ASSERT_EQ(root->loadDocument(CString("pwtest/tree.doc"), true), nullptr);
        parent = root->findChild(CString("holder"));
        ASSERT_NE(parent, nullptr);
        // A read-only parent refuses new children, so the creation tests would fail for the wrong
        // reason without this check.
        ASSERT_FALSE(parent->readOnly);
    }

    void TearDown() override
    {
        // The instance tree goes first, while the shared root is still installed. The previous
        // shared root is then put back before the fixture's own one is destroyed, so the installed
        // pointer does not dangle.
        destroyObject(root);
        setSharedRootObject(previousShared);
        destroyObject(shared);
    }

    // Fills a map that belongs to the test and not to an object. A second put with the same name
    // replaces the text.
    static void put(CAttrMap& map, const char* name, const char* text)
    {
        map.findOrInsert(name)->value.setText(CString(text));
    }

    CObject* previousShared = nullptr;
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CObject* parent = nullptr;   // "holder", below the root that holds "tpl"
};

TEST_F(CObjectCreateChild, ChildFromATemplateGetsOverridesThenTemplateThenInitialAttributes)
{
    // The three sources overlap on purpose. For color, the override "blue" beats the template's
    // "red" and the initial "green"; for x, the template's 9 beats the initial 1; extra occurs
    // only among the initial attributes and so survives.
    CAttrMap overrides;
    put(overrides, "color", "blue");
    CAttrMap initial;
    put(initial, "color", "green");
    put(initial, "x", "1");
    put(initial, "extra", "e");

    // Loading the document may already have recorded events, and the comparison below is exact, so
    // the list has to start empty.
    doctest::events().clear();
    CObject* child = nullptr;
    ASSERT_EQ(parent->createChild(&child, CString("tpl"), CString("item"), true, &overrides, &initial), nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(parent->findChild(CString("item")), child);
    EXPECT_EQ(str(child->fullName), "holder.item");
    EXPECT_EQ(str(child->typeTag), "test:recorder");
    EXPECT_EQ(child->overrideAttrs, nullptr) << "the caller's map is not kept";
    EXPECT_EQ(child->state, 3);

    EXPECT_EQ(str(child->getAttrString(CString("color"))), "blue");
    EXPECT_EQ(child->getAttrInt(CString("x")), 9);
    EXPECT_EQ(str(child->getAttrString(CString("extra"))), "e");
    // Every handler runs once, in initContent, seeing the last value.
    const std::vector<std::string> expected = {"holder.item:init", "holder.item:initContent", "holder.item:x=9",
                                               "holder.item:initChilds"};
    EXPECT_EQ(doctest::events(), expected);
    ASSERT_EQ(child->children.count(), 1);
    EXPECT_EQ(str(child->children[0]->fullName), "holder.item.inner");

    // The name is made unique like any child's.
    CObject* second = nullptr;
    // The name "item" is taken, so the second child gets the suffix "#1". Without overrides its
    // color is the template's "red", which also shows that the first child's "blue" did not reach
    // the template.
    ASSERT_EQ(parent->createChild(&second, CString("tpl"), CString("item"), true, nullptr, nullptr), nullptr);
    EXPECT_EQ(str(second->fullName), "holder.item#1");
    EXPECT_EQ(str(second->getAttrString(CString("color"))), "red");
}

TEST_F(CObjectCreateChild, TypedChildOfTheWantedClassIsKept)
{
    CFoo* foo = nullptr;
    // No template has this tag, and passing false lets createChild fall back to the registered
    // type instead of failing.
    ASSERT_EQ(parent->createChild(&foo, CString("lookup-test:foo"), CString("foo"), false, nullptr, nullptr), nullptr);
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->parent, parent);
    EXPECT_EQ(foo->state, 3);
    EXPECT_EQ(foo->overrideAttrs, nullptr);
}

TEST_F(CObjectCreateChild, MissingRequiredTemplateCreatesNothing)
{
    const int before = parent->children.count();
    // Root serves as a marker: a missing required template must leave the output as it was, unlike
    // the later failures, which write to it.
    CObject* out = root;
    std::vector<std::string> lines =
        takeLines(parent->createChild(&out, CString("nope"), CString("x"), true, nullptr, nullptr));
    EXPECT_EQ(out, root);
    EXPECT_EQ(parent->children.count(), before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Run-time template 'nope' does not exist.");
    EXPECT_TRUE(isObjectLine(lines[1], "holder")) << lines[1];
}

TEST_F(CObjectCreateChild, ChildOfTheWrongClassIsDestroyedAndReported)
{
    struct Row
    {
        const char* tag;
        bool templateRequired;
    };
    const Row rows[] = {
        {"tpl", true},                   // a template that builds a recorder
        {"lookup-test:bar", false},      // a registered type of another class
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        // Counted again for each row. An equal count afterwards shows that the rejected child was
        // taken out of the parent and not merely left out of the output.
        const int before = parent->children.count();
        CFoo sentinel;
        CFoo* out = &sentinel;
        std::vector<std::string> lines = takeLines(
            parent->createChild(&out, CString(row.tag), CString("wrong"), row.templateRequired, nullptr, nullptr));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(parent->children.count(), before);
        EXPECT_EQ(parent->findChild(CString("wrong")), nullptr);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Object of invalid class created (child tag '" + std::string(row.tag) +
                                "', child name 'wrong').");
        EXPECT_TRUE(isObjectLine(lines[1], "holder")) << lines[1];
    }

    // The untyped form keeps what it made.
    CObject* any = nullptr;
    // The same tag was rejected above for a CFoo output; with a CObject output there is no class
    // to miss, and the cast confirms that a CBar was built.
    EXPECT_EQ(parent->createChild(&any, CString("lookup-test:bar"), CString("any"), false, nullptr, nullptr), nullptr);
    EXPECT_NE(dynamic_cast<CBar*>(any), nullptr);
}

TEST_F(CObjectCreateChild, FailingSetUpStepLeavesTheChildInTheTreeAndInTheOutput)
{
    // The initial attribute "boom" triggers CBar's failing handler. The override is there to show
    // that attributes were already applied when the set-up stopped.
    CAttrMap initial;
    put(initial, "boom", "1");
    CAttrMap overrides;
    put(overrides, "color", "blue");
    CObject* child = nullptr;
    std::vector<std::string> lines = takeLines(
        parent->createChild(&child, CString("lookup-test:bar"), CString("b"), false, &overrides, &initial));
    // Unlike a child of the wrong class, a child whose set-up fails is not destroyed. The caller
    // gets both an error and a usable pointer, and the tree still owns the child.
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(parent->findChild(CString("b")), child);
    EXPECT_EQ(child->state, 1);     // init done; initContent stopped in the pending handlers
    EXPECT_EQ(str(child->getAttrString(CString("color"))), "blue");
    EXPECT_EQ(child->overrideAttrs, nullptr) << "the caller's map is not kept";
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "boom refused");
    // The child's own lines come first, then one line of the parent.
    EXPECT_TRUE(isObjectLine(lines[lines.size() - 2], "holder.b")) << lines[lines.size() - 2];
    EXPECT_TRUE(isObjectLine(lines.back(), "holder")) << lines.back();
}

TEST_F(CObjectCreateChild, FailingAttachmentIsPassedOnWithTheOutputNull)
{
    // With the parent read-only, attaching fails after the template check has passed, so the
    // output, preset to root, must come back as null.
    parent->readOnly = true;
    CObject* out = root;
    std::vector<std::string> lines =
        takeLines(parent->createChild(&out, CString("lookup-test:foo"), CString("f"), false, nullptr, nullptr));
    EXPECT_EQ(out, nullptr);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Error adding child to read-only object.");
    EXPECT_TRUE(isObjectLine(lines.back(), "holder")) << lines.back();
    parent->readOnly = false;
}

} // namespace
} // namespace brv
