/*
 * Tests three small control objects: a colour swatch's table, an opener that hands web addresses
 * to xdg-open, and the date of the last update check. The opener's fixture puts a recording script
 * in the browser's place and waits at the end for the processes started. The date's fixture builds
 * on it, because a check also opens a page, and adds a fixed clock and time zone. Its tests fire
 * an event by name, pump where the work is delayed, and then read the recorder's calls, the log,
 * the title or the store.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ControlsTestSupport.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Platform/UIPump.h"
#include "Support/BrowserRecorder.h"
#include "Support/TestSupport.h"
#include "Support/WorkingFolderDecoy.h"
#include "Core/App/CApplicationData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CURLOpener.h"
#include "UI/Views/ViewTestTypes.h"

using namespace brv;
using controlstest::makeChild;
using pwtest::str;

namespace {

void registerTypes()
{
    viewtest::registerViewTypes();
    // The swatch test and the fixture's SetUp both call this, many times in one process, so the
    // rows are registered under a flag.
    static std::once_flag once;
    std::call_once(once, [] {
        // The swatch uses CObject's handler map and so has no attribute handlers of its own; its
        // colours come from child objects.
        const CTypeRegistryRow rows[] = {
            {"ui:color-swatch", &CColorSwatch::create, &CObject::buildHandlerMap},
            {"ui:url-opener", &CURLOpener::create, &CURLOpener::buildHandlerMap},
            {"ui:last-check-date", &CLastCheckDate::create, &CLastCheckDate::buildHandlerMap},
        };
        for (const CTypeRegistryRow& row : rows)
            if (CErrorChain* error = CObject::registerCreator(CString(row.typeName), row.factory, row.builder))
                delete error;
    });
}

// ---------------------------------------------------------------------------------------
// Colour swatch

TEST(CColorSwatch, ColourChildrenFillTheTableByIndexAndTheLaterOneWins)
{
    registerTypes();
    viewtest::ViewTree views;
    auto* swatch = dynamic_cast<CColorSwatch*>(makeChild(views.tree.ui, "ui:color-swatch", "swatch", {}));
    ASSERT_NE(swatch, nullptr);
    // The document builds the children before the swatch's initChilds runs.
    makeChild(swatch, "core:object", "color", {{"is-color", "true"}, {"index", "2"}, {"color", "Custom3"}});
    makeChild(swatch, "core:object", "color", {{"is-color", "true"}, {"index", "2"}, {"color", "Custom9"}});
    makeChild(swatch, "core:object", "color", {{"is-color", "true"}, {"color", "Custom1"}});
    // Neither "is-color" set to false nor leaving it out, as the next child does, makes an entry,
    // so 5 and 6 stay undefined.
    makeChild(swatch, "core:object", "color", {{"is-color", "false"}, {"index", "5"}, {"color", "Off"}});
    makeChild(swatch, "core:object", "color", {{"index", "6"}, {"color", "Plain"}});
    makeChild(swatch, "core:object", "color", {{"is-color", "true"}, {"index", "x"}, {"color", "NotANumber"}});
    makeChild(swatch, "core:object", "color", {{"is-color", "true"}, {"index", "7"}});
    ASSERT_EQ(swatch->initChilds(), nullptr);

    EXPECT_EQ(str(swatch->colorAt(2)), "Custom9") << "the later of two same indices";
    EXPECT_EQ(str(swatch->colorAt(0)), "NotANumber") << "no or unreadable index is 0, in child order";
    EXPECT_EQ(str(swatch->colorAt(5)), "");
    EXPECT_EQ(str(swatch->colorAt(6)), "");
    EXPECT_EQ(str(swatch->colorAt(7)), "") << "a colour child without a colour";
    // colorAt gives the same empty text for an entry without a colour and for no entry at all;
    // only the table tells them apart.
    EXPECT_EQ(swatch->colors.find(7) != swatch->colors.end(), true);
    EXPECT_EQ(str(swatch->colorAt(99)), "") << "an index nobody defined";
    // Seven children leave the entries 0, 2 and 7: two are not colours, and two were replaced by a
    // later child with the same index.
    EXPECT_EQ(swatch->colors.size(), 3);
}

// ---------------------------------------------------------------------------------------
// URL opener

TEST(CURLOpener, BrowserAddressesEncodeBlanksAndNonAsciiAndRefuseOtherSchemes)
{
    struct Case
    {
        std::u16string url;
        bool opens;
        std::string address;
    };
    // Each blank is encoded by itself, so two give "%20%20", while an existing "%20" stays and
    // does not become "%2520". Other characters go out as their UTF-8 bytes: U+00FC as C3 BC,
    // U+4E2D as E4 B8 AD. The scheme is matched in either case and kept as written. A single slash
    // after the colon or a blank before the scheme is enough to be refused.
    const Case cases[] = {
        {u"https://a.example/x  y", true, "https://a.example/x%20%20y"},
        {u"https://a.example/x%20y", true, "https://a.example/x%20y"},
        {u"http://a.example/\u00fc", true, "http://a.example/%C3%BC"},
        {u"HTTPS://a.example/", true, "HTTPS://a.example/"},
        {u"https://a.example/\u4e2d", true, "https://a.example/%E4%B8%AD"},
        {u"", false, ""},
        {u"file:///etc/passwd", false, ""},
        {u"javascript:x", false, ""},
        {u"-x", false, ""},
        {u"http:/a", false, ""},
        {u" https://a.example/", false, ""},
    };
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            // A narrow string can hold only units below 0x100. The address with U+4E2D is
            // therefore tried wide only, and the others in both forms, which must give the same
            // result.
            bool narrowable = true;
            for (char16_t unit : c.url)
                narrowable = narrowable && unit < 0x100;
            if (!wide && !narrowable)
                continue;
            // A refusal has to empty the output too; the old text would show if it were left
            // alone.
            CString address("stale");
            const CString url = pwtest::make(wide, c.url);
            EXPECT_EQ(CURLOpener::browserAddress(url, address), c.opens) << pwtest::show(url);
            EXPECT_EQ(str(address), c.address) << pwtest::show(url);
        }
    }
}

// A recording "xdg-open" alone on PATH: no browser can start.
class CURLOpenerRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerTypes();
        browser = std::make_unique<pwtest::BrowserRecorder>();
        ASSERT_TRUE(browser->ready);
        bin = browser->bin;
    }

    void TearDown() override
    {
        // Children are waited for while the recorder still exists, since one still running may be
        // using its script. The count of children belongs to the class, not to an object, so one
        // left over would also upset the next test.
        drain();
        browser.reset();
    }

    void installRecorder() { ASSERT_TRUE(browser->install()); }

    std::vector<std::string> calls() { return browser->calls(); }

    // Pumps on the system's clock until every opener started is reaped (at most 10 s).
    void drain()
    {
        // A round sleeps 10 ms, so 1000 rounds make the limit of 10 s. A child that never ends
        // then fails the expectation below and does not hang the run.
        for (int i = 0; i < 1000 && CURLOpener::unreapedChildren() > 0; ++i) {
            pumpRun();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(CURLOpener::unreapedChildren(), 0);
    }

    CObject* opener(const char* url)
    {
        // A null url leaves the attribute out altogether, which is a different case from setting
        // it to an empty text.
        std::vector<std::pair<const char*, const char*>> attributes;
        if (url != nullptr)
            attributes.emplace_back("url", url);
        return makeChild(views.tree.ui, "ui:url-opener", "url-opener", attributes);
    }

    viewtest::ViewTree views;
    std::unique_ptr<pwtest::BrowserRecorder> browser;
    std::string bin;
};

TEST_F(CURLOpenerRun, TheBrowserOpenerGetsTheAddressAsItsOneArgumentOnceAndIsReaped)
{
    installRecorder();
    CObject* object = opener("https://www.brelvin.example/productsurvey/?product=Punchwright&eref=Punchwright x");
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->runEvent(CString("open-url")), nullptr);
    EXPECT_EQ(CURLOpener::unreapedChildren(), 1) << "started without waiting";
    drain();
    // The recorded line is the number of arguments, a bar and the first argument. The "1" shows
    // that the "&" did not split the address, as it would on an unquoted shell command line; only
    // the blank was encoded.
    EXPECT_EQ(calls(), std::vector<std::string>{
                           "1|https://www.brelvin.example/productsurvey/?product=Punchwright&eref=Punchwright%20x"});
}

TEST_F(CURLOpenerRun, RefusedAddressesAndAMissingOpenerStartNothingAndAreLogged)
{
    installRecorder();
    for (const char* url : {"", "file:///etc/passwd", "javascript:x", "-x"}) {
        // Made anew in each round, so that the first line looked at below belongs to this address.
        pwtest::LogCapture log;
        CObject* object = opener(url);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->runEvent(CString("open-url")), nullptr) << "the event succeeds: " << url;
        EXPECT_EQ(CURLOpener::unreapedChildren(), 0) << url;
        ASSERT_EQ(log.lines.empty(), false) << url;
        EXPECT_NE(log.lines[0].find("is not a web address"), std::string::npos) << log.lines[0];
        destroyObject(object);
    }
    {
        pwtest::LogCapture log;
        CObject* object = opener(nullptr);
        EXPECT_EQ(object->runEvent(CString("open-url")), nullptr) << "no url at all";
        EXPECT_EQ(log.lines.empty(), false);
        destroyObject(object);
    }
    // The recorder was installed all along, so an empty list means that nothing was started, not
    // that nothing could be.
    EXPECT_EQ(calls().size(), 0u);

    // From here on the address is a good one and only the program is absent, so the message must
    // be about the opener.
    ASSERT_EQ(unlink((bin + "/xdg-open").c_str()), 0);
    pwtest::LogCapture log;
    CObject* object = opener("https://a.example/");
    EXPECT_EQ(object->runEvent(CString("open-url")), nullptr);
    EXPECT_EQ(CURLOpener::unreapedChildren(), 0);
    ASSERT_EQ(log.lines.size(), 2u) << "one message and its location";
    EXPECT_NE(log.lines[1].find("Sources/UI/Controls/CURLOpener"), std::string::npos) << log.lines[1];
    EXPECT_NE(log.lines[0].find("No 'xdg-open' was found"), std::string::npos) << log.lines[0];
}

TEST_F(CURLOpenerRun, AnOpenerInTheWorkingFolderNeverRunsWhateverPathHolds)
{
    installRecorder();
    pwtest::WorkingFolderDecoy decoy("xdg-open");
    ASSERT_TRUE(decoy.ready);
    // "@" stands for the recorder's folder. Empty and relative entries name the host's
    // working folder (or a folder below it), where the decoy waits.
    struct Case { const char* path; bool opens; };
    // An empty PATH entry means the working folder, just as "." does. The first four cases also
    // name the recorder's folder and must reach it, whether the other entry stands before or
    // after; the last two offer nothing but the working folder, so no opener may be found.
    const Case cases[] = {
        {":@", true}, {"@:", true}, {".:@", true}, {"sub:@", true}, {":", false}, {".:sub", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("PATH=") + c.path);
        std::string path;
        for (const char* p = c.path; *p != '\0'; ++p)
            path += *p == '@' ? bin : std::string(1, *p);
        setenv("PATH", path.c_str(), 1);
        // The calls of the round before are dropped, so the comparison below sees this case alone.
        browser->clear();
        pwtest::LogCapture log;
        CObject* object = opener("https://a.example/");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->runEvent(CString("open-url")), nullptr);
        drain();
        EXPECT_EQ(calls(), c.opens ? std::vector<std::string>{"1|https://a.example/"} : std::vector<std::string>{});
        EXPECT_EQ(log.lines.empty(), c.opens) << "a missing opener is logged";
        destroyObject(object);
    }
    // One decoy serves all the cases, so a single look at the end covers every PATH tried.
    EXPECT_EQ(decoy.runs(), std::vector<std::string>{});
}

// The system's xdg-open is a shell script that looks its helpers up by name: a stand-in that
// does the same, with grep to test the address and a browser program found on PATH, and
// records the PATH it was given.
TEST_F(CURLOpenerRun, WhatTheOpenerLooksUpNeverComesFromTheWorkingFolder)
{
    const std::string script = bin + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$PATH\" >> '" << browser->dir
                          << "/paths'\nif printf '%s' \"$1\" | grep -q '^https:'; then pw-www-browser \"$1\"; fi\n"
                          << "printf '%s|%s\\n' \"$#\" \"$1\" >> '" << browser->dir << "/calls'\n";
    // A file written through a stream is not executable, and the opener has to be able to start
    // it.
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    // "@" stands for the opener's folder; the decoy of that name waits in the working folder.
    struct Case { const char* decoy; const char* path; const char* childPath; };
    // The child is to get the absolute entries in their order, without the empty, "." and "sub"
    // ones: "@:.:sub:/usr/bin:/bin" becomes "@:/usr/bin:/bin". The system folders hold a real
    // grep, so in its cases the working-folder entries stand before them, where the decoy would be
    // found first.
    const Case cases[] = {
        {"pw-www-browser", "@:/usr/bin:/bin:", "@:/usr/bin:/bin"},
        {"pw-www-browser", "@::/usr/bin:/bin", "@:/usr/bin:/bin"},
        {"grep", ":@:/usr/bin:/bin", "@:/usr/bin:/bin"},
        {"grep", "@:.:sub:/usr/bin:/bin", "@:/usr/bin:/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decoy) + " planted, PATH=" + c.path);
        pwtest::WorkingFolderDecoy decoy(c.decoy);
        ASSERT_TRUE(decoy.ready);
        auto expand = [&](const char* pattern) {
            std::string text;
            for (const char* p = pattern; *p != '\0'; ++p)
                text += *p == '@' ? bin : std::string(1, *p);
            return text;
        };
        setenv("PATH", expand(c.path).c_str(), 1);
        browser->clear();
        // The script appends, so without this the first line read below would be the PATH of an
        // earlier round.
        std::remove((browser->dir + "/paths").c_str());
        CObject* object = opener("https://a.example/");
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->runEvent(CString("open-url")), nullptr);
        // The script writes its files in a process of its own; they are complete only once that
        // process has been reaped.
        drain();
        EXPECT_EQ(calls(), std::vector<std::string>{"1|https://a.example/"});
        std::ifstream paths(browser->dir + "/paths");
        std::string childPath;
        std::getline(paths, childPath);
        EXPECT_EQ(childPath, expand(c.childPath));
        EXPECT_EQ(decoy.runs(), std::vector<std::string>{});
        destroyObject(object);
    }
}

// ---------------------------------------------------------------------------------------
// Last update-check date

time_t g_now = 0;
// Has the signature and behaviour of time(), result and optional output alike, so it can take its
// place in CLastCheckDate::clock.
time_t fixedClock(time_t* out)
{
    if (out != nullptr)
        *out = g_now;
    return g_now;
}

time_t utcTime(int year, int month, int day)
{
    std::tm parts{};
    // The fields count years from 1900 and months from 0: 2 March 2013 is stored as 113, 2 and 2.
    // timegm reads them as UTC whatever the zone of the machine.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 10;
    return timegm(&parts);
}

void storeDate(const CString& text)
{
    // Writes the text as a stream string under the item name and "dstr" tag of a real date, so the
    // view reads it as one. The store is shared by the whole program, and tests pass an empty text
    // to clear a date left by an earlier one.
    CMemoryWriteBuffer stream;
    CDataBuffer data;
    ASSERT_EQ(stream.writeString(text), nullptr);
    ASSERT_EQ(stream.takeData(data, false), nullptr);
    CLocalData::instance().store(CString("last-check-date"), data, nullptr, CApplicationData::tagOf("dstr"));
}

class CLastCheckDateRun : public CURLOpenerRun
{
protected:
    void SetUp() override
    {
        CURLOpenerRun::SetUp();
        const char* zone = std::getenv("TZ");
        // The value is copied because the setenv below may invalidate the pointer. Whether TZ was
        // set at all is kept apart, since unset and empty are different states to restore.
        oldZone = zone != nullptr ? zone : "";
        hadZone = zone != nullptr;
        setenv("TZ", "UTC", 1);
        // The C library takes up the changed TZ here; with UTC the day shown is the one given to
        // utcTime on every machine.
        tzset();
        CLastCheckDate::clock = &fixedClock;
    }
    void TearDown() override
    {
        // The clock is a static pointer shared by all views, so the real one must be back before
        // other tests run.
        CLastCheckDate::clock = &time;
        if (hadZone)
            setenv("TZ", oldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        CURLOpenerRun::TearDown();
    }

    // The view and its opener child (looked up at each check).
    CLastCheckDate* dateView(const char* title, bool withOpener = true)
    {
        auto* view = dynamic_cast<CLastCheckDate*>(
            makeChild(views.root, "ui:last-check-date", "last-check-date", {{"title", title}}));
        // Adding the opener below needs a real parent, so a failed creation is passed on as null
        // for the test to report.
        if (view == nullptr)
            return nullptr;
        if (withOpener)
            makeChild(view, "ui:url-opener", "url-opener",
                      {{"url", "https://www.brelvin.example/productversioncheck/?product=Punchwright&version=1.4"}});
        return view;
    }

    std::string oldZone;
    bool hadZone = false;
};

TEST(CLastCheckDate, TheDateIsTheMonthTheDayWithoutFillAndTheYearOfTheClockText)
{
    struct Case
    {
        const char* clock;
        const char* date;
    };
    // The input has the form of ctime's text, which pads a one-digit day with a second blank: "Mar
    // 2" has to become "Mar 2". One word too few or too many gives an empty date, but a day that
    // is not a number is read as 0 and still gives a date.
    const Case cases[] = {
        {"Sat Mar  2 10:00:00 2013\n", "Mar 2, 2013"},
        {"Tue Jul  9 23:59:59 2024\n", "Jul 9, 2024"},
        {"Wed Jul 10 00:00:00 2024\n", "Jul 10, 2024"},
        {"Wed Jul 10 00:00:00\n", ""},
        {"Wed Jul 10 00:00:00 2024 extra\n", ""},
        {"Wed Jul xx 00:00:00 2024\n", "Jul 0, 2024"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(CLastCheckDate::dateOfClockText(c.clock)), c.date) << c.clock;
}

TEST_F(CLastCheckDateRun, ACheckOpensThePageOnceAndRecordsAndShowsTheDate)
{
    installRecorder();
    // Removes a date another test may have stored; otherwise the empty title expected below would
    // depend on the order of the tests.
    storeDate(CString(""));
    CLastCheckDate* view = dateView("(last checked on %date%)");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(str(view->getAttrString(CString("title"))), "") << "no date yet: not the template";

    g_now = utcTime(2013, 3, 2);
    ASSERT_EQ(view->runEvent(CString("check")), nullptr);
    EXPECT_EQ(str(view->getAttrString(CString("title"))), "(last checked on Mar 2, 2013)");
    EXPECT_EQ(calls().size(), 0u) << "the page opens after the current event";
    // The title has changed within the event itself, but the opener starts only when the queue is
    // pumped; drain() then waits for its process.
    pumpRun();
    drain();
    EXPECT_EQ(calls(), std::vector<std::string>{
                           "1|https://www.brelvin.example/productversioncheck/?product=Punchwright&version=1.4"});
    // "none" is the fallback, so it would appear here if the check had stored nothing readable.
    EXPECT_EQ(str(CLocalData::instance().loadString(CString("last-check-date"), CString("none"))), "Mar 2, 2013")
        << "one dstr string";

    // Another editor opened later reads the stored date.
    destroyObject(view);
    // The template names the date twice, and both places have to be filled.
    CLastCheckDate* again = dateView("%date% and %date%");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(str(again->getAttrString(CString("title"))), "Mar 2, 2013 and Mar 2, 2013");
    // The second check must start from the template again: the title shown no longer contains
    // "%date%", so replacing in it would leave 2 March standing.
    g_now = utcTime(2013, 3, 10);
    ASSERT_EQ(again->runEvent(CString("check")), nullptr);
    EXPECT_EQ(str(again->getAttrString(CString("title"))), "Mar 10, 2013 and Mar 10, 2013");
    // Lets the delayed opening run while the view still exists; TearDown waits for the process it
    // starts.
    pumpRun();
}

TEST_F(CLastCheckDateRun, WithoutItsOpenerTheDateIsStillRecorded)
{
    storeDate(CString(""));
    // Captures from before the view is made, so a message is caught whether it comes at creation
    // or at the check.
    pwtest::LogCapture log;
    CLastCheckDate* view = dateView("checked %date%", false);
    ASSERT_NE(view, nullptr);
    g_now = utcTime(2020, 1, 9);
    ASSERT_EQ(view->runEvent(CString("check")), nullptr);
    EXPECT_EQ(str(view->getAttrString(CString("title"))), "checked Jan 9, 2020");
    EXPECT_EQ(log.lines.empty(), false) << "the missing opener is logged";
    EXPECT_EQ(CURLOpener::unreapedChildren(), 0);
}

TEST_F(CLastCheckDateRun, AStoredDateThatIsNotADateIsIgnoredAndLogged)
{
    // The last text begins with a proper date, so looking at the start alone would accept it, and
    // its "%date%" would get into the title.
    for (const char* stored : {"[B]x", "{*/ui.a b}", "Mar 2, 2013%date%"}) {
        storeDate(CString(stored));
        pwtest::LogCapture log;
        CLastCheckDate* view = dateView("(last checked on %date%)");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(str(view->getAttrString(CString("title"))), "") << stored;
        ASSERT_EQ(log.lines.empty(), false) << stored;
        EXPECT_NE(log.lines[0].find("is not a date"), std::string::npos) << log.lines[0];
        // The stored date is read when a view is made, so each text needs a new view, and the old
        // one goes first.
        destroyObject(view);
    }
    storeDate(CString(std::string(100, 'a').c_str()));
    {
        pwtest::LogCapture log;
        CLastCheckDate* view = dateView("(last checked on %date%)");
        EXPECT_EQ(str(view->getAttrString(CString("title"))), "") << "100 characters";
        EXPECT_EQ(log.lines.empty(), false);
        destroyObject(view);
    }
    // A damaged block: no stream string in it.
    CDataBuffer damaged;
    // Here null means failure, the reverse of the calls that return an error and give null on
    // success.
    ASSERT_NE(damaged.allocate(2), nullptr);
    damaged.data()[0] = 0x7F;
    damaged.data()[1] = 0x7F;
    // Name and tag are those of a real date, so only the contents can make the reading fail.
    CLocalData::instance().store(CString("last-check-date"), damaged, nullptr, CApplicationData::tagOf("dstr"));
    // Starts after the block is stored, so a line in the log comes from making or reading the
    // view.
    pwtest::LogCapture log;
    CLastCheckDate* view = dateView("(last checked on %date%)");
    EXPECT_EQ(str(view->getAttrString(CString("title"))), "");
    EXPECT_EQ(log.lines.empty(), false);
}

} // namespace
