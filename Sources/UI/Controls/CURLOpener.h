#pragma once

#include "Core/Objects/CObject.h"

namespace brv {

/// Type "ui:url-opener": opens the web page of its attribute "url" in the user's browser
/// when its event "open-url" runs (a button's command sends it). "url" is read at each run,
/// so it may be a live reference.
///
/// The page is handed to "xdg-open" as its one argument, started without a shell and
/// without waiting; the pump reaps it later. Only "http://" and "https://" addresses are
/// opened: the attribute may come from a document a user edited, and xdg-open would
/// otherwise open local files or run other handlers. A refused address, a missing
/// xdg-open or a failed start is logged; "open-url" itself always succeeds.
///
/// Owned by its parent in the object tree; user-interface thread.
class CURLOpener : public CObject
{
public:
    CURLOpener() = default;

    /// Opens the page of "url": blanks become "%20", characters beyond ASCII their UTF-8
    /// bytes as "%XX"; nothing else is encoded. Always null.
    [[nodiscard]] virtual CErrorChain* onOpenUrl();

    /// The address that url gives the browser, into out: false (out empty) when url is not
    /// an http:// or https:// address (scheme letters in either case).
    static bool browserAddress(const CString& url, CString& out);

    /// Openers started and not reaped yet, in this process.
    static int32_t unreapedChildren();

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);
    static CErrorChain* onOpenUrlEvent(CObject* object);
};

} // namespace brv
