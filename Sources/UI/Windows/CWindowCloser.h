#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CObject.h"

namespace brv {

/// One open close request: the views that must confirm, in the order they were added, with
/// whether each has answered and whether it confirmed, and the renderer to close.
struct CCloseRequest : CPooled
{
    int32_t queueId = 0;
    CStringList confirmingViews;
    CSmallArray<uint8_t, 4> answered;
    CSmallArray<uint8_t, 4> confirmed;
    CString window;
};

/// Type "ui:window-closer": the confirmation protocol by which the windows of one editor
/// instance close. A request (a queue id, handed out from 1 and never reused) names the
/// renderer to close and the root views that must agree; each is asked "pre-close-window"
/// {"queue-id", "window-closer"} and answers, at once or later, "confirm-close-window" or
/// "deny-close-window" {"queue-id", "window"}. When all have confirmed the renderer gets
/// "perform-close-window"; a denial found in list order, or a failing "pre-close-window",
/// cancels the request and closes nothing.
///
/// The child "window-closer" of the window shared data; owns its requests. User-interface
/// thread only; no lock.
class CWindowCloser : public CObject
{
public:
    CWindowCloser() = default;
    /// Frees every open request.
    ~CWindowCloser() override;

    /// Handler of "confirm-close-window": records a confirmation, then tries to complete.
    [[nodiscard]] virtual CErrorChain* onConfirmCloseWindow(CAttrMap& attributes);
    /// Handler of "deny-close-window": records a denial; a denial found cancels the
    /// request, else the request is tried (and waits).
    [[nodiscard]] virtual CErrorChain* onDenyCloseWindow(CAttrMap& attributes);

    /// A new request for the renderer's full name; returns its queue id.
    int32_t addRequest(const CString& window);
    /// Adds view (a full name) to request queueId, not yet answered. No such request:
    /// nothing.
    void addConfirmer(int32_t queueId, const CString& view);
    /// Asks every confirming view in order; the request is looked up again after each. A
    /// view that is missing or no view fails (the request stays); a failing handler is a
    /// silent veto. Then tries to complete.
    [[nodiscard]] CErrorChain* closeWindow(int32_t queueId);

    /// The open request queueId, or null (for checks and tests).
    CCloseRequest* findRequest(int32_t queueId);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onConfirmEvent(CObject* object, CAttrMap& attributes);
    static CErrorChain* onDenyEvent(CObject* object, CAttrMap& attributes);

    int32_t nextQueueId = 1;
    CIntMap<CCloseRequest*> requests;   // owned

private:
    [[nodiscard]] CErrorChain* tryPerformClose(int32_t queueId);
    void setAnswer(int32_t queueId, const CString& view, bool confirm);
    bool hasDenial(int32_t queueId);
    void removeRequest(int32_t queueId);
};

} // namespace brv
