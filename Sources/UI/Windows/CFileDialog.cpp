#include "UI/Windows/CFileDialog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Core/App/CApplicationData.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CAllocator.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/StaticInit.h"
#include "Core/Events/CPumpClassRecord.h"
#include "Core/Events/CSystem.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Platform/CCriticalSection.h"
#include "Platform/ChildProcess.h"
#include "Platform/Input.h"
#include "UI/Windows/CViewRole.h"

namespace brv {
namespace {

// The spin count of the service's lock, as for the framework's other user-interface locks.
constexpr int kDialogSpinCount = 4000;
// The timer of a request's target; each target serves one request.
constexpr uint32_t kPollTimerId = 1;
// zenity refuses --attach from this major version on.
constexpr int kZenityWithoutAttach = 4;

// One request in progress.
struct CFileDialogEntry : CPooled
{
    PumpTarget dialogWindow = kNoPumpTarget;    // owned; destroyed when the request ends
    PlatformWindow ownerWindow = kNoPlatformWindow;
    CFileDialogRequest request;                 // as completed by createDialog
    CString requester;                          // full name of the requesting view
    int32_t serverId = 0;                       // its notify server
    CString program;                            // "zenity" or "kdialog"
    CString programPath;                        // where it was found: the file that runs
    ChildProcess child;                         // while the program runs
    char* answer = nullptr;                     // kAnswerLimit bytes while the program runs
    int32_t answerLength = 0;
    bool tooLong = false;

    ~CFileDialogEntry() { freeBlock(answer); }
};

// The service's state. Its teardown at unload ends what still runs: a dialog program left
// behind would answer into a pipe nobody reads, and a target would call code that is gone.
struct CFileDialogService
{
    CCriticalSection lock{kDialogSpinCount};
    CIntMap<CFileDialogEntry*> entries;     // owned
    int32_t nextNumber = 1;
    CPumpClassRecord windowClass;
    int zenityMajor = -1;                   // -1: not asked yet, 0: unknown

    void endAll();
    ~CFileDialogService() { endAll(); }
};

CFileDialogService g_service BRV_STATIC_ORDER(kStaticFileDialogClass);

// Takes entry number out of the map, under the lock; null when there is none.
CFileDialogEntry* takeEntry(int32_t number)
{
    CLockScope scope(g_service.lock);
    CIntMap<CFileDialogEntry*>::Node* node = g_service.entries.find(number);
    if (node == nullptr)
        return nullptr;
    CFileDialogEntry* entry = node->value;
    g_service.entries.erase(node);
    return entry;
}

CFileDialogEntry* findEntry(int32_t number)
{
    CLockScope scope(g_service.lock);
    CIntMap<CFileDialogEntry*>::Node* node = g_service.entries.find(number);
    return node != nullptr ? node->value : nullptr;
}

// Releases everything an entry holds; the entry is out of the map already.
void releaseEntry(CFileDialogEntry* entry)
{
    if (entry == nullptr)
        return;
    childTerminate(entry->child, CFileDialog::kTerminateGraceMs);
    if (entry->dialogWindow != kNoPumpTarget)
        pumpDestroyTarget(entry->dialogWindow);
    delete entry;
}

void endRequest(int32_t number)
{
    releaseEntry(takeEntry(number));
}

void CFileDialogService::endAll()
{
    for (;;) {
        CFileDialogEntry* entry = nullptr;
        {
            CLockScope scope(lock);
            CIntMap<CFileDialogEntry*>::Iterator first = entries.begin();
            if (!(first != entries.end()))
                break;
            entry = (*first)->value;
            entries.erase(*first);
        }
        releaseEntry(entry);
    }
}

CString utf8Of(const CString& text)
{
    CString out;
    text.toUtf8(out);
    return out;
}

// Index of the last unit c in text; -1 when there is none.
int32_t lastIndexOf(const CString& text, uint32_t c)
{
    int32_t found = -1;
    for (int32_t i = 0; i < text.length(); ++i)
        if (text.unitAt(i) == c)
            found = i;
    return found;
}

bool isAbsolute(const CString& path)
{
    return path.length() > 0 && path.unitAt(0) == '/';
}

// The major version of the zenity at path (0 when it does not say), asked once per process.
int zenityMajorVersion(const CString& path)
{
    if (g_service.zenityMajor >= 0)
        return g_service.zenityMajor;
    const char* argv[] = {"zenity", "--version", nullptr};
    char output[64];
    g_service.zenityMajor = 0;
    if (childRunForOutput(path.text8(), argv, output, sizeof(output), CFileDialog::kVersionProbeMs))
        g_service.zenityMajor = std::atoi(output);
    return g_service.zenityMajor;
}

// The owned texts of one program's argument vector.
class CArguments
{
public:
    void add(const CString& utf8) { texts.append(utf8); }
    void add(const char* text) { texts.append(CString(text)); }
    void add(const char* option, const CString& utf8Value)
    {
        CString text(option);
        text.append(utf8Value);
        texts.append(text);
    }
    int count() const { return texts.count(); }
    // The vector, valid while the texts live; at most kMaxArguments entries are passed.
    static constexpr int kMaxArguments = 256;
    const char* const* vector()
    {
        const int n = texts.count() < kMaxArguments ? texts.count() : kMaxArguments;
        for (int i = 0; i < n; ++i)
            pointers[i] = texts[i].text8();
        pointers[n] = nullptr;
        return pointers;
    }

private:
    CStringList texts;
    const char* pointers[kMaxArguments + 1] = {};
};

// The filters with the default first (both programs preselect the first), then the others
// in key order: each as its description "Name (*.ext)" and its pattern "*.ext", followed by
// "*.EXT" where the capitals differ: names are case-sensitive here, and files made on
// systems where they are not often carry their extension in capitals.
void filterTexts(const CFileDialogRequest& request, CStringList& names, CStringList& patterns)
{
    auto addOne = [&](const CString& key, const CString& description) {
        CString name(description);
        name.append(" (*.");
        name.append(key);
        name.append(")");
        CString pattern("*");
        if (!key.isEmpty()) {
            pattern.append(".");
            pattern.append(key);
            CString capitals;
            for (int32_t i = 0; i < key.length(); ++i) {
                const uint32_t unit = key.unitAt(i);
                capitals.appendUnit(unit >= 'a' && unit <= 'z' ? unit - 'a' + 'A' : unit);
            }
            if (capitals != key) {
                pattern.append(" *.");
                pattern.append(capitals);
            }
        }
        names.append(utf8Of(name));
        patterns.append(utf8Of(pattern));
    };
    if (CStringMap<CString>::Node* node = request.filters.find(request.defaultFilter))
        addOne(node->key, node->value);
    for (CStringMap<CString>::Node* node : request.filters)
        if (node->key != request.defaultFilter)
            addOne(node->key, node->value);
}

// The absolute place the dialog starts at: the folder, and for open and save the proposed
// name in it; empty when the request names no usable folder.
CString startPath(const CFileDialogRequest& request)
{
    const CString& folder = request.initialFolder;
    const bool hasFolder = isAbsolute(folder);
    CString start;
    if (hasFolder) {
        start = folder;
        if (folder.unitAt(folder.length() - 1) != '/')
            start.append("/");
    }
    if (request.mode != CFileDialogRequest::kFolder && !request.fileName.isEmpty()) {
        if (!hasFolder)
            return CString();
        start.append(request.fileName);
    }
    return utf8Of(start);
}

void zenityArguments(const CFileDialogEntry& entry, CArguments& args)
{
    const CFileDialogRequest& request = entry.request;
    args.add("zenity");
    args.add("--file-selection");
    if (request.mode == CFileDialogRequest::kSave) {
        args.add("--save");
        args.add("--confirm-overwrite");
    } else if (request.mode == CFileDialogRequest::kFolder) {
        args.add("--directory");
    } else if (request.multiple) {
        args.add("--multiple");
        args.add("--separator=\n");
    }
    // Outside text only ever follows "=" inside its own argument: never an option.
    CString start = startPath(request);
    if (!start.isEmpty())
        args.add("--filename=", start);
    else if (request.mode != CFileDialogRequest::kFolder && !request.fileName.isEmpty())
        args.add("--filename=", utf8Of(request.fileName));
    if (request.mode != CFileDialogRequest::kFolder) {
        CStringList names;
        CStringList patterns;
        filterTexts(request, names, patterns);
        for (int i = 0; i < names.count(); ++i) {
            CString filter(names[i]);
            filter.append(" | ");
            filter.append(patterns[i]);
            args.add("--file-filter=", filter);
        }
    }
    const PlatformWindow top = inputTopLevelOf(entry.ownerWindow);
    if (top != kNoPlatformWindow && zenityMajorVersion(entry.programPath) > 0
        && zenityMajorVersion(entry.programPath) < kZenityWithoutAttach)
        args.add("--attach=", CString::fromInt(static_cast<int32_t>(top), 0, 10));
}

void kdialogArguments(const CFileDialogEntry& entry, CArguments& args)
{
    const CFileDialogRequest& request = entry.request;
    args.add("kdialog");
    const PlatformWindow top = inputTopLevelOf(entry.ownerWindow);
    if (top != kNoPlatformWindow) {
        args.add("--attach");
        args.add(CString::fromInt(static_cast<int32_t>(top), 0, 10));
    }
    if (request.mode == CFileDialogRequest::kSave)
        args.add("--getsavefilename");
    else if (request.mode == CFileDialogRequest::kFolder)
        args.add("--getexistingdirectory");
    else
        args.add("--getopenfilename");
    // The start is a positional argument: it is always absolute, so it cannot read as an
    // option; without a folder the dialog starts in the user's home folder.
    CString start = startPath(request);
    if (start.isEmpty()) {
        const char* home = std::getenv("HOME");
        start = (home != nullptr && home[0] == '/') ? CString(home) : CString("/");
        if (request.mode != CFileDialogRequest::kFolder && !request.fileName.isEmpty()) {
            start.append("/");
            start.append(utf8Of(request.fileName));
        }
    }
    args.add(start);
    if (request.mode != CFileDialogRequest::kFolder) {
        CStringList names;
        CStringList patterns;
        filterTexts(request, names, patterns);
        CString filter;
        for (int i = 0; i < names.count(); ++i) {
            if (i > 0)
                filter.append("\n");
            filter.append(patterns[i]);
            filter.append("|");
            filter.append(names[i]);
        }
        args.add(filter);
        if (request.mode == CFileDialogRequest::kOpen && request.multiple) {
            args.add("--multiple");
            args.add("--separate-output");
        }
    }
}

// The answer's lines as the result list: one full path, or (several files) their folder
// and then their names. Any line that is not an absolute path makes it no choice.
void resultOf(const CFileDialogEntry& entry, CStringList& result)
{
    result.clear();
    CString text;
    CString raw;
    raw.resize(entry.answerLength, false);
    std::memcpy(raw.text8(), entry.answer, static_cast<size_t>(entry.answerLength));
    text.assignUtf8(raw.text8());
    CStringList lines;
    text.split(lines, '\n', true);
    CStringList paths;
    for (int i = 0; i < lines.count(); ++i) {
        CString line(lines[i]);
        if (line.length() > 0 && line.unitAt(line.length() - 1) == '\r')
            line = line.mid(0, line.length() - 1);
        if (line.isEmpty())
            continue;
        if (!isAbsolute(line))
            return;
        paths.append(line);
    }
    if (paths.count() == 0)
        return;
    if (paths.count() == 1 || !entry.request.multiple || entry.request.mode != CFileDialogRequest::kOpen) {
        result.append(paths[0]);
        return;
    }
    // Several files: the folder of the first, then the names of those in that folder (the
    // answer's form has one folder; a file from another folder cannot be expressed in it).
    const int32_t slash = lastIndexOf(paths[0], '/');
    const CString folder(paths[0].mid(0, slash > 0 ? slash : 1));
    result.append(folder);
    for (int i = 0; i < paths.count(); ++i) {
        const CString& path = paths[i];
        const int32_t last = lastIndexOf(path, '/');
        if (path.mid(0, last > 0 ? last : 1) == folder && last + 1 < path.length())
            result.append(path.mid(last + 1, -1));
    }
}

// The extension of name (after its last "."), with the default filter's rule: a name
// without one takes the default filter and "." + it.
CString extensionFor(CString& name, const CString& defaultFilter)
{
    const int32_t dot = lastIndexOf(name, '.');
    CString extension = dot >= 0 ? name.mid(dot + 1, -1) : CString();
    if (extension.isEmpty() && !defaultFilter.isEmpty()) {
        extension = defaultFilter;
        name.append(".");
        name.append(defaultFilter);
    }
    return extension;
}

void rememberFolder(const CFileDialogRequest& request, const CString& path)
{
    if (request.folderItem.isEmpty() || utf8Of(path).length() > CFileDialog::kFolderLimit)
        return;
    CMemoryWriteBuffer stream;
    CDataBuffer data;
    CErrorChain* error = stream.writeString(path);
    if (error == nullptr)
        error = stream.takeData(data, false);
    if (error != nullptr) {
        CErrorChain::logAndFree(BRV_PASS(error, CString::emptyString));
        return;
    }
    CLocalData::instance().store(request.folderItem, data, nullptr, CApplicationData::tagOf("adat"));
}

// Starts the program of request number: the message kRunMessage.
CErrorChain* runRequest(int32_t number)
{
    CFileDialogEntry* entry = findEntry(number);
    if (entry == nullptr || entry->child.pid != 0)
        return nullptr;
    const int32_t mode = entry->request.mode;
    if (mode != CFileDialogRequest::kOpen && mode != CFileDialogRequest::kSave && mode != CFileDialogRequest::kFolder) {
        endRequest(number);
        return BRV_ERROR(CString::emptyString, "@brvstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.");
    }
    CArguments args;
    if (entry->program == CString("zenity"))
        zenityArguments(*entry, args);
    else
        kdialogArguments(*entry, args);

    entry->answer = static_cast<char*>(allocateBlock(static_cast<size_t>(CFileDialog::kAnswerLimit)));
    entry->answerLength = 0;
    int error = entry->answer == nullptr ? ENOMEM : childStart(entry->programPath.text8(), args.vector(), entry->child);
    if (error == 0) {
        int timerError = 0;
        if (pumpSetTimer(entry->dialogWindow, kPollTimerId, CFileDialog::kPollMs, &timerError) == 0)
            error = timerError != 0 ? timerError : EBADF;
    }
    if (error != 0) {
        const CString program(entry->program);
        endRequest(number);
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileDialog_handleEvent_StartError Unable to start the file dialog '%1' (error %2).",
                         program, CString::fromInt(error, 0, 10));
    }
    return nullptr;
}

// A tick of request number's timer: reads what the program wrote and, once it has ended,
// answers.
CErrorChain* pollRequest(int32_t number)
{
    CFileDialogEntry* entry = findEntry(number);
    if (entry == nullptr || entry->child.pid == 0)
        return nullptr;
    const EChildRead state =
        childReadAvailable(entry->child, entry->answer, CFileDialog::kAnswerLimit, &entry->answerLength);
    if (state == EChildRead::kTooLong) {
        endRequest(number);
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileDialog_readAnswer_TooLong The file dialog's answer is longer than %1 bytes; it "
                         "is ignored.",
                         CString::fromInt(CFileDialog::kAnswerLimit, 0, 10));
    }
    int32_t exitCode = -1;
    if (!childTryReap(entry->child, &exitCode))
        return nullptr;
    // The program has ended: the rest of its answer is in the pipe.
    if (childReadAvailable(entry->child, entry->answer, CFileDialog::kAnswerLimit, &entry->answerLength)
        == EChildRead::kTooLong) {
        endRequest(number);
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileDialog_readAnswer_TooLong The file dialog's answer is longer than %1 bytes; it "
                         "is ignored.",
                         CString::fromInt(CFileDialog::kAnswerLimit, 0, 10));
    }
    CStringList result;
    if (exitCode == 0)
        resultOf(*entry, result);
    CFileDialog::sendResult(number, result);
    return nullptr;
}

} // namespace

CErrorChain* CFileDialog::init(const CString& prefix)
{
    CString name(prefix);
    name.append("FileDialog");
    int error = g_service.windowClass.registerClass(name, &CFileDialog::windowProc);
    if (error != 0 && error != EEXIST)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileDialog_init_RegClassError Unable to register window class '%1' (error %2).",
                         name.narrowed(), CString::fromInt(error, 0, 10));
    return nullptr;
}

void CFileDialog::shutdown()
{
    g_service.endAll();
    g_service.windowClass.unregisterClass();
}

const CString& CFileDialog::className()
{
    return g_service.windowClass.className;
}

int32_t CFileDialog::pendingCount()
{
    CLockScope scope(g_service.lock);
    return g_service.entries.size();
}

int32_t CFileDialog::nextNumber()
{
    CLockScope scope(g_service.lock);
    return g_service.nextNumber;
}

CErrorChain* CFileDialog::createDialog(CObject* view, const CFileDialogRequest& request)
{
    if (view == nullptr)
        return nullptr;
    char path[kChildPathCapacity];
    const char* program = childFindProgram("zenity", path, sizeof path)    ? "zenity"
                          : childFindProgram("kdialog", path, sizeof path) ? "kdialog"
                                                                           : nullptr;
    if (program == nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileDialog_createDialog_NoProgram Unable to show a file dialog: neither zenity nor "
                         "kdialog is installed. Install the zenity package (or kdialog) and try again.");

    int error = ENOENT;
    PumpTarget target = kNoPumpTarget;
    if (!className().isEmpty())
        target = pumpCreateTarget(className().text8(), &error);
    if (target == kNoPumpTarget)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CFileDialog_createDialog_CreateWin Unable to create new window (error %1).",
                         CString::fromInt(error, 0, 10));

    CFileDialogEntry* entry = new CFileDialogEntry();
    entry->dialogWindow = target;
    entry->program = program;
    entry->programPath = path;
    if (CViewRole* role = dynamic_cast<CViewRole*>(view))
        entry->ownerWindow = role->ownerWindow();
    entry->request = request;
    entry->requester = view->fullName;
    entry->serverId = view->getNotifyServerId();
    CFileDialogRequest& own = entry->request;

    // Characters no proposed name may hold; the colon is allowed. A backslash is an
    // ordinary character of a file name here, so it stays.
    if (own.mode == CFileDialogRequest::kSave) {
        CString name;
        for (int32_t i = 0; i < own.fileName.length(); ++i) {
            const uint32_t c = own.fileName.unitAt(i);
            const bool refused = c == '|' || c == '/' || c == '*' || c == '"' || c == '>' || c == '<' || c == '?';
            name.appendUnit(refused ? ' ' : c);
        }
        own.fileName = name;
    }
    if (own.defaultFilter.isEmpty()) {
        CStringMap<CString>::Iterator first = own.filters.begin();
        if (first != own.filters.end())
            own.defaultFilter = (*first)->key;
    }
    if (!own.folderItem.isEmpty()) {
        CDataBuffer data;
        CLocalData::instance().load(own.folderItem, data, CApplicationData::tagOf("adat"), true);
        if (data.size() > 0) {
            CMemoryReader reader(data.data(), data.size());
            CString folder;
            if (CErrorChain* readError = reader.readString(folder)) {
                releaseEntry(entry);
                return BRV_PASS(readError, CString::emptyString);
            }
            // A stored folder longer than any path is not used.
            if (utf8Of(folder).length() <= kFolderLimit)
                own.initialFolder = folder;
        }
    }

    int32_t number = 0;
    {
        CLockScope scope(g_service.lock);
        number = g_service.nextNumber++;
        g_service.entries.findOrInsert(number)->value = entry;
    }
    // The target's timer finds its request by the number in the target's data.
    pumpSetTargetData(target, reinterpret_cast<void*>(static_cast<intptr_t>(number)));
    if (CErrorChain* postError = CSystem::sendEvent(target, kRunMessage, number)) {
        endRequest(number);
        return BRV_PASS(postError, CString::emptyString);
    }
    return nullptr;
}

intptr_t CFileDialog::windowProc(uint64_t target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    CErrorChain* error = nullptr;
    if (message == kRunMessage)
        error = runRequest(static_cast<int32_t>(lParam));
    else if (message == kPumpTimerMessage)
        error = pollRequest(static_cast<int32_t>(reinterpret_cast<intptr_t>(pumpTargetData(target))));
    else
        return pumpDefaultProc(target, message, wParam, lParam);
    if (error != nullptr)
        CErrorChain::logAndFree(BRV_PASS(error, CString::emptyString));
    return 0;
}

void CFileDialog::sendResult(int32_t number, const CStringList& result)
{
    CFileDialogEntry* entry = findEntry(number);
    if (entry == nullptr)
        return;
    const CFileDialogRequest& request = entry->request;
    if (result.count() > 0 && !result[0].isEmpty()) {
        CString path(result[0]);
        CAttrMap attributes;
        attributes.copyFrom(request.eventAttributes);
        if (result.count() > 1) {
            if (path.unitAt(path.length() - 1) != '/')
                path.append("/");
            for (int k = 1; k < result.count(); ++k) {
                CString name(result[k]);
                const CString extension = extensionFor(name, request.defaultFilter);
                const CString index = CString::fromInt(k, 0, 10);
                CString nameKey("filename");
                nameKey.append(index);
                CString extensionKey("extension");
                extensionKey.append(index);
                attributes.findOrInsertString(nameKey)->value.setText(name);
                attributes.findOrInsertString(extensionKey)->value.setText(extension);
            }
            attributes.findOrInsertValue("filecount").setInt(result.count() - 1);
        } else {
            CString name;
            if (request.mode != CFileDialogRequest::kFolder) {
                const int32_t slash = lastIndexOf(path, '/');
                name = path.mid(slash + 1, -1);
                path = slash >= 0 ? path.mid(0, slash + 1) : CString();
            }
            CString extension;
            if (!name.isEmpty())
                extension = extensionFor(name, request.defaultFilter);
            if (request.multiple) {
                attributes.findOrInsertValue("filecount").setInt(1);
                attributes.findOrInsertValue("filename1").setText(name);
                attributes.findOrInsertValue("extension1").setText(extension);
            } else {
                attributes.findOrInsertValue("filename").setText(name);
                attributes.findOrInsertValue("extension").setText(extension);
            }
        }
        attributes.findOrInsertValue("path").setText(path);
        rememberFolder(request, path);
        if (CErrorChain* error =
                CNotifyServer::postByIdentifier(entry->serverId, entry->requester, request.eventName, attributes))
            CErrorChain::logAndFree(BRV_PASS(error, CString::emptyString));
    }
    endRequest(number);
}

} // namespace brv
