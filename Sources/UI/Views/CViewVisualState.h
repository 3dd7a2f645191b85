#pragma once

#include "Core/Base/CString.h"

namespace brv {

/// How a view is drawn: the names of its active states (in name order, joined by single
/// blanks), the row of its colour-slot table that its colours come from, and the range of
/// its image set that its images come from. A cross-fade compares two of them by stateText
/// alone. A plain record held by the view's state part; user-interface thread only.
struct CViewVisualState
{
    CString stateText;
    CString colorState;
    CString imageSetRange;
};

} // namespace brv
