/*
 * Opens a plug-in's editor on the headless window system, works it as a host and a user would, and
 * turns its windows into pictures. The constructor opens the editor through the plug-in's
 * dispatcher, and the other methods then reach into its object tree, where windows and views go by
 * their path below "ui". Methods that start an animation let time pass on the manual clock, so
 * that the next draw shows its result. draw runs frames until the window settles, copies the
 * pixels and, if asked, reports the views' areas and the boxes of the visible text. Problems are
 * thrown as Failure, with the first line of the framework's error where there is one.
 */
#include "pwuiview/HeadlessEditor.h"

#include <algorithm>
#include <cmath>

#include "Audio/VST/AudioEffect.h"
#include "Audio/VST/CAudioWrapperVST.h"
#include "Audio/VST/CAudioWrapperVSTEditor.h"
#include "Audio/VST/VstAbi.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Platform/WindowSystem.h"
#include "Core/Base/CErrorChain.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Platform/UIPump.h"
#include "UI/Controls/CFrame.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CViewBasePlacement.h"
#include "UI/Views/CViewBaseState.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Common/ToolSupport.h"
#include "pwhost/Failure.h"
#include "pwhost/HostedPlugin.h"
#include "pwuiview/ChainText.h"

namespace pwuiview {

using pwhost::Failure;

namespace {

/// What the editor is handed for the host's window: on the headless window system any
/// window id stands for one.
constexpr uintptr_t kStandInHostWindow = 0x2a00001;

// Returns a copy, so the text outlives the converted string it was read from.
std::string utf8Of(const brv::CString& text)
{
    brv::CString utf8;
    text.toUtf8(utf8);
    return utf8.text8();
}

/// Whether object is the root view of a window: it carries "is-root-view" and has a
/// renderer as its child "window-renderer".
brv::CWindowRenderer* windowRendererOf(brv::CObject* object)
{
    // Accepts null, so callers can pass the result of findObject straight in.
    if (object == nullptr || !object->getAttrBool(brv::CString("is-root-view")))
        return nullptr;
    // The renderer has to be a direct child; one deeper down belongs to another object.
    for (brv::CObject* child : object->children)
        if (auto* renderer = dynamic_cast<brv::CWindowRenderer*>(child))
            return renderer;
    return nullptr;
}

// Walks the tree from object itself, which must not be null, and lists a window before those
// nested in it.
void collectWindows(brv::CObject* object, std::vector<brv::CObject*>& windows)
{
    if (windowRendererOf(object) != nullptr)
        windows.push_back(object);
    // Goes on below a window it has found, since windows can sit inside other windows' trees.
    for (brv::CObject* child : object->children)
        collectWindows(child, windows);
}

// Declared ahead because collectAreas uses it before its definition.
HeadlessEditor::Area areaOf(const brv::CRealRect& rect);

// Lists the shown views below view, parents before their children. depth is the level written for
// the direct children and grows by one per generation. prefix must be the start of every full name
// met, as it is cut off by its length.
void collectAreas(brv::CObject* view, const std::string& prefix, int32_t depth, std::vector<HeadlessEditor::Area>& out)
{
    for (brv::CObject* child : view->children) {
        // A child without a placement or an area is passed over together with everything below it.
        auto* placed = dynamic_cast<brv::CViewBasePlacement*>(child);
        if (placed == nullptr || placed->area == nullptr)
            continue;
        const brv::CRealRect& total = placed->area->totalRect;
        // A hidden view's rectangles are empty; its children are hidden with it.
        if (!placed->area->isVisible || placed->area->clipRect.width < 1e-5 || placed->area->clipRect.height < 1e-5)
            continue;
        HeadlessEditor::Area area = areaOf(total);
        area.name = utf8Of(child->fullName).substr(prefix.size());
        area.depth = depth;
        out.push_back(area);
        collectAreas(child, prefix, depth + 1, out);
    }
}

// Rounds the edges, not the size, so that two views sharing an edge also share it in pixels. With
// x = 10.4 and width = 5.2 the edges 10.4 and 15.6 become 10 and 16, a width of 6; rounding the
// width alone would give 5 and leave a gap.
HeadlessEditor::Area areaOf(const brv::CRealRect& rect)
{
    HeadlessEditor::Area area;
    area.x = static_cast<int32_t>(std::lround(rect.x));
    area.y = static_cast<int32_t>(std::lround(rect.y));
    area.width = static_cast<int32_t>(std::lround(rect.x + rect.width)) - area.x;
    area.height = static_cast<int32_t>(std::lround(rect.y + rect.height)) - area.y;
    return area;
}

/// Below this opacity a view (with its children) counts as not shown: the knob labels until
/// the knob is hovered.
constexpr double kLeastShownOpacity = 0.05;

/// A box of ink in window pixels, grown by each covered pixel.
struct InkBox
{
    // The edges start inside out, so the first pixel added sets all four, and left > right marks a
    // box that got none.
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    bool hidden = false;   // a pixel of ink lay under a cover and was left out
    bool empty() const { return left > right; }
    // Both corners are inclusive: a single pixel is added as (x, y, x, y).
    void add(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
    {
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
    }
};

/// From this opacity on a panel drawn over a text hides it: what shows through is fainter
/// than the least a text needs to count as shown.
constexpr double kLeastHidingOpacity = 1.0 - kLeastShownOpacity;

/// A view drawn over others whose panel hides what lies beneath (the ALT overlay of a knob):
/// its place in the drawing order and the window pixels it covers.
struct Cover
{
    const brv::CObject* view = nullptr;
    int32_t zIndex = 0;
    // With right and bottom at -1 a default cover holds no pixel.
    int64_t left = 0, top = 0, right = -1, bottom = -1;   // inclusive
    bool holds(int64_t x, int64_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

/// The shown frames of the tree below view whose fill hides what lies beneath them: the
/// frame is at least kLeastHidingOpacity opaque and so is its fill colour.
void collectCovers(brv::CObject* view, std::vector<Cover>& out)
{
    // Looks below view but not at view itself, so the window's root view is not listed as a cover.
    for (brv::CObject* child : view->children) {
        auto* placed = dynamic_cast<brv::CViewBasePlacement*>(child);
        if (placed == nullptr || placed->area == nullptr)
            continue;
        // A view that is hidden or clipped to nothing covers nothing, and its children are left
        // out with it.
        const brv::CRealRect& clip = placed->area->clipRect;
        if (!placed->area->isVisible || clip.width < 1e-5 || clip.height < 1e-5)
            continue;
        if (auto* frame = dynamic_cast<brv::CFrame*>(child)) {
            const brv::CColor* fill = nullptr;
            int32_t shade = 0;
            // Sets fill to the colour of the frame's fill image; it stays null when there is none,
            // and the frame is then no cover.
            frame->getImageColor(brv::CFrame::kFillImage, true, fill, shade);
            if (fill != nullptr && frame->totalOpacity >= kLeastHidingOpacity &&
                fill->opacity * frame->totalDrawOpacity >= kLeastHidingOpacity) {
                // What the frame draws is its total rectangle as far as its clip lets it.
                const brv::CRealRect& total = placed->area->totalRect;
                // Intersects the total rectangle with the clip, since a frame hides nothing where
                // it is cut off.
                const double left = std::max(total.x, clip.x);
                const double top = std::max(total.y, clip.y);
                const double right = std::min(total.x + total.width, clip.x + clip.width);
                const double bottom = std::min(total.y + total.height, clip.y + clip.height);
                // The last pixel is inclusive, hence the -1: edges at 10 and 20 cover the pixels
                // 10 to 19.
                if (right > left && bottom > top)
                    out.push_back({child, placed->zIndex, std::lround(left), std::lround(top), std::lround(right) - 1,
                                   std::lround(bottom) - 1});
            }
        }
        // Runs whether or not the frame itself counted, because a transparent frame can hold an
        // opaque one.
        collectCovers(child, out);
    }
}

/// Whether ancestor is view or lies above it in the tree.
bool isWithin(const brv::CObject* view, const brv::CObject* ancestor)
{
    // Starts at view, so a view counts as within itself.
    for (const brv::CObject* at = view; at != nullptr; at = at->parent)
        if (at == ancestor)
            return true;
    return false;
}

/// The coverage from which a glyph's pixel counts as ink: an edge pixel fainter than half
/// is smoothing, not a part of the letter that clipping would lose.
constexpr int kInkCoverage = 128;

/// Adds a pixel of ink at (x, y) unless one of covers lies over it.
void addInkPixel(int64_t x, int64_t y, const std::vector<const Cover*>& covers, InkBox& box)
{
    // One cover is enough to hide the pixel. It then leaves the box as it is but marks it, so the
    // caller can tell ink that is covered from ink that does not exist.
    for (const Cover* cover : covers)
        if (cover->holds(x, y)) {
            box.hidden = true;
            return;
        }
    box.add(x, y, x, y);
}

/// Adds the pixels a layer drawn at (x, y) covers at least kInkCoverage, but those under one
/// of covers: of its coded rows' runs, the opaque ones and the partial pixels so covered
/// (the layer's data passed its check when it was read).
void addLayerInk(const brv::CImageLayer& layer, int64_t x, int64_t y, const std::vector<const Cover*>& covers,
                 InkBox& box)
{
    // The data starts with a row count of two bytes, low byte first, followed by a four-byte
    // offset for each row and then the coded runs.
    const uint8_t* data = layer.currentPixels();
    const int64_t p = layer.bytesPerPixel;
    // Layers without data, or with a pixel size other than 1, 2 or 4 bytes, add no ink. The
    // two-byte minimum lets the row count be read.
    if (data == nullptr || layer.pixelBytes < 2 || (p != 1 && p != 2 && p != 4))
        return;
    // The smaller of both heights is used, so no row is read that the offset table does not list.
    const int64_t rows = std::min<int64_t>(layer.bitmapHeight, data[0] | (data[1] << 8));
    for (int64_t row = 0; row < rows; ++row) {
        const uint8_t* at = data + 2 + 4 * row;
        // The offset counts from the start of data, low byte first: the bytes 16, 1, 0, 0 give
        // 272. An offset of 0 marks a row without runs.
        const uint32_t offset = at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
        if (offset == 0)
            continue;
        int64_t column = 0;
        const uint8_t* run = data + offset;
        // A row has no end mark: it is complete once the lengths of its runs add up to the
        // bitmap's width.
        while (column < static_cast<int64_t>(layer.bitmapWidth)) {
            // The two low bits of the head are the run's kind and the third says whether the head
            // has a second byte; the bits above are the length. The byte 0x2A is kind 2 with
            // length 42 >> 3 = 5. The bytes 0x2E, 0x01 form 0x012E = 302, also kind 2, with length
            // 302 >> 3 = 37.
            const uint8_t head = run[0];
            const int64_t length = (head & 4) != 0 ? ((run[0] | (run[1] << 8)) >> 3) : (head >> 3);
            run += (head & 4) != 0 ? 2 : 1;
            const int kind = head & 3;
            const int64_t top = y + layer.offsetY + row;
            if (kind == 2) {
                const int64_t left = x + layer.offsetX + column;
                // Without covers the whole run is added in one step; otherwise each pixel has to
                // be tested by itself.
                if (covers.empty()) {
                    box.add(left, top, left + length - 1, top);
                } else {
                    for (int64_t i = 0; i < length; ++i)
                        addInkPixel(left + i, top, covers, box);
                }
                // Opaque pixels are stored without a coverage byte, so each takes p - 1 bytes,
                // which is none at all when p is 1.
                run += length * (p - 1);
            } else if (kind == 1) {
                // A partial pixel's coverage is its last byte.
                for (int64_t i = 0; i < length; ++i, run += p)
                    if (run[p - 1] >= kInkCoverage)
                        addInkPixel(x + layer.offsetX + column + i, top, covers, box);
            }
            // Runs of the other kinds come straight here: they move the column on, add no ink and
            // have no pixel bytes to skip.
            column += length;
        }
    }
}

/// scrolled: an ancestor of view's children scrolls its content; covers: the window's
/// views that hide what lies under them.
void collectInks(brv::CObject* view, const std::string& prefix, const brv::CRealRect& window, bool scrolled,
                 const std::vector<Cover>& covers, std::vector<HeadlessEditor::Ink>& out)
{
    // Adds one entry per visible text line of the views below view. A line's box comes from the
    // glyph pixels themselves, not from font metrics, so it shows what is really drawn. The inks
    // of a view's descendants come before its own.
    for (brv::CObject* child : view->children) {
        auto* placed = dynamic_cast<brv::CViewBasePlacement*>(child);
        if (placed == nullptr || placed->area == nullptr)
            continue;
        if (!placed->area->isVisible || placed->area->clipRect.width < 1e-5 || placed->area->clipRect.height < 1e-5)
            continue;
        // Comes before the tests on the text, so the children are visited even if this view is no
        // text view or is faded out. A scrollable view marks its descendants here; its own lines
        // are marked further down.
        collectInks(child, prefix, window, scrolled || placed->isScrollable, covers, out);
        auto* textView = dynamic_cast<brv::CTextView*>(child);
        // A view faded out (a knob's labels until it is hovered) shows no text.
        if (textView == nullptr || textView->wrapper == nullptr || textView->totalOpacity < kLeastShownOpacity ||
            textView->totalDrawOpacity < kLeastShownOpacity)
            continue;
        brv::CTextWrapper& wrapper = *textView->wrapper;
        // Brings the wrapped lines up to date before lineMap is read.
        wrapper.update();
        // The covers drawn after the view, other than its own frames, hide its ink.
        std::vector<const Cover*> over;
        // A cover with the same z-index does not count as lying above. The view's own frame and
        // those of its ancestors are left out, since they are the ground the text is drawn on. The
        // pointers refer to covers, which does not change meanwhile.
        for (const Cover& cover : covers)
            if (cover.zIndex > placed->zIndex && !isWithin(child, cover.view))
                over.push_back(&cover);
        const brv::CRealRect& total = placed->area->totalRect;
        const brv::CRealRect& clip = placed->area->clipRect;
        // The vertical origin is rounded once for the view, while the pen stays fractional and is
        // rounded at each glyph: advances of 7.4 from 0 put the glyphs at 0, 7 and 15, without the
        // error adding up.
        const double baseY = std::round(total.y);
        int32_t index = 0;
        for (const auto& entry : wrapper.lineMap) {
            const brv::CTextLine& line = *entry.second;
            // The paragraph being edited is passed over, and its lines take no index.
            if (line.paragraph == textView->editingParagraph)
                continue;
            const brv::CTextParagraph* paragraph = wrapper.getParagraph(line.paragraph);
            double penX = textView->scrollOffsetX + line.x + total.x;
            const double lineY = baseY + line.top;
            InkBox box;
            for (const brv::CTextRun& run : line.runs) {
                // Inline images (arrows, rules) are pictures, not letters.
                if (run.image != nullptr && run.isChar) {
                    const auto x = static_cast<int64_t>(std::round(penX));
                    const auto y = static_cast<int64_t>(std::round(line.baselineShift + lineY + run.offsetY));
                    for (const brv::CImageLayer* layer : run.image->layers)
                        if (layer != nullptr)
                            addLayerInk(*layer, x, y, over, box);
                }
                // Moves on for every run, inline images and spaces included, so that the next
                // letter lands in its place. In a justified line each space is widened by the
                // line's gap.
                penX += run.advance;
                if (run.isSpace)
                    penX += line.justifyGap;
            }
            // Lines scrolled out of the view's visible part, or of the window, and lines wholly
            // under a cover are not shown.
            if (box.empty() || box.right < clip.x || box.left >= clip.x + clip.width || box.bottom < clip.y ||
                box.top >= clip.y + clip.height || box.bottom < window.y || box.top >= window.y + window.height) {
                // A line that is not shown still uses up its index, so the numbers of the lines
                // after it do not depend on scrolling or covers.
                ++index;
                continue;
            }
            HeadlessEditor::Ink ink;
            ink.name = utf8Of(child->fullName).substr(prefix.size());
            ink.line = index++;
            // The full box is reported even where it reaches beyond the view, so that a caller can
            // compare it with ink.view and see what is cut off.
            ink.x = static_cast<int32_t>(box.left);
            ink.y = static_cast<int32_t>(box.top);
            // The box's edges are inclusive, hence the + 1: pixels 10 to 14 are 5 wide.
            ink.width = static_cast<int32_t>(box.right - box.left + 1);
            ink.height = static_cast<int32_t>(box.bottom - box.top + 1);
            ink.view = areaOf(total);
            ink.disabled = textView->isDisabled() || paragraph->isDisabled;
            ink.scrolls = scrolled || textView->isScrollable;
            ink.covered = box.hidden;
            ink.text = utf8Of(paragraph->text);
            // endChar lies one past the last character: runs with the indices 4 to 9 give 4 and
            // 10. A line without runs keeps the defaults.
            if (!line.runs.empty()) {
                ink.firstChar = line.runs.front().charIndex;
                ink.endChar = line.runs.back().charIndex + 1;
            }
            // Counts the glyphs that have an image, whether or not a cover hides them.
            for (const brv::CTextRun& run : line.runs)
                if (run.image != nullptr && run.isChar)
                    ++ink.drawnChars;
            out.push_back(ink);
        }
    }
}

} // namespace

// Asks for the rectangle, opens the editor and checks that its object tree can be reached. Each
// failure throws, so an object that exists has an open editor with a root.
HeadlessEditor::HeadlessEditor(pwhost::HostedPlugin& plugin, brv::CPumpManualClock& clock)
    : plugin(plugin), clock(clock)
{
    brv::vst::ERect* rect = nullptr;
    if (plugin.dispatch(brv::vst::effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr)
        throw Failure("'" + plugin.path() + "' gives hosts no editor rectangle");
    // The rectangle comes as four edges; the size is their difference.
    rectWidth = rect->right - rect->left;
    rectHeight = rect->bottom - rect->top;
    if (plugin.dispatch(brv::vst::effEditOpen, 0, 0, reinterpret_cast<void*>(kStandInHostWindow)) == 0)
        throw Failure("'" + plugin.path() + "' did not open its editor");
    if (editorRoot() == nullptr) {
        // The destructor does not run for an object whose constructor throws, so the editor that
        // was just opened must be closed here.
        plugin.dispatch(brv::vst::effEditClose);
        throw Failure("'" + plugin.path() + "' opened no editor tree pwuiview can read");
    }
}

// Closes the editor through the dispatcher, so the plug-in must still be loaded at this point.
HeadlessEditor::~HeadlessEditor()
{
    plugin.dispatch(brv::vst::effEditClose);
}

// Goes from the plug-in's effect record to the framework's wrapper, its editor and the root of the
// tree. It looks this up afresh at each call, and gives null if the record belongs to no such
// wrapper or no editor exists; callers test for that.
brv::CObject* HeadlessEditor::editorRoot()
{
    auto* adapter = dynamic_cast<brv::CAudioWrapperVST*>(brv::AudioEffect::fromRecord(plugin.record()));
    brv::CAudioWrapperVSTEditor* editor = adapter != nullptr ? adapter->editorObject() : nullptr;
    return editor != nullptr ? editor->uiRoot : nullptr;
}

// Names the windows by their path below "ui", in the form rendererOf and draw accept. The main
// window is moved to the front, which openPopup relies on; the others keep the order of the tree.
std::vector<std::string> HeadlessEditor::windowNames()
{
    std::vector<brv::CObject*> windows;
    brv::CObject* ui = editorRoot() != nullptr ? editorRoot()->findObject(brv::CString("ui")) : nullptr;
    if (ui != nullptr)
        collectWindows(ui, windows);
    std::vector<std::string> names;
    const std::string prefix = ui != nullptr ? utf8Of(ui->fullName) + "." : std::string();
    for (brv::CObject* window : windows) {
        const std::string name = utf8Of(window->fullName).substr(prefix.size());
        // No null test is needed, since collectWindows lists only objects that have a renderer.
        if (windowRendererOf(window)->isMainWindow != 0)
            names.insert(names.begin(), name);
        else
            names.push_back(name);
    }
    return names;
}

// Gives null when the editor, the path or the renderer is missing, so callers need a single test.
// It does not say whether the platform window is open; that is the renderer's window field.
brv::CWindowRenderer* HeadlessEditor::rendererOf(const std::string& name)
{
    brv::CObject* root = editorRoot();
    brv::CString path("ui.");
    path.append(brv::utf8Text(name.c_str()));
    return root != nullptr ? windowRendererOf(root->findObject(path)) : nullptr;
}

// Looks for the setting by the last part of its name in the local data and then in the global
// data, stores the text and updates the views at once. A name present in both goes to the local
// one.
void HeadlessEditor::applySetting(const std::string& name, const std::string& text)
{
    brv::CObject* root = editorRoot();
    brv::CSharedAttribute* setting = nullptr;
    std::string known;
    for (const char* group : {"ui.local-data", "ui.global-data"}) {
        brv::CObject* holder = root != nullptr ? root->findObject(brv::CString(group)) : nullptr;
        if (holder == nullptr)
            continue;
        for (brv::CObject* child : holder->children) {
            auto* shared = dynamic_cast<brv::CSharedAttribute*>(child);
            if (shared == nullptr)
                continue;
            const std::string full = utf8Of(shared->fullName);
            // Takes what follows the last dot. Without a dot rfind gives npos, and npos + 1 wraps
            // to 0, so the whole name is kept.
            const std::string childName = full.substr(full.rfind('.') + 1);
            known += (known.empty() ? "" : ", ") + childName;
            // The loop goes on after a match so that known is complete; the null test keeps the
            // first match.
            if (childName == name && setting == nullptr)
                setting = shared;
        }
    }
    if (setting == nullptr)
        throw Failure("the editor has no setting '" + name + "' (settings: " + known + ")");
    if (brv::CErrorChain* error = setting->storeValue(brv::utf8Text(text.c_str())))
        throw Failure("the setting '" + name + "' refused '" + text + "': " + takeFirstLine(error));
    // The store's notice would come back on a later turn of the pump: the views follow now.
    if (brv::CErrorChain* error = setting->onUpdate())
        throw Failure("the setting '" + name + "' could not be shown: " + takeFirstLine(error));
}

// path is relative to "ui", as in windowNames. A path that leads nowhere and an object that cannot
// hold states end in the same message.
void HeadlessEditor::setViewStates(const std::string& path, const std::string& names)
{
    brv::CObject* root = editorRoot();
    brv::CString full("ui.");
    full.append(brv::utf8Text(path.c_str()));
    auto* view = dynamic_cast<brv::CViewBaseState*>(root != nullptr ? root->findObject(full) : nullptr);
    if (view == nullptr)
        throw Failure("the editor has no view '" + path + "'");
    if (brv::CErrorChain* error = view->setStates(brv::utf8Text(names.c_str()), 1))
        throw Failure("the states '" + names + "' of the view '" + path + "' failed: " + takeFirstLine(error));
}

// Puts a row of five buttons over the knob panel, one for each look, so that a single picture
// shows them all. The looks come from real events and attributes rather than from states set
// directly.
void HeadlessEditor::addSampleButtons()
{
    brv::CObject* root = editorRoot();
    brv::CObject* panel = root != nullptr ? root->findObject(brv::CString("ui.main-window.knobs")) : nullptr;
    if (panel == nullptr)
        throw Failure("the editor has no knob panel 'main-window.knobs' to put buttons on");
    struct Sample
    {
        const char* title;
        std::vector<const char*> events;   // what the pointer does to it
        const char* attribute;             // set to "true" afterwards, or null
    };
    // Events run in the order given: the pushed button is entered before it is pressed, as with a
    // real pointer.
    const Sample samples[] = {
        {"Normal", {}, nullptr},
        {"Hovered", {"mouse-enter"}, nullptr},
        {"Pushed", {"mouse-enter", "mouse-press"}, nullptr},
        {"Active", {}, "is-active"},
        {"Disabled", {}, "is-disabled"},
    };
    // The row lies over the panel's last knobs, along its bottom edge: put after the
    // panel's rows it would fall below the panel, under the bottom bar.
    brv::CAttrMap rowAttributes;
    rowAttributes.findOrInsertValue("placement").setText(brv::CString("overlay"));
    rowAttributes.findOrInsertValue("width").setText(brv::CString("full"));
    rowAttributes.findOrInsertValue("height").setText(brv::CString("compact"));
    rowAttributes.findOrInsertValue("inline-alignment-h").setText(brv::CString("center"));
    // The panel is 267 units high; the 24-unit buttons end 8 above its edge.
    rowAttributes.findOrInsertValue("outer-border").setText(brv::CString("T235"));
    rowAttributes.findOrInsertValue("z-index").setText(brv::CString("200000"));
    // Receives the new row, which becomes the parent of the buttons.
    brv::CObject* row = nullptr;
    if (brv::CErrorChain* error = panel->createChild(&row, brv::CString("ui:view"), brv::CString("sample-row"), true,
                                                     &rowAttributes, nullptr))
        throw Failure("the row of sample buttons could not be made: " + takeFirstLine(error));
    for (const Sample& sample : samples) {
        brv::CAttrMap attributes;
        attributes.findOrInsertValue("placement").setText(brv::CString("inline"));
        attributes.findOrInsertValue("outer-border").setText(brv::CString("LR5"));
        brv::CObject* button = nullptr;
        // The title is part of the name, which keeps the names in the row distinct:
        // "sample-Normal", "sample-Hovered" and so on.
        const std::string name = std::string("sample-") + sample.title;
        if (brv::CErrorChain* error = row->createChild(&button, brv::CString("ui:button"),
                                                         brv::utf8Text(name.c_str()), true, &attributes, nullptr))
            throw Failure("the button '" + name + "' could not be made: " + takeFirstLine(error));
        // From here on error carries the first failure: the remaining events and the attribute are
        // skipped once it is set, and one test at the end reports it.
        brv::CErrorChain* error = button->setAttrText(brv::CString("title"), brv::CString(sample.title), true);
        for (const char* event : sample.events) {
            if (error != nullptr)
                break;
            brv::CAttrMap none;
            error = button->runEvent(brv::CString(event), none);
        }
        if (error == nullptr && sample.attribute != nullptr)
            error = button->setAttrText(brv::CString(sample.attribute), brv::CString("true"), true);
        if (error != nullptr)
            throw Failure("the button '" + name + "' could not be shown: " + takeFirstLine(error));
    }
}

// Lets the main window raise its error popup with the given text and returns the name of the
// window that appeared, ready for draw.
std::string HeadlessEditor::showError(const std::string& text)
{
    brv::CObject* root = editorRoot();
    auto* mainWindow = dynamic_cast<brv::CView*>(root != nullptr ? root->findObject(brv::CString("ui.main-window")) : nullptr);
    if (mainWindow == nullptr)
        throw Failure("the editor has no main window to show an error from");
    mainWindow->showErrorPopup(BRV_ERROR(mainWindow->fullName, brv::utf8Text(text.c_str())), brv::CString::emptyString,
                               true);
    // The main window keeps the popup's name; the popup's parent is the root view of the new
    // window, which the test below confirms.
    brv::CObject* popup = mainWindow->findObject(mainWindow->popupName);
    brv::CObject* window = popup != nullptr ? popup->parent : nullptr;
    if (window == nullptr || windowRendererOf(window) == nullptr)
        throw Failure("the main window opened no error window");
    // root and "ui" exist here, because the main window was found below them.
    const std::string prefix = utf8Of(root->findObject(brv::CString("ui"))->fullName) + ".";
    return utf8Of(window->fullName).substr(prefix.size());
}

std::string HeadlessEditor::openPopup(const std::string& tag,
                                      const std::vector<std::pair<std::string, std::string>>& extra)
{
    // The list from before is compared with the one after the event: the popup's window is
    // recognised by being new, so its name need not be known in advance.
    const std::vector<std::string> before = windowNames();
    brv::CObject* root = editorRoot();
    // windowNames puts the main window first, so the event is sent from there.
    const std::string mainName = before.empty() ? std::string() : before.front();
    brv::CString path("ui.");
    path.append(brv::utf8Text(mainName.c_str()));
    brv::CObject* opener = root != nullptr && !mainName.empty() ? root->findObject(path) : nullptr;
    if (opener == nullptr)
        throw Failure("the editor has no main window to open '" + tag + "' from");
    brv::CAttrMap attributes;
    attributes.findOrInsertValue("popup-tag").setText(brv::utf8Text(tag.c_str()));
    // These are set after popup-tag in the same map, so an extra pair of that name would replace
    // the tag.
    for (const auto& [name, text] : extra)
        attributes.findOrInsertValue(name.c_str()).setText(brv::utf8Text(text.c_str()));
    if (brv::CErrorChain* error = opener->runEvent(brv::CString("popup-toggle"), attributes))
        throw Failure("the popup '" + tag + "' failed: " + takeFirstLine(error));
    // Returns the first name that was not there before. If the event changed nothing in the list,
    // the call fails below.
    for (const std::string& name : windowNames())
        if (std::find(before.begin(), before.end(), name) == before.end())
            return name;
    throw Failure("the popup '" + tag + "' opened no window");
}

// Gives input i the channel at position i of the list. A list longer than the plug-in's inputs is
// refused before anything is set; with a shorter one the remaining inputs are not touched.
void HeadlessEditor::setInputRouting(const std::vector<int32_t>& channels)
{
    brv::CObject* root = editorRoot();
    auto* routing = dynamic_cast<brv::CParamBridge*>(root != nullptr ? root->findObject(brv::CString("ui.in-routing-bridge"))
                                                                     : nullptr);
    if (routing == nullptr)
        throw Failure("the editor has no input routing");
    if (static_cast<int32_t>(channels.size()) > plugin.inputs())
        throw Failure("the input routing names " + std::to_string(channels.size()) + " inputs: the plug-in has " +
                      std::to_string(plugin.inputs()));
    for (size_t i = 0; i < channels.size(); ++i) {
        // setValue takes the address of a double, so the channel is converted into a local first.
        const double channel = channels[i];
        routing->setValue(0, static_cast<int32_t>(i), &channel);
    }
    // One idle turn without moving the clock, so the editor can react to the new values.
    pump();
}

// Finds an open window, runs a frame so that its views are in place, and gives its position on the
// screen through left and top. Callers add these to coordinates inside the window.
brv::CWindowRenderer* HeadlessEditor::laidOutWindow(const std::string& name, int32_t& left, int32_t& top)
{
    brv::CWindowRenderer* renderer = rendererOf(name);
    if (renderer == nullptr || renderer->window == brv::kNoPlatformWindow)
        throw Failure("the editor has no open window '" + name + "'");
    // The pointer finds views where the layout put them.
    if (brv::CErrorChain* error = renderer->update())
        throw Failure("a frame of the window '" + name + "' failed: " + takeFirstLine(error));
    (void)brv::windowSystemPump();
    // Needed by the call; only the position is passed on.
    int32_t width = 0, height = 0;
    if (!brv::windowBounds(renderer->window, left, top, width, height))
        throw Failure("the window '" + name + "' has no size");
    return renderer;
}

// Presses the left button with ALT held at a point of the window and drags upwards by
// kAltDragRise. The input goes in at the window system, so it takes the same way as a real
// pointer's.
void HeadlessEditor::altDrag(const std::string& name, int32_t x, int32_t y)
{
    int32_t left = 0, top = 0;
    brv::CWindowRenderer* renderer = laidOutWindow(name, left, top);
    // Adds the window's position to the point: with the window at 100, an x of 20 is sent as 120.
    // A refused record throws, so later steps do not run on a half-done gesture.
    auto inject = [&](brv::WindowEvent event, int32_t atY, uint32_t state) {
        brv::WindowRecord record;
        record.event = event;
        record.x = left + x;
        record.y = top + atY;
        record.button = brv::kButtonLeft;
        record.state = state;
        if (!brv::headlessWindowInject(renderer->window, record))
            throw Failure("the window '" + name + "' refused the pointer's input");
    };
    // The order is that of a hand: move to the point, press, then move with the button held. y
    // falls because it counts downwards. No release follows, so the drag is still held when the
    // method returns.
    inject(brv::WindowEvent::PointerMove, y, brv::kStateAlt);
    inject(brv::WindowEvent::ButtonDown, y, brv::kStateAlt | brv::kStateLeft);
    inject(brv::WindowEvent::PointerMove, y - kAltDragRise, brv::kStateAlt | brv::kStateLeft);
    // The overlay fades in over a fifth of a second; frames follow it as a host's idle would.
    passTime(kAnimationsMs, name);
}

// One idle call, as a host makes them regularly; the clock stays where it is.
void HeadlessEditor::pump()
{
    plugin.dispatch(brv::vst::effEditIdle);
}

// The function is called by passTime with the time of each coming step; an empty one switches this
// off.
void HeadlessEditor::setPlayer(std::function<void(uint32_t)> newPlayer)
{
    player = std::move(newPlayer);
}

// Moves the manual clock on in steps of kStepMs, with an idle turn after each, so that animations
// run through their stages. If also names a window, that window gets a frame per step too; an
// empty name means idle turns alone.
void HeadlessEditor::passTime(int32_t ms, const std::string& also)
{
    // Looked up and tested once before the first step, so a wrong name fails before any time has
    // passed.
    brv::CWindowRenderer* renderer = also.empty() ? nullptr : rendererOf(also);
    if (!also.empty() && (renderer == nullptr || renderer->window == brv::kNoPlatformWindow))
        throw Failure("the editor has no open window '" + also + "'");
    for (int32_t passed = 0; passed < ms; passed += kStepMs) {
        // The last step is cut to what is left: with steps of 20, 50 ms would pass as 20, 20 and
        // 10. The clock therefore ends exactly ms later.
        const uint32_t next = clock.now() + static_cast<uint32_t>(std::min(kStepMs, ms - passed));
        // Runs before the clock is set: the player gets the time about to come, and the idle turn
        // that follows already finds what it did.
        if (player)
            player(next);
        clock.set(next);
        pump();
        if (renderer != nullptr) {
            if (brv::CErrorChain* error = renderer->update())
                throw Failure("a frame of the window '" + also + "' failed: " + takeFirstLine(error));
            (void)brv::windowSystemPump();
        }
    }
}

// Sends a mouse-move event to the window's renderer at a point given in window coordinates, then
// lets the animations run. Unlike altDrag it does not go through the window system.
void HeadlessEditor::movePointer(const std::string& name, int32_t x, int32_t y)
{
    int32_t left = 0, top = 0;
    brv::CWindowRenderer* renderer = laidOutWindow(name, left, top);
    brv::CAttrMap move;
    // The event carries screen coordinates, hence the window's position is added.
    move.findOrInsertValue("x").setReal(static_cast<double>(left) + x);
    move.findOrInsertValue("y").setReal(static_cast<double>(top) + y);
    if (brv::CErrorChain* error = renderer->runEvent(brv::CString("mouse-move"), move))
        throw Failure("the pointer over the window '" + name + "' failed: " + takeFirstLine(error));
    // The hovered look morphs in; frames follow it as a host's idle would.
    passTime(kAnimationsMs, name);
}

// Draws an open window and returns its pixels. areas and inks are optional: null skips them,
// otherwise their old content is replaced. Both are read after the last frame, so they match the
// picture.
Picture HeadlessEditor::draw(const std::string& name, std::vector<Area>* areas, std::vector<Ink>* inks)
{
    brv::CWindowRenderer* renderer = rendererOf(name);
    if (renderer == nullptr)
        throw Failure("the editor has no window '" + name + "'");
    if (renderer->window == brv::kNoPlatformWindow)
        throw Failure("the window '" + name + "' did not open");
    // The first frame lays the window out and draws every tile; its paint copies them.
    for (int frame = 0; frame < kMostFrames; ++frame) {
        if (brv::CErrorChain* error = renderer->update())
            throw Failure("a frame of the window '" + name + "' failed: " + takeFirstLine(error));
        // Stops once a pump returns 0, but not in the first round, so two frames run at least when
        // kMostFrames allows it. That limit ends the loop for a window that keeps moving.
        if (brv::windowSystemPump() == 0 && frame > 0)
            break;
    }
    // The size is tested before the picture is made, so it has at least one pixel.
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (!brv::windowBounds(renderer->window, x, y, width, height) || width < 1 || height < 1)
        throw Failure("the window '" + name + "' has no size");
    Picture picture(width, height);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column)
            picture.set(column, row, brv::headlessWindowPixel(renderer->window, column, row));
    if (areas != nullptr) {
        areas->clear();
        // The root view itself is not listed; its direct children have depth 1.
        collectAreas(renderer->rootView, utf8Of(renderer->rootView->fullName) + ".", 1, *areas);
    }
    if (inks != nullptr) {
        inks->clear();
        // Starts at 0, 0 and not at the window's place on the screen, because the views'
        // rectangles count from the window's corner.
        const brv::CRealRect whole{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
        std::vector<Cover> covers;
        // The covers of the whole window are needed before the first text is looked at, since a
        // cover can come later in the tree than the text it hides.
        collectCovers(renderer->rootView, covers);
        collectInks(renderer->rootView, utf8Of(renderer->rootView->fullName) + ".", whole, false, covers, *inks);
    }
    return picture;
}

} // namespace pwuiview
