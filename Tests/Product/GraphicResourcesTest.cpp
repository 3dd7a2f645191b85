/*
 * Checks that the application's shared object tree holds its brushes, palettes, fonts and image
 * sets already loaded, and that their source files are embedded in the program. The test starts
 * the application, looks resources up by dotted path from the shared root and checks the loaded
 * data behind each wrapper object. A recursive helper then walks the same four groups, adding to
 * one running total of file references.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Other/Graphics/CBrushSet.h"
#include "Other/Graphics/CBrushSetObject.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CFontObject.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/CPalette.h"
#include "Other/Graphics/CPaletteObject.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"

namespace {

// Every "file" of the objects below group names an embedded file.
void expectFilesEmbedded(brv::CObject* group, int* count)
{
    // Only descendants are examined, not the group's own attribute, and the group must not be
    // null. An object without a file still has its children visited.
    for (brv::CObject* child : group->children) {
        const brv::CString& file = child->getAttrString(brv::CString("file"));
        if (!file.isEmpty()) {
            brv::CEmbeddedFile found;
            EXPECT_TRUE(brv::CEmbeddedFiles::find(file, &found)) << pwtest::str(file);
            // Counted even when the lookup fails, so a missing embedded file and a wrong total
            // show up as separate failures. Two objects naming the same file count twice.
            ++*count;
        }
        expectFilesEmbedded(child, count);
    }
}

} // namespace

TEST(GraphicResources, TheSharedDocumentLoadsEverySetFromTheEmbeddedTableAtStartUp)
{
    producttest::productApplication();
    brv::CObject* shared = brv::sharedRootObject();
    ASSERT_NE(shared, nullptr);

    auto* brushes = dynamic_cast<brv::CBrushSetObject*>(shared->findObject(brv::CString("bs.brushes")));
    ASSERT_NE(brushes, nullptr);
    ASSERT_NE(brushes->brushSet, nullptr);
    EXPECT_EQ(brushes->brushSet->brushes.count(), 4);

    for (const char* scheme : {"Military", "Default", "Red", "Blue", "Green"}) {
        SCOPED_TRACE(scheme);
        auto* palette = dynamic_cast<brv::CPaletteObject*>(shared->findObject(brv::CString((std::string("pal.") + scheme).c_str())));
        ASSERT_NE(palette, nullptr);
        ASSERT_NE(palette->palette, nullptr);
        EXPECT_NE(palette->palette->defaultColor, nullptr);
    }

    struct Face { const char* name; std::vector<int> slots; };
    const Face faces[] = {{"base", {0, 3, 4}}, {"micro", {0, 3}}, {"micro-sm", {0, 3}}, {"small", {0, 3}},
                          {"title", {0, 3}}};
    for (const Face& face : faces) {
        SCOPED_TRACE(face.name);
        auto* font = dynamic_cast<brv::CFontObject*>(shared->findObject(brv::CString((std::string("font.") + face.name).c_str())));
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->fonts.count(), 5);
        for (int slot = 0; slot < 5; ++slot) {
            const bool loaded = std::find(face.slots.begin(), face.slots.end(), slot) != face.slots.end();
            // Works both ways: an unlisted slot that is filled fails as well as a listed one that
            // is empty. Being fatal, it also keeps the next check from dereferencing null.
            ASSERT_EQ(font->fonts[slot] != nullptr, loaded) << slot;
            if (loaded) {
                EXPECT_EQ(font->fonts[slot]->images.count(), 8711);
            }
        }
    }
    // The superscript style of base is the small micro face.
    auto* base = dynamic_cast<brv::CFontObject*>(shared->findObject(brv::CString("font.base")));
    EXPECT_EQ(base->fonts[4]->lineHeight, 11u);

    brv::CObject* is = shared->findObject(brv::CString("is"));
    ASSERT_NE(is, nullptr);
    EXPECT_EQ(is->children.count(), 28);
    for (brv::CObject* child : is->children) {
        auto* set = dynamic_cast<brv::CImageSetObject*>(child);
        ASSERT_NE(set, nullptr);
        EXPECT_NE(set->imageSet, nullptr) << pwtest::str(child->fullName);
    }

    int files = 0;
    for (const char* group : {"bs", "pal", "font", "is"})
        expectFilesEmbedded(shared->findObject(brv::CString(group)), &files);
    // One brush file, five palettes, one font file per loaded slot (3 + 2 + 2 + 2 + 2 = 11) and
    // one per image set, 45 in total.
    EXPECT_EQ(files, 1 + 5 + 11 + 28) << "never a file of the host's working folder";
    EXPECT_NE(brv::findImageSetRange(brv::CString("is.knob"), brv::CString("LabelBG"), false), nullptr);
}
