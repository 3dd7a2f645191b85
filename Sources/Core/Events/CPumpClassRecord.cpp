#include "Core/Events/CPumpClassRecord.h"

#include <cerrno>

namespace brv {

int CPumpClassRecord::registerClass(const CString& name, PumpProc proc)
{
    CString narrow = name.narrowed();
    int error = pumpRegisterClass(narrow.text8(), proc);
    if (error != 0 && error != EEXIST)
        return error;
    // Called again with the same name, nothing changes (the class is ours already, or was
    // never ours).
    if (className != narrow) {
        unregisterClass();
        className = narrow;
    }
    if (error == 0)
        registered = true;
    return error;
}

void CPumpClassRecord::unregisterClass()
{
    if (registered)
        pumpUnregisterClass(className.text8());
    registered = false;
    className = CString::emptyString;
}

} // namespace brv
