// Every message the editor shows that names a path, with a path of 120 characters, as
// pwuiview draws it at each interface scale: every character of the message, the path's
// among them, is laid out on a line of the message's text area (the lines, joined at the
// blanks they broke at, are the message), each line's ink lies inside that area, and by the
// picture's pixels the text drew nowhere outside it: the window with the message differs
// from the window without one only inside the text area, and each line's last ink is in the
// picture (not cut off at the area's edge).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Support/PngPicture.h"
#include "ToolProcess.h"

namespace {

using pwtest::PngPicture;
using pwtest::readPngPicture;
using pwtest::runTool;
using pwtest::ScratchFolder;
using pwtest::ToolRun;

const std::string kPwuiview = PW_PWUIVIEW_PATH;

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers a run takes ten times as long: the plain build's run covers every scale.
constexpr double kScales[] = {1.0};
#else
constexpr double kScales[] = {0.8, 1.0, 1.25};
#endif
constexpr size_t kRunsAtOnce = 6;

/// A path of 120 characters without a blank, the worst a line can meet: the file another
/// program's list or a damaged list is kept as, and the folder a cure names.
const std::string kPath =
    "/home/someone-1/.config/kept-list-of-another-program-with-a-rather-long-name/Plug-Ins/Punchwright/"
    "shared-banks.other.bak";
const std::string kFolder =
    "/home/someone-with-a-rather-long-user-name/.config/kept-list-of-another-program-with-a-rather-long-name/"
    "Punchwright-123/";
/// The name of the stored list, which the cures name beside the folder.
const std::string kName = "shared-banks";

/// The cures of CDynListPresets::cureText that name the folder, as a request (request) or as
/// a condition ("until ..."), for a list named kName in kFolder.
enum class Cure
{
    kRoom, kPermission, kOldCopies, kFolderInPlace, kLinkLoop, kReadOnlyMount, kOther
};

std::string cureText(Cure cure, bool request)
{
    const std::string folder = "'" + kFolder + "'";
    const std::string file = "'" + kName + "'";
    switch (cure) {
    case Cure::kRoom:
        return (request ? "Make room for a copy in " : "there is room for a copy in ") + folder;
    case Cure::kPermission:
        return (request ? "Give this user permission to read " : "this user may read ") + file +
               (request ? " and to write in " : " and write in ") + folder;
    case Cure::kOldCopies: {
        const std::string copies = "'" + kName + ".bak' to '" + kName + ".5.bak'";
        return request ? "The older copies " + copies + " are read-only for this user: remove one of them from " + folder
                       : "one of the older copies " + copies + ", read-only for this user, is removed from " + folder;
    }
    case Cure::kFolderInPlace:
        return request ? "A folder stands where the list's file should be: move or rename the folder " + file + " in " +
                             folder
                       : "the folder " + file + " that stands where the list's file should be is moved out of " + folder;
    case Cure::kLinkLoop:
        return request ? file + " is a symbolic link that leads back to itself: remove or mend the link in " + folder
                       : "the link " + file + " in " + folder + ", which leads back to itself, is removed or mended";
    case Cure::kReadOnlyMount:
        return request ? "The file system that holds " + folder + " is mounted read-only: have it mounted writable"
                       : "the file system that holds " + folder + " is mounted writable";
    case Cure::kOther:
        return (request ? "Make sure a copy can be written in " : "a copy can be written in ") + folder;
    }
    return {};
}

/// The reason strerror gives for each cure's failure.
const char* reasonOf(Cure cure)
{
    switch (cure) {
    case Cure::kRoom: return "No space left on device";
    case Cure::kPermission: return "Permission denied";
    case Cure::kOldCopies: return "File exists";
    case Cure::kFolderInPlace: return "Is a directory";
    case Cure::kLinkLoop: return "Too many levels of symbolic links";
    case Cure::kReadOnlyMount: return "Read-only file system";
    case Cure::kOther: return "Input/output error";
    }
    return "";
}

const char* cureName(Cure cure)
{
    switch (cure) {
    case Cure::kRoom: return "room";
    case Cure::kPermission: return "permission";
    case Cure::kOldCopies: return "old-copies";
    case Cure::kFolderInPlace: return "folder-in-place";
    case Cure::kLinkLoop: return "link-loop";
    case Cure::kReadOnlyMount: return "read-only-mount";
    case Cure::kOther: return "other";
    }
    return "";
}

/// One message as its opener composes it: where it comes from (message, one per place in the
/// code that composes a text naming a path), the window's title, its text, and whether it
/// shows in the error-message window (--error) rather than a message window.
struct Message
{
    std::string message;
    std::string name;
    std::string title;
    std::string text;
    bool errorWindow = false;
};

/// The places in the code whose messages name a path.
constexpr size_t kMessagesNamingAPath = 9;

std::vector<Message> messages()
{
    std::vector<Message> out;
    const std::string keptAs = "'" + kPath + "'";
    // CPresetManager::warnUnsynced ("Presets saved"): another program's list set aside, the
    // disk's sync refused or not.
    const std::string setAside = "The change is saved, but another program put a preset list of its own in the list's "
                                 "place while this window saved it, and it could not be put back. That list is kept "
                                 "as " + keptAs + ".";
    out.push_back({"warnUnsynced", "set-aside", "Presets saved", setAside});
    out.push_back({"warnUnsynced", "set-aside-unsynced", "Presets saved",
                   setAside + " The disk did not confirm the change (Input/output error): it may not survive a power "
                              "cut."});
    // CPresetManager::showStoreFailure ("Presets not saved"): the cures that name the folder
    // among the failures it names.
    for (Cure cure : {Cure::kPermission, Cure::kFolderInPlace, Cure::kLinkLoop, Cure::kReadOnlyMount})
        out.push_back({"showStoreFailure", std::string("store-") + cureName(cure), "Presets not saved",
                       std::string("The change could not be written to disk (") + reasonOf(cure) +
                           "): it is held in memory only. " + cureText(cure, true) + ", then try again."});
    // CPresetManager::mayChangeList: a damaged list copied aside for the change.
    out.push_back({"mayChangeList-copied", "copied-aside", "Preset list damaged",
                   "The damaged preset list was copied aside before the change was saved: the file as it was is "
                   "kept as " + keptAs + "."});
    // CDynListPresets::readStoredBanks: the notice of a damaged list, kept as a copy (read in
    // part, or not opened) or not copied aside, with the cure that would let it be.
    out.push_back({"readStoredBanks-kept", "damaged-kept", "Preset list damaged",
                   "The preset list could not be read whole. Kept: 2 banks whole, and the bank 'Drums' with 3 of its "
                   "12 presets, of the 4 banks it names. The file as it was is kept as " + keptAs + "."});
    out.push_back({"readStoredBanks-kept", "unopened-kept", "Preset list damaged",
                   "The file of the preset list could not be opened (Input/output error). Nothing of it could be "
                   "read. The file as it was is kept as " + keptAs + "."});
    for (Cure cure : {Cure::kRoom, Cure::kPermission, Cure::kOldCopies, Cure::kFolderInPlace, Cure::kLinkLoop,
                      Cure::kReadOnlyMount, Cure::kOther})
        out.push_back({"readStoredBanks-uncopied", std::string("damaged-uncopied-") + cureName(cure),
                       "Preset list damaged",
                       std::string("The preset list could not be read whole. Kept: 2 banks whole. Its file could not "
                                   "be copied aside (") + reasonOf(cure) + "): until " + cureText(cure, false) +
                           ", changes to the list are not saved, so that nothing more of it is lost."});
    // CPresetManager::mayChangeList: a change refused while the damaged list cannot be
    // copied aside, with the cure.
    for (Cure cure : {Cure::kRoom, Cure::kPermission, Cure::kOldCopies, Cure::kFolderInPlace, Cure::kLinkLoop,
                      Cure::kReadOnlyMount, Cure::kOther})
        out.push_back({"mayChangeList-refused", std::string("unsaved-") + cureName(cure), "Presets not saved",
                       std::string("The change is not saved: the preset list could not be read whole, and its file "
                                   "cannot be copied aside (") + reasonOf(cure) + "). " + cureText(cure, true) +
                           ", then try again."});
    // CPresetManager::showListAfresh: the list became unreadable since the window showed it.
    out.push_back({"showListAfresh", "unsaved-unreadable", "Presets not saved",
                   "The change is not saved: the preset list became unreadable (another program changed its file) "
                   "since this window showed it. The file as it was is kept as " + keptAs + ". This window still "
                   "shows the banks it showed before, and the next change saves them in the list's place. Make the "
                   "change again if it is still wanted."});
    // CUnsavedSettingNotice::strandedText ("File kept"): a file a store cut short left, kept.
    out.push_back({"strandedText", "stranded-kept", "File kept",
                   "A save of '" + kName + "' was cut short when its host ended, and left a file that may hold "
                   "another program's version of it, or the one it had before. The file is kept as " + keptAs +
                   ". Nothing reads it: look at it, and remove it once it is not needed."});
    // The error-message window a view opens for a failed operation, which may name a file.
    out.push_back({"errorWindow", "error-window", "", "Unable to read the preset file " + keptAs +
                   ": the file is damaged (block 'aprs', byte 212).", true});
    return out;
}

struct Box
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }
    bool holds(int32_t px, int32_t py) const { return px >= x && px < right() && py >= y && py < bottom(); }
};

/// One line of a text view that put ink, as a --texts run lists it.
struct Ink
{
    std::string name;
    int line = 0;
    Box ink, view;
    int firstChar = 0, endChar = 0, drawn = 0;
    std::string text;
};

std::vector<Ink> inksOf(const std::string& out)
{
    std::vector<Ink> found;
    std::istringstream lines(out);
    std::string line;
    const std::string tag = "Ink:";
    while (std::getline(lines, line)) {
        if (line.rfind(tag, 0) != 0)
            continue;
        const size_t name = line.find_first_not_of(' ', tag.size());
        const size_t at = line.find(" line ", name);
        if (at == std::string::npos)
            continue;
        Ink ink;
        ink.name = line.substr(name, at - name);
        int consumed = 0;
        if (std::sscanf(line.c_str() + at, " line %d at %d, %d, %d x %d in %d, %d, %d x %d chars %d-%d (%d drawn)%n",
                        &ink.line, &ink.ink.x, &ink.ink.y, &ink.ink.width, &ink.ink.height, &ink.view.x, &ink.view.y,
                        &ink.view.width, &ink.view.height, &ink.firstChar, &ink.endChar, &ink.drawn, &consumed) != 12)
            continue;
        const std::string rest = line.substr(at + static_cast<size_t>(consumed));
        const size_t quote = rest.find('"');
        if (quote != std::string::npos && rest.size() > quote + 1)
            ink.text = rest.substr(quote + 1, rest.size() - quote - 2);
        found.push_back(ink);
    }
    return found;
}

std::string scaleText(double scale)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", scale);
    return text;
}

/// pwuiview's options that open the window of message with text, as its opener does.
std::vector<std::string> windowOptions(const Message& message, const std::string& text)
{
    if (message.errorWindow)
        return {"--error", text};
    return {"--popup", "ui:win-message", "--popup-attr", "title=" + message.title, "--popup-attr",
            "title-message=" + text, "--popup-attr", "text-alignment=left", "--popup-attr", "is-text-wrapped=true",
            "--popup-attr", "width=460", "--popup-attr", "height=230"};
}

struct Drawn
{
    std::vector<Ink> inks;
    PngPicture picture;
    std::string failure;
};

Drawn draw(const Message& message, const std::string& text, double scale)
{
    ScratchFolder scratch;
    const std::string out = scratch / "picture.png";
    std::vector<std::string> args = {"draw", out, "--texts", "--signal", "none", "--scale", scaleText(scale)};
    const std::vector<std::string> options = windowOptions(message, text);
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = runTool(kPwuiview, args, scratch.path);
    Drawn drawn;
    if (run.status != 0) {
        drawn.failure = "pwuiview failed: " + run.err;
        return drawn;
    }
    drawn.inks = inksOf(run.out);
    drawn.picture = readPngPicture(out);
    if (drawn.picture.width == 0)
        drawn.failure = "no picture";
    return drawn;
}

/// The text view that shows a message window's text.
const std::string kMessageView = "panel.message";

/// The faults of message drawn at a scale, against the same window drawn without its text
/// (reference); empty when every character is laid out inside the text area and drawn there.
std::vector<std::string> faultsOf(const Message& message, const Drawn& drawn, const Drawn& reference)
{
    std::vector<std::string> faults;
    std::vector<Ink> lines;
    for (const Ink& ink : drawn.inks)
        if (ink.name == kMessageView && ink.text.find(kPath) != std::string::npos)
            lines.push_back(ink);
        else if (ink.name == kMessageView && ink.text.find(kFolder) != std::string::npos)
            lines.push_back(ink);
    if (lines.empty())
        return {"no line of the message's text listed"};
    const Box area = lines.front().view;
    const std::string& text = lines.front().text;
    if (!message.errorWindow && text != message.text)
        faults.push_back("the paragraph shown is \"" + text + "\"");

    // Every character laid out, in order, each line inside the text area; only the blanks
    // lines broke at are left out. The lines, joined at those blanks, are the text.
    std::string joined;
    std::string shown;
    int next = 0;
    for (const Ink& line : lines) {
        const std::string where = "line " + std::to_string(line.line);
        if (line.text != text)
            faults.push_back(where + " belongs to another paragraph");
        if (line.ink.x < area.x || line.ink.right() > area.right() || line.ink.y < area.y ||
            line.ink.bottom() > area.bottom()) {
            std::ostringstream box;
            box << where << ": ink " << line.ink.x << "," << line.ink.y << " " << line.ink.width << "x"
                << line.ink.height << " crosses the text area " << area.x << "," << area.y << " " << area.width << "x"
                << area.height;
            faults.push_back(box.str());
        }
        if (line.drawn != line.endChar - line.firstChar)
            faults.push_back(where + " draws " + std::to_string(line.drawn) + " of its characters " +
                             std::to_string(line.firstChar) + "-" + std::to_string(line.endChar));
        if (line.firstChar < 0 || line.endChar > static_cast<int>(text.size()) || line.firstChar > line.endChar) {
            faults.push_back(where + " lists characters " + std::to_string(line.firstChar) + "-" +
                             std::to_string(line.endChar));
            continue;
        }
        if (!joined.empty()) {
            if (line.firstChar == next + 1 && text[static_cast<size_t>(next)] == ' ')
                joined += ' ';  // the blank the line before broke at
            shown += '|';
        }
        const std::string piece = text.substr(static_cast<size_t>(line.firstChar),
                                              static_cast<size_t>(line.endChar - line.firstChar));
        joined += piece;
        shown += piece;
        next = line.endChar;
    }
    if (joined != text)
        faults.push_back("the lines read \"" + shown + "\"");

    // By pixels: the window differs from the window without the message only inside the
    // text area, and the last column of each line's ink is in the picture.
    const PngPicture& picture = drawn.picture;
    const PngPicture& without = reference.picture;
    if (picture.width != without.width || picture.height != without.height) {
        faults.push_back("the window's size changed with its text");
        return faults;
    }
    int32_t outside = 0;
    int32_t rightmost = -1;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            if (picture.at(x, y) != without.at(x, y)) {
                if (!area.holds(x, y))
                    ++outside;
                rightmost = std::max(rightmost, x);
            }
    if (outside > 0)
        faults.push_back(std::to_string(outside) + " pixels drawn outside the text area");
    if (rightmost >= area.right())
        faults.push_back("ink at x " + std::to_string(rightmost) + ", past the text area's right edge " +
                         std::to_string(area.right()));
    for (const Ink& line : lines) {
        bool shown = false;
        const int32_t x = line.ink.right() - 1;
        for (int32_t y = line.ink.y; y < line.ink.bottom() && !shown; ++y)
            shown = x >= 0 && x < picture.width && y >= 0 && y < picture.height && picture.at(x, y) != without.at(x, y);
        if (!shown)
            faults.push_back("line " + std::to_string(line.line) + "'s last ink, at x " + std::to_string(x) +
                             ", is not in the picture");
    }
    return faults;
}

TEST(PwuiviewMessagePaths, EveryCharacterOfAPathInEveryMessageIsDrawnInsideItsTextAreaAtEveryScale)
{
    ASSERT_EQ(kPath.size(), 120u);
    ASSERT_EQ(kFolder.size(), 120u);
    const std::vector<Message> table = messages();
    std::set<std::string> sources;
    for (const Message& message : table)
        sources.insert(message.message);
    // Eight places compose a message that names a path; with each cure that names the folder
    // and each form of a notice, 22 messages.
    EXPECT_GE(sources.size(), kMessagesNamingAPath);
    EXPECT_GE(table.size(), 22u);

    struct Job
    {
        const Message* message;
        double scale;
        bool reference;
    };
    std::vector<Job> jobs;
    // The windows without their text: a message window of each title, and the error-message
    // window.
    std::vector<Message> plain;
    for (const Message& message : table)
        if (std::none_of(plain.begin(), plain.end(), [&](const Message& window) {
                return window.title == message.title && window.errorWindow == message.errorWindow;
            }))
            plain.push_back({"", "without text", message.title, "", message.errorWindow});
    for (const Message& window : plain)
        for (const double scale : kScales)
            jobs.push_back({&window, scale, true});
    for (const Message& message : table)
        for (const double scale : kScales)
            jobs.push_back({&message, scale, false});

    std::mutex guard;
    std::vector<Drawn> results(jobs.size());
    size_t next = 0;
    auto worker = [&] {
        for (;;) {
            size_t at = 0;
            {
                std::lock_guard<std::mutex> lock(guard);
                if (next == jobs.size())
                    return;
                at = next++;
            }
            const Job& job = jobs[at];
            // The error window's reference shows a text of one letter: an empty error has none.
            const std::string text = job.reference ? (job.message->errorWindow ? "x" : "") : job.message->text;
            Drawn drawn = draw(*job.message, text, job.scale);
            std::lock_guard<std::mutex> lock(guard);
            results[at] = std::move(drawn);
        }
    };
    std::vector<std::future<void>> running;
    for (size_t i = 0; i < kRunsAtOnce; ++i)
        running.push_back(std::async(std::launch::async, worker));
    for (auto& run : running)
        run.get();

    std::vector<std::string> faults;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        const std::string where = job.message->name + " at " + scaleText(job.scale);
        if (!results[i].failure.empty()) {
            faults.push_back(where + ": " + results[i].failure);
            continue;
        }
        if (job.reference)
            continue;
        const Drawn* reference = nullptr;
        for (size_t r = 0; r < jobs.size(); ++r)
            if (jobs[r].reference && jobs[r].scale == job.scale && jobs[r].message->title == job.message->title &&
                jobs[r].message->errorWindow == job.message->errorWindow)
                reference = &results[r];
        if (reference == nullptr || !reference->failure.empty()) {
            faults.push_back(where + ": no picture of the window without its text");
            continue;
        }
        for (const std::string& fault : faultsOf(*job.message, results[i], *reference))
            faults.push_back(where + ": " + fault);
    }
    std::string list;
    for (const std::string& fault : faults)
        list += fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << list;
}

} // namespace
