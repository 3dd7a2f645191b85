// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include "Platform/X11PixelFormat.h"

#include <vector>

using namespace brv;

// Which of a screen's visuals the editor draws on, and how, from what the server tells of
// them: no display is needed. The screens are those servers offer: 24-bit desktops, 16- and
// 15-bit VNC sessions, 8-bit colour-mapped and grey screens, and some that cannot show the
// editor at all.

namespace {

// What a case sets of a visual; the test copies it into an XVisualInfo. The visual's id is not a
// field, since it follows from the position in the case's list.
struct CVisual
{
    int depth;
    int visualClass;
    unsigned long red, green, blue;
    // Goes to colormap_size, which bounds the cube a case expects: 256 cells hold 6 levels a
    // channel (6·6·6 = 216 fits, 7·7·7 = 343 does not), 16 cells hold 2 (8 fits, 27 does not).
    int cells;
};

struct CPlanCase
{
    const char* what;
    std::vector<CVisual> visuals;   // the first is the default
    std::vector<int> pixmapBits;    // bits per pixel of depths 0..32 given as pairs (depth, bits)
    // A position in visuals. With -1 the test compares nothing further, so the fields below are
    // fillers in the refused cases.
    int index;                      // expected: -1 refused
    X11PixelKind kind;
    bool defaultColormap;
    // Levels a channel for a cube, or the number of greys; not compared for the other kinds, whose
    // rows hold 0.
    int levels;
};

// Answers for the server's pixmap formats: x11PlanVisual gets it as a callback with the case's
// pairs as context, so the context must point to a std::vector<int>.
int bitsFor(int depth, void* context)
{
    const auto& pairs = *static_cast<const std::vector<int>*>(context);
    // The bound on i + 1 keeps the read of a pair's second half inside the list, even if the list
    // is empty or odd in length.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (pairs[i] == depth)
            return pairs[i + 1];
    // An unlisted depth has no format: in the case of rgb565 with {8, 8}, depth 16 gives 0 and the
    // screen is to be refused.
    return 0;
}

// Depth 15 takes 16 bits as depth 16 does, and depth 24 is padded to 32. Depths 2 and 3 are
// absent, so the cases with those depths bring a list of their own; without it the missing format
// alone could explain the refusal.
const std::vector<int> kUsualFormats{1, 1, 4, 8, 8, 8, 15, 16, 16, 16, 24, 32, 32, 32};

TEST(VisualPlan, TheEditorDrawsOnTheVisualThatShowsItBestOrRefusesTheScreen)
{
    const CVisual ours24{24, TrueColor, 0xFF0000, 0xFF00, 0xFF, 256};
    // Differs from ours24 in depth alone, so a plan that went by masks could not tell the two
    // apart.
    const CVisual argb32{32, TrueColor, 0xFF0000, 0xFF00, 0xFF, 256};
    const CVisual rgb565{16, TrueColor, 0xF800, 0x7E0, 0x1F, 64};
    const CVisual rgb555{15, TrueColor, 0x7C00, 0x3E0, 0x1F, 32};
    const CVisual rgb332{8, TrueColor, 0x7, 0x38, 0xC0, 8};
    const CVisual pseudo8{8, PseudoColor, 0, 0, 0, 256};
    // Has the masks and cells of rgb332: the class alone makes the difference.
    const CVisual direct8{8, DirectColor, 0x7, 0x38, 0xC0, 8};
    const CPlanCase cases[] = {
        {"a 24-bit desktop: as it is", {ours24, argb32}, kUsualFormats, 0, X11PixelKind::direct, true, 0},
        {"an 8-bit default beside a 24-bit visual: the 24-bit one, in a colormap of its own",
         {pseudo8, ours24}, kUsualFormats, 1, X11PixelKind::direct, false, 0},
        {"24 bits in the other byte order: converted", {{24, TrueColor, 0xFF, 0xFF00, 0xFF0000, 256}},
         kUsualFormats, 0, X11PixelKind::masks, true, 0},
        {"24 bits packed in 3 bytes: converted", {ours24}, {8, 8, 24, 24}, 0, X11PixelKind::masks, true, 0},
        {"16-bit VNC with a 32-bit ARGB visual: the 16-bit default, never the alpha one",
         {rgb565, argb32}, kUsualFormats, 0, X11PixelKind::masks, true, 0},
        {"15 bits", {rgb555}, kUsualFormats, 0, X11PixelKind::masks, true, 0},
        {"8-bit PseudoColor: a 6-level cube", {pseudo8, rgb332}, kUsualFormats, 0, X11PixelKind::cube, true, 6},
        {"8-bit StaticColor: a cube of its colours", {{8, StaticColor, 0x7, 0x38, 0xC0, 256}}, kUsualFormats, 0,
         X11PixelKind::cube, true, 6},
        {"4-bit PseudoColor: a 2-level cube", {{4, PseudoColor, 0, 0, 0, 16}}, kUsualFormats, 0,
         X11PixelKind::cube, true, 2},
        {"8-bit GrayScale: 64 greys", {{8, GrayScale, 0, 0, 0, 256}}, kUsualFormats, 0, X11PixelKind::gray, true, 64},
        {"4-bit StaticGray: its 16 greys", {{4, StaticGray, 0, 0, 0, 16}}, kUsualFormats, 0, X11PixelKind::gray,
         true, 16},
        {"8-bit TrueColor 3-3-2", {rgb332, pseudo8}, kUsualFormats, 0, X11PixelKind::masks, true, 0},
        {"8-bit DirectColor: the deepest TrueColor of 24 bits or fewer beside it, in its own colormap",
         {direct8, argb32, rgb332, rgb565}, kUsualFormats, 3, X11PixelKind::masks, false, 0},
        {"DirectColor alone: refused", {direct8, {24, DirectColor, 0xFF0000, 0xFF00, 0xFF, 256}}, kUsualFormats,
         -1, X11PixelKind::direct, false, 0},
        {"monochrome: refused", {{1, StaticGray, 0, 0, 0, 2}}, kUsualFormats, -1, X11PixelKind::direct, false, 0},
        {"4 colours: refused", {{2, PseudoColor, 0, 0, 0, 4}}, {2, 8}, -1, X11PixelKind::direct, false, 0},
        {"1 bit a channel: refused", {{3, TrueColor, 0x4, 0x2, 0x1, 2}}, {3, 8}, -1, X11PixelKind::direct, false, 0},
        {"a depth without a pixmap format: refused", {rgb565}, {8, 8}, -1, X11PixelKind::direct, false, 0},
    };
    for (const CPlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<XVisualInfo> visuals;
        for (size_t i = 0; i < c.visuals.size(); ++i) {
            XVisualInfo info = {};
            // Ids count up from 0x21, the id handed to x11PlanVisual as the default's, which is
            // what makes the first visual of a case the default.
            info.visualid = 0x21 + i;
            info.depth = c.visuals[i].depth;
            info.c_class = c.visuals[i].visualClass;
            info.red_mask = c.visuals[i].red;
            info.green_mask = c.visuals[i].green;
            info.blue_mask = c.visuals[i].blue;
            info.colormap_size = c.visuals[i].cells;
            visuals.push_back(info);
        }
        // A copy, because the context is a plain void* and the case is const.
        std::vector<int> formats = c.pixmapBits;
        const CX11VisualPlan plan =
            x11PlanVisual(visuals.data(), static_cast<int>(visuals.size()), 0x21, &bitsFor, &formats);
        EXPECT_EQ(plan.index, c.index);
        if (c.index < 0)
            continue;
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.defaultColormap, c.defaultColormap);
        if (c.kind == X11PixelKind::cube || c.kind == X11PixelKind::gray) {
            EXPECT_EQ(plan.levels, c.levels);
        }
    }
}

} // namespace
