#pragma once

#include "Core/Base/CCheckedObject.h"

namespace brv {

/// Told when the program itself has moved the pointer (the view's cursor service), after
/// the new point was written into the input state's x, y, lastX and lastY. A running drag
/// registers one in CInputState::inputListeners while it lasts and takes the saved pointer
/// position as its new reference point. Not owned by the list it is registered in.
class CHIDInfoUpdateHandler : public CCheckedObject
{
public:
    ~CHIDInfoUpdateHandler() override = default;
    /// The pointer was moved by the program. User-interface thread.
    virtual void onPointerWarped() = 0;
};

} // namespace brv
