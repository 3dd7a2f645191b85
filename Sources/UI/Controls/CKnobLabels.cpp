#include "UI/Controls/CKnobLabels.h"

#include <algorithm>
#include <cmath>

#include "Core/App/Application.h"
#include "Core/Objects/CHandlerMap.h"
#include "UI/Params/CValueList.h"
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
        CAttrMap initial;
        initial.findOrInsertValue("placement").setText(CString("overlay"));
        initial.findOrInsertValue("text-alignment").setText(CString("center"));
        initial.findOrInsertValue("title").setText(list->values[i]);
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
        // A text wider than the label's box ("Mellow", "0.1k") would be cut to it: the box
        // grows to the text.
        double textWidth = 0.0;
        double textHeight = 0.0;
        if (label->wrapper != nullptr)
            label->wrapper->getTextSize(textWidth, textHeight);
        const double width = std::max(labelWidth, std::ceil(textWidth));
        if (width > labelWidth)
            if (CErrorChain* error = label->setAttrReal(CString("width"), width / g_uiScale, true))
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
        const double a = list->values.count() == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(count - 1);
        const double angle = (0.7 * a + 0.15) * kTwoPi - kHalfPi;
        // A label wider than labelWidth grows away from the knob: to the left on the left
        // side, to the right on the right side, both ways at the top only, so that its text
        // keeps off the ring and off the top label.
        const double extra = std::max(0.0, label->getAttrReal(CString("width")) * g_uiScale - labelWidth);
        const double across = -std::cos(angle);
        const double leftward = std::fabs(across) < kCentredAcross ? 0.5 : (across < 0.0 ? 1.0 : 0.0);
        label->area->setOuterBorderLeft((total.width - labelWidth) * 0.5 - labelRadius * std::cos(angle) -
                                        extra * leftward);
        label->area->setOuterBorderTop((total.height - labelHeight) * 0.5 - labelRadius * std::sin(angle));
    }
    return nullptr;
}

} // namespace brv
