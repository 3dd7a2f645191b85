/*
 * Turns framework strings, lists and error chains into plain standard strings that tests can
 * compare, and provides scopes that change process-wide state and put it back: environment
 * variables, a folder's write access, the log hook. The starting application-data folders are read
 * before the first temporary pair replaces the variables; the program's own pair is built once and
 * handed to child processes through a variable. Folder snapshots map a path to a state text, so
 * two of them compare entry by entry. Nested scopes of one kind must end in reverse order, since
 * each gives back what it found.
 */
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include "Support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/App/CApplicationData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"
#include "Platform/Folders.h"

namespace pwtest {

using brv::CObject;
using brv::CString;

// Lossy for wide text: the unit 0x20AC gives the byte 0xAC, so texts that differ only in their
// high bytes come out equal. show() and unitsOf() keep them apart.
std::string str(const CString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(static_cast<char>(s.unitAt(i)));
    return out;
}

std::string show(const CString& s)
{
    std::string out = s.isWide() ? "16:" : "8:";
    for (int32_t i = 0; i < s.length(); ++i) {
        uint32_t u = s.unitAt(i);
        char buffer[16];
        if (u >= 0x20 && u < 0x7F)
            std::snprintf(buffer, sizeof buffer, "%c", static_cast<char>(u));
        else if (s.isWide())
            std::snprintf(buffer, sizeof buffer, "\\u%04X", u);
        else
            std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
        out += buffer;
    }
    // Looks at the unit just past the text, so unitAt() has to accept the length itself as an
    // index.
    if (s.unitAt(s.length()) != 0)
        out += "<no terminator>";
    return out;
}

std::u16string unitsOf(const CString& s)
{
    std::u16string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(static_cast<char16_t>(s.unitAt(i)));
    return out;
}

CString make8(std::string_view bytes)
{
    CString s;
    s.resize(static_cast<int32_t>(bytes.size()), false);
    // An empty view may have a null data(), which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(s.text8(), bytes.data(), bytes.size());
    return s;
}

CString make16(std::u16string_view units)
{
    CString s;
    // Widened before the resize, so that the string is already 16-bit when its units are written
    // through text16().
    s.widen();
    s.resize(static_cast<int32_t>(units.size()), false);
    for (size_t i = 0; i < units.size(); ++i)
        s.text16()[i] = units[i];
    return s;
}

CString make(bool wide, std::u16string_view units)
{
    if (wide)
        return make16(units);
    std::string bytes;
    for (char16_t u : units)
        bytes.push_back(static_cast<char>(u));
    return make8(bytes);
}

// The lines are copied out before the delete, and the caller must not use chain afterwards. They
// go through str(), so only low bytes survive.
std::vector<std::string> takeLines(brv::CErrorChain* chain)
{
    std::vector<std::string> lines;
    if (chain == nullptr)
        return lines;
    for (int i = 0; i < chain->count(); ++i)
        lines.push_back(str((*chain)[i]));
    delete chain;
    return lines;
}

std::vector<std::string> linesOf(const brv::CStringList& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(show(list[i]));
    return lines;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test has to come first: with a longer tail the subtraction would wrap round and
    // compare() would throw. An empty tail matches every text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

CObject* makeChild(CObject* parent, const char* tag, const char* name,
                   std::initializer_list<std::pair<const char*, const char*>> given, bool fromTemplate,
                   std::vector<std::string>* failure)
{
    brv::CAttrMap attributes;
    for (const auto& [key, value] : given)
        attributes.findOrInsertValue(key).setText(CString(value));
    CObject* created = nullptr;
    brv::CErrorChain* error =
        parent->createChild(&created, CString(tag), CString(name), fromTemplate, &attributes, nullptr);
    // Also entered after a failed createChild(), where the first turn breaks at once. The first
    // attribute that is refused ends the loop and its error is the one reported.
    for (const auto& [key, value] : given) {
        if (error != nullptr || created == nullptr)
            break;
        error = created->setAttrText(CString(key), CString(value), true);
    }
    if (error == nullptr)
        return created;
    std::vector<std::string> lines = takeLines(error);
    // Written only on an error; after a success the caller's vector keeps whatever it held.
    if (failure != nullptr)
        *failure = lines;
    return nullptr;
}

bool storeTextSetting(brv::CApplicationData& store, const char* name, const char* text)
{
    brv::CMemoryWriteBuffer buffer;
    brv::CDataBuffer data;
    brv::CErrorChain* error = buffer.writeString(brv::CString(text));
    // The data is taken only from a buffer that was written in full; an error of either step
    // leaves the store untouched, and its text is dropped.
    if (error == nullptr)
        error = buffer.takeData(data, true);
    if (error != nullptr) {
        delete error;
        return false;
    }
    store.store(brv::CString(name), data, nullptr, brv::CApplicationData::tagOf("dstr"));
    return true;
}

namespace {

std::string folderFrom(int (*query)(char*, size_t))
{
    char buffer[4096];
    const int length = query(buffer, sizeof buffer);
    // A negative length stands for no folder and gives "". Otherwise the returned length, not a
    // terminator, ends the text.
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

} // namespace

const StartingAppDataFolders& startingAppDataFolders()
{
    // Filled on the first call and fixed from then on, so that call must come before the variables
    // are changed.
    static const StartingAppDataFolders folders{folderFrom(&brv::userApplicationDataFolder),
                                                folderFrom(&brv::commonApplicationDataFolder)};
    return folders;
}

namespace {

// The program's folders: the name of those it makes, and the variable through which a
// process it starts again from its own file (a death test's child) finds them.
constexpr const char* kProgramFolders = "pw-test-program-settings";
constexpr const char* kProgramFoldersVariable = "PW_TEST_PROGRAM_SETTINGS";

} // namespace

TemporaryAppDataFolders::TemporaryAppDataFolders(const char* name)
{
    (void)startingAppDataFolders();   // read before the first temporary folders replace them
    const char* inherited = std::getenv(kProgramFoldersVariable);
    std::error_code error;
    // Folders are taken over only for the program's own pair, and only if the variable holds an
    // absolute path with a "user" folder in it. Any other name gets fresh folders, even in a child
    // process.
    if (std::strcmp(name, kProgramFolders) == 0 && inherited != nullptr && inherited[0] == '/'
        && std::filesystem::is_directory(std::string(inherited) + "/user", error)) {
        // Used, never removed here: with nothing to give back, the destructor leaves them.
        base = inherited;
    } else {
        // mkdtemp replaces the six X's in the string itself, so it needs a writable copy.
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        base = made != nullptr ? made : std::string("/tmp/") + name;
        std::filesystem::create_directories(base + "/user");
        std::filesystem::create_directories(base + "/common");
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            const char* value = std::getenv(variable);
            // A lone zero character marks a variable that was not set. No environment value can
            // contain one, so a variable that was set but empty is still given back as empty.
            previous.emplace_back(variable, value != nullptr ? std::string(value) : std::string(1, '\0'));
        }
    }
    setenv("XDG_CONFIG_HOME", (base + "/user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (base + "/common").c_str(), 1);
}

TemporaryAppDataFolders::~TemporaryAppDataFolders()
{
    // Making folders records two variables, so an empty list means the folders were taken over.
    if (previous.empty())
        return;   // another process's folders
    for (const auto& [variable, value] : previous) {
        if (value == std::string(1, '\0'))
            unsetenv(variable.c_str());
        else
            setenv(variable.c_str(), value.c_str(), 1);
    }
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing from the
    // destructor.
    std::filesystem::remove_all(base, ignored);
}

TemporaryAppDataFolders& programAppDataFolders()
{
    static TemporaryAppDataFolders folders(kProgramFolders);
    if (std::getenv(kProgramFoldersVariable) == nullptr)
        setenv(kProgramFoldersVariable, folders.base.c_str(), 1);
    return folders;
}

std::map<std::string, std::string> folderSnapshot(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return entries;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info;
        const std::string path = it->path().string();
        // An entry that vanished since it was listed is skipped. lstat does not follow links, so a
        // symbolic link counts as "other" whatever it points to.
        if (lstat(path.c_str(), &info) != 0)
            continue;
        // A folder's own times follow its entries, which are listed anyway. A file's content
        // counts beside its time: a time may not move within one tick of the file system's
        // clock.
        std::string state;
        if (S_ISDIR(info.st_mode)) {
            state = "folder";
        } else if (S_ISREG(info.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The nanoseconds are not padded: 7 ns after second 5 reads "5.7". That is enough
            // here, as states are only tested for equality.
            state = "file of " + std::to_string(info.st_size) + " bytes, content " +
                    std::to_string(std::hash<std::string>{}(content)) + ", modified " +
                    std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
        } else {
            state = "other";
        }
        // Keeps the leading slash: "/a/b/c" below "/a/b" becomes "/c", so a caller can print
        // folder and change joined.
        entries[path.substr(folder.size())] = state;
    }
    return entries;
}

std::vector<std::string> folderChanges(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after)
{
    // Keyed by path so that both passes come out in one order. A path is either in after (made or
    // changed) or only in before (removed), so neither pass overwrites the other's line.
    std::map<std::string, std::string> changes;
    for (const auto& [path, state] : after) {
        auto old = before.find(path);
        if (old == before.end())
            changes[path] = path + " was made (" + state + ")";
        else if (old->second != state)
            changes[path] = path + " changed (" + old->second + " before, " + state + " now)";
    }
    for (const auto& [path, state] : before) {
        if (after.count(path) == 0)
            changes[path] = path + " was removed";
    }
    std::vector<std::string> lines;
    for (const auto& [path, line] : changes)
        lines.push_back(line);
    return lines;
}

namespace {

// Whether a new file can be made in folder now (a probe, removed at once).
bool takesNewFiles(const std::string& folder)
{
    const std::string probe = folder + "/.pw-probe-" + std::to_string(::getpid());
    // O_EXCL makes an existing file a failure, so the unlink below only removes a file made here.
    // Nothing is written, so a file size limit does not change the answer.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Sets or clears the immutable flag of folder; whether it could.
bool setImmutable(const std::string& folder, bool on)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first, so that only the immutable bit changes and the others are
    // written back as they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

UnwritableFolder::UnwritableFolder(const std::string& folder) : path(folder)
{
    struct stat info {};
    // Takes away the write bits only: 0755 becomes 0555, while mode keeps 0755 for lift(). For
    // root this succeeds without stopping new files, hence the probe before each further step.
    if (::stat(path.c_str(), &info) == 0 && ::chmod(path.c_str(), info.st_mode & 0555) == 0) {
        mode = info.st_mode & 07777;
        chmodded = true;
        how = "the folder's mode bits";
    }
    if (takesNewFiles(path) && ::geteuid() == 0 && setImmutable(path, true)) {
        immutable = true;
        how = "the folder's immutable flag";
    }
    if (takesNewFiles(path)) {
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        oldLimit = limit.rlim_cur;
        // The default action of SIGXFSZ ends the process; with the signal ignored, a write past
        // the limit fails with an error the tested code can handle.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays, so that lift() may raise the soft
        // one again without privileges.
        limit.rlim_cur = 0;
        sizeLimited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        how = sizeLimited ? "a file size limit of 0" : "nothing: the folder takes new files";
    }
}

UnwritableFolder::~UnwritableFolder()
{
    lift();
}

void UnwritableFolder::lift()
{
    // Each measure is undone only if its flag is set, and the flag is then cleared, so the
    // destructor does nothing more after an early lift().
    if (sizeLimited) {
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(oldLimit);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The old handler returns only after the limit is raised, so no write in between can set
        // it off.
        std::signal(SIGXFSZ, oldHandler);
        sizeLimited = false;
    }
    // Must come before the chmod: an immutable folder refuses a change of its mode, even from
    // root.
    if (immutable)
        setImmutable(path, false);
    immutable = false;
    if (chmodded)
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
    chmodded = false;
}

LogCapture::LogCapture() : previous(brv::debugLogHook)
{
    brv::debugLogHook = this;
}

struct Watchdog::State
{
    // Guards done, which the destructor sets and the waiting thread reads.
    std::mutex lock;
    std::condition_variable woken;
    bool done = false;
    std::thread thread;
};

Watchdog::Watchdog(int seconds, const char* what) : state(new State)
{
    State* s = state;
    // Copied for the thread, since what need not outlive the constructor call.
    std::string text(what);
    s->thread = std::thread([s, seconds, text] {
        std::unique_lock<std::mutex> guard(s->lock);
        // The predicate covers a done set before the wait began and ignores spurious wake-ups. The
        // result is false only if the time ran out with done still unset.
        if (!s->woken.wait_for(guard, std::chrono::seconds(seconds), [s] { return s->done; })) {
            std::fprintf(stderr, "Watchdog: %s did not finish within %d s; it hangs.\n", text.c_str(), seconds);
            std::fflush(stderr);
            // Ends the program without running destructors or exit handlers, which could block on
            // the very lock that hangs. The message is flushed first for the same reason.
            std::_Exit(1);
        }
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->done = true;
    }
    state->woken.notify_all();
    // The thread uses the lock and the condition until it returns, so it must be joined before the
    // state is deleted. The notify keeps this from lasting the full time.
    state->thread.join();
    delete state;
}

LogCapture::~LogCapture()
{
    brv::debugLogHook = previous;
}

void LogCapture::logLine(const CString& line)
{
    // The line stays here and is not passed on to previous, so an outer capture misses what an
    // inner one collects.
    lines.push_back(str(line));
}

bool LogCapture::has(const std::string& line) const
{
    for (const std::string& l : lines) {
        // Matches a whole line, not a part of one, in the low-byte form that str() gives.
        if (l == line)
            return true;
    }
    return false;
}

} // namespace pwtest
