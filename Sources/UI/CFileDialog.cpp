#include "UI/CFileDialog.h"

#include <cerrno>

#include "Core/StaticInit.h"
#include "Platform/UIPump.h"

namespace brv {

namespace {

// The class record, built with the library and taken down at its unload.
struct CFileDialogClassRecord
{
    CString className;
    bool registered = false;    // this library registered the class, so it unregisters it

    ~CFileDialogClassRecord()
    {
        if (registered)
            pumpUnregisterClass(className.text8());
    }
};

CFileDialogClassRecord g_fileDialogClass BRV_STATIC_ORDER(kStaticFileDialogClass);

} // namespace

CErrorChain* CFileDialog::init(const CString& prefix)
{
    CString name(prefix);
    name.append("FileDialog");
    if (name.isWide())
        name.narrow();

    // Another name replaces the remembered class (only tests use two names).
    if (g_fileDialogClass.registered && g_fileDialogClass.className != name) {
        pumpUnregisterClass(g_fileDialogClass.className.text8());
        g_fileDialogClass.registered = false;
    }
    int error = pumpRegisterClass(name.text8(), &pumpDefaultProc);
    if (error != 0 && error != EEXIST)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileDialog_init_RegClassError Unable to register window class '%1' (error %2).", name,
                         CString::fromInt(error, 0, 10));
    if (error == 0)
        g_fileDialogClass.registered = true;
    g_fileDialogClass.className = name;
    return nullptr;
}

void CFileDialog::shutdown()
{
    if (g_fileDialogClass.registered)
        pumpUnregisterClass(g_fileDialogClass.className.text8());
    g_fileDialogClass.registered = false;
    g_fileDialogClass.className = CString::emptyString;
}

const CString& CFileDialog::className()
{
    return g_fileDialogClass.className;
}

} // namespace brv
