#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

class QWELTContext;
struct CTypeHandlers;

/// The document object ("audio:qwelt-context") that owns an instance's kernel context. The
/// "plugin" template creates one in every instance as "qwelt-context"; the host wrapper finds
/// it as "plugin.qwelt-context" and hands context to the process graph, whose processes
/// borrow it. The context exists from init until the object leaves its parent.
class CQWELTContextObject : public CObject
{
public:
    /// The type's factory: no context yet.
    static CObject* create(CTypeHandlers* handlers);

    CQWELTContextObject() = default;
    /// Deletes a context still held (an object destroyed without leaving a parent).
    ~CQWELTContextObject() override;

    /// CObject's init, then a new context. A context that cannot be allocated leaves context
    /// null; that is not an error of the document, and the host wrapper, which needs it, tells.
    [[nodiscard]] CErrorChain* init() override;
    /// Leaves the parent, then destroys the context.
    void detachFromParent() override;

    QWELTContext* context = nullptr;    // owned

private:
    CQWELTContextObject(const CQWELTContextObject&) = delete;
    CQWELTContextObject& operator=(const CQWELTContextObject&) = delete;
};

} // namespace brv
