#include "UI/Controls/CKnobLabels.h"

#include <algorithm>
#include <cmath>

#include "Core/App/Application.h"
#include "Core/Objects/CHandlerMap.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextParagraph.h"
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
        label->area->setOuterBorderLeft(left);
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
        label->area->setOuterBorderTop(top);
    }
    return nullptr;
}

} // namespace brv
