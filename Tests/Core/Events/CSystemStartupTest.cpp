// The start-up services of CSystem: the module path and the fatal-error report.

#include "Core/Events/CSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Base/CErrorChain.h"
#include "Platform/ErrorWindow.h"
#include "Support/TestSupport.h"

namespace brv {
namespace {

using pwtest::str;

// ---------------------------------------------------------------------------------------
// Module path

TEST(CSystemModulePath, NamesThisProgramsFileAndItsFolderWithTheFinalSlash)
{
    // Both globals are cleared first, so values left by an earlier call cannot satisfy the checks.
    g_modulePath = CString::emptyString;
    g_moduleFolder = CString::emptyString;
    CSystem::getModulePath();

    // The platform layer is linked into this program, so the module is the program; the
    // kernel's record of the program's file is the independent answer.
    const std::string path = str(g_modulePath);
    ASSERT_FALSE(path.empty());
    struct stat mine = {};
    struct stat program = {};
    ASSERT_EQ(stat(path.c_str(), &mine), 0) << path;
    ASSERT_EQ(stat("/proc/self/exe", &program), 0);
    // Device and inode together identify a file, so the test passes even if the two paths are
    // spelled differently, for example through a symbolic link.
    EXPECT_EQ(mine.st_dev, program.st_dev);
    EXPECT_EQ(mine.st_ino, program.st_ino);
    EXPECT_EQ(str(g_moduleFolder), std::filesystem::path(path).parent_path().string() + "/");
}

TEST(CSystemModulePath, TheFolderIsThePathUpToAndIncludingItsLastSlash)
{
    struct Case
    {
        const char16_t* path;
        const char16_t* folder;
    };
    // The cut comes right after the last slash: "/Punchwright.so" gives "/", a path that already
    // ends in a slash comes back whole, and a path without one gives an empty folder, not ".".
    const Case cases[] = {
        {u"/usr/lib/vst/Punchwright.so", u"/usr/lib/vst/"},
        {u"/Punchwright.so", u"/"},
        {u"/opt/plug-ins/", u"/opt/plug-ins/"},
        {u"Punchwright.so", u""},
        {u"", u""},
        // A backslash is a file-name character on this system, not a separator.
        {u"/home/a\\b/Name.so", u"/home/a\\b/"},
        {u"C:\\Hosts\\Plug-Ins\\Name.dll", u""},
        {u"/home/\u00E9l\u00E8ve/\u20AC/P.so", u"/home/\u00E9l\u00E8ve/\u20AC/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pwtest::show(pwtest::make16(c.path)));
        EXPECT_EQ(pwtest::unitsOf(CSystem::folderOf(pwtest::make16(c.path))), std::u16string(c.folder));
    }
}

// ---------------------------------------------------------------------------------------
// Fatal-error report

// What the window backend was asked to show; installed instead of the X11 window.
struct ShownWindow
{
    int calls = 0;
    std::string caption;
    std::string introduction;
    std::string details;
};
// The backend is installed as a plain function pointer with no context argument, so the recorder
// has to leave its results in a global.
ShownWindow g_shown;

int recordWindow(const CErrorWindowTexts& texts)
{
    ++g_shown.calls;
    g_shown.caption = texts.caption;
    g_shown.introduction = texts.introduction;
    g_shown.details = texts.details;
    return 0;
}

// Installs the recorder for one scope and puts the previous backend back at the end, so a failed
// ASSERT that leaves the test early restores it too. Each construction also clears g_shown, which
// is why call counts start from zero for each case.
class RecordedWindow
{
public:
    RecordedWindow() : previous(setErrorWindowShow(&recordWindow)) { g_shown = ShownWindow(); }
    ~RecordedWindow() { setErrorWindowShow(previous); }

private:
    ErrorWindowShow previous;
};

// Builds a chain that the caller owns until showErrorWindow() frees it and clears the pointer. An
// empty list gives a null chain, which is different from a list holding one empty line: the first
// reports "<no details>", the second a bare line end.
CErrorChain* chainOf(const std::vector<CString>& lines)
{
    if (lines.empty())
        return nullptr;
    CErrorChain* chain = new CErrorChain();
    for (const CString& line : lines)
        chain->append(line);
    return chain;
}

// Compared in full with what the window receives, so a change to the wording or its line breaks
// has to be made here as well.
const char kIntroduction[] =
    "An issue has happened when executing Brelvin application.\n\n"
    "If this issue persists please contact Brelvin support staff as soon as possible. Please copy the "
    "following information to the clipboard by selecting its text and pressing Ctrl+Insert, and send it via "
    "e-mail to support@brelvin.com. Use Shift+Insert to insert information from the clipboard into your "
    "e-mail message.";

TEST(CSystemErrorWindow, ShowsEachLineWithCrLfOrNoDetailsOnStandardErrorAndInTheWindow)
{
    struct Case
    {
        const char* what;
        std::vector<CString> lines;
        std::string text;       // the report's text, UTF-8
        std::string standardError;
        std::vector<std::string> logged;
    };
    // The outputs differ on purpose. Chain lines end in CR LF on standard error and in the window,
    // while "<no details>" gets a single LF on standard error, no line end in the window and no
    // log entry. In the last case the log keeps the low byte of each UTF-16 unit, so U+00E9
    // becomes E9 and U+20AC becomes AC, where the other two carry UTF-8.
    const Case cases[] = {
        {"no chain", {}, "<no details>", "<no details>\n", {}},
        {"one line", {CString("Unable to open.")}, "Unable to open.\r\n", "Unable to open.\r\n", {"Unable to open."}},
        {"message and location",
         {CString("SSE2 instruction set is required."), CString("Sources/Core/App/Application( 12 )")},
         "SSE2 instruction set is required.\r\nSources/Core/App/Application( 12 )\r\n",
         "SSE2 instruction set is required.\r\nSources/Core/App/Application( 12 )\r\n",
         {"SSE2 instruction set is required.", "Sources/Core/App/Application( 12 )"}},
        {"an empty line keeps its line end", {CString("a"), CString(""), CString("b")}, "a\r\n\r\nb\r\n",
         "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"UTF-16 text goes out as UTF-8", {pwtest::make16(u"Datei \u00E9\u20AC")},
         "Datei \xC3\xA9\xE2\x82\xAC\r\n", "Datei \xC3\xA9\xE2\x82\xAC\r\n", {"Datei \xE9\xAC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Constructed anew for each case, so the expected call count is 1 every time.
        RecordedWindow window;
        pwtest::LogCapture log;
        CErrorChain* chain = chainOf(c.lines);
        testing::internal::CaptureStderr();
        CSystem::showErrorWindow(&chain);
        const std::string standardError = testing::internal::GetCapturedStderr();

        EXPECT_EQ(chain, nullptr) << "the caller's pointer no longer holds the freed chain";
        EXPECT_EQ(standardError, c.standardError);
        EXPECT_EQ(log.lines, c.logged);
        ASSERT_EQ(g_shown.calls, 1);
        EXPECT_EQ(g_shown.caption, "Brelvin Application Message");
        EXPECT_EQ(g_shown.introduction, kIntroduction);
        EXPECT_EQ(g_shown.details, c.text);
    }
}

// Passing no pointer at all must give the same report as a pointer to a null chain, the first case
// above.
TEST(CSystemErrorWindow, ANullPointerToAChainReportsNoDetails)
{
    RecordedWindow window;
    testing::internal::CaptureStderr();
    CSystem::showErrorWindow(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<no details>\n");
    EXPECT_EQ(g_shown.details, "<no details>");
}

// Hosts and plug-in scanners load libraries with nobody watching: a window there would hang
// them. The report goes to standard error and is kept for the plug-in entry.
TEST(CSystemErrorWindow, InsideLibraryLoadNoWindowOpensAndTheTextIsKeptForLater)
{
    RecordedWindow window;
    // Kept reports add up over the life of the process, and an earlier test may have left some.
    // The checks therefore compare against this text plus the new one.
    const std::string keptBefore = str(CSystem::keptErrorReport());

    CSystem::setLibraryLoading(true);
    CErrorChain* first = chainOf({CString("First."), CString("Sources/Core/App/Application( 7 )")});
    testing::internal::CaptureStderr();
    CSystem::showErrorWindow(&first);
    CSystem::showErrorWindow(nullptr);
    const std::string standardError = testing::internal::GetCapturedStderr();
    // The flag is global to the process: left on, it would keep windows from opening in later
    // tests.
    CSystem::setLibraryLoading(false);

    EXPECT_EQ(g_shown.calls, 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(standardError, "First.\r\nSources/Core/App/Application( 7 )\r\n<no details>\n");
    // Two reports are joined with nothing added between them; the CR LF is the one that ends the
    // first. The LF that standard error gets after "<no details>" is not part of the kept text.
    const std::string kept = "First.\r\nSources/Core/App/Application( 7 )\r\n<no details>";
    EXPECT_EQ(str(CSystem::keptErrorReport()), keptBefore + kept);

    // The flag is off by now, so this opens the first window of the test, holding everything kept
    // so far.
    CSystem::showKeptErrorReport();
    ASSERT_EQ(g_shown.calls, 1);
    EXPECT_EQ(g_shown.caption, "Brelvin Application Message");
    EXPECT_EQ(g_shown.details, keptBefore + kept);
    EXPECT_EQ(str(CSystem::keptErrorReport()), keptBefore + kept) << "the report stays kept";

    // After load, reports show again.
    testing::internal::CaptureStderr();
    // Standard error is captured only to keep the output quiet; the second window call is what
    // counts here.
    CSystem::showErrorWindow(nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_shown.calls, 2);
}

} // namespace
} // namespace brv
