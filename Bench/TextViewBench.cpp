// The text view's paragraph model and drawing with the product's base font: wrapping 2,000
// paragraphs of 200 characters with mark-up at 300 px (ns per character), one paragraph
// changed in that list, and one 128-pixel tile repainted of that list and of a 20-item one.
// Targets: the change costs under a tenth of the full wrap; the long list's tile within 2 ×
// the short one's; no allocation per repaint after the first (counted through the
// allocator's probe). Figures are from a shared, loaded machine: each benchmark keeps its
// fastest repetition.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/App/Application.h"
#include "Core/Base/CAllocator.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/Graphics/CDynamicPalette.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CFontObject.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "RatioReporter.h"
#include "UI/Text/CTextView.h"

using namespace brv;

namespace {

constexpr int kParagraphs = 2000;
constexpr int kShortList = 20;
constexpr int kCharacters = 200;
// Used in the printed summary alone: the view takes its width from the "300" attribute in Window,
// so the two must be changed together.
constexpr double kWidth = 300.0;

// A null chain means success. Any error in the set-up ends the process, since timings from a
// half-built window would mean nothing.
void check(CErrorChain* error)
{
    if (error == nullptr)
        return;
    CString text;
    CErrorChain::toText(error, text, true);
    std::fprintf(stderr, "%s\n", text.narrowed().text8());
    std::abort();
}

// The file comes from the embedded table, so registerEmbeddedFileTable() must have run first, and
// g_uiScale must already be set because the glyphs are read at that scale. A missing file aborts.
// The caller receives a raw pointer to a new font.
CFont* readFont(const char* file)
{
    CEmbeddedFile data;
    if (!CEmbeddedFiles::find(CString((std::string("../../../Gfx/Fonts/") + file).c_str()), &data))
        std::abort();
    auto* font = new CFont();
    CMemoryReader reader(data.data, data.size);
    check(font->readFontAtScale(reader, g_uiScale));
    return font;
}

/// The base face into object: regular and bold (the regular stands in for the others).
void loadFonts(CFontObject* object)
{
    CFont* bold = readFont("base_b.fnt");
    CFont* regular = readFont("base.fnt");
    // Position matters here: bold goes in at index 0 and regular at index 3, while indices 1, 2
    // and 4 are appended as null.
    for (CFont* font : {bold, static_cast<CFont*>(nullptr), static_cast<CFont*>(nullptr), regular,
                        static_cast<CFont*>(nullptr)})
        object->fonts.append(font);
}

/// Paragraph i: words with bold, italic and colour tags, exactly kCharacters shown long.
CString paragraphText(int i)
{
    std::string text = "[B]Item " + std::to_string(i) + "[/B] ";
    static const char* const kWords[] = {"with ", "[I]some[/I] ", "[C1]longer[/C1] ", "text ", "that ", "wraps "};
    // Counts only what is shown of the heading: 5 for "Item ", the digits and 1 for the space.
    // Paragraph 7 starts at 7, paragraph 1999 at 10; the tags add nothing.
    size_t shown = 5 + std::to_string(i).size() + 1;
    // Words are added whole, so the loop ends at the first total that reaches or passes
    // kCharacters. One round of the six words shows 33 characters; paragraph 7 goes from 7 to 172
    // after five rounds, and the sixth takes it to 205.
    for (int w = 0; shown < kCharacters; ++w) {
        const std::string word = kWords[w % 6];
        std::string plain;
        bool inTag = false;
        for (char c : word) {
            if (c == '[')
                inTag = true;
            // The test sits between setting and clearing the flag, so both brackets are left out
            // along with the tag's name: "[I]some[/I] " is 12 characters long but counts as 5.
            if (!inTag)
                plain += c;
            if (c == ']')
                inTag = false;
        }
        text += word;
        shown += plain.size();
    }
    return CString(text.c_str());
}

void fill(CTextWrapper& wrapper, int count)
{
    wrapper.clear();
    for (int i = 0; i < count; ++i)
        wrapper.addParagraph(paragraphText(i));
}

/// A window with one text view of kWidth × 400 on the base font.
class Window
{
public:
    explicit Window(int paragraphs)
    {
        // Every benchmark builds its own Window, and the library may run a benchmark function
        // several times, so the process-wide registrations are made by the first one only.
        static bool registered = false;
        if (!registered) {
            registered = true;
            registerEmbeddedFileTable();
            check(CObject::registerCreator(CString("ui:view"), &CView::create, &CView::buildHandlerMap));
            check(CObject::registerCreator(CString("ui:textview"), &CTextView::create, &CTextView::buildHandlerMap));
            check(CObject::registerCreator(CString("ui:window-shared-data"), &CWindowSharedData::create,
                                           &CWindowSharedData::buildHandlerMap));
            check(CObject::registerCreator(CString("bench:object"), &CObject::create, &CObject::buildHandlerMap));
            check(CObject::registerCreator(CString("bench:font"), &CFontObject::create, &CObject::buildHandlerMap));
            check(CObject::registerCreator(CString("bench:dynamic-palette"), &CDynamicPalette::create,
                                           &CObject::buildHandlerMap));
        }
        shared = new CObject();
        shared->makeRoot();
        // The shared root and its font are in place before the text view is created, because the
        // view names its font as "shared::font".
        setSharedRootObject(shared);
        CObject* fontHolder = nullptr;
        check(shared->addChild(&fontHolder, CString("bench:font"), CString("font"), false));
        // The cast holds because "bench:font" was registered with CFontObject::create.
        loadFonts(static_cast<CFontObject*>(fontHolder));
        top = new CObject();
        top->makeRoot();
        CObject* ui = nullptr;
        CObject* palette = nullptr;
        check(top->addChild(&ui, CString("bench:object"), CString("ui"), false));
        check(ui->addChild(&palette, CString("bench:dynamic-palette"), CString("palette"), false));
        CObject* windowShared = nullptr;
        check(ui->createChild(&windowShared, CString("ui:window-shared-data"), CString("window-shared-data"), false,
                              nullptr, nullptr));
        CAttrMap rootAttrs;
        set(rootAttrs, "is-root-view", "true");
        set(rootAttrs, "width", "640");
        set(rootAttrs, "height", "480");
        CObject* created = nullptr;
        check(top->createChild(&created, CString("ui:view"), CString("win"), false, nullptr, &rootAttrs));
        root = static_cast<CView*>(created);
        CAttrMap attrs;
        set(attrs, "placement", "window-overlay");
        set(attrs, "width", "300");
        set(attrs, "height", "400");
        set(attrs, "font-name", "shared::font");
        set(attrs, "text-alignment", "left");
        set(attrs, "is-text-wrapped", "true");
        set(attrs, "is-read-only", "true");
        set(attrs, "paragraph-spacing", "10");
        set(attrs, "text-color", "Text");
        check(root->createChild(&created, CString("ui:textview"), CString("list"), false, nullptr, &attrs));
        view = static_cast<CTextView*>(created);
        // The paragraphs go in before the layout pass, so performLayout() already sees the full
        // list.
        fill(*view->wrapper, paragraphs);
        check(root->performLayout());
        check(tile.resize(128, 128));
    }
    // The window's tree goes first, while the shared font it refers to still exists. The global
    // root is then cleared before its object is destroyed, so it is not left pointing at freed
    // memory.
    ~Window()
    {
        destroyObject(top);
        setSharedRootObject(nullptr);
        destroyObject(shared);
    }
    /// Repaints the tile at window (0, 128): the list's second tile row.
    void paint()
    {
        CView& c = *view;
        c.drawTarget = &tile;
        c.drawTile[0] = 0;
        c.drawTile[1] = 1;
        c.drawTileOrigin[0] = 0;
        c.drawTileOrigin[1] = 128;
        c.drawClip = CPixelRect{0, 0, 128, 128};
        c.isDisabledForDraw = false;
        view->draw();
    }

    CView* root = nullptr;
    CTextView* view = nullptr;
    CLinearBitmap tile;

private:
    static void set(CAttrMap& attrs, const char* name, const char* value)
    {
        attrs.findOrInsertValue(name).setText(CString(value));
    }
    CObject* shared = nullptr;
    CObject* top = nullptr;
};

// The nominal count, 2,000 × 200 = 400,000, which both per-character figures divide by. The cast
// comes before the product, so it is computed in 64 bits.
int64_t shownCharacters()
{
    return static_cast<int64_t>(kParagraphs) * kCharacters;
}

void BM_WrapAll(benchmark::State& state)
{
    Window window(kParagraphs);
    CTextWrapper& wrapper = *window.view->wrapper;
    for (auto _ : state) {
        // Marks the layout stale on each pass, so that update() has the wrapping to do again.
        wrapper.invalidateLayout();
        wrapper.update();
        benchmark::DoNotOptimize(wrapper.textHeight);
    }
    // A rate inverted gives seconds per character, whatever the counter's name: a 4 ms pass over
    // 400,000 characters is 1e-8 s, or 10 ns.
    state.counters["ns_per_char"] = benchmark::Counter(static_cast<double>(shownCharacters()) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChangeOne(benchmark::State& state)
{
    Window window(kParagraphs);
    CTextWrapper& wrapper = *window.view->wrapper;
    // Takes the first full wrap out of the timed loop, leaving only the update after a change.
    wrapper.update();
    int i = 0;
    for (auto _ : state) {
        // The text alternates between those of paragraphs 8 and 7, starting with 8, so each pass
        // brings a real change. Building the string is part of the timed work.
        wrapper.changeParagraphText(kParagraphs / 2, paragraphText(++i % 2 == 0 ? 7 : 8));
        wrapper.update();
        benchmark::DoNotOptimize(wrapper.textHeight);
    }
}

void BM_RepaintTile(benchmark::State& state)
{
    Window window(static_cast<int>(state.range(0)));
    // The first repaint may allocate or fill caches, so it is done before timing starts.
    window.paint();
    for (auto _ : state)
        window.paint();
}

BENCHMARK(BM_WrapAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeOne)->Unit(benchmark::kMicrosecond);
// The argument becomes part of the reported name, as in "BM_RepaintTile/2000", and main looks the
// rows up by it.
BENCHMARK(BM_RepaintTile)->Arg(kParagraphs)->Arg(kShortList)->Unit(benchmark::kMicrosecond);

/// Allocator requests of 10 repaints after the first, for the long list.
void countRepaintAllocations()
{
    Window window(kParagraphs);
    window.paint();
    // Counting starts after the set-up and first repaint, and the count is read before the window
    // is torn down, so neither is included.
    CAllocationProbe::start();
    for (int i = 0; i < 10; ++i)
        window.paint();
    const int64_t requests = CAllocationProbe::requestCount();
    CAllocationProbe::stop();
    std::printf("allocator requests in 10 repaints of a tile after the first: %lld (target 0)\n",
                static_cast<long long>(requests));
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before any Window is built, as readFont() scales by it.
    g_uiScale = 1.0;
    bench::RatioReporter reporter;
    if (!bench::runBenchmarks(argc, argv, reporter))
        return 1;
    const double wrap = reporter.nsPerRun["BM_WrapAll"];
    const double change = reporter.nsPerRun["BM_ChangeOne"];
    const double longTile = reporter.nsPerRun["BM_RepaintTile/" + std::to_string(kParagraphs)];
    const double shortTile = reporter.nsPerRun["BM_RepaintTile/" + std::to_string(kShortList)];
    // A row left out by a benchmark filter reads as zero; the guard then skips the line and the
    // division by it. The sum takes the figure as microseconds, the unit set at registration:
    // 4,000 µs × 1000 / 400,000 is 10 ns per character.
    if (wrap > 0.0)
        std::printf("wrapping %d paragraphs of %d characters at %.0f px: %.1f ns per character; one paragraph "
                    "changed: %.4f of the full wrap (target < 0.1)\n",
                    kParagraphs, kCharacters, kWidth, wrap * 1000.0 / static_cast<double>(shownCharacters()),
                    change / wrap);
    if (shortTile > 0.0)
        std::printf("one 128-px tile repainted: %d items %.2f us, %d items %.2f us: %.2f x (target <= 2)\n",
                    kParagraphs, longTile, kShortList, shortTile, longTile / shortTile);
    countRepaintAllocations();
    return 0;
}
