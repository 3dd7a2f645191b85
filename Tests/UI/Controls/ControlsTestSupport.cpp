/*
 * Builds the setting in which the control tests run: registered types, a palette, an image set and
 * a bitmap to draw into. A Canvas sets all of this up in its constructor; a test then adds solid
 * images, makes a control from a "name=value;..." text and updates its area. After that, begin()
 * must come before the control's draw(), because it clears the bitmap and points the view at it,
 * and the pixels are read back last. Creation failures become test failures unless the caller asks
 * for the message lines.
 */
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/TreeTestSupport.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Support/TestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGlobalTexture.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CWinDrag.h"

using namespace brv;

namespace controlstest {

brv::CObject* makeChild(brv::CObject* parent, const char* type, const char* name,
                        const std::vector<std::pair<const char*, const char*>>& given)
{
    // The attributes are handed over with the creation call instead of being set afterwards, so
    // they are there when the object starts up.
    brv::CAttrMap initial;
    for (const auto& [key, value] : given)
        initial.findOrInsertValue(key).setText(brv::CString(value));
    brv::CObject* created = nullptr;
    brv::CErrorChain* error =
        parent->createChild(&created, brv::CString(type), brv::CString(name), false, nullptr, &initial);
    // The message is streamed only when the check fails, and the null test keeps [0] from being
    // applied without an error.
    EXPECT_EQ(error, nullptr) << (error != nullptr ? pwtest::takeLines(error)[0] : "");
    return created;
}

void registerControlTypes()
{
    viewtest::registerViewTypes();
    static std::once_flag once;
    // Each Canvas calls this function, but the rows below may be registered only once per process.
    std::call_once(once, [] {
        const CTypeRegistryRow rows[] = {
            {"ui:button-base", &CButton::create, &CButton::buildHandlerMap},
            {"ui:frame", &CFrame::create, &CView::buildHandlerMap},
            {"ui:shadow", &CFrame::create, &CView::buildHandlerMap},
            {"ui:window-drag", &CWinDrag::create, &CView::buildHandlerMap},
            {"ui:picture", &CPicture::create, &CView::buildHandlerMap},
            {"ui:overlay-global-light", &CGlobalTexture::create, &CView::buildHandlerMap},
            {"ui:overlay-gradient", &CGradient::create, &CView::buildHandlerMap},
        };
        // A refused registration is dropped here and does not fail a test by itself.
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

// Splits at ";" first and then at the first "=", so a value may itself contain "=". For
// "crop=0;pos-x=0.3" the loop sets crop to "0", then pos-x to "0.3".
void addPairs(const std::string& extra, CAttrMap& attributes)
{
    size_t start = 0;
    while (start < extra.size()) {
        size_t end = extra.find(';', start);
        // The last pair needs no closing ";".
        if (end == std::string::npos)
            end = extra.size();
        const std::string pair = extra.substr(start, end - start);
        const size_t equals = pair.find('=');
        // Pieces without "=" are skipped, which makes empty text and a trailing ";" harmless.
        if (equals != std::string::npos)
            attributes.findOrInsertValue(pair.substr(0, equals).c_str())
                .setText(CString(pair.substr(equals + 1).c_str()));
        start = end + 1;
    }
}

Canvas::Canvas(double width, double height) : tree(width, height)
{
    registerControlTypes();
    viewtest::installPalette(tree.shared.root, "Military",
                             viewtest::makePalette({{"Panel", kPanel}, {"PanelOuter", kOuter}}));
    EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Military"), true), nullptr);
    // The set is attached under the shared root as "is", which is what the path "shared::is" in
    // the tests leads to.
    images = treetest::attach(tree.shared.root, new CImageSetObject(), "is");
    images->imageSet = new CImageSet();
    // The bitmap must be sized before the clear below, since that writes 128 × 128 × 4 = 65536
    // bytes.
    EXPECT_EQ(tile.resize(128, 128), nullptr);
    std::memset(tile.pixels, 0, 128 * 128 * 4);
}

CObject* Canvas::makeObject(const char* type, const char* name, const std::string& extra, CObject* parent,
                           std::vector<std::string>* failure)
{
    CAttrMap attributes;
    addPairs(extra, attributes);
    CObject* created = nullptr;
    // takeLines also accepts a null error and then returns no lines, so success and failure take
    // the same path.
    std::vector<std::string> lines = pwtest::takeLines((parent != nullptr ? parent : tree.root)
                                                           ->createChild(&created, CString(type), CString(name), false,
                                                                         nullptr, &attributes));
    if (failure != nullptr)
        *failure = lines;
    else
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    return created;
}

void Canvas::setSolidImage(uint32_t number, int32_t width, int32_t height, uint32_t slot)
{
    // Every byte is 255, so the block is fully opaque and its colour comes only from the slot. The
    // sizes are widened before multiplying to keep the product out of 32-bit arithmetic.
    std::vector<uint8_t> source(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 255);
    auto* layer = new CImageLayer();
    layer->encodePixels(1.0, slot, source.data(), width, height, 32, 0, 0, 0, 0, 0.0, 2, false);
    auto* image = new CImage();
    EXPECT_NE(image->layers.append(layer), nullptr);
    EXPECT_TRUE(images->imageSet->setImage(number, image));
}

void Canvas::begin(CView& view, int32_t column, int32_t row)
{
    std::memset(tile.pixels, 0, 128 * 128 * 4);
    // Fills in the draw context that a control reads while drawing. The origin is in window
    // pixels, so column 2 starts at 256, while the clip counts from the tile's own corner. The
    // view keeps a pointer to this canvas's tile, so the canvas has to outlive the drawing.
    CView& c = view;
    c.drawTarget = &tile;
    c.drawTile[0] = column;
    c.drawTile[1] = row;
    c.drawTileOrigin[0] = 128 * column;
    c.drawTileOrigin[1] = 128 * row;
    c.drawClip = {0, 0, 128, 128};
    c.isDisabledForDraw = false;
}

uint32_t Canvas::pixel(int32_t x, int32_t y) const
{
    // Bytes are stored blue, green, red, then a fourth that is left out: C0 B0 A0 reads as
    // 0xA0B0C0. The coordinates count from the tile's corner and are not checked, so they must
    // stay within 0 to 127.
    const uint8_t* p = tile.pixels + y * tile.stride + x * 4;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

std::vector<uint32_t> Canvas::row(int32_t y, int32_t x0, int32_t x1) const
{
    std::vector<uint32_t> values;
    for (int32_t x = x0; x < x1; ++x)
        values.push_back(pixel(x, y));
    return values;
}

} // namespace controlstest
