#pragma once

#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CString.h"
#include "Other/Graphics/CSectorView.h"

namespace brv {

/// How a view area reaches its view: the layout engine hands it the area's new total and
/// clip rectangles and asks it to re-measure its content. Every view carries it as the
/// second base of its placement part; the area holds it borrowed.
///
/// The base writes a trace line for a view with "debug" set and re-measures nothing.
/// User-interface thread only, inside a layout drain.
class CViewAreaUpdateHandler : public CCheckedObject
{
public:
    CViewAreaUpdateHandler() = default;
    ~CViewAreaUpdateHandler() override = default;

    /// The area's rectangles changed (or its view is to be told anyway): total is everything
    /// the view covers, clip the part that may show, both window pixels; all zero for a
    /// hidden view. Logs "handleViewAreaUpdate "<layoutName>" Total=… Clip=…" when isDebug.
    [[nodiscard]] virtual CErrorChain* handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip);
    /// Recomputes the view's compact size from its content (views sized by their content
    /// override it); nothing here.
    [[nodiscard]] virtual CErrorChain* updateCompactSize();

    /// "(x y; width x height)", each with two decimals: "(10.00 20.50; 300.00 x 40.00)".
    static CString formatRect(const CRealRect& rect);
    /// Rectangles whose coordinates differ by 2^-52 or less are the same rectangle.
    static bool isSameRect(const CRealRect& a, const CRealRect& b);
    /// a with its edges clamped into r (r not empty).
    static CRealRect clampInto(const CRealRect& a, const CRealRect& r);

    bool isDebug = false;       // the view's "debug"
    CString layoutName;         // the view's full name, for the trace

private:
    CViewAreaUpdateHandler(const CViewAreaUpdateHandler&) = delete;
    CViewAreaUpdateHandler& operator=(const CViewAreaUpdateHandler&) = delete;
};

} // namespace brv
