/*
 * Writes a trace line for a view area's new rectangles while isDebug is set, and supplies the
 * rectangle helpers around it. handleViewAreaUpdate formats both rectangles with formatRect and
 * uses isSameRect to shorten the line of an unclipped area; clampInto stands apart from that path.
 */
#include "UI/Views/CViewAreaUpdateHandler.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/CDebugLog.h"

namespace brv {
namespace {

// Rectangles equal within this are the same rectangle.
constexpr double kSameRect = 2.220446049250313e-16;

} // namespace

bool CViewAreaUpdateHandler::isSameRect(const CRealRect& a, const CRealRect& b)
{
    // The tolerance is absolute: from 2 upward neighbouring doubles lie further apart than 2^-52,
    // so there the coordinates must be exactly equal.
    return std::fabs(a.x - b.x) <= kSameRect && std::fabs(a.y - b.y) <= kSameRect &&
           std::fabs(a.width - b.width) <= kSameRect && std::fabs(a.height - b.height) <= kSameRect;
}

CRealRect CViewAreaUpdateHandler::clampInto(const CRealRect& a, const CRealRect& r)
{
    const double right = r.x + r.width;
    const double bottom = r.y + r.height;
    // Clamping each edge, not the size, turns a span of -10 to 40 inside 0 to 30 into x 0, width
    // 30; a rectangle wholly to the right ends as width 0 at the right edge.
    const double x = std::min(right, std::max(r.x, a.x));
    const double y = std::min(bottom, std::max(r.y, a.y));
    const double x1 = std::min(right, std::max(r.x, a.x + a.width));
    const double y1 = std::min(bottom, std::max(r.y, a.y + a.height));
    return CRealRect{x, y, x1 - x, y1 - y};
}

CErrorChain* CViewAreaUpdateHandler::handleViewAreaUpdate(const CRealRect& total, const CRealRect& clip)
{
    if (!isDebug)
        return nullptr;
    const CString totalText = formatRect(total);
    const CString clipText = isSameRect(total, clip) ? CString("no") : formatRect(clip);
    debugLogFormat("handleViewAreaUpdate \"%s\" Total=%s Clip=%s", layoutName.narrowed().text8(),
                   totalText.text8(), clipText.text8());
    return nullptr;
}

CErrorChain* CViewAreaUpdateHandler::updateCompactSize()
{
    return nullptr;
}

CString CViewAreaUpdateHandler::formatRect(const CRealRect& rect)
{
    CString text("(");
    text.append(CString::fromReal(rect.x, 2));
    text.append(" ");
    text.append(CString::fromReal(rect.y, 2));
    text.append("; ");
    text.append(CString::fromReal(rect.width, 2));
    text.append(" x ");
    text.append(CString::fromReal(rect.height, 2));
    text.append(")");
    return text;
}

} // namespace brv
