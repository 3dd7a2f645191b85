#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Base/CStringList.h"

namespace brv {

/// A document object (type "core:attr-doubler") that forwards one value to several
/// objects: whenever its attribute "value" changes, it writes the same text into the
/// attribute named by "attr" of each object that "targets" names.
///
/// Attributes read from the document: "targets", the paths of the target objects separated
/// by blanks, each resolved from the doubler; "attr", the name of the attribute written on
/// every target; "value", the value to forward.
///
/// The targets are kept as paths and found again each time the value is written, so a
/// target destroyed meanwhile is never touched through a stale pointer; init checks once
/// that every path names an object. The paths and "attr" are fixed by init; later changes
/// of "targets" or "attr" have no effect. Runs on the thread of its tree.
class CAttrDoubler : public CObject
{
public:
    CAttrDoubler() = default;
    /// Frees the paths, the last first; the targets themselves are not owned.
    ~CAttrDoubler() override = default;

    /// CObject::init, then reads "targets" and "attr". Fails with "No target objects
    /// specified." when "targets" holds no word, and with "Target object '%1' not found."
    /// for the first path that names no object (the paths before it stay).
    [[nodiscard]] CErrorChain* init() override;

    /// The handler of "value": writes value's text to the attribute named by "attr" of each
    /// target in list order (a path named twice is written twice), the target's handler run
    /// at once. A path that names no object by now is passed over. The first target that
    /// fails stops the walk; its chain is returned with this object's location.
    [[nodiscard]] virtual CErrorChain* valueChanged(CAttrValue& value);

    /// The factory and the handler-map builder of "core:attr-doubler".
    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    /// The paths of the targets, in the order of "targets".
    const CStringList& targetPaths() const { return targets; }
    /// The attribute written on the targets, as init read it.
    const CString& targetAttribute() const { return targetAttr; }

private:
    /// Entry function of the attribute handler "value".
    static CErrorChain* onValue(CObject* object, CAttrValue& value);

    /// valueChanged's walk over the targets.
    [[nodiscard]] CErrorChain* forward(CAttrValue& value);

    CStringList targets;    // owned paths, inline room for four
    CString targetAttr;
    bool forwarding = false;   // a value is being forwarded right now
};

} // namespace brv
