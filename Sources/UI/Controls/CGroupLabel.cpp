/*
 * Shows the strings of a value list as one title. initChilds binds the list and has its
 * "values-changed" event arrive as "audio-routing-change", the name buildHandlerMap registers; the
 * handler then calls onAudioRoutingChange, which joins the values with labelOf and writes the
 * title.
 */
#include "UI/Controls/CGroupLabel.h"

#include "Core/Base/CStringList.h"
#include "Core/Objects/CHandlerMap.h"
#include "UI/Params/CValueList.h"

namespace brv {
namespace {

CErrorChain* onAudioRoutingChangeEvent(CObject* object)
{
    if (CErrorChain* error = static_cast<CGroupLabel*>(object)->onAudioRoutingChange())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

CGroupLabel::~CGroupLabel() = default;

CObject* CGroupLabel::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CGroupLabel(), handlers);
}

void CGroupLabel::buildHandlerMap(CTypeHandlers* handlers)
{
    CTextViewAutoScroll::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("audio-routing-change"), &onAudioRoutingChangeEvent);
}

CErrorChain* CGroupLabel::initChilds()
{
    if (CErrorChain* error = CTextViewAutoScroll::initChilds())
        return BRV_PASS(error, fullName);
    routingLabels.init(this, CString::emptyString, CString::emptyString, nullptr, CString("audio-routing-labels"));
    routingLabels.logIfMissing = true;
    routingLabels.forwardEvent(CString("values-changed"), CString("audio-routing-change"));
    // Sets the first title at once instead of waiting for the list to change.
    if (CErrorChain* error = onAudioRoutingChange())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CString CGroupLabel::labelOf(const CStringList& values)
{
    CString text;
    for (int32_t i = 0; i < values.count(); ++i) {
        if (i > 0)
            text.append(", ");
        text.append(values[i]);
    }
    // Tests the joined text, not the count: a single empty value also ends up here, while two
    // empty values give ", " and do not.
    if (text.isEmpty())
        text.assign("No active channels");
    return text;
}

CErrorChain* CGroupLabel::onAudioRoutingChange()
{
    CValueList* list = routingLabels.getChecked();
    // Without a list the title stays as it was, and the call still counts as a success.
    if (list == nullptr)
        return nullptr;
    if (CErrorChain* error = setAttrLiteralText(CString("title"), labelOf(list->values), true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
