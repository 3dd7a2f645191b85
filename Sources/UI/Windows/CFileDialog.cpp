#include "UI/Windows/CFileDialog.h"

#include <cerrno>

#include "Core/Events/CPumpClassRecord.h"
#include "Core/Base/StaticInit.h"
#include "Platform/UIPump.h"

namespace brv {

namespace {

// The class record, built with the library and taken down at its unload.
CPumpClassRecord g_fileDialogClass BRV_STATIC_ORDER(kStaticFileDialogClass);

} // namespace

CErrorChain* CFileDialog::init(const CString& prefix)
{
    CString name(prefix);
    name.append("FileDialog");
    int error = g_fileDialogClass.registerClass(name, &pumpDefaultProc);
    if (error != 0 && error != EEXIST)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileDialog_init_RegClassError Unable to register window class '%1' (error %2).",
                         name.narrowed(), CString::fromInt(error, 0, 10));
    return nullptr;
}

void CFileDialog::shutdown()
{
    g_fileDialogClass.unregisterClass();
}

const CString& CFileDialog::className()
{
    return g_fileDialogClass.className;
}

} // namespace brv
