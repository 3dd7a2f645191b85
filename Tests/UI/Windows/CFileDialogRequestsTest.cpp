/*
 * Tests file dialog requests from creation to answer event, with a shell script standing in for
 * the dialog program. Environment variables tell the script what to answer and where to record
 * what it was given. A typical test installs the script, sets the answer, creates a dialog, pumps
 * until no request is pending, and then compares the recorded arguments and the attributes that
 * reached a listener. The environment and the dialog state belong to the whole process, so the
 * fixture sets them up and takes them down around each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/App/CApplicationData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Support/EventTestTypes.h"
#include "Platform/UIPump.h"
#include "Support/TestSupport.h"
#include "Support/WorkingFolderDecoy.h"
#include "Platform/Input.h"
#include "UI/Windows/CFileDialog.h"
#include "WindowTestTypes.h"

#include <fcntl.h>

namespace brv {
namespace {

// The product's store reads its folders once per process: a private pair for this program.
pwtest::TemporaryAppDataFolders& g_appData = pwtest::programAppDataFolders();

// A stand-in for zenity or kdialog, first on $PATH: it answers the version probe, writes
// its arguments (without its own name) NUL-separated into $PW_FAKE_ARGS, its pid into
// $PW_FAKE_PID, what its descriptors 0, 2 and 77 are into $PW_FAKE_FDS, the PATH it was given
// into $PW_FAKE_PATH, prints the file $PW_FAKE_ANSWER, waits $PW_FAKE_SLEEP seconds and exits
// with $PW_FAKE_STATUS.
const char* const kFakeZenity = R"SH(#!/bin/sh
if [ "$1" = "--version" ]; then echo "3.44.0"; exit 0; fi
echo $$ > "$PW_FAKE_PID"
printf '%s\n' "$PATH" > "$PW_FAKE_PATH"
for fd in 0 2 77; do echo "$fd=$(readlink /proc/$$/fd/$fd)"; done > "$PW_FAKE_FDS"
for a in "$@"; do printf '%s\0' "$a"; done > "$PW_FAKE_ARGS"
if [ -n "$PW_FAKE_SLEEP" ]; then sleep "$PW_FAKE_SLEEP"; fi
if [ -n "$PW_FAKE_ANSWER" ]; then cat "$PW_FAKE_ANSWER"; fi
exit ${PW_FAKE_STATUS:-0}
)SH";

class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/pw-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        bin = dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
        // A std::string cannot be built from null, so an unset PATH is remembered as empty.
        oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ASSERT_EQ(CFileDialog::init(CString("Test Dialog ")), nullptr);
        setenv("PW_FAKE_ARGS", (dir + "/args").c_str(), 1);
        setenv("PW_FAKE_PID", (dir + "/pid").c_str(), 1);
        setenv("PW_FAKE_FDS", (dir + "/fds").c_str(), 1);
        setenv("PW_FAKE_PATH", (dir + "/path").c_str(), 1);
        // TearDown leaves these set. A PW_FAKE_SLEEP of 30 left by an earlier test would outlast
        // the 10 s that runDialogs() waits.
        unsetenv("PW_FAKE_ANSWER");
        unsetenv("PW_FAKE_STATUS");
        unsetenv("PW_FAKE_SLEEP");
    }

    void TearDown() override
    {
        // Comes first, so that a program still running is ended before the folder with its files
        // is removed.
        CFileDialog::shutdown();
        setenv("PATH", oldPath.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    void installZenity(const char* program = "zenity")
    {
        const std::string path = bin + "/" + program;
        // The temporary stream is closed at the end of this statement. The script is thus complete
        // on disk, and Linux does not refuse to execute it as a file still open for writing.
        std::ofstream(path) << kFakeZenity;
        ASSERT_EQ(chmod(path.c_str(), 0700), 0);
        // Only the fake and the tools it uses: no real dialog program can answer.
        setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    }

    // Status 1 with an empty text plays a cancelled dialog; tests that look only at the arguments
    // use that.
    void answer(const std::string& text, int status = 0)
    {
        std::ofstream(dir + "/answer") << text;
        setenv("PW_FAKE_ANSWER", (dir + "/answer").c_str(), 1);
        setenv("PW_FAKE_STATUS", std::to_string(status).c_str(), 1);
    }

    // Pumps until every request has ended (at most 10 s).
    void runDialogs()
    {
        for (int i = 0; i < 1000 && CFileDialog::pendingCount() > 0; ++i) {
            pumpRun();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A fatal check leaves only this function: after a timeout the calling test goes on with
        // its own checks.
        ASSERT_EQ(CFileDialog::pendingCount(), 0);
        pumpRun();  // the queued answer event
    }

    // The arguments of the script's latest run. NUL separates them because an argument may itself
    // hold spaces, quotes or line breaks: "a\0b c\0" gives "a" and "b c". Without a record the
    // list is empty; a second run in the same test overwrites the first one's record.
    std::vector<std::string> arguments()
    {
        std::ifstream in(dir + "/args");
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::string> args;
        std::string text = all.str();
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\0') {
                args.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return args;
    }

    // mode is a plain integer so that a test can also pass a value outside the known modes. The
    // filter's key is the extension and its value the label; eventName is the event the listeners
    // in these tests wait for.
    static CFileDialogRequest presetRequest(int32_t mode, const char* name)
    {
        CFileDialogRequest request;
        request.mode = mode;
        request.fileName = name;
        request.filters.findOrInsert(CString("cpf"))->value = CString("Compressed preset files");
        request.eventName = "file-chosen";
        return request;
    }

    std::string dir;
    std::string bin;
    std::string oldPath;
};

// The editor: a requesting view and a listener of its answers.
struct Editor
{
    // tree is built before this body runs, although it is declared below it. The listener
    // subscribes to the view by its full name, "ui.editor", so the names here have to match.
    Editor()
    {
        view = tree.probe("editor");
        listener = tree.probe("listener");
        listener->listenObject(CString("ui.editor"), CString("file-chosen"), CString("ping-attrs"));
    }
    eventtest::EventTree tree;
    eventtest::CProbe* view = nullptr;
    eventtest::CProbe* listener = nullptr;
};

TEST_F(FileDialogTest, WithNeitherProgramInstalledCreateFailsAtOnceAndLeavesNothing)
{
    // bin is still empty, so a search along this PATH finds neither program, even on a machine
    // that has them in /usr/bin.
    setenv("PATH", bin.c_str(), 1);
    Editor editor;
    std::vector<std::string> lines =
        pwtest::takeLines(CFileDialog::createDialog(editor.view, presetRequest(CFileDialogRequest::kOpen, "")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to show a file dialog: neither zenity nor kdialog is installed. Install the zenity "
                        "package (or kdialog) and try again.");
    EXPECT_EQ(CFileDialog::pendingCount(), 0);
    // A request refused at creation uses up no number.
    EXPECT_EQ(CFileDialog::nextNumber(), 1);
    EXPECT_EQ(pumpRun(), 0) << "nothing was posted";
}

TEST_F(FileDialogTest, OpenOffersTheOneFilterAsDefaultAndSplitsTheAnswer)
{
    installZenity();
    answer("/home/u/Presets/x.cpf\n");
    Editor editor;
    EXPECT_EQ(CFileDialog::nextNumber(), 1) << "the first request of a process is 1";
    ASSERT_EQ(CFileDialog::createDialog(editor.view, presetRequest(CFileDialogRequest::kOpen, "")), nullptr);
    EXPECT_EQ(CFileDialog::nextNumber(), 2);
    EXPECT_EQ(editor.listener->callCount(), 0u) << "never during the call";
    runDialogs();

    // Opening adds no mode switch, and an empty proposed name adds no --filename. The pattern is
    // offered in lower and upper case, since "*.cpf" alone would not match X.CPF.
    const std::vector<std::string> expected = {"--file-selection",
                                               "--file-filter=Compressed preset files (*.cpf) | *.cpf *.CPF"};
    EXPECT_EQ(arguments(), expected);
    ASSERT_EQ(editor.listener->callCount(), 1u);
    std::map<std::string, std::string> got = editor.listener->calls()[0].attributes;
    EXPECT_EQ(got["path"], "/home/u/Presets/");
    EXPECT_EQ(got["filename"], "x.cpf");
    EXPECT_EQ(got["extension"], "cpf");
}

TEST_F(FileDialogTest, ADialogProgramInTheWorkingFolderNeverRuns)
{
    // "@" stands for the folder of the stand-in. Empty and relative entries name the host's
    // working folder (or a folder below it), where a decoy of that name waits: the dialog
    // program itself, or a tool that the program, a script, looks up by name in turn.
    struct Case { const char* decoy; const char* program; const char* path; };
    // An empty entry may stand at the start, at the end or between two colons, and each position
    // has a row. "cat" and "readlink" are tools the script itself calls; their decoys would run if
    // the child inherited the host's PATH unchanged.
    const Case cases[] = {
        {"zenity", "zenity", ":@:/usr/bin:/bin"},
        {"zenity", "kdialog", ".:@:/usr/bin:/bin"},
        {"kdialog", "kdialog", "sub:@:/usr/bin:/bin"},
        {"kdialog", "kdialog", "@:/usr/bin:/bin:"},
        {"cat", "zenity", ":@:/usr/bin:/bin"},
        {"readlink", "kdialog", "@::/usr/bin:/bin"},
        {"cat", "zenity", "@:sub:/usr/bin:/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.decoy) + " planted, PATH=" + c.path);
        pwtest::WorkingFolderDecoy decoy(c.decoy);
        ASSERT_TRUE(decoy.ready);
        installZenity(c.program);
        std::string path;
        for (const char* p = c.path; *p != '\0'; ++p)
            path += *p == '@' ? bin : std::string(1, *p);
        // Has to follow installZenity(), which sets a PATH of its own.
        setenv("PATH", path.c_str(), 1);
        answer("/home/u/x.cpf\n");
        Editor editor;
        ASSERT_EQ(CFileDialog::createDialog(editor.view, presetRequest(CFileDialogRequest::kOpen, "")), nullptr);
        runDialogs();
        ASSERT_EQ(editor.listener->callCount(), 1u) << "the stand-in answered";
        EXPECT_EQ(editor.listener->calls()[0].attributes["filename"], "x.cpf");
        EXPECT_EQ(decoy.runs(), std::vector<std::string>{});
        // For ":@:/usr/bin:/bin" the script must see the bin folder, /usr/bin and /bin: the empty
        // entry is gone and the order of the others is kept.
        std::ifstream given(dir + "/path");
        std::string childPath;
        std::getline(given, childPath);
        EXPECT_EQ(childPath, bin + ":/usr/bin:/bin") << "the program's own PATH holds only absolute folders";
        // Rounds differ in the program they install. A zenity left over from the first round would
        // be found in the second, which is meant to reach kdialog.
        ASSERT_EQ(unlink((bin + "/" + c.program).c_str()), 0);
    }
}

TEST_F(FileDialogTest, AnswersBecomeTheEventsAttributes)
{
    installZenity();
    struct Case
    {
        const char* what;
        int32_t mode;
        bool multiple;
        const char* answer;
        std::map<std::string, std::string> attributes;   // those checked
    };
    // A name counts as having an extension only when something follows its last dot: "mine." has
    // none and becomes "mine..cpf". With multiple set, names and extensions are numbered from 1
    // and filecount tells how many there are. A file's path ends in "/", while a chosen folder is
    // passed on as answered.
    const Case cases[] = {
        {"save without extension gets the default", CFileDialogRequest::kSave, false, "/home/u/mine\n",
         {{"path", "/home/u/"}, {"filename", "mine.cpf"}, {"extension", "cpf"}}},
        {"a name ending in a dot keeps it", CFileDialogRequest::kSave, false, "/home/u/mine.\n",
         {{"filename", "mine..cpf"}, {"extension", "cpf"}}},
        {"an own extension stays", CFileDialogRequest::kSave, false, "/home/u/mine.txt\n",
         {{"filename", "mine.txt"}, {"extension", "txt"}}},
        {"a backslash is part of a name", CFileDialogRequest::kSave, false, "/home/u/a\\b.cpf\n",
         {{"path", "/home/u/"}, {"filename", "a\\b.cpf"}}},
        {"multiple, one file", CFileDialogRequest::kOpen, true, "/P/x.cpf\n",
         {{"path", "/P/"}, {"filecount", "1"}, {"filename1", "x.cpf"}, {"extension1", "cpf"}}},
        {"multiple, two files", CFileDialogRequest::kOpen, true, "/P/x.cpf\n/P/y\n",
         {{"path", "/P/"}, {"filecount", "2"}, {"filename1", "x.cpf"}, {"filename2", "y.cpf"}, {"extension2", "cpf"}}},
        {"a folder", CFileDialogRequest::kFolder, false, "/data\n",
         {{"path", "/data"}, {"filename", ""}, {"extension", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.answer);
        // A new tree for each round, so callCount() starts at 0 and calls()[0] is this round's
        // event.
        Editor editor;
        CFileDialogRequest request = presetRequest(c.mode, "");
        request.multiple = c.multiple;
        ASSERT_EQ(CFileDialog::createDialog(editor.view, request), nullptr);
        runDialogs();
        ASSERT_EQ(editor.listener->callCount(), 1u);
        std::map<std::string, std::string> got = editor.listener->calls()[0].attributes;
        for (const auto& [name, value] : c.attributes) {
            // Tested before the lookup because operator[] would insert an empty string, and a
            // missing attribute would then pass where "" is expected.
            ASSERT_TRUE(got.count(name)) << name;
            EXPECT_EQ(got[name], value) << name;
        }
    }
}

TEST_F(FileDialogTest, SaveProposesTheNameWithRefusedCharactersBlanked)
{
    installZenity();
    answer("", 1);
    Editor editor;
    ASSERT_EQ(CFileDialog::createDialog(editor.view, presetRequest(CFileDialogRequest::kSave, "a/b:c?")), nullptr);
    runDialogs();
    const std::vector<std::string> args = arguments();
    // Fatal, since the lines below index up to args[3].
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[1], "--save");
    EXPECT_EQ(args[2], "--confirm-overwrite") << "it asks before it overwrites";
    // "/" and "?" each become one space and ":" stays, so "a/b:c?" turns into "a b:c " with its
    // length unchanged.
    EXPECT_EQ(args[3], "--filename=a b:c ");
}

TEST_F(FileDialogTest, OutsideTextArrivesAsOneLiteralArgument)
{
    installZenity();
    answer("", 1);
    const std::string marker = dir + "/ran";
    // Holds a leading dash, both kinds of quotes, a command substitution and a ";". If any shell
    // parsed the name, touch would create the marker file.
    const std::string name = "-rf \"q\" 'x' $(touch " + marker + ") ;touch " + marker;
    Editor editor;
    // Opening keeps the proposed name as it is (saving blanks "/" and quotes).
    CFileDialogRequest request = presetRequest(CFileDialogRequest::kOpen, name.c_str());
    request.initialFolder = CString(dir.c_str());
    ASSERT_EQ(CFileDialog::createDialog(editor.view, request), nullptr);
    runDialogs();
    const std::vector<std::string> args = arguments();
    ASSERT_GE(args.size(), 2u);
    // The initial folder and the name are joined with "/" into a single argument, and every
    // character of the name is compared.
    EXPECT_EQ(args[1], "--filename=" + dir + "/" + name);
    EXPECT_EQ(access(marker.c_str(), F_OK), -1) << "nothing of the name ran";
}

TEST_F(FileDialogTest, ACancelledOrUnusableAnswerSendsNothingAndEndsTheRequest)
{
    installZenity();
    struct Case
    {
        const char* what;
        std::string answer;
        int status;
    };
    // A nonzero exit status outweighs a usable answer, as the second row shows. The last answer is
    // kAnswerLimit + 2 bytes long: the slash, kAnswerLimit letters and the line break.
    const Case cases[] = {
        {"cancel", "", 1},
        {"a failing program with an answer", "/home/u/x.cpf\n", 5},
        {"a relative path", "x.cpf\n", 0},
        {"an empty answer", "", 0},
        {"an answer above the limit", "/" + std::string(CFileDialog::kAnswerLimit, 'a') + "\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.answer, c.status);
        Editor editor;
        ASSERT_EQ(CFileDialog::createDialog(editor.view, presetRequest(CFileDialogRequest::kOpen, "")), nullptr);
        runDialogs();
        EXPECT_EQ(editor.listener->callCount(), 0u);
        EXPECT_EQ(CFileDialog::pendingCount(), 0);
    }
}

TEST_F(FileDialogTest, TheFolderOfAnAnswerIsRememberedAndProposedNextTime)
{
    installZenity();
    answer("/data\n");
    Editor editor;
    CFileDialogRequest request = presetRequest(CFileDialogRequest::kFolder, "");
    // Names the local data item the chosen folder is stored under. The same request is used twice,
    // so the second dialog can find what the first one stored.
    request.folderItem = "dialog-test-folder";
    ASSERT_EQ(CFileDialog::createDialog(editor.view, request), nullptr);
    runDialogs();

    CDataBuffer stored;
    // Reads the item straight from the store, which shows that the folder was saved and not merely
    // kept in memory by the dialog code.
    CLocalData::instance().load(CString("dialog-test-folder"), stored, CApplicationData::tagOf("adat"), true);
    CMemoryReader reader(stored.data(), stored.size());
    CString folder;
    ASSERT_EQ(reader.readString(folder), nullptr);
    EXPECT_EQ(pwtest::str(folder), "/data");

    answer("", 1);
    ASSERT_EQ(CFileDialog::createDialog(editor.view, request), nullptr);
    runDialogs();
    // The stored "/data" is proposed as "/data/". The request sets no initial folder, so the
    // proposal can come only from the stored item. Folder mode leaves out the filter, although the
    // request has one.
    const std::vector<std::string> expected = {"--file-selection", "--directory", "--filename=/data/"};
    EXPECT_EQ(arguments(), expected);
}

TEST_F(FileDialogTest, AnEditorClosedBeforeTheAnswerGetsNoEvent)
{
    installZenity();
    answer("/home/u/x.cpf\n");
    int32_t server = 0;
    {
        // The block destroys the tree while the request is still pending: nothing is pumped
        // between createDialog and the closing brace, so the answer finds its view gone.
        Editor editor;
        server = editor.tree.root->getNotifyServerId();
        ASSERT_EQ(CFileDialog::createDialog(editor.view, presetRequest(CFileDialogRequest::kOpen, "")), nullptr);
    }
    EXPECT_NE(server, 0);
    runDialogs();
    EXPECT_EQ(CFileDialog::pendingCount(), 0);
}

TEST_F(FileDialogTest, ARunningProgramIsEndedAndReapedAtShutdown)
{
    installZenity();
    // Longer than the 5 s the loop below waits, so the program is still running when shutdown is
    // called.
    setenv("PW_FAKE_SLEEP", "30", 1);
    Editor editor;
    ASSERT_EQ(CFileDialog::createDialog(editor.view, presetRequest(CFileDialogRequest::kOpen, "")), nullptr);
    pid_t pid = 0;
    for (int i = 0; i < 500 && pid == 0; ++i) {
        pumpRun();
        // While the file is missing or empty the read fails and pid stays 0, which keeps the loop
        // going. The script writes its pid before it sleeps.
        std::ifstream(dir + "/pid") >> pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(pid, 0) << "the program started";
    EXPECT_EQ(CFileDialog::pendingCount(), 1);
    CFileDialog::shutdown();
    EXPECT_EQ(CFileDialog::pendingCount(), 0);
    // Signal 0 sends nothing and only asks whether the process exists. A process that has ended
    // but was not waited for still exists in that sense, so -1 shows that it was reaped too.
    EXPECT_EQ(kill(pid, 0), -1) << "terminated and reaped, not left behind";
    EXPECT_EQ(editor.listener->callCount(), 0u);
}

TEST_F(FileDialogTest, AnInvalidModeIsLoggedAndEndsTheRequest)
{
    installZenity();
    Editor editor;
    pwtest::LogCapture log;
    // 7 is none of the modes. createDialog still accepts the request; the mode is judged later, so
    // the error goes to the log and not to the caller.
    CFileDialogRequest request = presetRequest(7, "");
    ASSERT_EQ(CFileDialog::createDialog(editor.view, request), nullptr);
    runDialogs();
    EXPECT_TRUE(log.has("Invalid file dialog mode."));
    EXPECT_EQ(editor.listener->callCount(), 0u);
}

TEST_F(FileDialogTest, TheDialogIsAttachedToTheOwnersTopLevelWindow)
{
    installZenity();
    answer("", 1);
    windowtest::EditorTree editor;
    windowtest::CTestView* view = editor.view("knob", editor.tree.ui);
    ASSERT_EQ(view->setAttrInt(CString("owner-window"), 101, true), nullptr);
    // Makes window 100 the top level of the view's window 101, so the expected argument names 100
    // and not the owner itself.
    headlessSetTopLevel(101, 100);
    ASSERT_EQ(CFileDialog::createDialog(view, presetRequest(CFileDialogRequest::kOpen, "")), nullptr);
    runDialogs();
    // The assignment outlives this test. The kdialog test also uses window 101 and expects it to
    // be its own top level.
    headlessSetTopLevel(101, kNoPlatformWindow);
    const std::vector<std::string> expected = {"--file-selection",
                                               "--file-filter=Compressed preset files (*.cpf) | *.cpf *.CPF",
                                               "--attach=100"};
    EXPECT_EQ(arguments(), expected) << "zenity 3 takes --attach";
}

TEST_F(FileDialogTest, WithoutZenityKdialogAsksAndAnswers)
{
    installZenity("kdialog");
    answer("/home/u/mine\n");
    windowtest::EditorTree editor;
    windowtest::CTestView* view = editor.view("knob", editor.tree.ui);
    eventtest::CProbe* listener = editor.tree.probe("listener");
    listener->listenObject(view->fullName, CString("file-chosen"), CString("ping-attrs"));
    ASSERT_EQ(view->setAttrInt(CString("owner-window"), 101, true), nullptr);
    CFileDialogRequest request = presetRequest(CFileDialogRequest::kSave, "mine");
    request.initialFolder = "/home/u";
    request.filters.findOrInsert(CString("cbf"))->value = CString("Compressed bank files");
    request.defaultFilter = "cpf";
    ASSERT_EQ(CFileDialog::createDialog(view, request), nullptr);
    runDialogs();
    // kdialog takes all filters in one argument, one per line, as patterns, "|" and label. Window
    // 101 has no other top level here, so it is attached itself.
    const std::vector<std::string> expected = {
        "--attach", "101", "--getsavefilename", "/home/u/mine",
        "*.cpf *.CPF|Compressed preset files (*.cpf)\n*.cbf *.CBF|Compressed bank files (*.cbf)"};
    EXPECT_EQ(arguments(), expected) << "the default filter first";
    ASSERT_EQ(listener->callCount(), 1u);
    std::map<std::string, std::string> got = listener->calls()[0].attributes;
    // The answer "/home/u/mine" has no extension and gets that of the default filter, although the
    // request has two filters.
    EXPECT_EQ(got["filename"], "mine.cpf");
    EXPECT_EQ(got["path"], "/home/u/");
}

TEST_F(FileDialogTest, TheProgramGetsOnlyItsPipeAndDevNull)
{
    installZenity();
    answer("", 1);
    // A descriptor of the host's that is not marked close-on-exec.
    const int leaked = open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // dup2 leaves close-on-exec off on the new descriptor, so 77 would reach the program unless
    // the launching code closes it.
    ASSERT_EQ(dup2(leaked, 77), 77);
    Editor editor;
    ASSERT_EQ(CFileDialog::createDialog(editor.view, presetRequest(CFileDialogRequest::kOpen, "")), nullptr);
    runDialogs();
    // Closed only after the run: the descriptor has to be open in the host while the program
    // starts.
    close(77);
    close(leaked);
    std::ifstream in(dir + "/fds");
    std::stringstream all;
    all << in.rdbuf();
    // An empty target means the descriptor is closed in the script. Descriptor 1 is not recorded;
    // it carries the answer back.
    EXPECT_EQ(all.str(), "0=/dev/null\n2=/dev/null\n77=\n");
}

} // namespace
} // namespace brv
