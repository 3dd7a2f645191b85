#include "UI/Views/CViewBaseState.h"

#include "Core/Objects/CAttrMap.h"
#include "UI/Views/CViewBaseCtlEvents.h"

namespace brv {
namespace {

/// The handler entry of a state event: calls the virtual operation and adds this file's
/// location to a failure.
template <CErrorChain* (CViewBaseState::*Op)(CAttrMap&)>
CErrorChain* stateThunk(CObject* object, CAttrMap& attributes)
{
    if (CErrorChain* error = (static_cast<CViewBaseState*>(object)->*Op)(attributes))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

template <CErrorChain* (CViewBaseState::*Op)()>
CErrorChain* statePlainThunk(CObject* object)
{
    if (CErrorChain* error = (static_cast<CViewBaseState*>(object)->*Op)())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace

void CViewBaseState::buildHandlerMap(CTypeHandlers* handlers)
{
    CViewBasePlacement::buildHandlerMap(handlers);
    CHandlerMap& events = handlers->eventHandlers;
    events.setEventHandlerWithAttrs(CString("set-state"), &stateThunk<&CViewBaseState::onSetState>);
    events.setEventHandler(CString("timer"), &statePlainThunk<&CViewBaseState::onTimer>);
    events.setEventHandlerWithAttrs(CString("unset-state"), &stateThunk<&CViewBaseState::onUnsetState>);
    CViewBaseCtlEvents::enterHandlers(handlers);
}

CErrorChain* CViewBaseState::init()
{
    if (CErrorChain* error = CViewBasePlacement::init())
        return BRV_PASS(error, fullName);
    colorStateName = getAttrString(CString("color-state"));
    stateImageSetRange = getAttrString(CString("image-set-range"));
    morphSource.colorState = colorStateName;
    morphSource.imageSetRange = stateImageSetRange;
    return nullptr;
}

CErrorChain* CViewBaseState::initChilds()
{
    if (CErrorChain* error = CViewBasePlacement::initChilds())
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CViewBaseState::onSetState(CAttrMap&)
{
    return nullptr;
}

CErrorChain* CViewBaseState::onTimer()
{
    return nullptr;
}

CErrorChain* CViewBaseState::onUnsetState(CAttrMap&)
{
    return nullptr;
}

CErrorChain* CViewBaseState::runCommand(const CString&, CAttrMap&)
{
    return nullptr;
}

} // namespace brv
