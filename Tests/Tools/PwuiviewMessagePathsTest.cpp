// Every message the editor shows that names a path, with a path of 120 characters and with
// one of 210 (three nested folders of about 40 characters), as pwuiview draws it at each
// interface scale: every character of the message, the path's among them, is laid out on a
// shown line of the message's text area (the lines, joined at the blanks they broke at, are
// the message), each line's ink lies inside that area and inside the window, the window lies
// within the screen, and by the picture's pixels the text drew nowhere outside its area: the
// window with the message differs from the same window without one (of the same size, where
// the message made it grow) only inside the text area, and each line's last ink is in the
// picture (not cut off at the area's or the window's edge). A message too long for the
// screen keeps its window within the screen and shows its first lines, whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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

/// The path a message names: the file another program's list or a damaged list is kept as
/// (path), and the settings folder a cure names (folder), each without a blank, the worst a
/// line can meet.
struct Paths
{
    std::string path;
    std::string folder;
};

/// Paths of 120 characters.
const Paths kPaths = {
    "/home/someone-1/.config/kept-list-of-another-program-with-a-rather-long-name/Plug-Ins/Punchwright/"
    "shared-banks.other.bak",
    "/home/someone-with-a-rather-long-user-name/.config/kept-list-of-another-program-with-a-rather-long-name/"
    "Punchwright-123/"};
/// Paths of 210 characters, three nested folders of about 40 characters each: at 1.25 a
/// message naming one wraps to more lines than its window's usual height holds.
const Paths kLongPaths = {
    "/home/someone-with-a-rather-long-user-name/.config/settings-kept-for-the-studio-machine-one/"
    "folders-the-host-syncs-across-computers/a-third-folder-whose-name-is-also-long/Plug-Ins/Punchwright/"
    "shared-banks.5.bak",
    "/home/someone-with-a-rather-long-user-name/.config/settings-kept-for-the-studio-machine-one/"
    "folders-the-host-syncs-across-computers/a-third-folder-whose-name-is-also-long/"
    "Punchwright-settings-of-this-user-1234/"};
/// The name of the stored list, which the cures name beside the folder.
const std::string kName = "shared-banks";

/// The screen of pwuiview's headless window system, in pixels.
constexpr int32_t kScreenWidth = 1920;
constexpr int32_t kScreenHeight = 1080;

/// The cures of CDynListPresets::cureText that name the folder, as a request (request) or as
/// a condition ("until ..."), for a list named kName in folder.
enum class Cure
{
    kRoom, kPermission, kOldCopies, kFolderInPlace, kLinkLoop, kOtherOwner, kReadOnlyMount, kOther
};

std::string cureText(Cure cure, bool request, const std::string& inFolder)
{
    const std::string folder = "'" + inFolder + "'";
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
    case Cure::kOtherOwner:
        return file + " in " + folder +
               (request ? " belongs to another user (as after a host run with sudo): give it back to this user "
                          "(chown), or move it out of the folder"
                        : ", another user's, is given back to this user or moved out of the folder");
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
    case Cure::kOtherOwner: return "Permission denied";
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
    case Cure::kOtherOwner: return "other-owner";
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
constexpr size_t kMessagesNamingAPath = 10;

std::vector<Message> messages(const Paths& paths)
{
    std::vector<Message> out;
    const std::string keptAs = "'" + paths.path + "'";
    auto cureText = [&](Cure cure, bool request) { return ::cureText(cure, request, paths.folder); };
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
    for (Cure cure : {Cure::kPermission, Cure::kFolderInPlace, Cure::kLinkLoop, Cure::kOtherOwner,
                      Cure::kReadOnlyMount})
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
                      Cure::kOtherOwner, Cure::kReadOnlyMount, Cure::kOther})
        out.push_back({"readStoredBanks-uncopied", std::string("damaged-uncopied-") + cureName(cure),
                       "Preset list damaged",
                       std::string("The preset list could not be read whole. Kept: 2 banks whole. Its file could not "
                                   "be copied aside (") + reasonOf(cure) + "): until " + cureText(cure, false) +
                           ", changes to the list are not saved, so that nothing more of it is lost."});
    // CPresetManager::mayChangeList: a change refused while the damaged list cannot be
    // copied aside, with the cure.
    for (Cure cure : {Cure::kRoom, Cure::kPermission, Cure::kOldCopies, Cure::kFolderInPlace, Cure::kLinkLoop,
                      Cure::kOtherOwner, Cure::kReadOnlyMount, Cure::kOther})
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
    // CUnsavedSettingNotice::text ("Setting not saved"): a setting's file that could not be
    // written, with the cures that name the folder.
    const std::string folder = "'" + paths.folder + "'";
    const std::string setting = "The setting could not be saved (Permission denied): it holds in this host until the "
                                "host is closed. To keep it, ";
    out.push_back({"settingNotice", "setting-permission", "Setting not saved",
                   setting + "give this user permission to write in " + folder + ", then change the setting again."});
    out.push_back({"settingNotice", "setting-other-owner", "Setting not saved",
                   setting + "give 'ui-color-scheme' in " + folder + ", which belongs to another user, back to this "
                   "user, or remove it, then change the setting again."});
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

/// pwuiview's options that open the window of message with text, as its opener does; a
/// height (document units) other than 0 stands in for the opener's.
std::vector<std::string> windowOptions(const Message& message, const std::string& text, double height)
{
    if (message.errorWindow)
        return {"--error", text};
    char tall[32];
    std::snprintf(tall, sizeof tall, "height=%.6f", height > 0.0 ? height : 230.0);
    return {"--popup", "ui:win-message", "--popup-attr", "title=" + message.title, "--popup-attr",
            "title-message=" + text, "--popup-attr", "text-alignment=left", "--popup-attr", "is-text-wrapped=true",
            "--popup-attr", "width=460", "--popup-attr", tall};
}

struct Drawn
{
    std::vector<Ink> inks;
    PngPicture picture;
    std::string failure;
};

Drawn draw(const Message& message, const std::string& text, double scale, double height = 0.0)
{
    ScratchFolder scratch;
    const std::string out = scratch / "picture.png";
    std::vector<std::string> args = {"draw", out, "--texts", "--signal", "none", "--scale", scaleText(scale)};
    const std::vector<std::string> options = windowOptions(message, text, height);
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

/// Runs the draws, kRunsAtOnce at a time; their results in the same order.
std::vector<Drawn> drawAll(const std::vector<std::function<Drawn()>>& draws)
{
    std::mutex guard;
    std::vector<Drawn> results(draws.size());
    size_t next = 0;
    auto worker = [&] {
        for (;;) {
            size_t at = 0;
            {
                std::lock_guard<std::mutex> lock(guard);
                if (next == draws.size())
                    return;
                at = next++;
            }
            Drawn drawn = draws[at]();
            std::lock_guard<std::mutex> lock(guard);
            results[at] = std::move(drawn);
        }
    };
    std::vector<std::future<void>> running;
    for (size_t i = 0; i < kRunsAtOnce; ++i)
        running.push_back(std::async(std::launch::async, worker));
    for (auto& run : running)
        run.get();
    return results;
}

/// The text view that shows a message window's text.
const std::string kMessageView = "panel.message";

/// The lines of drawn that show message's paragraph (the one that names a path of paths).
std::vector<Ink> messageLines(const Drawn& drawn, const Paths& paths)
{
    std::vector<Ink> lines;
    for (const Ink& ink : drawn.inks)
        if (ink.name == kMessageView && (ink.text.find(paths.path) != std::string::npos ||
                                         ink.text.find(paths.folder) != std::string::npos))
            lines.push_back(ink);
    return lines;
}

/// The faults of the window's size: it lies within the screen.
void checkWindow(const Drawn& drawn, std::vector<std::string>& faults)
{
    if (drawn.picture.width > kScreenWidth || drawn.picture.height > kScreenHeight)
        faults.push_back("the window, " + std::to_string(drawn.picture.width) + " x " +
                         std::to_string(drawn.picture.height) + ", is larger than the screen");
}

/// The faults of one shown line: its ink inside the text area and inside the window, and all
/// its characters drawn.
void checkLine(const Ink& line, const Box& area, const PngPicture& picture, std::vector<std::string>& faults)
{
    const std::string where = "line " + std::to_string(line.line);
    if (line.ink.x < area.x || line.ink.right() > area.right() || line.ink.y < area.y ||
        line.ink.bottom() > area.bottom()) {
        std::ostringstream box;
        box << where << ": ink " << line.ink.x << "," << line.ink.y << " " << line.ink.width << "x" << line.ink.height
            << " crosses the text area " << area.x << "," << area.y << " " << area.width << "x" << area.height;
        faults.push_back(box.str());
    }
    if (line.ink.x < 0 || line.ink.y < 0 || line.ink.right() > picture.width || line.ink.bottom() > picture.height)
        faults.push_back(where + ": ink at y " + std::to_string(line.ink.y) + " to " +
                         std::to_string(line.ink.bottom()) + " crosses the window's edge (" +
                         std::to_string(picture.width) + " x " + std::to_string(picture.height) + ")");
    if (line.drawn != line.endChar - line.firstChar)
        faults.push_back(where + " draws " + std::to_string(line.drawn) + " of its characters " +
                         std::to_string(line.firstChar) + "-" + std::to_string(line.endChar));
}

/// The faults of message drawn at a scale, against the same window of the same size drawn
/// without its text (reference); empty when every character is laid out on a shown line
/// inside the text area and the window, drawn there, and the window lies within the screen.
std::vector<std::string> faultsOf(const Message& message, const Paths& paths, const Drawn& drawn,
                                  const Drawn& reference)
{
    std::vector<std::string> faults;
    checkWindow(drawn, faults);
    const std::vector<Ink> lines = messageLines(drawn, paths);
    if (lines.empty()) {
        faults.push_back("no line of the message's text listed");
        return faults;
    }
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
        if (line.text != text)
            faults.push_back("line " + std::to_string(line.line) + " belongs to another paragraph");
        checkLine(line, area, drawn.picture, faults);
        if (line.firstChar < 0 || line.endChar > static_cast<int>(text.size()) || line.firstChar > line.endChar) {
            faults.push_back("line " + std::to_string(line.line) + " lists characters " +
                             std::to_string(line.firstChar) + "-" + std::to_string(line.endChar));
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
        faults.push_back("no picture of the window without its text at its size, " + std::to_string(picture.width) +
                         " x " + std::to_string(picture.height));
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
        bool inked = false;
        const int32_t x = line.ink.right() - 1;
        for (int32_t y = line.ink.y; y < line.ink.bottom() && !inked; ++y)
            inked = x >= 0 && x < picture.width && y >= 0 && y < picture.height && picture.at(x, y) != without.at(x, y);
        if (!inked)
            faults.push_back("line " + std::to_string(line.line) + "'s last ink, at x " + std::to_string(x) +
                             ", is not in the picture");
    }
    return faults;
}

/// The faults of every message of table, its paths paths, at every scale: each drawn as its
/// opener shows it, and compared with its window drawn without the text at the same size.
std::vector<std::string> faultsOfAll(const std::vector<Message>& table, const Paths& paths)
{
    // First the windows without their text at their usual size (a message window of each
    // title, and the error-message window) and the messages.
    std::vector<Message> plain;
    for (const Message& message : table)
        if (std::none_of(plain.begin(), plain.end(), [&](const Message& window) {
                return window.title == message.title && window.errorWindow == message.errorWindow;
            }))
            plain.push_back({"", "without text", message.title, "", message.errorWindow});
    struct Job
    {
        const Message* message;
        double scale;
    };
    std::vector<Job> references;
    std::vector<Job> jobs;
    std::vector<std::function<Drawn()>> draws;
    for (const Message& window : plain)
        for (const double scale : kScales) {
            references.push_back({&window, scale});
            // The error window's reference shows a text of one letter: an empty error has none.
            draws.push_back([&window, scale] { return draw(window, window.errorWindow ? "x" : "", scale); });
        }
    for (const Message& message : table)
        for (const double scale : kScales) {
            jobs.push_back({&message, scale});
            draws.push_back([&message, scale] { return draw(message, message.text, scale); });
        }
    const std::vector<Drawn> results = drawAll(draws);
    auto usual = [&](const Job& job) -> const Drawn* {
        for (size_t r = 0; r < references.size(); ++r)
            if (references[r].scale == job.scale && references[r].message->title == job.message->title &&
                references[r].message->errorWindow == job.message->errorWindow)
                return &results[r];
        return nullptr;
    };

    // Then, for each window its text made grow, that window without its text at the grown
    // size: a message window opened that high, the error window showing a letter on each of
    // as many lines as the error took (pwuiview opens it as a view does, at the template's
    // size, and both end in the error's closing line break), which grow it alike and draw
    // only inside the text area.
    std::vector<size_t> grown;
    std::vector<std::function<Drawn()>> sized;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Drawn& drawn = results[references.size() + i];
        const Drawn* reference = usual(jobs[i]);
        if (!drawn.failure.empty() || reference == nullptr || drawn.picture.height == reference->picture.height)
            continue;
        grown.push_back(i);
        const Job job = jobs[i];
        if (job.message->errorWindow) {
            int lines = 0;
            for (const Ink& line : messageLines(drawn, paths))
                lines = std::max(lines, line.line + 1);
            std::string letters = "x";
            for (int line = 1; line < lines; ++line)
                letters += "\nx";
            sized.push_back([job, letters] { return draw(*job.message, letters, job.scale); });
        } else {
            const double height = drawn.picture.height / job.scale;
            sized.push_back([job, height] { return draw(*job.message, "", job.scale, height); });
        }
    }
    const std::vector<Drawn> sizedResults = drawAll(sized);

    std::vector<std::string> faults;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        const std::string where = job.message->name + " at " + scaleText(job.scale);
        const Drawn& drawn = results[references.size() + i];
        if (!drawn.failure.empty()) {
            faults.push_back(where + ": " + drawn.failure);
            continue;
        }
        const Drawn* reference = usual(job);
        const auto at = std::find(grown.begin(), grown.end(), i);
        if (at != grown.end())
            reference = &sizedResults[static_cast<size_t>(at - grown.begin())];
        if (reference == nullptr || !reference->failure.empty()) {
            faults.push_back(where + ": no picture of the window without its text");
            continue;
        }
        for (const std::string& fault : faultsOf(*job.message, paths, drawn, *reference))
            faults.push_back(where + ": " + fault);
    }
    return faults;
}

std::string listOf(const std::vector<std::string>& faults)
{
    std::string list;
    for (const std::string& fault : faults)
        list += fault + "\n";
    return list;
}

/// Every message naming paths of length characters, checked at every scale.
void checkEveryMessage(const Paths& paths, size_t length)
{
    ASSERT_EQ(paths.path.size(), length);
    ASSERT_EQ(paths.folder.size(), length);
    const std::vector<Message> table = messages(paths);
    std::set<std::string> sources;
    for (const Message& message : table)
        sources.insert(message.message);
    // Nine places compose a message that names a path; with each cure that names the folder
    // and each form of a notice, 27 messages.
    EXPECT_GE(sources.size(), kMessagesNamingAPath);
    EXPECT_GE(table.size(), 27u);
    const std::vector<std::string> faults = faultsOfAll(table, paths);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << listOf(faults);
}

TEST(PwuiviewMessagePaths, EveryCharacterOfAPathInEveryMessageIsDrawnInsideItsTextAreaAtEveryScale)
{
    checkEveryMessage(kPaths, 120);
}

TEST(PwuiviewMessagePaths, EveryLineOfEveryMessageWithAPathOf210CharactersIsInsideItsWindowAtEveryScale)
{
    checkEveryMessage(kLongPaths, 210);
}

TEST(PwuiviewMessagePaths, AMessageTooLongForTheScreenKeepsItsWindowWithinTheScreenAndShowsItsFirstLinesWhole)
{
    // The message that reports a list changed under the window, naming the long path, forty
    // times over: far more lines than the screen holds at any scale.
    const std::vector<Message> table = messages(kLongPaths);
    const auto told = std::find_if(table.begin(), table.end(),
                                   [](const Message& message) { return message.message == "showListAfresh"; });
    ASSERT_NE(told, table.end());
    Message message = *told;
    message.text.clear();
    for (int i = 0; i < 40; ++i)
        message.text += (i > 0 ? " " : "") + told->text;
    std::vector<std::function<Drawn()>> draws;
    for (const double scale : kScales)
        draws.push_back([&message, scale] { return draw(message, message.text, scale); });
    const std::vector<Drawn> results = drawAll(draws);
    std::vector<std::string> faults;
    for (size_t i = 0; i < results.size(); ++i) {
        const std::string where = "at " + scaleText(kScales[i]);
        const Drawn& drawn = results[i];
        if (!drawn.failure.empty()) {
            faults.push_back(where + ": " + drawn.failure);
            continue;
        }
        std::vector<std::string> found;
        checkWindow(drawn, found);
        const std::vector<Ink> lines = messageLines(drawn, kLongPaths);
        if (lines.size() < 3)
            found.push_back(std::to_string(lines.size()) + " lines of the message shown");
        // The first lines in their order, each whole inside the text area and the window; the
        // rest lies below, to be scrolled to.
        int next = 0;
        for (const Ink& line : lines) {
            checkLine(line, lines.front().view, drawn.picture, found);
            if (line.firstChar != next && line.firstChar != next + 1)
                found.push_back("line " + std::to_string(line.line) + " starts at character " +
                                std::to_string(line.firstChar) + " after a line that ended at " +
                                std::to_string(next));
            next = line.endChar;
        }
        if (!lines.empty() && lines.back().endChar >= static_cast<int>(message.text.size()))
            found.push_back("the whole text is shown at once: the screen holds it");
        for (const std::string& fault : found)
            faults.push_back(where + ": " + fault);
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << listOf(faults);
}

} // namespace
