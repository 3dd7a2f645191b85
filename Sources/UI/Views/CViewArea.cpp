#include "UI/Views/CViewArea.h"

namespace brv {

CErrorChain* CViewArea::performLayout()
{
    return nullptr;
}

void CViewArea::enterRedraw(CViewArea* area)
{
    if (area->inRedrawList)
        return;
    if (redrawList.append(area) != nullptr)
        area->inRedrawList = true;
}

void CViewArea::leaveRedraw(CViewArea* area)
{
    if (!area->inRedrawList)
        return;
    for (int i = 0; i < redrawList.count(); ++i)
        if (redrawList[i] == area) {
            redrawList.removeAt(i);
            break;
        }
    area->inRedrawList = false;
}

void CViewArea::clearRedrawList()
{
    for (CViewArea* area : redrawList)
        area->inRedrawList = false;
    redrawList.resize(0);
}

} // namespace brv
