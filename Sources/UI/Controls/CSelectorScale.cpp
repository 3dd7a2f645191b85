/*
 * Translates between a real scale factor and a row of buttons whose only data are their titles. A
 * new "scale" passes from onScale to selectScale, which reads every title through buttonValue and
 * titleValue and sets "active-button" to the closest. A chosen button goes the other way, through
 * selectButton, which stores its title's factor in sharedAttr.
 */
#include "UI/Controls/CSelectorScale.h"

#include <cmath>

#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CHandlerMap.h"

namespace brv {
namespace {

// Farther than any scale a button can mean: such a button is never nearest.
constexpr double kNoDistance = 999.0;

CErrorChain* scaleThunk(CObject* object, CAttrValue& value)
{
    if (CErrorChain* error = static_cast<CSelectorScale*>(object)->onScale(value))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CObject* CSelectorScale::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CSelectorScale(), handlers);
}

void CSelectorScale::buildHandlerMap(CTypeHandlers* handlers)
{
    CSelector::buildHandlerMap(handlers);
    handlers->attrHandlers.setAttrHandler(CString("scale"), &scaleThunk);
}

// Gathers the digits before and after the separator as two whole numbers. "-12,5%" gives whole 12,
// fraction 5 and scale 10, so 12.5, and returns -0.125.
double CSelectorScale::titleValue(const CString& title)
{
    double whole = 0.0;
    double fraction = 0.0;
    double scale = 1.0;
    bool negative = false;
    bool inFraction = false;
    int32_t position = 0;
    for (int32_t i = 0; i < title.length(); ++i) {
        const uint32_t c = title.unitAt(i);
        // Skipped without advancing position, so a "-" right after a leading "%" still counts as
        // the sign.
        if (c == '%')
            continue;
        if (c == '-' && position == 0) {
            negative = true;
        } else if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;
        } else if (c >= '0' && c <= '9') {
            if (inFraction) {
                fraction = fraction * 10.0 + (c - '0');
                scale *= 10.0;
            } else {
                whole = whole * 10.0 + (c - '0');
            }
        } else {
            // A second separator, a later "-" and a space all end here: "100 %" gives 0.
            return 0.0;
        }
        ++position;
    }
    const double value = whole + fraction / scale;
    return (negative ? -value : value) / 100.0;
}

double CSelectorScale::buttonValue(int32_t index) const
{
    CView* button = buttonAt(index);
    return button != nullptr ? titleValue(button->getAttrString(CString("title"))) : 0.0;
}

// With titles "80%", "100%" and "125%", x = 1.1 gives the distances 0.3, 0.1 and 0.15, so button 1
// shows. With no button near enough, best stays -1.
CErrorChain* CSelectorScale::selectScale(double x)
{
    int32_t best = -1;
    double bestDistance = kNoDistance;
    for (int32_t i = 0; i < buttonCount(); ++i) {
        // buttonValue would give 0 for a missing button, which could then win for a small x.
        if (buttonAt(i) == nullptr)
            continue;
        const double distance = std::fabs(buttonValue(i) - x);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (CErrorChain* error = setAttrInt(CString("active-button"), best, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorScale::onScale(CAttrValue& value)
{
    double x = 0.0;
    if (!value.getReal(x))
        x = 0.0;
    if (CErrorChain* error = selectScale(x))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorScale::initChilds()
{
    // The base comes first because selectScale needs the buttons and their titles.
    if (CErrorChain* error = CSelector::initChilds())
        return BRV_PASS(error, fullName);
    sharedAttr.init(this, CString::emptyString, CString::emptyString, nullptr, CString("shared-attribute"));
    if (CErrorChain* error = selectScale(getAttrReal(CString("scale"))))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CSelectorScale::selectButton(int32_t index, bool store)
{
    auto factorOf = [this](int32_t active) { return CString::fromReal(buttonValue(active), 4); };
    if (CErrorChain* error = selectAndStore(index, store, sharedAttr, factorOf))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
