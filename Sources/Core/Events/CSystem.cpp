#include "Core/Events/CSystem.h"

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/StaticInit.h"
#include "Platform/ErrorWindow.h"
#include "Platform/ModulePath.h"
#include "Platform/StandardError.h"

namespace brv {

CErrorChain* CSystem::sendEvent(PumpTarget window, uint32_t message, int32_t parameter)
{
    int error = pumpPost(window, message, 0, static_cast<intptr_t>(parameter));
    if (error == 0)
        return nullptr;
    return BRV_ERROR(CString::emptyString, "@brvstr_CSystem_sendEvent_PostMessage Post message error %1.",
                     CString::fromInt(error, 0, 10));
}

} // namespace brv

// ---------------------------------------------------------------------------------------
// Library start-up: where the library lives, and the fatal-error report.


namespace brv {

CString g_modulePath BRV_STATIC_ORDER(kStaticModulePath);
CString g_moduleFolder BRV_STATIC_ORDER(kStaticModulePath);

namespace {

// Built with the module path, before the library entry can report anything.
CString g_keptErrorReport BRV_STATIC_ORDER(kStaticModulePath);
bool g_libraryLoading = false;

const char kErrorWindowCaption[] = "Brelvin Application Message";
const char kSupportAddress[] = "support@brelvin.com";

CString errorWindowIntroduction()
{
    CString text("An issue has happened when executing Brelvin application.\n\n"
                 "If this issue persists please contact Brelvin support staff as soon as possible. Please copy "
                 "the following information to the clipboard by selecting its text and pressing Ctrl+Insert, "
                 "and send it via e-mail to ");
    text.append(kSupportAddress);
    text.append(". Use Shift+Insert to insert information from the clipboard into your e-mail message.");
    return text;
}

void showInWindow(const CString& details)
{
    CString introduction;
    errorWindowIntroduction().toUtf8(introduction);
    CString detailsUtf8;
    details.toUtf8(detailsUtf8);
    // Nothing is left to tell when no window can be shown: the text went to standard error
    // and the log already.
    (void)showErrorWindowAndWait({kErrorWindowCaption, introduction.text8(), detailsUtf8.text8()});
}

} // namespace

void CSystem::getModulePath()
{
    int32_t length = modulePath(nullptr, 0);
    if (length > 0) {
        CDataBuffer buffer;
        char* text = reinterpret_cast<char*>(buffer.allocate(length + 1));
        // The platform never hands out a cut path: a second answer of another length (the
        // library moved in between) is not taken.
        if (text != nullptr && modulePath(text, length + 1) == length)
            g_modulePath.assignUtf8(text);
    }
    // A "\" is an ordinary file-name character here, not a separator, so the path is taken
    // as the system gives it.
    CString folder = folderOf(g_modulePath);
    if (!folder.isEmpty())
        g_moduleFolder = folder;
}

CString CSystem::folderOf(const CString& path)
{
    for (int32_t i = path.length() - 1; i >= 0; --i) {
        if (path.unitAt(i) == '/')
            return path.mid(0, i + 1);
    }
    return CString();
}

void CSystem::showErrorWindow(CErrorChain** chain)
{
    CErrorChain* taken = chain != nullptr ? *chain : nullptr;
    if (chain != nullptr)
        *chain = nullptr;

    CString text;
    if (taken != nullptr) {
        CErrorChain::log(taken);
        CErrorChain::toText(taken, text, true);     // frees the chain
    } else {
        text = "<no details>";
    }

    CString bytes;
    text.toUtf8(bytes);
    writeStandardError(bytes.text8(), static_cast<size_t>(bytes.length()));
    if (bytes.isEmpty() || bytes.unitAt(bytes.length() - 1) != '\n')
        writeStandardError("\n", 1);

    if (g_libraryLoading) {
        g_keptErrorReport.append(text);
        return;
    }
    showInWindow(text);
}

void CSystem::setLibraryLoading(bool loading)
{
    g_libraryLoading = loading;
}

const CString& CSystem::keptErrorReport()
{
    return g_keptErrorReport;
}

void CSystem::showKeptErrorReport()
{
    if (!g_keptErrorReport.isEmpty())
        showInWindow(g_keptErrorReport);
}

} // namespace brv
