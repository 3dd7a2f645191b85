// The nine-cell frame and its shadow twin, pixel for pixel on one tile: corners drawn once,
// edges repeated, the centre filled with the bottom-right corner's colour, borders shrunk
// evenly in a small view.

#include <gtest/gtest.h>

#include <vector>

#include "ControlsTestSupport.h"
#include "UI/Controls/CFrame.h"

using namespace brv;
using controlstest::Canvas;
using controlstest::kOuter;
using controlstest::kPanel;

namespace {

/// Corners 8 wide at the left and 12 at the right, 4 high, in slot 0: the fill, the control
/// colour 0 of the bottom-right corner, is kPanel too; edges in slot 1 (kOuter).
void addFrameImages(Canvas& canvas)
{
    // The arguments are image number, width, height and colour slot. The numbers do not follow the
    // order of the cells: image 5 is the bottom-right corner, whose colour also fills the centre.
    canvas.setSolidImage(6, 8, 4, 0);
    canvas.setSolidImage(4, 8, 4, 0);
    canvas.setSolidImage(7, 12, 4, 0);
    canvas.setSolidImage(5, 12, 4, 0);
    // The edge images are one pixel long in the direction in which they repeat, so they fit any
    // length without a cut piece.
    canvas.setSolidImage(3, 1, 4, 1);
    canvas.setSolidImage(0, 1, 4, 1);
    canvas.setSolidImage(1, 8, 1, 1);
    canvas.setSolidImage(2, 12, 1, 1);
}

/// Runs of equal colours along a row: (colour, length) pairs.
std::vector<std::pair<uint32_t, int>> runs(const std::vector<uint32_t>& row)
{
    std::vector<std::pair<uint32_t, int>> out;
    for (uint32_t value : row) {
        // The test for an empty list comes first because back() on an empty vector is undefined. A
        // row of 5, 5, 0 gives (5, 2), (0, 1).
        if (!out.empty() && out.back().first == value)
            ++out.back().second;
        else
            out.push_back({value, 1});
    }
    return out;
}

using Runs = std::vector<std::pair<uint32_t, int>>;

// Returns null if the frame cannot be made, which the callers assert on. Google Test allows ASSERT
// macros only in functions returning void, so the area update is checked with EXPECT. The extra
// properties follow the last semicolon and may be empty.
CFrame* layOutFrame(Canvas& canvas, const char* type, double width, double height, const char* extra = "")
{
    auto* frame = canvas.make<CFrame>(type, "f",
                                      std::string("has-borders=true;image-set=shared::is;color-slots=.|Outer;") + extra);
    if (frame == nullptr)
        return nullptr;
    // The second rectangle is the visible part. Here it equals the view, so nothing is scrolled or
    // cut off.
    EXPECT_EQ(frame->handleViewAreaUpdate({0, 0, width, height}, {0, 0, width, height}), nullptr);
    return frame;
}

} // namespace

TEST(CFrame, CornersEdgesAndCentreFollowTheWidthAndShrinkEvenlyWhenTooNarrow)
{
    // The frame is 40 high with borders of 4, so row 0 lies in the top border, row 10 in the
    // middle and row 39 is the last of the bottom border. The rest of the 128 pixel row must stay
    // 0.
    struct Case
    {
        const char* what;
        double width;
        Runs top;       // row 0
        Runs middle;    // row 10
        Runs bottom;    // row 39
    };
    // At 16 wide the borders need 8 + 12 = 20, which is 4 too many. Each side gives up 2, leaving
    // 6 and 10 with no centre; a proportional cut would give 6.4 and 9.6. Neighbouring cells of
    // one colour merge into a single run of 16.
    const Case cases[] = {
        {"100 wide: columns 8, 80, 12", 100,
         {{kPanel, 8}, {kOuter, 80}, {kPanel, 12}, {0, 28}},
         {{kOuter, 8}, {kPanel, 80}, {kOuter, 12}, {0, 28}},
         {{kPanel, 8}, {kOuter, 80}, {kPanel, 12}, {0, 28}}},
        {"16 wide: columns 6, 0, 10", 16,
         {{kPanel, 16}, {0, 112}},
         {{kOuter, 16}, {0, 112}},
         {{kPanel, 16}, {0, 112}}},
    };
    for (const char* type : {"ui:frame", "ui:shadow"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + ": " + c.what);
            Canvas canvas;
            addFrameImages(canvas);
            CFrame* frame = layOutFrame(canvas, type, c.width, 40);
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(frame->isFrameDirty) << "a new area is laid out at the next draw test";
            // The check does the layout that draw relies on, so it has to come before draw.
            ASSERT_TRUE(frame->checkDrawInFrame(1));
            EXPECT_FALSE(frame->isFrameDirty);
            canvas.begin(*frame);
            frame->draw();
            EXPECT_EQ(runs(canvas.row(0, 0, 128)), c.top);
            EXPECT_EQ(runs(canvas.row(10, 0, 128)), c.middle);
            EXPECT_EQ(runs(canvas.row(39, 0, 128)), c.bottom);
            // The first row below the frame: the bottom border must not run over.
            EXPECT_EQ(runs(canvas.row(40, 0, 128)), (Runs{{0, 128}}));
        }
}

TEST(CFrame, TheCellSlotsAreLaidOutColumnByColumnAndEmptyCellsAreZero)
{
    Canvas canvas;
    addFrameImages(canvas);
    CFrame* frame = layOutFrame(canvas, "ui:frame", 16, 40);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->checkDrawInFrame(1));
    // x, width of each column; y, height of each row.
    const double columns[3][2] = {{0, 6}, {0, 0}, {6, 10}};
    const double rows[3][2] = {{0, 4}, {4, 32}, {36, 4}};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(c * 3 + r);
            // frameSlots holds indices into drawSlots. Cell 0 is the top left, 4 the centre and 8
            // the bottom right.
            const CRealRect& rect = frame->drawSlots[frame->frameSlots[c * 3 + r]]->requestedRect;
            // The middle column has no width left, so its three cells are zero throughout. Even y
            // and height are 0 there, not the values of their row.
            const bool empty = c == 1;
            EXPECT_DOUBLE_EQ(rect.x, empty ? 0 : columns[c][0]);
            EXPECT_DOUBLE_EQ(rect.width, empty ? 0 : columns[c][1]);
            EXPECT_DOUBLE_EQ(rect.y, empty ? 0 : rows[r][0]);
            EXPECT_DOUBLE_EQ(rect.height, empty ? 0 : rows[r][1]);
        }
    // The right column's images stand at its right edge, the bottom row's at its bottom.
    EXPECT_EQ(frame->frameImagePos[8][0], 4);
    // The image starts at 40 - 4 = 36. Across, it starts at 16 - 12 = 4, two pixels left of its
    // column at 6, so the shrunk column shows the right 10 of its 12 pixels.
    EXPECT_EQ(frame->frameImagePos[8][1], 36);
    EXPECT_EQ(frame->frameImagePos[0][0], 0);
}

TEST(CFrame, AFrameTooSmallDrawsNothingNotEvenItsFill)
{
    // One side that is too small is enough, whichever it is, even when the other has plenty of
    // room.
    const double sizes[][2] = {{0.05, 40}, {100, 0.05}, {0.15, 40}, {100, 0.15}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        Canvas canvas;
        addFrameImages(canvas);
        CFrame* frame = layOutFrame(canvas, "ui:frame", size[0], size[1]);
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(frame->checkDrawInFrame(1));
        canvas.begin(*frame);
        // Draw is called in spite of the failed check, to show that it leaves the tile untouched
        // by itself.
        frame->draw();
        EXPECT_EQ(runs(canvas.row(0, 0, 128)), (Runs{{0, 128}}));
    }
}

TEST(CFrame, WithoutBordersTheWholeViewIsFilledWhenTheFillImageExists)
{
    Canvas canvas;
    auto* frame = canvas.make<CFrame>("ui:frame", "f", "has-borders=false;image-set=shared::is;color-slots=.|Outer");
    ASSERT_NE(frame, nullptr);
    // The -1 marks a cell without a slot, so it must not be used as an index into drawSlots.
    EXPECT_EQ(frame->frameSlots[0], -1) << "no cell slots without borders";
    EXPECT_EQ(frame->drawSlots.count(), 2);
    ASSERT_EQ(frame->handleViewAreaUpdate({0, 0, 30, 5}, {0, 0, 30, 5}), nullptr);
    EXPECT_FALSE(frame->checkDrawInFrame(1)) << "no image 5: no fill colour";
    canvas.begin(*frame);
    frame->draw();
    EXPECT_EQ(runs(canvas.row(2, 0, 128)), (Runs{{0, 128}}));

    // The image appears without a new area, and the next check still finds it. Only its colour
    // matters: it is 12 by 4, yet the whole 30 by 5 view is filled.
    canvas.setSolidImage(5, 12, 4, 0);
    EXPECT_TRUE(frame->checkDrawInFrame(2));
    canvas.begin(*frame);
    frame->draw();
    EXPECT_EQ(runs(canvas.row(4, 0, 128)), (Runs{{kPanel, 30}, {0, 98}}));
    // Row 4 was the last of the five rows, so this one must be empty.
    EXPECT_EQ(runs(canvas.row(5, 0, 128)), (Runs{{0, 128}}));
}

TEST(CFrame, IgnoringColourOpacityKeepsTheBordersOpaqueWhileTheCentreFollowsTheDrawOpacity)
{
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignoring" : "not ignoring");
        Canvas canvas;
        addFrameImages(canvas);
        CFrame* frame = layOutFrame(canvas, "ui:frame", 100, 40,
                                    ignore ? "draw-opacity=0.5;is-ignore-color-opacity=true" : "draw-opacity=0.5");
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->checkDrawInFrame(1));
        canvas.begin(*frame);
        frame->draw();
        const uint32_t centre = canvas.pixel(50, 20);
        // The tile starts at 0, so half opacity leaves about half of each colour channel. The
        // tolerance of 1 allows for rounding. The centre is expected to fade in both modes.
        for (int shift : {0, 8, 16}) {
            const int half = static_cast<int>((kPanel >> shift) & 0xFF) / 2;
            EXPECT_NEAR(static_cast<int>((centre >> shift) & 0xFF), half, 1);
        }
        // The comparison must come out true when opacity is ignored and false otherwise, so one
        // line covers both modes for a corner, and the next does so for an edge.
        EXPECT_EQ(canvas.pixel(0, 0) == kPanel, ignore) << std::hex << canvas.pixel(0, 0);
        EXPECT_EQ(canvas.pixel(50, 0) == kOuter, ignore) << std::hex << canvas.pixel(50, 0);
    }
}

TEST(CFrame, TheFrameIsRebuiltOnlyAfterAnAreaChange)
{
    Canvas canvas;
    addFrameImages(canvas);
    CFrame* frame = layOutFrame(canvas, "ui:frame", 100, 40);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->checkDrawInFrame(1));
    // A new image of the right corner without an area change keeps the old cells.
    canvas.setSolidImage(5, 20, 4, 0);
    ASSERT_TRUE(frame->checkDrawInFrame(2));
    // The corner image is now 20 wide, but the cell keeps the 12 from the first layout.
    EXPECT_DOUBLE_EQ(frame->drawSlots[frame->frameSlots[8]]->requestedRect.width, 12);
    // The rectangles are the same as before. The update itself makes the frame rebuild, not a
    // difference in size.
    ASSERT_EQ(frame->handleViewAreaUpdate({0, 0, 100, 40}, {0, 0, 100, 40}), nullptr);
    ASSERT_TRUE(frame->checkDrawInFrame(3));
    EXPECT_DOUBLE_EQ(frame->drawSlots[frame->frameSlots[8]]->requestedRect.width, 20);
}

TEST(CFrame, AFixedFrameFollowsTheVisiblePartOfAScrolledView)
{
    // The view, 100 high, starts 30 pixels above its visible part (scrolled), which is 40
    // high: the fixed frame's cells lie over the visible part, a plain one's over the whole
    // view.
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed" : "plain");
        Canvas canvas;
        addFrameImages(canvas);
        auto* frame = canvas.make<CFrame>("ui:frame", "f",
                                          std::string("has-borders=true;image-set=shared::is;color-slots=.|Outer;") +
                                              (fixed ? "is-fixed-frame=true" : "is-fixed-frame=false"));
        ASSERT_NE(frame, nullptr);
        // The view's top is at -30 and the visible part runs from 0 to 40, so the visible part
        // starts 30 below the view's top.
        ASSERT_EQ(frame->handleViewAreaUpdate({0, -30, 100, 100}, {0, 0, 100, 40}), nullptr);
        ASSERT_TRUE(frame->checkDrawInFrame(1));
        // The bottom row starts 4 above the lower end of the area used. Fixed, that is 40 - 4 = 36
        // within the visible part, plus the 30 scrolled away, so 66. Plain, it is 100 - 4 = 96.
        const CRealRect& bottomRight = frame->drawSlots[frame->frameSlots[8]]->requestedRect;
        // Slot rectangles are set relative to the view's top (at 0 in this unlaid tree).
        EXPECT_DOUBLE_EQ(bottomRight.y, fixed ? 30 + 36 : 96);
        EXPECT_DOUBLE_EQ(bottomRight.height, 4);
        const CRealRect& centre = frame->drawSlots[frame->frameSlots[4]]->requestedRect;
        // The centre is what two borders of 4 leave: 40 - 8 = 32 for the visible part, 100 - 8 =
        // 92 for the whole view.
        EXPECT_DOUBLE_EQ(centre.height, fixed ? 32 : 92);
    }
}
