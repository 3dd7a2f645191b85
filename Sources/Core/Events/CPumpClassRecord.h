#pragma once

#include "Core/Base/CString.h"
#include "Platform/UIPump.h"

namespace brv {

/// A message-target class of the interface pump that the library registers under a name
/// made at start-up (the timers', the event bridges', the file dialog's): the name, and
/// whether this library registered it. A class of that name that already existed is used but
/// left alone. Each record is an ordered process-wide object; its teardown at unload
/// unregisters what the library registered.
struct CPumpClassRecord
{
    /// Registers name (as 8-bit text) with proc. A class of that name that exists already
    /// serves as it is. Another name than the remembered one replaces it, the old class
    /// unregistered when it was ours; a failure keeps the old one. 0 when registered, EEXIST
    /// when a class of that name existed and is used, or another error of the pump.
    int registerClass(const CString& name, PumpProc proc);
    /// Unregisters the class when this library registered it, and forgets the name.
    void unregisterClass();

    ~CPumpClassRecord() { unregisterClass(); }

    CString className;
    bool registered = false;
};

} // namespace brv
