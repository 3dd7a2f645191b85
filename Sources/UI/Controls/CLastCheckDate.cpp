/*
 * Shows the day of the last update check inside a title text and remembers it between runs in the
 * local data. At initialisation the title attribute is kept as a template, the stored date is read
 * and checked, and the title is built from the two. A "check" event asks the URL opener to open
 * its page, turns the clock's time into a short date, stores that and builds the title again. Both
 * paths meet in updateTitle(), which reads only titleTemplate and dateText, so these must be set
 * before it runs.
 */
#include "UI/Controls/CLastCheckDate.h"

#include "Core/App/CApplicationData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "UI/Controls/CURLOpener.h"

namespace brv {
namespace {

const char* const kDateItem = "last-check-date";
const char* const kPlaceholder = "%date%";

CErrorChain* onCheckEvent(CObject* object)
{
    if (CErrorChain* error = static_cast<CLastCheckDate*>(object)->onCheck())
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

// The first index at or after from where text holds pattern (compared by code); -1 when none.
int32_t indexOf(const CString& text, const CString& pattern, int32_t from)
{
    // The bound keeps every unitAt() inside the text: a pattern of 6 units in a text of 13 is
    // tried from index 0 to 7, and one longer than the text never.
    for (int32_t at = from; at + pattern.length() <= text.length(); ++at) {
        int32_t i = 0;
        while (i < pattern.length() && text.unitAt(at + i) == pattern.unitAt(i))
            ++i;
        if (i == pattern.length())
            return at;
    }
    return -1;
}

} // namespace

// The time source is a replaceable pointer, so onCheck() can run against a fixed time.
time_t (*CLastCheckDate::clock)(time_t*) = &time;

CLastCheckDate::~CLastCheckDate() = default;

CObject* CLastCheckDate::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CLastCheckDate(), handlers);
}

void CLastCheckDate::buildHandlerMap(CTypeHandlers* handlers)
{
    CTextView::buildHandlerMap(handlers);
    handlers->eventHandlers.setEventHandler(CString("check"), &onCheckEvent);
}

CErrorChain* CLastCheckDate::initChilds()
{
    if (CErrorChain* error = CTextView::initChilds())
        return BRV_PASS(error, fullName);
    urlOpener.init(this, CString(".url-opener"), CString::emptyString, nullptr, CString::emptyString);
    urlOpener.logIfMissing = true;
    // Must be read before the first updateTitle(), which overwrites the same attribute and with it
    // the placeholder.
    titleTemplate = getAttrString(CString("title"));

    CString stored = CLocalData::instance().loadString(CString(kDateItem), CString::emptyString);
    if (!isValidDate(stored)) {
        CErrorChain::logAndFree(BRV_ERROR(fullName,
                                          "@brvstr_CLastCheckDate_initChilds_InvalidDate The stored date of the last "
                                          "update check is not a date; it is ignored."));
        stored.assign("");
    }
    dateText = stored;
    if (CErrorChain* error = updateTitle())
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Accepts just the characters that a date such as "Jan 1, 1970" needs. An empty text passes too,
// so having no stored date is not logged as an error.
bool CLastCheckDate::isValidDate(const CString& text)
{
    if (text.length() > kDateLimit)
        return false;
    for (int32_t i = 0; i < text.length(); ++i) {
        const uint32_t unit = text.unitAt(i);
        const bool allowed = (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
                             (unit >= '0' && unit <= '9') || unit == ' ' || unit == ',';
        if (!allowed)
            return false;
    }
    return true;
}

CErrorChain* CLastCheckDate::updateTitle()
{
    CString title;
    // Without a date the whole title is empty, so the bare placeholder is never shown.
    if (!dateText.isEmpty()) {
        title = titleTemplate;
        const CString placeholder(kPlaceholder);
        for (int32_t from = 0;;) {
            const int32_t at = indexOf(title, placeholder, from);
            if (at < 0)
                break;
            CString rest(title.mid(at + placeholder.length(), -1));
            title = title.mid(0, at);
            title.append(dateText);
            // The search resumes behind the inserted date, so the loop ends even if the date
            // itself held the placeholder.
            from = title.length();
            title.append(rest);
        }
    }
    if (CErrorChain* error = setAttrText(CString("title"), title, true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Turns "Thu Jan  1 00:00:00 1970" with its line feed into "Jan 1, 1970", from words 1, 2 and 4.
// Any count other than five words gives an empty text.
CString CLastCheckDate::dateOfClockText(const char* text)
{
    // Words at blanks, empty ones dropped; the last runs to the end, line feed included.
    CString words[5];
    int32_t count = 0;
    const char* cursor = text;
    while (*cursor != '\0') {
        while (*cursor == ' ')
            ++cursor;
        if (*cursor == '\0')
            break;
        const char* end = cursor;
        while (*end != '\0' && *end != ' ')
            ++end;
        // Tested before the write, so a sixth word cannot run past the array.
        if (count == 5)
            return CString();
        words[count++] = CString(cursor).mid(0, static_cast<int32_t>(end - cursor));
        cursor = end;
    }
    if (count != 5)
        return CString();
    bool isNumber = false;
    int32_t day = words[2].toInt(&isNumber);
    if (!isNumber)
        day = 0;
    CString date(words[1]);
    date.append(" ");
    date.append(CString::fromInt(day, 0, 10));
    date.append(", ");
    date.append(words[4].trim());
    return date;
}

CErrorChain* CLastCheckDate::onCheck()
{
    if (CURLOpener* opener = urlOpener.getChecked()) {
        CAttrMap none;
        postObjectEvent(opener, fullName, CString("open-url"), none);
    }

    const time_t now = clock(nullptr);
    char text[64] = {};
    // A failed clock or conversion leaves the previous date in place, both shown and stored.
    if (now != static_cast<time_t>(-1) && ctime_r(&now, text) != nullptr) {
        const CString date = dateOfClockText(text);
        if (!date.isEmpty()) {
            dateText = date;
            CMemoryWriteBuffer stream;
            CDataBuffer data;
            CErrorChain* error = stream.writeString(dateText);
            if (error == nullptr)
                error = stream.takeData(data, false);
            // A failure to serialise is only logged: the new date still shows in this run.
            if (error != nullptr)
                CErrorChain::logAndFree(BRV_PASS(error, fullName));
            else
                CLocalData::instance().store(CString(kDateItem), data, this, CApplicationData::tagOf("dstr"));
        }
    }
    if (CErrorChain* error = updateTitle())
        return BRV_PASS(error, fullName);
    return nullptr;
}

} // namespace brv
