#include "UI/Controls/CKnobLabels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/App/Application.h"
#include "Core/Objects/CHandlerMap.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "UI/Controls/CKnob.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextLine.h"
#include "UI/Text/CTextParagraph.h"
#include "UI/Text/CTextRun.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CLayoutValueTable.h"
#include "UI/Views/CViewArea.h"

namespace brv {
namespace {

// Sizes at scale 1, in document units.
constexpr double kRadius = 38.0;
constexpr double kLabelWidth = 16.0;
constexpr double kLabelHeight = 12.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// Below this share of the radius across, a label counts as standing over the centre.
constexpr double kCentredAcross = 0.05;
// Document units between the lines of a label of several words, less than the font's own.
constexpr double kLineCloser = -5.0;
// Document units from a knob's centre to halfway to the next knob in its row (a knob's view
// is 70 wide, with 6 on either side).
constexpr double kHalfwayToNext = 41.0;
// How far the knob picture's ring reaches from the knob's centre, its smoothing included, as
// a share of the knob's width (measured on the pictures at 0.8, 1.0 and 1.25).
constexpr double kRingEdge = 0.41;
// Document units of background a label's letters keep from a ring: nearer, the smoothed
// edges of the letter and of the ring run into one another and the letter reads as under it.
constexpr double kRingClearance = 0.5;
// How far, in document units, a label may be moved off its place to keep clear of the rings,
// and in what steps.
constexpr double kMostShift = 12.0;
constexpr double kShiftStep = 0.5;

// Document units between the letters of two labels: closer, two labels read as one.
constexpr double kLabelGap = 2.0;

/// A move of a label: dx across, dy away from the knob's middle line, in pixels.
struct CShift
{
    double dx = 0.0;
    double dy = 0.0;
};

/// A box in pixels: [left, right) by [top, bottom).
struct Box
{
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    bool empty() const { return !(right > left) || !(bottom > top); }
};

/// The boxes of the letters of label's lines, from its own origin, once it is width × height
/// pixels: each glyph's bitmap where the drawing puts it. Labels centre their lines across;
/// placed before the label's own layout, the lines are placed here as that layout will.
/// A line without letters has no box.
void inksOf(CTextView& label, double width, double height, std::vector<Box>& inks)
{
    inks.clear();
    CTextWrapper* wrapper = label.wrapper.get();
    if (wrapper == nullptr)
        return;
    wrapper->update();
    const double shift = wrapper->alignmentV == 0 ? (height - wrapper->textHeight) * 0.5 : 0.0;
    for (const auto& [uncentredTop, line] : wrapper->lineMap) {
        Box ink{1e300, 1e300, -1e300, -1e300};
        double penX = (width - line->width) * 0.5;
        const double lineTop = std::round(uncentredTop + shift);
        for (const CTextRun& run : line->runs) {
            const CImageLayer* layer =
                run.isChar && run.image != nullptr && run.image->layers.count() > 0 ? run.image->layers[0] : nullptr;
            if (layer != nullptr && layer->bitmapWidth > 0 && layer->bitmapHeight > 0) {
                const double x = std::round(penX) + layer->offsetX;
                const double y = std::round(line->baselineShift + lineTop + run.offsetY) + layer->offsetY;
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + layer->bitmapWidth);
                ink.bottom = std::max(ink.bottom, y + layer->bitmapHeight);
            }
            penX += run.advance;
        }
        if (!ink.empty())
            inks.push_back(ink);
    }
}

/// The distance from (x, y) to the nearest pixel centre of box.
double distanceTo(const Box& box, double x, double y)
{
    const double nearX = std::clamp(x, box.left + 0.5, box.right - 0.5);
    const double nearY = std::clamp(y, box.top + 0.5, box.bottom - 0.5);
    return std::hypot(nearX - x, nearY - y);
}

/// The angle of label i of count: spread over 252 degrees from the lower left over the top
/// to the lower right, a single label straight above the centre.
double labelAngle(int32_t i, int32_t count)
{
    const double a = count == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(count - 1);
    return (0.7 * a + 0.15) * kTwoPi - kHalfPi;
}

/// A text of several words with a line for each: beside the knob, between its ring and the
/// next knob's, there is room for a word across but not for two.
CString wordPerLine(const CString& text)
{
    CString lines;
    int32_t start = 0;
    for (;;) {
        const int32_t space = text.find(' ', start);
        const CString word = text.mid(start, space < 0 ? -1 : space - start);
        if (word.length() > 0) {
            if (lines.length() > 0)
                lines.append("[BR]");
            lines.append(word);
        }
        if (space < 0)
            return lines;
        start = space + 1;
    }
}

CErrorChain* onScaleValuesChangeEvent(CObject* object, CAttrMap& /*attributes*/)
{
    if (CErrorChain* error = static_cast<CKnobLabels*>(object)->onScaleValuesChange())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CKnobLabels::~CKnobLabels() = default;

CObject* CKnobLabels::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CKnobLabels(), handlers);
}

void CKnobLabels::buildHandlerMap(CTypeHandlers* handlers)
{
    CView::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandlerWithAttrs(CString("scale-values-change"), &onScaleValuesChangeEvent);
}

CErrorChain* CKnobLabels::initChilds()
{
    if (CErrorChain* error = CPicture::initChilds())
        return BRV_PASS(error, fullName);
    labelRadius = kRadius * g_uiScale;
    labelWidth = kLabelWidth * g_uiScale;
    labelHeight = kLabelHeight * g_uiScale;
    scaleList.init(this, CString(".scale"), CString::emptyString, nullptr, CString::emptyString);
    scaleList.logIfMissing = true;
    scaleList.forwardEvent(CString("values-changed"), CString("scale-values-change"));
    if (CErrorChain* error = onScaleValuesChange())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CKnobLabels::onScaleValuesChange()
{
    for (CTextView* label : labels)
        if (label != nullptr)
            label->releaseBridged();
    labels.resize(0);

    CValueList* list = scaleList.getChecked();
    const int32_t count = list != nullptr ? list->values.count() : 0;
    if (count > 0 && !labels.reserve(count))
        return BRV_ERROR(fullName, "@brvstr_CKnobLabels_initChilds_FailScaleLabels Unable to create scale labels.");
    for (int32_t i = 0; i < count; ++i) {
        // A text that names neighbouring values too (a mode that several steps share) is
        // shown once, where the knob first points for it; its other steps keep their places
        // on the ring unlabelled.
        if (i > 0 && list->values[i] == list->values[i - 1]) {
            labels.append(nullptr);
            continue;
        }
        const CString shown = wordPerLine(list->values[i]);
        const bool severalLines = shown != list->values[i];
        CAttrMap initial;
        initial.findOrInsertValue("placement").setText(CString("overlay"));
        initial.findOrInsertValue("text-alignment").setText(CString("center"));
        initial.findOrInsertValue("title").setText(shown);
        // The lines of one label close up, so that they read as one beside the next label.
        if (severalLines)
            initial.findOrInsertValue("line-height-modifier").setReal(kLineCloser);
        initial.findOrInsertValue("width").setReal(labelWidth / g_uiScale);
        initial.findOrInsertValue("height").setReal(labelHeight / g_uiScale);
        CObject* made = nullptr;
        if (CErrorChain* error = createChild(&made, getAttrString(CString("knob-labels-label-tag")), CString("label"),
                                             false, nullptr, &initial))
            return BRV_PASS(error, fullName);
        auto* label = dynamic_cast<CTextView*>(made);
        if (label == nullptr) {
            made->releaseBridged();
            return BRV_ERROR(fullName,
                             "@brvstr_CKnobLabels_initChilds_FailScaleLabels Unable to create scale labels.");
        }
        labels.append(label);
        // Several lines start at the box's top: centred, they would leave room above the
        // first that reaches over the label above.
        if (severalLines)
            if (CErrorChain* error = label->setAttrText(CString("text-alignment-v"), CString("top"), true))
                return BRV_PASS(error, fullName);
        // A text wider than the label's box ("Mellow", "0.1k") would be cut to it: the box
        // grows to the text.
        double textWidth = 0.0;
        double textHeight = 0.0;
        if (label->wrapper != nullptr) {
            // Lines made before the closer spacing came keep their old height until parsed again.
            if (severalLines)
                label->wrapper->invalidateLayout();
            label->wrapper->getTextSize(textWidth, textHeight);
        }
        const double width = std::max(labelWidth, std::ceil(textWidth));
        if (width > labelWidth)
            if (CErrorChain* error = label->setAttrReal(CString("width"), width / g_uiScale, true))
                return BRV_PASS(error, fullName);
        // A closed-up line draws its glyphs where a line of the font's own height would, low
        // in its shorter line: the box keeps what the last line lost, so that its glyphs
        // stay inside it.
        const double height = std::ceil(textHeight - kLineCloser * g_uiScale);
        if (severalLines)
            if (CErrorChain* error = label->setAttrReal(CString("height"), height / g_uiScale, true))
                return BRV_PASS(error, fullName);
    }
    if (area != nullptr && area->valueTable != nullptr)
        area->valueTable->queue(CLayoutValueTable::kRelayout, area);
    return nullptr;
}

CErrorChain* CKnobLabels::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (CErrorChain* error = CPicture::handleViewAreaUpdate(total, clip))
        return BRV_PASS(error, fullName);
    CValueList* list = scaleList.find();
    if (list == nullptr)
        return nullptr;
    // The rings a label keeps clear of: its knob's, and the next knobs' in the row on either
    // side, in this view's pixels.
    const auto* knob = dynamic_cast<const CKnob*>(parent);
    const CViewArea* knobArea = knob != nullptr ? knob->area : nullptr;
    const bool ringKnown = knobArea != nullptr && knobArea->totalRect.width > 0.0;
    const double ringX = ringKnown ? knobArea->totalRect.x - total.x + knobArea->totalRect.width * knob->centerX
                                   : total.width * 0.5;
    const double ringY = ringKnown ? knobArea->totalRect.y - total.y + knobArea->totalRect.height * knob->centerY
                                   : total.height * 0.5;
    const double clear = (ringKnown ? knobArea->totalRect.width * kRingEdge : 0.0) + kRingClearance * g_uiScale;
    const double nextX = 2.0 * kHalfwayToNext * g_uiScale;
    auto clearOfRings = [&](const Box& ink) {
        return distanceTo(ink, ringX, ringY) >= clear && distanceTo(ink, ringX - nextX, ringY) >= clear &&
               distanceTo(ink, ringX + nextX, ringY) >= clear;
    };
    // The moves a label may make to keep clear, nearest first: across either way, and away
    // from the knob's middle line.
    std::vector<CShift> shifts;
    const double most = kMostShift * g_uiScale;
    for (double dy = 0.0; dy <= most; dy += kShiftStep)
        for (double dx = -most; dx <= most; dx += kShiftStep)
            shifts.push_back(CShift{dx, dy});
    std::stable_sort(shifts.begin(), shifts.end(), [](const CShift& a, const CShift& b) {
        return a.dx * a.dx + a.dy * a.dy < b.dx * b.dx + b.dy * b.dy;
    });
    // The letters of the labels placed so far, which a later label keeps off.
    std::vector<Box> placedInks;
    std::vector<Box> inks;
    const double gap = kLabelGap * g_uiScale;
    const int32_t count = labels.count();
    for (int32_t i = 0; i < count; ++i) {
        CTextView* label = labels[i];
        if (label == nullptr || label->area == nullptr)
            continue;
        const double angle = labelAngle(i, count);
        const size_t lines = label->wrapper != nullptr && label->wrapper->paragraphCount() > 0
                                 ? label->wrapper->getParagraph(0)->lines.size()
                                 : 1;
        // A label wider than labelWidth grows away from the knob: to the left on the left
        // side, to the right on the right side, both ways at the top only, so that its text
        // keeps off the ring and off the top label. Beside the knob, one of several lines
        // stands halfway to the next knob instead: the room between the two rings is as
        // wide on either side of that line at every height.
        const double width = label->getAttrReal(CString("width")) * g_uiScale;
        const double extra = std::max(0.0, width - labelWidth);
        const double across = -std::cos(angle);
        const bool centred = std::fabs(across) < kCentredAcross;
        const double leftward = centred ? 0.5 : (across < 0.0 ? 1.0 : 0.0);
        double left = (total.width - labelWidth) * 0.5 - labelRadius * std::cos(angle) - extra * leftward;
        if (lines > 1 && !centred)
            left = (total.width - width) * 0.5 + (across < 0.0 ? -1.0 : 1.0) * kHalfwayToNext * g_uiScale;
        // A label of several lines has its first line (as tall as the font's own line) at its
        // place and the others hanging below, away from the top labels: beside the knob's
        // middle, where the next knob's ring comes nearest, they drop to where it curves
        // away.
        const double place = total.height * 0.5 - labelRadius * std::sin(angle);
        double top = place - labelHeight * 0.5;
        if (lines > 1) {
            double textWidth = 0.0;
            double textHeight = 0.0;
            label->wrapper->getTextSize(textWidth, textHeight);
            const double ownLine = textHeight / static_cast<double>(lines) - kLineCloser * g_uiScale;
            top = place - ownLine * 0.5;
        }
        // The letters keep clear of the rings and of the labels before: where they would come
        // too near, the label makes the nearest move that clears them, across or away from
        // the knob's middle line (up above it, down below it); without one it stays.
        if (ringKnown) {
            inksOf(*label, width, label->getAttrReal(CString("height")) * g_uiScale, inks);
            const double away = place < ringY ? -1.0 : 1.0;
            auto moved = [&](const Box& ink, const CShift& shift) {
                return Box{ink.left + left + shift.dx, ink.top + top + away * shift.dy, ink.right + left + shift.dx,
                           ink.bottom + top + away * shift.dy};
            };
            auto fits = [&](const CShift& shift) {
                for (const Box& ink : inks) {
                    const Box box = moved(ink, shift);
                    if (!clearOfRings(box))
                        return false;
                    for (const Box& other : placedInks)
                        if (box.left < other.right + gap && other.left < box.right + gap &&
                            box.top < other.bottom + gap && other.top < box.bottom + gap)
                            return false;
                }
                return true;
            };
            for (const CShift& shift : shifts) {
                if (fits(shift)) {
                    left += shift.dx;
                    top += away * shift.dy;
                    break;
                }
            }
            for (const Box& ink : inks)
                placedInks.push_back(moved(ink, CShift{}));
        }
        label->area->setOuterBorderLeft(left);
        label->area->setOuterBorderTop(top);
    }
    return nullptr;
}

} // namespace brv
