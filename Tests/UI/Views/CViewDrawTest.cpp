// A view's drawing services, pixel for pixel on one 128 × 128 tile: the draw context is set
// as the window's tile pass sets it before a view's draw.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Other/Graphics/BitmapTestSupport.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/CPalette.h"
#include "Support/TestSupport.h"
#include "UI/Views/CColorSlotTable.h"
#include "ViewTestTypes.h"

using namespace brv;
using viewtest::CRecordingView;
using viewtest::ViewTree;

namespace {

// Each palette entry has a value of its own, so one pixel read back tells which entry coloured it.
// None of them is 0: black is what clear() leaves, and litColumns and litRect take it to mean "not
// drawn".
constexpr uint32_t kPanel = 0x111111;
constexpr uint32_t kOuter = 0x222222;
constexpr uint32_t kOuterHover = 0x333333;
constexpr uint32_t kDisabled = 0x444444;
constexpr uint32_t kDisabledText = 0x555555;
constexpr uint32_t kDefault = 0x666666;
constexpr uint32_t kText = 0x777777;
constexpr uint32_t kBlack = 0;

/// An image layer of width × height tinted by slot: opaque in the columns of lit (all
/// columns when lit is empty), transparent elsewhere.
CImageLayer* makeLayer(int32_t width, int32_t height, uint32_t slot, const std::vector<int32_t>& lit = {})
{
    // The layer is a bare allocation. makeImage hands it to an image; a layer drawn on its own,
    // like the glyph of the disabled test, has to be deleted by its test.
    auto* layer = new CImageLayer();
    std::vector<bmtest::Run> row;
    // A short run header counts up to 31 pixels.
    auto run = [&](int kind, int32_t length) { row.push_back({kind, length, {}, length > 31}); };
    if (lit.empty()) {
        run(2, width);
    } else {
        // x is the first column not yet described, so lit must be ascending and without repeats.
        // For width 100 and lit {60, 99}: 60 transparent, 1 opaque, 38 transparent, 1 opaque; x is
        // then 100 and no tail is added.
        int32_t x = 0;
        for (int32_t column : lit) {
            if (column > x)
                run(0, column - x);
            run(2, 1);
            x = column + 1;
        }
        if (width > x)
            run(0, width - x);
    }
    // One row stands for all: it is repeated height times, so a lit column is lit over the layer's
    // full height.
    bmtest::buildLayer(*layer, 1, width, std::vector<std::vector<bmtest::Run>>(static_cast<size_t>(height), row));
    layer->colorSlot = slot;
    return layer;
}

// Layers keep the order of the list, which matters because a first layer of zero width stops an
// image from repeating. append answers null on failure, the reverse of resize and setAttrText,
// where null means success.
CImage* makeImage(std::initializer_list<CImageLayer*> layers)
{
    auto* image = new CImage();
    for (CImageLayer* layer : layers)
        EXPECT_NE(image->layers.append(layer), nullptr);
    return image;
}

/// A window 512 × 256 in the palette of the colours above, with a view "v" whose total
/// rectangle is (0, 0, 512, 20) and whose image set is "shared::is".
class Canvas
{
public:
    // The order counts: the palette is installed before the window names it, since an unknown name
    // is only logged, and the image set is attached before the view whose "image-set" refers to
    // it. layout() then gives the view the rectangles its draw slots work with.
    Canvas() : tree(512, 256)
    {
        viewtest::installPalette(tree.shared.root, "Military",
                                 viewtest::makePalette({{"Panel", kPanel},
                                                        {"PanelOuter", kOuter},
                                                        {"PanelOuter_Hover", kOuterHover},
                                                        {"PanelText", kText},
                                                        {"Disabled", kDisabled},
                                                        {"DisabledText", kDisabledText},
                                                        {"Default", kDefault}}));
        EXPECT_EQ(tree.root->setAttrText(CString("palette"), CString("Military"), true), nullptr);
        images = treetest::attach(tree.shared.root, new CImageSetObject(), "is");
        images->imageSet = new CImageSet();
        // The two items of "color-slots" make slot 0 the bare prefix "Panel" and slot 1
        // "PanelOuter". The layers of the tests pick their colours by these numbers.
        view = tree.view("v", tree.root,
                         "placement=window-overlay;width=512;height=20;color-slots=.|Outer;image-set=shared::is");
        tree.layout();
        EXPECT_EQ(tile.resize(128, 128), nullptr);
        clear();
    }

    void setImage(uint32_t number, CImage* image) { EXPECT_TRUE(images->imageSet->setImage(number, image)); }
    // Counts 4 bytes a pixel and 512 a row, so it covers the tile as long as rows carry no
    // padding. It runs between drawings because the lit checks read the whole tile.
    void clear() { std::memset(tile.pixels, 0, 128 * 128 * 4); }
    /// The tile pass's draw context for tile (column, row).
    void begin(int32_t column, int32_t row, CPixelRect clip = {0, 0, 128, 128}, bool disabled = false)
    {
        // The view keeps a pointer to the canvas's own tile, and the context stays set until the
        // next begin(), so several drawings can follow one call.
        view->drawTarget = &tile;
        view->drawTile[0] = column;
        view->drawTile[1] = row;
        // The origin is in window pixels: tile column 2 starts at 256, so something drawn at x 300
        // lands in column 44 of the tile. The clip, by contrast, is in pixels of the tile.
        view->drawTileOrigin[0] = 128 * column;
        view->drawTileOrigin[1] = 128 * row;
        view->drawClip = clip;
        view->isDisabledForDraw = disabled;
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        // Rows are stride bytes apart and a pixel is stored blue, green, red; the result is
        // 0xRRGGBB, as the constants are written. The fourth byte is left out.
        const uint8_t* p = tile.pixels + y * tile.stride + x * 4;
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    /// The columns of row y that are not black.
    std::vector<int32_t> litColumns(int32_t y) const
    {
        std::vector<int32_t> columns;
        for (int32_t x = 0; x < 128; ++x)
            if (pixel(x, y) != kBlack)
                columns.push_back(x);
        return columns;
    }
    /// The bounding rectangle of the pixels that are not black; width 0 when none.
    CPixelRect litRect() const
    {
        // The bounds start inside out so that the first lit pixel sets all four, and x1 still at
        // -1 afterwards means there was none. Both ends are inclusive, hence the + 1: columns 120
        // to 127 give a width of 8.
        int32_t x0 = 128, y0 = 128, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < 128; ++y)
            for (int32_t x = 0; x < 128; ++x)
                if (pixel(x, y) != kBlack) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        return x1 < 0 ? CPixelRect{} : CPixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    ViewTree tree;
    CImageSetObject* images = nullptr;
    CRecordingView* view = nullptr;
    CLinearBitmap tile;
};

// Compares the position as well as the size, so an expected {} matches what litRect returns for an
// untouched tile.
void expectRect(const CPixelRect& actual, const CPixelRect& expected)
{
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
}

TEST(CViewDraw, RepeatedImagesStartAtTheLastCopyNotRightOfTheTile)
{
    // Copies every 100 pixels from x 300 in the tile at 256: at 200 (columns 260, 299 show)
    // and at 300 (column 360); 400 is not left of 384.
    Canvas canvas;
    canvas.setImage(0, makeImage({makeLayer(100, 4, 0, {60, 99})}));
    canvas.begin(2, 0);
    canvas.view->drawImage(0, false, 300, 2, 1, 1.0, true, false, false);
    EXPECT_EQ(canvas.litColumns(3), (std::vector<int32_t>{4, 43, 104}));
    EXPECT_EQ(canvas.pixel(4, 3), kPanel) << "slot 0 of the layer: the prefix itself";
    // The copy covers rows 2 to 5, so row 6 is the first that a second copy down would reach.
    EXPECT_EQ(canvas.litColumns(6), std::vector<int32_t>{}) << "one copy down";

    // Down as well: rows every 4 pixels from y 2 back to the tile's top.
    canvas.clear();
    // The view already has draw slots 0 and 1, so this one is 2, the number passed to drawImage
    // below. It spans the view's 20 rows; with copies 4 high from y 2, the one at -2 fills rows 0
    // and 1.
    canvas.view->setDrawSlotRect(canvas.view->addDrawSlot(), 0, 0, 512, 20);
    canvas.view->drawImage(0, false, 300, 2, 2, 1.0, true, true, false);
    for (int32_t y = 0; y < 20; ++y)
        EXPECT_EQ(canvas.litColumns(y), (std::vector<int32_t>{4, 43, 104})) << y;

    // A first layer of zero width draws nothing, not even one copy.
    canvas.clear();
    canvas.setImage(1, makeImage({makeLayer(0, 4, 0), makeLayer(10, 4, 0)}));
    canvas.view->drawImage(1, false, 300, 2, 1, 1.0, true, false, false);
    EXPECT_EQ(canvas.litRect().width, 0);
    // Without repeating, the same image does draw: the empty first layer adds nothing and the
    // second, 10 wide, shows at 300 - 256 = 44.
    canvas.view->drawImage(1, false, 300, 2, 1, 1.0, false, false, false);
    expectRect(canvas.litRect(), {44, 2, 10, 4});
}

TEST(CViewDraw, TheSlotsPartOfTheTileBoundsEveryDrawing)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    const int32_t slot = v.addDrawSlot();
    ASSERT_EQ(slot, 2);
    v.setDrawSlotRect(slot, 120, 5, 20, 10);    // x 120 … 140: tiles 0 and 1
    const CColor* colour = v.colorSlots->getColor(0);
    struct Case
    {
        const char* what;
        int32_t column;
        CPixelRect clip;
        int32_t slot;
        CPixelRect lit;
    };
    // The slot covers x 120 to 140 and y 5 to 15. Tile 0 gets the first 8 columns of it, tile 1
    // the other 12. The clip {4, 0, 20, 8} leaves x 4 to 12 and y 5 to 8, thus 8 × 3. Slot numbers
    // outside the list must draw nothing.
    const Case cases[] = {
        {"tile 0", 0, {0, 0, 128, 128}, slot, {120, 5, 8, 10}},
        {"tile 1", 1, {0, 0, 128, 128}, slot, {0, 5, 12, 10}},
        {"tile 1 cut by the clip", 1, {4, 0, 20, 8}, slot, {4, 5, 8, 3}},
        {"a clip that misses the slot", 1, {40, 0, 20, 128}, slot, {}},
        {"an empty clip", 0, {0, 0, 0, 128}, slot, {}},
        {"a tile the slot misses", 2, {0, 0, 128, 128}, slot, {}},
        {"a slot past the list", 0, {0, 0, 128, 128}, 7, {}},
        {"a negative slot", 0, {0, 0, 128, 128}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        canvas.clear();
        canvas.begin(c.column, 0, c.clip);
        v.fillDrawSlot(c.slot, colour, 0);
        expectRect(canvas.litRect(), c.lit);
    }
}

TEST(CViewDraw, DrawnDisabledEveryColourIsDisabledOrDisabledText)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    canvas.setImage(0, makeImage({makeLayer(4, 4, 1)}));
    CImageLayer* glyph = makeLayer(4, 4, 0);
    // Despite the variable's name this is the colour of slot 0, so what is drawn in it while
    // enabled shows kPanel, not kText.
    const CColor* text = v.colorSlots->getColor(0);
    struct Case
    {
        bool disabled;
        uint32_t image;
        uint32_t fill;
        uint32_t blit;
        uint32_t blitText;
    };
    // The two blits differ only in their seventh argument. It changes nothing while the view is
    // enabled; disabled, it picks DisabledText where the others get Disabled. The image's layer
    // uses slot 1, hence kOuter in the first case.
    for (const Case& c : {Case{false, kOuter, kPanel, kPanel, kPanel},
                          Case{true, kDisabled, kDisabled, kDisabled, kDisabledText}}) {
        SCOPED_TRACE(c.disabled);
        canvas.clear();
        canvas.begin(0, 0, {0, 0, 128, 128}, c.disabled);
        v.drawImage(0, false, 0, 0, 1, 1.0, false, false, false);
        v.blitToDrawSlot(glyph, 10, 0, 1, text, 1.0, false, false);
        v.blitToDrawSlot(glyph, 20, 0, 1, text, 1.0, true, false);
        // Each pass adds one more slot, number 2 in the first and 3 in the second, so the returned
        // number has to be used.
        const int32_t slot = v.addDrawSlot();
        v.setDrawSlotRect(slot, 30, 0, 4, 4);
        v.fillDrawSlot(slot, text, 0);
        // The four drawings are 4 pixels wide and start at x 0, 10, 20 and 30; each probe reads
        // the pixel one in from the corner.
        EXPECT_EQ(canvas.pixel(1, 1), c.image);
        EXPECT_EQ(canvas.pixel(11, 1), c.blit);
        EXPECT_EQ(canvas.pixel(21, 1), c.blitText);
        EXPECT_EQ(canvas.pixel(31, 1), c.fill);
    }
    delete glyph;
}

TEST(CViewDraw, LayersTakeTheirSlotColourInTheCurrentRow)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    canvas.setImage(0, makeImage({makeLayer(4, 4, 1)}));
    canvas.setImage(1, makeImage({makeLayer(4, 4, 5)}));
    canvas.begin(0, 0);
    v.drawImage(0, false, 0, 0, 1, 1.0, false, false, false);
    EXPECT_EQ(canvas.pixel(0, 0), kOuter);
    // The row's name is joined to the colour's: slot 1 in row "Hover" is looked up as
    // "PanelOuter_Hover". The layer is opaque, so the second drawing replaces the first without a
    // clear.
    v.colorSlots->selectRow(CString("Hover"));
    v.drawImage(0, false, 0, 0, 1, 1.0, false, false, false);
    EXPECT_EQ(canvas.pixel(0, 0), kOuterHover);

    // A slot the view has no name for: the palette's default colour, one line per layer.
    pwtest::LogCapture log;
    v.drawImage(1, false, 10, 0, 1, 1.0, false, false, false);
    EXPECT_EQ(canvas.pixel(10, 0), kDefault);
    EXPECT_EQ(log.lines, std::vector<std::string>{"WRONG SLOT INDEX 5"});
}

TEST(CViewDraw, ImagesAreFoundByRangeAndMissingOnesDrawNothing)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    // Image i is 10 + i wide, so a width tells which image was found: 13 is image 3.
    for (uint32_t i = 0; i < 4; ++i)
        canvas.setImage(i, makeImage({makeLayer(static_cast<int32_t>(10 + i), 5, 0)}));
    canvas.images->imageSet->ranges.findOrInsert(CString("knob"))->value = CImageRange{2, 3};
    struct Case
    {
        const char* stateRange;
        const char* ownRange;
        int32_t index;
        double width;
        std::vector<std::string> lines;
    };
    // The state's range goes before the view's own. "knob" starts at image 2, so index 1 is image
    // 3 and index -1 is image 1: the sum counts, not the start of the range. An unknown state
    // range is logged and the index then counts from image 0, without trying the own range. A sum
    // of 4 or -1 names no image and gives size 0.
    const Case cases[] = {
        {"", "", 1, 11, {}},
        {"", "knob", 1, 13, {}},
        {"knob", "missing", 0, 12, {}},
        {"missing", "knob", 1, 11, {"Range not found <missing>"}},
        {"", "knob", -1, 11, {}},
        {"", "knob", 2, 0, {}},
        {"", "", -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stateRange) + "/" + c.ownRange + " " + std::to_string(c.index));
        v.stateImageSetRange = CString(c.stateRange);
        v.imageSetRange = CString(c.ownRange);
        pwtest::LogCapture log;
        // Starting at -1 shows that a missing image has its size written as 0 and not merely left
        // alone.
        double width = -1.0;
        double height = -1.0;
        v.getImageSize(c.index, true, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.width > 0 ? 5.0 : 0.0);
        EXPECT_EQ(log.lines, c.lines);
    }
    // Without the range flag the index counts from the first image.
    double width = 0.0;
    double height = 0.0;
    v.getImageSize(1, false, width, height);
    EXPECT_EQ(width, 11.0);

    // Nothing of an image past the end is drawn; its position stays as it was.
    canvas.begin(0, 0);
    v.drawImage(9, false, 0, 0, 1, 1.0, false, false, false);
    EXPECT_EQ(canvas.litRect().width, 0);
    // Unlike getImageSize, getAlignedImageCoords writes nothing for a missing image, so callers
    // must set the coordinates beforehand.
    int32_t x = -7;
    int32_t y = -8;
    v.getAlignedImageCoords(9, false, 0, 0, 1, x, y);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -8);
}

TEST(CViewDraw, AlignedImagesSitInTheSlotsRequestedRectangle)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    canvas.setImage(0, makeImage({makeLayer(5, 4, 0)}));
    const int32_t slot = v.addDrawSlot();
    v.setDrawSlotRect(slot, 10, 20, 20, 10);
    struct Case
    {
        int32_t h;
        int32_t v;
        int32_t x;
        int32_t y;
    };
    // Centre: 10 + 7.5 = 17.5 rounds to 18; right: 25; anything else: the left edge.
    const Case cases[] = {{0, 0, 18, 23}, {1, 1, 25, 26}, {2, -1, 10, 20}, {-1, 2, 10, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + "," + std::to_string(c.v));
        int32_t x = 0;
        int32_t y = 0;
        v.getAlignedImageCoords(0, false, c.h, c.v, slot, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // An image wider than the slot, centred, starts left of it; slot 0 is logged.
    canvas.setImage(1, makeImage({makeLayer(40, 4, 0)}));
    pwtest::LogCapture log;
    int32_t x = 0;
    int32_t y = 0;
    v.getAlignedImageCoords(1, false, 0, 0, 0, x, y);
    // Slot 0 is as wide as the view, so the centre is (512 - 40) / 2 = 236. The log line does not
    // stop the calculation.
    EXPECT_EQ(x, 236);
    EXPECT_EQ(log.lines, std::vector<std::string>{"getAlignedImageCoords CLIP 0 // ui.win.v"});
}

TEST(CViewDraw, ImageColourComesFromTheControlColours)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    CImageLayer* layer = makeLayer(4, 4, 1);
    layer->fillShade = 77;
    canvas.setImage(0, makeImage({layer}));
    // Renames slot 1, which the layer refers to by number, from "Outer" to "Text". The result is
    // compared by address: getImageColor hands out the table's own colour, not a copy.
    v.colorSlots->setColorName(1, CString("Text"));
    const CColor* colour = nullptr;
    int32_t shade = -1;
    v.getImageColor(0, false, colour, shade);
    EXPECT_EQ(colour, v.colorSlots->getColor(1));
    EXPECT_EQ(shade, 77);
    // With no such image both results are reset, so the colour of the call before does not linger.
    v.getImageColor(5, false, colour, shade);
    EXPECT_EQ(colour, nullptr);
    EXPECT_EQ(shade, 0);
}

TEST(CViewDraw, AHighlightTwiceRestoresThePixels)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    bmtest::pattern(canvas.tile, 3);
    const std::vector<uint8_t> before = bmtest::bytesOf(canvas.tile);
    const int32_t slot = v.addDrawSlot();
    v.setDrawSlotRect(slot, 2, 3, 4, 5);
    canvas.begin(0, 0);
    // The highlight flips bits with XOR, which undoes itself when repeated: a blue of 10 becomes
    // 74 and then 10 again. It therefore needs no saved pixels, but an odd number of calls leaves
    // the slot highlighted.
    v.highlightDrawSlot(slot);
    const uint8_t* p = canvas.tile.pixels + 3 * canvas.tile.stride + 2 * 4;
    const uint8_t* q = before.data() + 3 * canvas.tile.stride + 2 * 4;
    EXPECT_EQ(p[0], q[0] ^ 64) << "blue";
    EXPECT_EQ(p[1], q[1] ^ 255);
    EXPECT_EQ(p[2], q[2] ^ 255);
    EXPECT_EQ(p[3], q[3] ^ 255);
    EXPECT_EQ(canvas.tile.pixels[0], before[0]) << "outside the slot";
    v.highlightDrawSlot(slot);
    EXPECT_EQ(bmtest::bytesOf(canvas.tile), before);
}

TEST(CViewDraw, SequentialCurvesOutsideTheTileDrawNothing)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    CBrush brush;
    bmtest::makeBrush(brush, 2.0, 0, 2, 0.0, {255, 255, 255, 255});
    v.brush = &brush;
    const CColor* colour = v.colorSlots->getColor(0);
    struct Case
    {
        const char* what;
        double firstX;
        bool drawn;
    };
    // The tile at 128 … 256; a brush of 2 reaches one pixel (r 1): columns from 126 to 259 count.
    const Case cases[] = {
        {"all left of the tile", 0.0, false},
        {"ending inside", 110.0, true},
        {"ending just left of the reach", 100.0, false},
        {"starting inside", 250.0, true},
        {"starting right of it", 260.0, false},
    };
    // The 26 points lie one pixel apart on row 10, so a curve ends at firstX + 25: from 100 it
    // ends at 125, just short of 126, and from 110 at 135, inside the tile.
    std::vector<CPointD> points;
    for (int i = 0; i < 26; ++i)
        points.push_back(CPointD{0.0, 10.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < points.size(); ++i)
            points[i].x = c.firstX + static_cast<double>(i);
        canvas.clear();
        canvas.begin(1, 0);
        v.drawCurve(points.data(), static_cast<int32_t>(points.size()), 1.0, colour, 255, true);
        EXPECT_EQ(canvas.litRect().width > 0, c.drawn);
    }
    // The brush is a local declared after the canvas and dies before it, so the view must not keep
    // this pointer.
    v.brush = nullptr;
    canvas.clear();
    v.drawCurve(points.data(), static_cast<int32_t>(points.size()), 1.0, colour, 255, false);
    EXPECT_EQ(canvas.litRect().width, 0) << "no brush";
}

TEST(CViewDraw, OnlySlotsPastTheMainSlotTakeRectanglesAndNewOnesAreClippedBySlotZero)
{
    Canvas canvas;
    CRecordingView& v = *canvas.view;
    ASSERT_EQ(v.drawSlots.count(), 2);
    // A copy, not a reference, so that a change to slot 1 in the loop below would show.
    const CRealRect whole = v.drawSlots[1]->requestedRect;
    // Slots 0 and 1 belong to the view's own layout, and -1 and 5 are not in the list; for all
    // four both calls must do nothing.
    for (int32_t slot : {0, 1, -1, 5}) {
        v.setDrawSlotRect(slot, 1, 2, 3, 4);
        v.clearDrawSlot(slot);
    }
    EXPECT_EQ(v.drawSlots[1]->requestedRect.width, whole.width);
    EXPECT_EQ(v.drawSlots[0]->requestedRect.width, whole.width);
    EXPECT_EQ(v.addDrawSlot(), 2);
    EXPECT_EQ(v.addDrawSlot(), 3);
    EXPECT_EQ(v.drawSlots[3]->clipParent, v.drawSlots[0]);
    // The requested rectangle runs from 500 to 540; cut by slot 0 at 512, 12 columns are left.
    v.setDrawSlotRect(3, 500, 0, 40, 10);   // reaches past the view's clip at 512
    EXPECT_EQ(v.drawSlots[3]->clippedRect.width, 12);
    // A cleared slot stays in the list but meets no tile.
    v.clearDrawSlot(3);
    EXPECT_EQ(v.drawSlots[3]->tileColumns, 0);
}

} // namespace
