#define BRV_SOURCE_FILE "Sources/UI/Views/CView.cpp"
// The view's colour slots and palette come with the view's resources.

#include "UI/Views/CView.h"

namespace brv {

CErrorChain* CView::initResources()
{
    return nullptr;
}

void CView::releaseResources()
{
}

} // namespace brv
