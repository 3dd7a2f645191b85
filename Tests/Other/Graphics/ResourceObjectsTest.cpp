/*
 * Exercises the objects that load palettes, brush sets, fonts and image sets through a file
 * attribute, using the embedded product files. Each test starts with a SharedRoot, which registers
 * files and types and installs a root object of its own; objects are then created under it by type
 * name, and the tests check what they loaded and which error lines came back. Root and interface
 * scale are process-wide, so scope guards restore them, while the registrations happen once and
 * stay.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/CBrushSetObject.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CFontObject.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/CPaletteObject.h"
#include "Other/Graphics/GraphicTestSupport.h"

using namespace gfxtest;

namespace {

using Attrs = std::map<std::string, std::string>;

// Runs once per process because the registry outlasts each SharedRoot. The font row uses CObject's
// handler map builder, whereas the brush set, image set and palette rows have their own.
void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const brv::CTypeRegistryRow rows[] = {
            {"brushset", &brv::CBrushSetObject::create, &brv::CBrushSetObject::buildHandlerMap},
            {"core:object", &brv::CObject::create, &brv::CObject::buildHandlerMap},
            {"font", &brv::CFontObject::create, &brv::CObject::buildHandlerMap},
            {"imageset", &brv::CImageSetObject::create, &brv::CImageSetObject::buildHandlerMap},
            {"palette", &brv::CPaletteObject::create, &brv::CPaletteObject::buildHandlerMap},
        };
        for (const brv::CTypeRegistryRow& row : rows)
            delete brv::CObject::registerCreator(brv::CString(row.typeName), row.factory, row.builder);
    });
}

// A shared root of its own for the scope; the previous one comes back afterwards.
class SharedRoot
{
public:
    // Saves the old root first. Files and types must be registered before a test creates children
    // by type name, and the new root is made complete before it becomes the shared one.
    SharedRoot() : previous(brv::sharedRootObject())
    {
        registerProductFiles();
        registerTypes();
        root = new brv::CObject();
        root->makeRoot();
        brv::setSharedRootObject(root);
    }
    // Puts the old root back before destroying this one, so the shared pointer does not refer to a
    // destroyed object in between. Tests do not delete what add() returns.
    ~SharedRoot()
    {
        brv::setSharedRootObject(previous);
        brv::destroyObject(root);
    }

    // Creates a child of type tag under parent with attributes; *error gets the set-up's chain.
    template <class T>
    T* add(brv::CObject* parent, const char* tag, const char* name, const Attrs& attributes,
           std::vector<std::string>* error = nullptr)
    {
        // These attributes are handed to createChild, so a file named here is loaded during the
        // child's set-up; setFile, by contrast, changes an object that is already set up.
        brv::CAttrMap initial;
        for (const auto& [key, value] : attributes)
            initial.findOrInsertValue(key.c_str()).setText(brv::CString(value.c_str()));
        T* child = nullptr;
        std::vector<std::string> lines =
            pwtest::takeLines(parent->createChild(&child, brv::CString(tag), brv::CString(name), false, nullptr, &initial));
        if (error != nullptr)
            *error = lines;
        else
            EXPECT_TRUE(lines.empty()) << lines.front();
        return child;
    }

    brv::CObject* previous;
    brv::CObject* root = nullptr;
};

std::vector<std::string> setFile(brv::CObject* object, const char* file)
{
    return pwtest::takeLines(object->setAttrText(brv::CString("file"), brv::CString(file), true));
}

} // namespace

TEST(CPaletteObject, FileLoadsThePaletteAndAFailedLoadKeepsThePreviousOne)
{
    SharedRoot shared;
    auto* empty = shared.add<brv::CPaletteObject>(shared.root, "palette", "none", {{"file", ""}});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->palette, nullptr) << "an empty file loads nothing and is no error";

    auto* object = shared.add<brv::CPaletteObject>(shared.root, "palette", "Red",
                                                   {{"file", "../../../Gfx/Palettes/Red.pal"}});
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->palette, nullptr);
    // Kept for a pointer comparison: after the failed load the very same object must be in place,
    // not an equal one loaded again.
    const brv::CPalette* loaded = object->palette;
    std::vector<std::string> lines = setFile(object, "../../../Gfx/Palettes/NoSuchScheme.pal");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find("NoSuchScheme.pal"), std::string::npos) << lines[0];
    // The location may stand anywhere in the chain, but source name and object name must meet in
    // one line.
    bool named = false;
    for (const std::string& line : lines)
        named |= line.find("Sources/Other/Graphics/CPaletteObject") != std::string::npos
                 && pwtest::endsWith(line, "// Red");
    EXPECT_TRUE(named) << "the palette object's location line with its full name";
    EXPECT_EQ(object->palette, loaded) << "the previous palette stays";
}

TEST(CBrushSetObject, FileLoadsTheBrushSetAtTheInterfaceScale)
{
    SharedRoot shared;
    // Must come before add(), since the file is loaded while the object is created; the stamp size
    // of 8 below is the one expected at 1.25.
    UiScale scale(1.25);
    auto* object = shared.add<brv::CBrushSetObject>(shared.root, "brushset", "brushes",
                                                    {{"file", "../../../Gfx/Brushes/brushes.bs"}});
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->brushSet, nullptr);
    ASSERT_EQ(object->brushSet->brushes.count(), 4);
    EXPECT_EQ(object->brushSet->brushes[3]->stampSize, 8u);
}

TEST(CFontObject, StyleChildrenFillTheirSlots)
{
    SharedRoot shared;
    auto* font = shared.add<brv::CFontObject>(shared.root, "font", "base", {});
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fonts.count(), 5);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(font->fonts[slot], nullptr);

    // The document builder creates a font object's children before its initChilds runs:
    // attach the object, create its children, then run its set-up steps.
    struct Case { const char* what; std::vector<std::pair<std::string, Attrs>> children; const char* error;
                  std::vector<int> loaded; };
    // The style name picks the slot: bold is 0 and regular is 3. In the third case regular comes
    // before the unknown 'Bold', so slot 3 stays filled although the set-up fails. In the last,
    // slot 0 is non-null in spite of the missing file, so a filled slot does not prove a loaded
    // font.
    const Case cases[] = {
        {"regular and bold",
         {{"regular", {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/base.fnt"}}},
          {"bold", {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/base_b.fnt"}}}},
         nullptr, {0, 3}},
        {"a style switched off is not looked at",
         {{"italic", {{"is-font-style", "false"}, {"file", "../../../Gfx/Fonts/missing.fnt"}}},
          {"regular", {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/small.fnt"}}}},
         nullptr, {3}},
        {"a capital B is not a style",
         {{"regular", {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/base.fnt"}}},
          {"Bold", {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/base_b.fnt"}}}},
         "Unknown font style 'Bold'.", {3}},
        {"a failed load keeps the failed font in its slot",
         {{"bold", {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/missing.fnt"}}}},
         "Unable to open file '../../../Gfx/Fonts/missing.fnt'", {0}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brv::CObject* attached = nullptr;
        // A new name per case keeps the fonts apart under the one root, and the last error line
        // must end in it, as in "// face2" for the third case.
        const std::string name = "face" + std::to_string(number++);
        ASSERT_EQ(shared.root->addChild(&attached, brv::CString("font"), brv::CString(name.c_str()), false), nullptr);
        auto* object = dynamic_cast<brv::CFontObject*>(attached);
        ASSERT_NE(object, nullptr);
        // The children are plain core:object carriers of attributes, so even missing.fnt raises
        // nothing here; the error is expected from the font's initChilds.
        for (const auto& [child, attrs] : c.children)
            shared.add<brv::CObject>(object, "core:object", child.c_str(), attrs);
        ASSERT_EQ(object->init(), nullptr);
        ASSERT_EQ(object->initContent(), nullptr);
        std::vector<std::string> lines = pwtest::takeLines(object->initChilds());
        if (c.error == nullptr) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0].rfind(c.error, 0), 0u) << lines[0];
            EXPECT_TRUE(pwtest::endsWith(lines.back(), "// " + name)) << lines.back();
        }
        for (int slot = 0; slot < 5; ++slot) {
            const bool expected = std::find(c.loaded.begin(), c.loaded.end(), slot) != c.loaded.end();
            EXPECT_EQ(object->fonts[slot] != nullptr, expected) << brv::CFontObject::kStyleNames[slot];
        }
    }
}

TEST(CImageSetObject, FindImageSetRangeAnswersTheRangesFirstImage)
{
    SharedRoot shared;
    brv::CObject* group = shared.add<brv::CObject>(shared.root, "core:object", "is", {});
    auto* object = shared.add<brv::CImageSetObject>(group, "imageset", "button",
                                                    {{"file", "../../../Gfx/Imagesets/button.is"}});
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->imageSet, nullptr);
    // Has no file; it stands in the table as an object of the wrong type, at path is.pal.
    shared.add<brv::CPaletteObject>(group, "palette", "pal", {});
    auto* holes = shared.add<brv::CImageSetObject>(group, "imageset", "groupcaption",
                                                   {{"file", "../../../Gfx/Imagesets/groupcaption.is"}});
    const brv::CImageSet& set = *object->imageSet;

    struct Case { const char* path; const char* range; bool fallback; brv::CImage* image; const char* logged; };
    // Paths join group and object name with a dot. Of these lookups only the unknown range in
    // button is logged, with or without fallback; the wrong type, the absent object and the
    // groupcaption ranges give null silently.
    const Case cases[] = {
        {"is.button", "Active", false, set.images[21], nullptr},
        {"is.button", "Lamp", true, set.images[30], nullptr},
        {"is.button", "NoSuchRange", false, nullptr, "Range not found <NoSuchRange>"},
        {"is.button", "NoSuchRange", true, nullptr, "Range not found <NoSuchRange>"},
        {"is.button", "", false, set.images[1], nullptr},
        // The empty range of a set whose image 0 is empty falls back to slot 0: still empty.
        {"is.groupcaption", "", true, nullptr, nullptr},
        {"is.groupcaption", "Pushed", true, nullptr, nullptr},
        {"is.pal", "Active", true, nullptr, nullptr},
        {"is.nothing", "Active", true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.range + (c.fallback ? " with fallback" : ""));
        pwtest::LogCapture log;
        EXPECT_EQ(brv::findImageSetRange(brv::CString(c.path), brv::CString(c.range), c.fallback), c.image);
        if (c.logged != nullptr)
            EXPECT_TRUE(log.has(c.logged));
        else
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    }
    ASSERT_NE(holes, nullptr);
    // A range starting on an occupied slot and the image 0 fallback of knob-like sets.
    auto* knob = shared.add<brv::CImageSetObject>(group, "imageset", "knob", {{"file", "../../../Gfx/Imagesets/knob.is"}});
    EXPECT_EQ(brv::findImageSetRange(brv::CString("is.knob"), brv::CString("LabelBG"), false), knob->imageSet->images[100]);
    // Starts after the LabelBG lookup, so it covers the Missing one only. There the unknown range
    // is logged and still answered with slot 0, although fallback is off.
    pwtest::LogCapture log;
    EXPECT_EQ(brv::findImageSetRange(brv::CString("is.knob"), brv::CString("Missing"), false), knob->imageSet->images[0]);
    EXPECT_TRUE(log.has("Range not found <Missing>"));
}
