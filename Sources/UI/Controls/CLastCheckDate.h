#pragma once

#include <ctime>

#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextView.h"

namespace brv {

class CURLOpener;

/// Type "ui:last-check-date": a text view that shows when the user last asked to check for
/// a newer version, as its "title" with "%date%" replaced by the date ("(last checked on
/// Mar 2, 2013)"), and nothing before the first check. "check" has the child ".url-opener"
/// open the version-check page in the browser (posted: it opens after the current event),
/// records today's date as the item "last-check-date" of the product's store, shared by
/// every instance, and shows it.
///
/// The date is written in the C library's own month names whatever the host's locale. A
/// stored date is outside data (any program can write the store's file): one that is not a
/// short text of letters, digits, blanks and commas is ignored and logged, so nothing read
/// from the store can reach the mark-up or brace references of the title.
///
/// Owned by its parent in the object tree; user-interface thread.
class CLastCheckDate : public CTextView
{
public:
    CLastCheckDate() = default;
    ~CLastCheckDate() override;

    /// A stored date is at most this many characters.
    static constexpr int32_t kDateLimit = 32;

    /// The text view's initChilds, then the opener's reference, the title template, the
    /// stored date and the title.
    [[nodiscard]] CErrorChain* initChilds() override;
    /// "check": posts "open-url" to the opener (none: nothing posted), records today's
    /// date when the clock gives one, and shows the title again.
    [[nodiscard]] virtual CErrorChain* onCheck();
    /// Sets "title" to the template with each "%date%" replaced by the date; empty while
    /// there is no date.
    [[nodiscard]] CErrorChain* updateTitle();

    /// The date text of a ctime text ("Sat Mar  2 10:00:00 2013\n" → "Mar 2, 2013"); empty
    /// when the text is not five words.
    static CString dateOfClockText(const char* text);
    /// True when text may be shown as a stored date (see the class comment).
    static bool isValidDate(const CString& text);

    /// The calendar clock "check" reads; tests put their own here.
    static time_t (*clock)(time_t*);

    static CObject* create(CTypeHandlers* handlers);
    static void buildHandlerMap(CTypeHandlers* handlers);

    // --- data, in order
    CString dateText;                 // the recorded date as shown; empty before any check
    CString titleTemplate;            // "title" as the document gave it
    CTarget<CURLOpener*> urlOpener;   // ".url-opener"
};

} // namespace brv
