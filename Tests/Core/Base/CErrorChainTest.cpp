/*
 * Exercises the error chain, the debug log and the string list through their public calls, and
 * compares the results as printable text. An expected string starts with "8:" or "16:" for the
 * width of the text, followed by its characters with unprintable or wide ones escaped. Chain tests
 * build a chain with add() or the macros, then read its lines, turn it into one text or log it,
 * and end by deleting it or by a call that frees it. Log tests work on process-wide settings, so
 * they open with a scope object that restores them, and catch the output in a recording hook or a
 * temporary file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Base/CStringList.h"
#include "Support/TestSupport.h"

using namespace pwtest;

using brv::CErrorChain;
using brv::CString;
using brv::CStringList;

namespace {

// The log settings are process-wide; every test that changes them puts them back.
class DebugLogSettingsScope
{
public:
    DebugLogSettingsScope() = default;
    // Runs also when a failed ASSERT leaves the test early, so a hook or path that lives on the
    // test's stack does not stay registered for the next test.
    ~DebugLogSettingsScope()
    {
        brv::debugLogHook = hook;
        brv::debugLogPath = path;
        brv::debugLogFresh = fresh;
    }

private:
    // The initialisers read the globals when the scope object is created, so it has to be declared
    // before the test assigns any of them.
    brv::CDebugLogHook* hook = brv::debugLogHook;
    const char* path = brv::debugLogPath;
    bool fresh = brv::debugLogFresh;

    // A copy would write the saved values back a second time, possibly over settings made in
    // between.
    DebugLogSettingsScope(const DebugLogSettingsScope&) = delete;
    DebugLogSettingsScope& operator=(const DebugLogSettingsScope&) = delete;
};

class RecordingHook : public brv::CDebugLogHook
{
public:
    // Stores the printable form, not the reference, so that the lines can be compared after
    // logging is over and still show the width each one arrived with.
    void logLine(const CString& line) override { lines.push_back(show(line)); }
    std::vector<std::string> lines;
};

// A file name of this process and test in the temporary folder, removed again at the end.
class TempFile
{
public:
    // Builds the name without creating the file. The process id keeps parallel runs of the test
    // program apart; within one process the tag has to differ between objects.
    explicit TempFile(const char* tag)
        : path((std::filesystem::temp_directory_path() /
                ("pw_" + std::string(tag) + "_" + std::to_string(::getpid()) + ".log"))
                   .string())
    {
    }
    // The result is ignored, because the file may not exist if nothing was written to it.
    ~TempFile() { std::remove(path.c_str()); }

    // Replaces the whole file. Binary mode keeps "\r\n" as given, and the temporary stream closes
    // at the end of the statement, so the bytes are in the file before the code under test opens
    // it.
    void write(std::string_view bytes) const
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Binary mode again, so that line ends are compared byte for byte. A file that cannot be
    // opened reads as an empty string.
    std::string read() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Constant because debugLogPath is a plain pointer into this string: the characters must stay
    // where they are as long as the setting is in use.
    const std::string path;
};

// The part up to the first blank is the identifier and does not reach the output; the rest is the
// text whose %1 to %3 are replaced.
constexpr const char* kEofMessage =
    "@brvstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, count %2, size %3).";

} // namespace

// --- the chain

TEST(CErrorChain, AddWithANullChainGivesTheMessageLineAndTheLocationLine)
{
    // A null chain asks for a new one. The arguments 10, 4 and 12 take the places of %1, %2 and
    // %3, and the unused last two are passed empty.
    CErrorChain* chain = CErrorChain::add(nullptr, "Sources/Core/Streams/CMemoryReader", 77, CString::emptyString, kEofMessage,
                                          CString::fromInt(10, 0, 10), CString::fromInt(4, 0, 10),
                                          CString::fromInt(12, 0, 10), CString::emptyString, CString::emptyString);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(linesOf(*chain), (std::vector<std::string>{
                                   "8:Premature end of memory resource while reading (pos 10, count 4, size 12).",
                                   "8:Sources/Core/Streams/CMemoryReader( 77 )",
                               }));

    // An empty message adds a location line without a message line, so the chain grows from two
    // lines to three.
    CErrorChain* passed = CErrorChain::add(chain, "Sources/Core/Objects/CObject", 5, "audio.modMain", CString::emptyString);
    EXPECT_EQ(passed, chain) << "passing on appends to the same chain";
    ASSERT_EQ(chain->count(), 3);
    EXPECT_EQ(show((*chain)[2]), "8:Sources/Core/Objects/CObject( 5 ) // audio.modMain");
    delete chain;
}

TEST(CErrorChain, OnlyTheTextAfterTheIdentifierIsFormatted)
{
    struct Case { const char* what; const char* message; std::vector<std::string> lines; };
    // Two rows to trace: "@brvstr_A_b_c  two %%" has two blanks, the first ends the identifier and
    // is dropped, the second stays, giving " two %". "@brvstr_A_b_%1" has no blank, so the whole
    // message counts as text and even its %1 is replaced. In the last row %6 has no argument and
    // yields nothing.
    const Case cases[] = {
        {"identifier and text", "@brvstr_A_b_c Failed %1.", {"8:Failed one.", "8:P( 1 )"}},
        {"identifier and one blank", "@brvstr_A_b_c ", {"8:", "8:P( 1 )"}},
        {"identifier without a blank", "@brvstr_A_b_%1", {"8:@brvstr_A_b_one", "8:P( 1 )"}},
        {"no identifier", "Failed %1 @x y", {"8:Failed one @x y", "8:P( 1 )"}},
        {"a blank first", " @brvstr_A_b_c text", {"8: @brvstr_A_b_c text", "8:P( 1 )"}},
        {"only the first blank ends the identifier", "@brvstr_A_b_c  two %%", {"8: two %", "8:P( 1 )"}},
        {"empty message adds only the location", "", {"8:P( 1 )"}},
        {"all five arguments", "%1%2%3%4%5%6", {"8:one2345", "8:P( 1 )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CErrorChain* chain = CErrorChain::add(nullptr, "P", 1, CString::emptyString, c.message, "one", "2", "3", "4", "5");
        EXPECT_EQ(linesOf(*chain), c.lines);
        delete chain;
    }
}

TEST(CErrorChain, LocationLineIsUtf16WhenThePathOrTheObjectNameIs)
{
    struct Case { const char* what; CString path; int32_t line; CString name; const char* expected; };
    const Case cases[] = {
        {"8-bit without a name", "S/A", 906, CString::emptyString, "8:S/A( 906 )"},
        {"8-bit with a name", "S/A", 906, "n", "8:S/A( 906 ) // n"},
        {"UTF-16 path", make16(u"S/\u00C4"), 0, CString::emptyString, "16:S/\\u00C4( 0 )"},
        {"UTF-16 name", "S/A", -3, make16(u"\u4E00"), "16:S/A( -3 ) // \\u4E00"},
        {"8-bit name with a byte above 0x7F", "S/A", 123456, "\xE9", "8:S/A( 123456 ) // \\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no message the chain holds the location line alone, so one expected string is
        // enough.
        CErrorChain* chain = CErrorChain::add(nullptr, c.path, c.line, c.name, CString::emptyString);
        EXPECT_EQ(linesOf(*chain), std::vector<std::string>{c.expected});
        delete chain;
    }
}

TEST(CErrorChain, ToTextOfANullChainIsFalseWithAnEmptyOutput)
{
    // Starts out wide and filled, so the check shows that both the old text and the old width are
    // gone.
    CString out = make16(u"stale \u4E00");
    EXPECT_FALSE(CErrorChain::toText(nullptr, out, true));
    EXPECT_EQ(show(out), "8:");
}

TEST(CErrorChain, ToTextWritesTheFirstOrAllLinesWithCrLfAndFreesTheChain)
{
    struct Case { bool allLines; const char* expected; };
    const Case cases[] = {
        {false, "8:Broken 7.\\x0D\\x0A"},
        {true, "8:Broken 7.\\x0D\\x0AP( 1 )\\x0D\\x0AQ( 2 ) // N\\x0D\\x0A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allLines ? "all lines" : "first line");
        // Three lines result: the message, "P( 1 )" and the passing location "Q( 2 ) // N". The
        // first-line case returns just the message, still with its line end.
        CErrorChain* chain = CErrorChain::add(nullptr, "P", 1, CString::emptyString, "@brvstr_X_y_z Broken %1.", "7");
        chain = CErrorChain::add(chain, "Q", 2, "N", CString::emptyString);
        CString out("stale");
        // The sanitizer build's leak check would report a chain that toText did not free.
        EXPECT_TRUE(CErrorChain::toText(chain, out, c.allLines));
        EXPECT_EQ(show(out), c.expected);
    }
}

// --- the diagnostic log

TEST(CDebugLog, ChainLogHandsEachLineInOrderToTheHookAs8Bit)
{
    DebugLogSettingsScope settings;
    RecordingHook hook;
    brv::debugLogHook = &hook;
    brv::debugLogPath = "";

    // The wide argument makes the message line UTF-16. The hook gets the low byte of each unit:
    // U+20AC becomes 0xAC, and U+00E9 in the object name below becomes 0xE9.
    CErrorChain* chain = CErrorChain::add(nullptr, "P", 77, CString::emptyString, "Lost %1", make16(u"\u20ACx"));
    chain = CErrorChain::add(chain, "Q", 5, make16(u"obj\u00E9"), CString::emptyString);
    CErrorChain::log(chain);
    EXPECT_EQ(hook.lines, (std::vector<std::string>{"8:Lost \\xACx", "8:P( 77 )", "8:Q( 5 ) // obj\\xE9"}));
    EXPECT_EQ(chain->count(), 3) << "log leaves the chain to its receiver";
    delete chain;
}

TEST(CDebugLog, LogAndFreeLogsTheChainAndIgnoresNull)
{
    // The scope comes first here as well, since the hook below is a local object and the global
    // pointer to it must not outlast the test.
    DebugLogSettingsScope settings;
    RecordingHook hook;
    brv::debugLogHook = &hook;
    brv::debugLogPath = "";

    CErrorChain::logAndFree(nullptr);
    EXPECT_TRUE(hook.lines.empty());
    // The sanitizer build's leak check would report a chain left behind.
    CErrorChain::logAndFree(CErrorChain::add(nullptr, "P", 7, CString::emptyString, "Gone"));
    EXPECT_EQ(hook.lines, (std::vector<std::string>{"8:Gone", "8:P( 7 )"}));
}

TEST(CDebugLog, FirstLineOfTheProcessReplacesTheFileThenLinesAppendWithCrLf)
{
    DebugLogSettingsScope settings;
    TempFile file("debuglog");
    // Earlier content makes the difference between replacing and appending visible in the first
    // check.
    file.write("old content of an earlier process\r\n");
    brv::debugLogHook = nullptr;
    brv::debugLogPath = file.path.c_str();
    // Set by hand, because a test that ran earlier in the same process may already have cleared
    // the flag.
    brv::debugLogFresh = true;

    brv::debugLog("first");
    EXPECT_FALSE(brv::debugLogFresh);
    EXPECT_EQ(file.read(), "first\r\n");

    // U+00E9 and U+20AC arrive as the bytes E9 and AC. The empty line after it still writes its
    // "\r\n", which is why two line ends follow each other in the expected bytes.
    brv::debugLog(make16(u"\u00E9\u20AC"));
    brv::debugLog(CString::emptyString);
    brv::debugLogFormat("Owner: %s, %i", "audio.modGain", -12);
    EXPECT_EQ(file.read(), "first\r\n\xE9\xAC\r\n\r\nOwner: audio.modGain, -12\r\n")
        << "UTF-16 lines keep the low byte of each unit";
}

TEST(CDebugLog, FreshFlagClearsWithTheFirstLineEvenWhenTheFileCannotBeOpened)
{
    DebugLogSettingsScope settings;
    brv::debugLogHook = nullptr;
    brv::debugLogPath = "";
    brv::debugLogFresh = true;
    brv::debugLog("nowhere to go");
    EXPECT_TRUE(brv::debugLogFresh) << "without a path nothing counts as written";

    // The folder does not exist, so opening the file fails. The attempt alone uses up the flag.
    brv::debugLogPath = "/nonexistent-punchwright-folder/sub/debug.log";
    brv::debugLog("cannot be written");
    EXPECT_FALSE(brv::debugLogFresh);
}

TEST(CDebugLog, FormatFollowsPrintfAndCutsALineAt1023Characters)
{
    DebugLogSettingsScope settings;
    RecordingHook hook;
    brv::debugLogHook = &hook;
    brv::debugLogPath = "";

    brv::debugLogFormat("Target object not found: %s (attr: %s)", "a.b", "target");
    // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
    // The width in %5i pads 42 with three blanks.
    brv::debugLogFormat("%i|%5i|%s", -2147483647 - 1, 42, "");
    const std::string longText(1500, 'x');
    brv::debugLogFormat("%s", longText.c_str());
    // Stops the test if a line is missing, since the checks below index the vector.
    ASSERT_EQ(hook.lines.size(), 3u);
    EXPECT_EQ(hook.lines[0], "8:Target object not found: a.b (attr: target)");
    EXPECT_EQ(hook.lines[1], "8:-2147483648|   42|");
    // The limit counts the formatted text: 1500 characters come out as 1023, and the "8:" is added
    // by the recording.
    EXPECT_EQ(hook.lines[2], "8:" + std::string(1023, 'x'));
}

// --- the string list

// Capacity grows 0, 1, 3, 7, 15; the four inline pointers hold capacities up to 3.
TEST(CStringList, GrowsTwicePlusOneAndLeavesTheInlineRoomAbove3)
{
    struct Step { int appends; int capacity; bool isInline; };
    // The first number is the total of appends so far, not a further amount. Each growth takes
    // twice the capacity plus one: the 4th append finds 3 full and goes to 7, the 8th goes to 15,
    // the 16th to 31.
    const Step steps[] = {
        {0, 0, true}, {1, 1, true}, {2, 3, true}, {3, 3, true}, {4, 7, false}, {7, 7, false}, {8, 15, false}, {16, 31, false},
    };
    CStringList list;
    std::vector<std::string> expected;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.appends);
        // Fills the same list up to the step's total, so each row also checks that older entries
        // survived the move to a larger block.
        while (list.count() < s.appends) {
            const std::string text = "entry " + std::to_string(list.count());
            CString* entry = list.append(CString(text.c_str()));
            EXPECT_EQ(entry, &list[list.count() - 1]) << "append returns the new entry";
            expected.push_back("8:" + text);
        }
        EXPECT_EQ(list.capacity(), s.capacity);
        EXPECT_EQ(list.isInline(), s.isInline);
        EXPECT_EQ(linesOf(list), expected);
    }
}

TEST(CStringList, EntriesAreOwnedCopiesWithTheSourceWidth)
{
    CStringList list;
    CString source = make16(u"\u20AC wide text long enough for the heap");
    list.append(source);
    list.append(CString("8-bit"));
    // Changing the source after the append shows that the list holds its own text and not a
    // reference to this string.
    source.assign("changed");
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"16:\\u20AC wide text long enough for the heap", "8:8-bit"}));

    list.clear();
    EXPECT_EQ(list.count(), 0);
    list.append(CString("again"));
    EXPECT_EQ(linesOf(list), std::vector<std::string>{"8:again"});
}

TEST(CStringList, CopyRaisesTheCapacityInStepsAndCopiesEveryEntryInOrder)
{
    CStringList source;
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        const std::string text = "line " + std::to_string(i);
        // One wide entry among 8-bit ones shows that the copy keeps the width entry by entry.
        if (i == 4)
            source.append(make16(u"\u4E00"));
        else
            source.append(CString(text.c_str()));
        expected.push_back(i == 4 ? "16:\\u4E00" : "8:" + text);
    }

    CStringList empty;
    brv::copyStringList(empty, source);
    EXPECT_EQ(empty.capacity(), 15) << "0, 1, 3, 7, 15";
    EXPECT_EQ(linesOf(empty), expected);
    empty[0].assign("edited");
    EXPECT_EQ(show(source[0]), "8:line 0") << "the copies are the destination's own";

    CStringList longer;
    // Twenty appends bring the capacity to 31. Copying ten entries must then drop all twenty old
    // ones without shrinking the room.
    for (int i = 0; i < 20; ++i)
        longer.append(CString("old"));
    brv::copyStringList(longer, source);
    EXPECT_EQ(longer.capacity(), 31) << "a large enough capacity is kept";
    EXPECT_EQ(linesOf(longer), expected);

    // Starts at capacity 1 and passes through 3 and 7 to 15, the first step that holds ten
    // entries.
    CStringList small;
    small.append(CString("old"));
    brv::copyStringList(small, source);
    EXPECT_EQ(small.capacity(), 15);
    EXPECT_EQ(linesOf(small), expected);

    brv::copyStringList(source, source);
    EXPECT_EQ(linesOf(source), expected) << "a copy onto itself changes nothing";
}

// --- location macros

TEST(CErrorChain, SourcePathDropsOnlyTheFileNameExtension)
{
    struct Case { const char* file; const char* expected; };
    // The last dot counts if it comes after the last slash: "CFile.test.cpp" loses ".cpp" alone,
    // and the dot in the folder "v1.2" leaves that path whole.
    const Case cases[] = {
        {"Sources/Core/Objects/CObject.cpp", "8:Sources/Core/Objects/CObject"},
        {"Sources/Core/Base/CString.h", "8:Sources/Core/Base/CString"},
        {"Sources/Core/CFile.test.cpp", "8:Sources/Core/CFile.test"},
        {"Sources/v1.2/CFile", "8:Sources/v1.2/CFile"},
        {"CFile", "8:CFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(show(CErrorChain::sourcePath(c.file)), c.expected);
    }
}

// The build maps the project folder away from __FILE__, so the macros name this file as
// "Tests/Core/Base/CErrorChainTest", as they name framework files "Sources/...".
TEST(CErrorChain, MacrosRecordTheProjectRelativePathWithoutExtensionAndTheLine)
{
    // Adding 1 names the line directly below, so the macro call has to stay there; a line put
    // between the two breaks the expected number.
    const int errorLine = __LINE__ + 1;
    CErrorChain* chain = BRV_ERROR(CString::emptyString, "@brvstr_Test_macro_Fail Failed with %1.", "x");
    // The same coupling holds for this pair: BRV_PASS must follow on the very next line.
    const int passLine = __LINE__ + 1;
    chain = BRV_PASS(chain, "root.child");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(linesOf(*chain), (std::vector<std::string>{
                                   "8:Failed with x.",
                                   "8:Tests/Core/Base/CErrorChainTest( " + std::to_string(errorLine) + " )",
                                   "8:Tests/Core/Base/CErrorChainTest( " + std::to_string(passLine) + " ) // root.child",
                               }));
    delete chain;
}
