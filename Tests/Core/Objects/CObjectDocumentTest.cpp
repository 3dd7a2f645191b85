#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "Core/Base/CDebugLog.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTemplateRecord.h"
#include "Core/Support/DocumentTestTypes.h"
#include "Support/TestSupport.h"

using namespace pwtest;

using namespace brv;

namespace {

// A root with a notify server of its own, destroyed with its tree at the end of the scope.
class Root
{
public:
    Root()
    {
        doctest::registerTestTypes();
        object = new CObject();
        object->makeRoot();
        object->setNotifyServer(new CNotifyServer());
    }
    ~Root() { destroyObject(object); }
    CObject* operator->() const { return object; }
    CObject* get() const { return object; }

private:
    CObject* object;
};

// Makes a shared root object for the scope (built from shared.xml), so that trees stay
// writable and shared templates exist; the process is left without one afterwards.
class SharedRootScope
{
public:
    SharedRootScope()
    {
        doctest::registerTestTypes();
        shared = new CObject();
        shared->makeRoot();
        setSharedRootObject(shared);
        CErrorChain* error = shared->loadDocument(CString("SharedData.xml"), true);
        EXPECT_EQ(error, nullptr);
        delete error;
    }
    ~SharedRootScope()
    {
        setSharedRootObject(nullptr);
        destroyObject(shared);
    }

private:
    CObject* shared;
};

std::vector<std::string> childNames(CObject* object)
{
    std::vector<std::string> names;
    for (CObject* child : object->children)
        names.push_back(str(child->getAttrString(CString("name"))));
    return names;
}

CObject* childNamed(CObject* object, const char* name)
{
    for (CObject* child : object->children) {
        if (child->getAttrString(CString("name")) == CString(name))
            return child;
    }
    return nullptr;
}

std::vector<uint8_t> embeddedBytes(const char* name)
{
    CEmbeddedFile file;
    EXPECT_TRUE(CEmbeddedFiles::find(CString(name), &file)) << name;
    return std::vector<uint8_t>(file.data, file.data + file.size);
}

std::string writeTempFile(const std::vector<uint8_t>& bytes)
{
    char path[] = "/tmp/pwdocXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return path;
}

// Writes a document in the stored form: the string table of the given strings (the empty
// string first), then whatever the caller puts after it, numbers little-endian.
class DocumentBytes
{
public:
    explicit DocumentBytes(std::initializer_list<std::string> strings)
    {
        std::string area;
        std::vector<uint32_t> offsets;
        for (const std::string& text : strings) {
            offsets.push_back(static_cast<uint32_t>(4 * strings.size() + area.size()));
            area.append(text).push_back('\0');
        }
        put32(static_cast<uint32_t>(strings.size()));
        put32(static_cast<uint32_t>(4 * strings.size() + area.size()));
        for (uint32_t offset : offsets)
            put32(offset);
        bytes.insert(bytes.end(), area.begin(), area.end());
    }
    void put8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void put16(uint32_t v)
    {
        put8(v);
        put8(v >> 8);
    }
    void put32(uint32_t v)
    {
        put16(v & 0xFFFF);
        put16(v >> 16);
    }

    std::vector<uint8_t> bytes;
};

// A document whose root holds a chain of levels plain holder objects, each the only child of
// the one before: the root entry, then per node a zero flag, no attributes and a child count,
// each child preceded by its entry.
std::vector<uint8_t> chainDocument(int levels)
{
    DocumentBytes d({"", "content", "n"});
    d.put16(1);   // the root entry: "content", unnamed
    d.put16(0);
    for (int level = 0; level <= levels; ++level) {
        d.put8(0);
        d.put16(0);
        d.put16(level < levels ? 1 : 0);
        if (level < levels) {
            d.put16(1);
            d.put16(2);
        }
    }
    return d.bytes;
}

// A document whose root holds one run-time template "t" of type "core:object" with an empty
// body, the body's node flag set to bodyFlag (0 in a sound one).
std::vector<uint8_t> templateDocument(uint8_t bodyFlag)
{
    DocumentBytes d({"", "content", "template", "t", "core:object"});
    d.put16(1);   // the root entry: "content", unnamed
    d.put16(0);
    d.put8(0);    // the root: no attributes, one child
    d.put16(0);
    d.put16(1);
    d.put16(2);   // the child's entry: "template" named "t"
    d.put16(3);
    d.put8(1);    // a template of "core:object" with a body of 9 bytes
    d.put16(4);
    d.put32(9);
    d.put16(4);   // the body: its entry, then a node without attributes or children
    d.put16(0);
    d.put8(bodyFlag);
    d.put16(0);
    d.put16(0);
    return d.bytes;
}

} // namespace

TEST(CObjectDocument, BuildsEachObjectBeforeItsChildrenAndCompletesItAfterThem)
{
    SharedRootScope shared;
    Root root;
    doctest::events().clear();
    ASSERT_EQ(root->loadDocument(CString("pwtest/tree.doc"), true), nullptr);

    const std::vector<std::string> expected = {
        "a:init", "a:initContent", "a:x=1",
        "a.b:init", "a.b:initContent", "a.b:x=7", "a.b:initChilds",
        "a:initChilds",
    };
    EXPECT_EQ(doctest::events(), expected);
    EXPECT_EQ(root->state, 4);
    EXPECT_EQ(root->getAttrString(CString("title")), CString("root"));
    CObject* a = childNamed(root.get(), "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->state, 4);
    EXPECT_EQ(str(a->typeTag), "test:recorder");
    EXPECT_EQ(a->objectId, 1) << "numbered in creation order after the root";
    EXPECT_EQ(str(a->children[0]->fullName), "a.b");
}

TEST(CObjectDocument, GivesChildrenUniqueNames)
{
    SharedRootScope shared;
    Root root;
    ASSERT_EQ(root->loadDocument(CString("pwtest/tree.doc"), true), nullptr);
    const std::vector<std::string> expected = {"a", "knob", "knob#1", "knob#2", "dial#5", "dial",
                                               "dial#6", "holder", "plain-holder", "bar", "tpl"};
    EXPECT_EQ(childNames(root.get()), expected);
    for (CObject* child : root->children)
        EXPECT_EQ(child->fullName, child->getAttrString(CString("name"))) << "children of a root";
}

TEST(CObjectDocument, EmptyAndFalseValuesOnlyTouchAttributesTheObjectHas)
{
    SharedRootScope shared;
    Root root;
    ASSERT_EQ(root->loadDocument(CString("pwtest/tree.doc"), true), nullptr);
    CObject* a = childNamed(root.get(), "a");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->attributes.find(CString("preset")), a->attributes.end());
    EXPECT_FALSE(a->getAttrBool(CString("preset"))) << "an attribute it had takes \"false\"";
    EXPECT_EQ(a->attributes.find(CString("absent")), a->attributes.end());
    EXPECT_EQ(a->attributes.find(CString("empty")), a->attributes.end());
    EXPECT_EQ(a->getAttrInt(CString("x2")), 3);
}

TEST(CObjectDocument, LogsPlainObjectsOfUnknownTagsButNotHolders)
{
    struct Case { const char* what; bool underNamedParent; const char* line; };
    const Case cases[] = {
        {"child of a root", false, "Creating CObject \"bar\" (tag \"foo\")"},
        {"under a.b", true, "Creating CObject \"bar\" (tag \"foo\") // a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedRootScope shared;
        Root root;
        CObject* target = root.get();
        if (c.underNamedParent) {
            CObject* a = nullptr;
            ASSERT_EQ(root->addChild(&a, CString("core:object"), CString("a"), false), nullptr);
            ASSERT_EQ(a->addChild(&target, CString("core:object"), CString("b"), false), nullptr);
        }
        LogCapture log;
        ASSERT_EQ(target->loadDocument(CString("pwtest/tree.doc"), false), nullptr);
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line}) << "no line for \"content\" and \"template\"";
    }
}

TEST(CObjectDocument, KeepsTemplatesAndMakesObjectsFromTheNearestOne)
{
    SharedRootScope shared;
    Root root;
    ASSERT_EQ(root->loadDocument(CString("pwtest/tree.doc"), true), nullptr);

    CObject* holder = childNamed(root.get(), "tpl");
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->templateRecord, nullptr);
    EXPECT_EQ(str(holder->templateRecord->templateTag), "test:recorder");
    EXPECT_TRUE(holder->templateRecord->pointsIntoDocument) << "embedded documents are read in place";
    EXPECT_EQ(holder->state, 4);
    EXPECT_TRUE(holder->children.isEmpty()) << "a template's body is not built where it stands";
    ASSERT_NE(root->templates.find(CString("tpl")), root->templates.end());
    EXPECT_EQ(root->templates.find(CString("tpl"))->value, holder);

    CObject* knob = childNamed(root.get(), "knob");
    EXPECT_TRUE(CObject::hasTemplate(knob, CString("tpl")));
    EXPECT_TRUE(CObject::hasTemplate(nullptr, CString("shared-tpl")));
    EXPECT_FALSE(CObject::hasTemplate(nullptr, CString("local-only")));
    EXPECT_FALSE(CObject::hasTemplate(knob, CString("knob")));

    // The parent's own template wins over the shared one of the same name.
    root->readOnly = false;
    doctest::events().clear();
    CObject* made = nullptr;
    ASSERT_EQ(root->addChild(&made, CString("tpl"), CString("made"), true), nullptr);
    EXPECT_EQ(str(made->typeTag), "test:recorder");
    EXPECT_EQ(made->templateSource, holder);
    ASSERT_EQ(made->init(), nullptr);
    ASSERT_EQ(made->initContent(), nullptr);
    ASSERT_EQ(made->initChilds(), nullptr);
    EXPECT_EQ(made->getAttrString(CString("color")), CString("red"));
    const std::vector<std::string> expected = {"made:init", "made:initContent", "made:x=9", "made:initChilds"};
    EXPECT_EQ(doctest::events(), expected);
    ASSERT_EQ(made->children.count(), 1);
    EXPECT_EQ(str(made->children[0]->fullName), "made.inner");
    EXPECT_EQ(made->children[0]->getAttrInt(CString("size")), 3);

    // Another tree finds only the shared template of that name.
    Root other;
    CObject* fromShared = nullptr;
    ASSERT_EQ(other->addChild(&fromShared, CString("tpl"), CString("s"), true), nullptr);
    EXPECT_EQ(str(fromShared->typeTag), "core:object");
    ASSERT_EQ(fromShared->init(), nullptr);
    EXPECT_EQ(fromShared->getAttrString(CString("kind")), CString("shared"));
}

TEST(CObjectDocument, AFailingChildIsDestroyedAndTheChainNamesEveryLevel)
{
    SharedRootScope shared;
    Root root;
    CErrorChain* error = root->loadDocument(CString("pwtest/failing.doc"), true);
    ASSERT_NE(error, nullptr);
    std::vector<std::string> lines = takeLines(error);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Refused on purpose.");
    bool namesDeep = false;
    bool namesThree = false;
    for (const std::string& line : lines) {
        namesDeep = namesDeep || endsWith(line, " ) // three.deep");
        namesThree = namesThree || endsWith(line, " ) // three");
    }
    EXPECT_TRUE(namesDeep);
    EXPECT_TRUE(namesThree);
    EXPECT_TRUE(endsWith(lines.back(), " )")) << "the root has no name";

    EXPECT_EQ(childNames(root.get()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(root->childrenByName.find(CString("three")), root->childrenByName.end());
}

TEST(CObjectDocument, ARootReadWithoutSetUpKeepsItsStateButBuildsItsChildren)
{
    SharedRootScope shared;
    Root root;
    ASSERT_EQ(root->loadDocument(CString("pwtest/tree.doc"), false), nullptr);
    EXPECT_EQ(root->state, 0);
    EXPECT_EQ(root->getAttrString(CString("title")), CString("root"));
    ASSERT_NE(childNamed(root.get(), "a"), nullptr);
    EXPECT_EQ(childNamed(root.get(), "a")->state, 4);
}

TEST(CObjectDocument, ADocumentReadFromAFileCopiesItsTemplateBodies)
{
    SharedRootScope shared;
    std::string path = writeTempFile(embeddedBytes("pwtest/tree.doc"));
    Root root;
    ASSERT_EQ(root->loadDocument(CString(path.c_str()), false), nullptr);
    std::remove(path.c_str());
    CObject* holder = childNamed(root.get(), "tpl");
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->templateRecord->pointsIntoDocument);

    CObject* made = nullptr;
    ASSERT_EQ(root->addChild(&made, CString("tpl"), CString("made"), true), nullptr);
    ASSERT_EQ(made->init(), nullptr);
    ASSERT_EQ(made->initContent(), nullptr);
    EXPECT_EQ(made->getAttrString(CString("color")), CString("red"));
    ASSERT_EQ(made->children.count(), 1);
}

// A file can stand in for an embedded document of the same name, so a damaged one must fail
// with a report, never read outside its bytes (the sanitizer build checks that).
TEST(CObjectDocument, DamagedDocumentsFailWithoutReadingPastTheirBytes)
{
    SharedRootScope shared;
    const std::vector<uint8_t> good = embeddedBytes("pwtest/tree.doc");
    for (size_t length = 0; length < good.size(); ++length) {
        std::string path = writeTempFile(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(length)));
        Root root;
        CErrorChain* error = root->loadDocument(CString(path.c_str()), false);
        std::remove(path.c_str());
        ASSERT_NE(error, nullptr) << "cut to " << length << " bytes";
        delete error;
    }

    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 3; ++k)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        std::string path = writeTempFile(bytes);
        Root root;
        delete root->loadDocument(CString(path.c_str()), false);  // success or a report; no crash
        std::remove(path.c_str());
    }
}

// The builder recurses per level: a damaged file standing in for a document must not nest it
// deep enough to exhaust the stack. The limit lies far above the product's documents.
TEST(CObjectDocument, NodesNestedDeeperThan256LevelsAreADamagedDocument)
{
    SharedRootScope shared;
    struct Case { int levels; bool builds; };
    const Case cases[] = {{256, true}, {257, false}, {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        std::string path = writeTempFile(chainDocument(c.levels));
        Root root;
        CErrorChain* error = root->loadDocument(CString(path.c_str()), true);
        std::remove(path.c_str());
        int depth = 0;
        for (CObject* level = root.get(); level->children.count() == 1; level = level->children[0])
            ++depth;
        if (c.builds) {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(depth, c.levels);
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(takeLines(error)[0], "Damaged object document: the nodes nest deeper than 256 levels.");
        EXPECT_EQ(depth, 0) << "the failing chain is destroyed";
    }
}

TEST(CObjectDocument, AddChildOnAReadOnlyObjectCreatesNothing)
{
    Root root;
    root->readOnly = true;
    CObject* child = reinterpret_cast<CObject*>(0x1);
    CErrorChain* error = root->addChild(&child, CString("core:object"), CString("x"), false);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(takeLines(error)[0], "Error adding child to read-only object.");
    EXPECT_EQ(child, reinterpret_cast<CObject*>(0x1));
    EXPECT_TRUE(root->children.isEmpty());
}

// A body that claims to be a template again would apply itself to every object made from it
// without end.
TEST(CObjectDocument, ATemplateBodyMustBeAnOrdinaryNode)
{
    SharedRootScope shared;
    for (uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int(flag));
        std::string path = writeTempFile(templateDocument(flag));
        Root root;
        CErrorChain* error = root->loadDocument(CString(path.c_str()), true);
        std::remove(path.c_str());
        if (flag != 0) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(takeLines(error)[0], "Damaged object document: a template body is not an ordinary node.");
            continue;
        }
        ASSERT_EQ(error, nullptr);
        CObject* made = nullptr;
        ASSERT_EQ(root->createChild(&made, CString("t"), CString("made"), true, nullptr, nullptr), nullptr);
        EXPECT_EQ(made->typeTag, CString("core:object"));
    }
}

TEST(CObjectDocument, ChildNumbersPastTheLargestIntegerStartAgainAtOne)
{
    Root root;
    std::vector<std::string> names;
    for (const char* requested : {"x#2147483647", "x", "x", "x"}) {
        CObject* child = nullptr;
        ASSERT_EQ(root->addChild(&child, CString("core:object"), CString(requested), false), nullptr);
        names.push_back(str(child->getAttrString(CString("name"))));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"x#2147483647", "x", "x#1", "x#2"}));
}

// "name" is an ordinary attribute: a child renamed after it was entered must still leave its
// parent's name maps when it goes, so that no entry points at it once it is destroyed.
TEST(CObjectDocument, ARenamedChildLeavesItsParentsNameMapsWhenItGoes)
{
    Root root;
    CObject* a = nullptr;
    ASSERT_EQ(root->addChild(&a, CString("core:object"), CString("a"), false), nullptr);
    ASSERT_EQ(a->setAttrText(CString("name"), CString("renamed"), true), nullptr);
    destroyObject(a);
    EXPECT_EQ(root->findChild(CString("a")), nullptr) << "no entry left pointing at the destroyed child";
    EXPECT_TRUE(root->childrenByName.isEmpty());
    CObject* again = nullptr;
    ASSERT_EQ(root->addChild(&again, CString("core:object"), CString("a"), false), nullptr);
    EXPECT_EQ(again->getAttrString(CString("name")), CString("a")) << "the name is free again";
}
