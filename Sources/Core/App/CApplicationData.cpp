#include "Core/App/CApplicationData.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string.h>

#include <zlib.h>

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Events/CSystem.h"
#include "Platform/CPlatformFile.h"
#include "Platform/Folders.h"

namespace brv {

namespace {

// What stands in an item's place is read, copied and replaced only when it is a regular file:
// a named pipe would hold the host waiting for a writer that never comes (at an instance's
// start, or in its editor), and a device or socket is no item of the user's. Anything else is
// met as a folder is: an open that fails, never waited on, read or written over.
constexpr CPlatformFile::EKind kItemFile = CPlatformFile::EKind::kRegularFile;

// A folder from the platform (UTF-8), or empty when there is none.
CString platformFolder(int (*query)(char*, size_t))
{
    char buffer[4096];
    if (query(buffer, sizeof buffer) <= 0)
        return CString();
    CString path;
    path.assignUtf8(buffer);
    return path;
}

// Opens one place of an item; null when it does not open, error (when given) then getting
// the system's reason: the next place is tried either way, but a file that is there and
// does not open must not be taken for none.
CPosInputStream* openFile(const CString& path, int* error = nullptr)
{
    CFileReader* reader = new CFileReader();
    if (reader == nullptr) {
        if (error != nullptr)
            *error = ENOMEM;
        return nullptr;
    }
    if (CErrorChain* chain = reader->open(path, 0, kItemFile)) {
        if (error != nullptr)
            *error = reader->openError();
        delete chain;
        delete reader;
        return nullptr;
    }
    return reader;
}

// Reads the one block tagged tag that stream holds into bytes, then closes the stream and
// deletes it (owned). Whether it read whole; its damage is not logged: the item's readers meet
// it.
bool readBlock(CPosInputStream* stream, CDataBuffer& bytes, uint32_t tag)
{
    CErrorChain* chain = stream->readCompressedData(bytes, tag);
    const bool whole = chain == nullptr;
    delete chain;
    if (CFileReader* file = dynamic_cast<CFileReader*>(stream)) {
        CErrorChain::logAndFree(file->close());
    }
    delete stream;
    return whole;
}

CPosInputStream* openResource(const CString& name)
{
    CResourceReader* reader = new CResourceReader();
    if (reader == nullptr)
        return nullptr;
    if (CErrorChain* chain = reader->open(name)) {
        delete chain;
        delete reader;
        return nullptr;
    }
    return reader;
}

// Whether the file at path (a platform path) is not there, after opening it failed with
// errno error. Out of descriptors an open fails before the name is looked up, so a failure
// other than "no such file" is checked by a look-up that needs none.
bool isMissing(const char* path, int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return true;
    int64_t written = 0;
    const int found = fileWrittenTime(path, &written);
    return found == ENOENT || found == ENOTDIR;
}

// How long a store waits for another process's store of the same folder to end. A store of the
// largest list (12 MiB) ends well within it on a disk that works; past it (a process stopped in
// the middle of its store) the store goes on without the lock, rather than freeze every other
// host's window. Neither then writes over the other unseen: each replaces only the file it
// looked at, and the one that comes second is refused and reads the other's.
constexpr int kFolderLockWaitMs = 3000;

// The folder's lock for one store: another process storing an item of the same folder waits
// until this one has looked at the file and replaced it, so neither writes over what the other
// stored without seeing it.
class CFolderLockScope
{
public:
    explicit CFolderLockScope(const CString& platformPath)
    {
        if (lockFolder(platformPath.text8(), kFolderLockWaitMs, &handle) != 0)
            handle = -1;
    }
    ~CFolderLockScope() { unlockFolder(handle); }

private:
    int handle = -1;

    CFolderLockScope(const CFolderLockScope&) = delete;
    CFolderLockScope& operator=(const CFolderLockScope&) = delete;
};

// Item names become file names; one that could leave the store's folder is no item.
bool isItemName(const CString& name)
{
    if (name.isEmpty())
        return false;
    for (int32_t i = 0; i < name.length(); ++i) {
        uint32_t c = name.unitAt(i);
        if (c == '/' || c == '\\' || c == 0)
            return false;
        if (c == '.' && i + 1 < name.length() && name.unitAt(i + 1) == '.')
            return false;
    }
    return true;
}

// The size and Adler-32 sum of the file at path (UTF-8); 0, else errno.
int measureFile(const char* path, int64_t& size, uint32_t& sum)
{
    CPlatformFile file;
    if (int error = file.openForReading(path, kItemFile))
        return error;
    uint8_t chunk[16384];
    uLong adler = adler32(0L, nullptr, 0);
    size = 0;
    for (;;) {
        int32_t done = 0;
        if (int error = file.read(chunk, static_cast<int32_t>(sizeof chunk), &done))
            return error;
        if (done == 0)
            break;
        adler = adler32(adler, chunk, static_cast<uInt>(done));
        size += done;
    }
    sum = static_cast<uint32_t>(adler);
    return 0;
}

// Whether the file at copy holds exactly the size bytes of the file at path.
bool sameFile(const char* path, const char* copy, int64_t size)
{
    CPlatformFile a;
    CPlatformFile b;
    int64_t copySize = -1;
    if (a.openForReading(path, kItemFile) != 0 || b.openForReading(copy, kItemFile) != 0 || b.size(&copySize) != 0 ||
        copySize != size)
        return false;
    uint8_t left[8192];
    uint8_t right[8192];
    for (;;) {
        int32_t doneA = 0;
        int32_t doneB = 0;
        if (a.read(left, static_cast<int32_t>(sizeof left), &doneA) != 0 ||
            b.read(right, static_cast<int32_t>(sizeof right), &doneB) != 0 || doneA != doneB)
            return false;
        if (doneA == 0)
            return true;
        if (std::memcmp(left, right, static_cast<size_t>(doneA)) != 0)
            return false;
    }
}

// Copies the file at from to to (UTF-8 paths), through a temporary file: a copy there before
// stays whole until this one is. 0, else errno (a short write counts as a full disk); atCopy
// tells whether the failure was the copy's (its name, its folder, its writes) rather than the
// reading of from.
int copyFile(const char* from, const char* to, bool& atCopy)
{
    atCopy = false;
    CPlatformFile in;
    if (int error = in.openForReading(from, kItemFile))
        return error;
    atCopy = true;
    CPlatformFile out;
    if (int error = out.openForWriting(to, false, kItemFile))
        return error;
    uint8_t chunk[16384];
    for (;;) {
        int32_t done = 0;
        int error = in.read(chunk, static_cast<int32_t>(sizeof chunk), &done);
        atCopy = error == 0;
        if (error == 0 && done == 0)
            return out.close();
        int32_t written = 0;
        if (error == 0)
            error = out.write(chunk, done, &written);
        if (error == 0 && written != done)
            error = ENOSPC;
        if (error != 0) {
            out.keepOldFileOnClose();
            out.close();
            return error;
        }
    }
}

} // namespace

CApplicationData::CApplicationData(const char* folder, const char* moduleSubfolder, const char* prefix)
    : CBridgeBase(), folder(folder), moduleSubfolder(moduleSubfolder), prefix(prefix)
{
}

CApplicationData::~CApplicationData()
{
    for (CIntMap<CCacheEntry*>::Node* node : cache)
        delete node->value;
    cache.clear();
    for (CIntMap<CDamage*>::Node* node : damages)
        delete node->value;
    damages.clear();
    for (CIntMap<CFileKnown*>::Node* node : known)
        delete node->value;
    known.clear();
    delete zip;
}

bool CApplicationData::findFolders()
{
    CString user = platformFolder(&userApplicationDataFolder);
    if (user.isEmpty())
        return false;
    userPath = user;
    userPath.append("/");
    userPath.append(folder);

    CString common = platformFolder(&commonApplicationDataFolder);
    if (!common.isEmpty()) {
        commonPath = common;
        commonPath.append("/");
        commonPath.append(folder);
    }
    return true;
}

int32_t CApplicationData::idOf(const CString& name)
{
    CStringMap<int32_t>::Node* node = ids.find(name);
    if (node != ids.end())
        return node->value;
    const CRefusalWatch watch;
    node = ids.findOrInsert(name, lastId + 1);
    if (node == nullptr)
        return 0;
    if (watch.refused()) {
        ids.erase(node);   // its name came out cut: it would stand for another item
        return 0;
    }
    return ++lastId;
}

bool CApplicationData::usableForLoad()
{
    if (!foldersSearched) {
        foldersSearched = true;
        if (!findFolders())
            disable();
    }
    return !(creationTried && !userFolderReady);
}

bool CApplicationData::usableForStore()
{
    if (!foldersSearched) {
        foldersSearched = true;
        creationTried = true;
        userFolderReady = findFolders() && userPath.createPath();
        if (!userFolderReady)
            disable();
    } else if (!creationTried) {
        creationTried = true;
        userFolderReady = userPath.createPath();
        if (!userFolderReady)
            disable();
    }
    return !(creationTried && !userFolderReady);
}

void CApplicationData::disable()
{
    creationTried = true;
    userFolderReady = false;
    if (disabledLogged)
        return;
    disabledLogged = true;
    CString line("Application data in '");
    line.append(folder).append("' cannot be kept: the user's application-data folder ");
    line.append(userPath.isEmpty() ? CString("is unknown") : CString("'").append(userPath).append("' cannot be created"));
    line.append(".");
    debugLog(line.narrowed());
}

CApplicationData::CCacheEntry* CApplicationData::cacheItem(int32_t id, uint32_t tag, const CDataBuffer& bytes)
{
    CIntMap<CCacheEntry*>::Node* node = cache.find(id);
    CCacheEntry* entry = node != cache.end() ? node->value : nullptr;
    if (entry == nullptr) {
        entry = new CCacheEntry();
        // Out of memory: the item stays uncached and is read from its file next time.
        if (entry == nullptr)
            return nullptr;
        if (cache.findOrInsert(id, entry) == nullptr) {
            delete entry;
            return nullptr;
        }
    }
    entry->tag = tag;
    uint8_t* to = &entry->bytes == &bytes ? entry->bytes.data() : entry->bytes.reuse(bytes.size());
    if (to == nullptr && bytes.size() != 0) {
        // Out of memory: no cached bytes rather than wrong ones; the file is read next time.
        cache.erase(cache.find(id));
        delete entry;
        return nullptr;
    }
    if (to != bytes.data() && bytes.size() > 0)
        std::memcpy(to, bytes.data(), static_cast<size_t>(bytes.size()));
    return entry;
}

int64_t CApplicationData::getKey(int64_t key)
{
    const CString* name = reinterpret_cast<const CString*>(static_cast<intptr_t>(key));
    CLockScope scope(lock);
    return idOf(*name);
}

void CApplicationData::load(const CString& name, CDataBuffer& out, uint32_t tag, bool reload, bool* damaged,
                            int* openError, uint64_t* generation)
{
    bool tell = false;
    int32_t id = 0;
    {
        CLockScope scope(lock);
        id = loadLocked(name, out, tag, reload, damaged, openError, generation, tell);
    }
    // Readers that hold other bytes (read before, or nothing of a file that did not open) take
    // what the file holds now.
    if (tell && id != 0) {
        CBridgeNotice notice{nullptr, id};
        notify(&notice);
    }
}

int32_t CApplicationData::loadLocked(const CString& name, CDataBuffer& out, uint32_t tag, bool reload, bool* damaged,
                                     int* openError, uint64_t* generation, bool& tell)
{
    if (damaged != nullptr)
        *damaged = false;
    if (openError != nullptr)
        *openError = 0;
    if (generation != nullptr)
        *generation = 0;
    if (!isItemName(name) || !usableForLoad()) {
        out.release();
        return 0;
    }

    const int32_t id = idOf(name);
    CIntMap<CCacheEntry*>::Node* cached = id != 0 ? cache.find(id) : cache.end();
    bool read = false;
    bool held = false;   // readers hold something of the item: what was cached, or nothing of a
                         // file held unread
    // A file as this process last met it holds nothing its cache does not: read again, it
    // would undo a store of this process that failed (its new bytes cached, the file as it was).
    if (cached != cache.end() && reload && fileAsMet(id, name, cached, tag))
        reload = false;
    if (cached == cache.end() || reload) {
        CFileKnown* file = id != 0 ? knownOf(id) : nullptr;
        CUserPlace user;
        CPosInputStream* stream = openUserPlace(id, file, name, tag, user);
        if (stream == nullptr)
            stream = openOtherPlaces(name);
        const bool opened = stream != nullptr;
        // Not logged here: a damaged item is answered as a missing one (below), and the caller
        // that falls back on another copy logs that, naming itself, as its first line (the
        // preset lists); the store's own reason would only stand before it.
        read = stream != nullptr && readBlock(stream, out, tag);
        if (damaged != nullptr)
            *damaged = user.unopened || (stream != nullptr && !read);
        if (openError != nullptr)
            *openError = user.openError;
        held = recordUserPlace(id, file, tag, user, read) || cached != cache.end();
        if (file != nullptr && !user.unopened && user.seenError == 0)
            file->metWhole = read || !opened;
    }
    if (read && id != 0)
        tell = takeRead(id, tag, out) && held;
    else if (!read)
        answerCached(cached, tag, out);
    if (generation != nullptr && id != 0)
        *generation = generationOf(id);
    return id;
}

CPosInputStream* CApplicationData::openUserPlace(int32_t id, CFileKnown* file, const CString& name, uint32_t tag,
                                                 CUserPlace& user)
{
    if (userPath.isEmpty())
        return nullptr;
    CString userFile(userPath);
    userFile.append(name);
    // Looked at before it is opened: a file that takes the name in between is read under the
    // older stamp, and is only read once more at the next look.
    if (file != nullptr)
        user.seenError = stampOfKnown(*file, name, user.seen);
    int error = 0;
    CPosInputStream* stream = openFile(userFile, &error);
    user.opened = stream != nullptr;
    // The user's file is there but did not open (no descriptor left, no permission): the
    // later places are read as the loading rule asks, but what the user's file holds is
    // unknown, so no store may write over it before it is read or copied.
    if (stream == nullptr && error != 0) {
        CString platformPath;
        CFileReader::toPlatformPath(userFile, platformPath);
        user.unopened = !isMissing(platformPath.text8(), error);
    }
    if (user.unopened) {
        user.openError = error;
        if (id != 0)
            holdUnread(id, tag);
    }
    return stream;
}

CPosInputStream* CApplicationData::openOtherPlaces(const CString& name) const
{
    CPosInputStream* stream = nullptr;
    if (!commonPath.isEmpty()) {
        CString path(commonPath);
        stream = openFile(path.append(name));
    }
    // The library's own folder, recorded at start-up.
    if (stream == nullptr && !g_moduleFolder.isEmpty()) {
        CString path(g_moduleFolder);
        path.append(moduleSubfolder);
        stream = openFile(path.append(name));
    }
    if (stream == nullptr) {
        CString resource(prefix);
        stream = openResource(resource.append(name));
    }
    return stream;
}

bool CApplicationData::recordUserPlace(int32_t id, CFileKnown* file, uint32_t tag, const CUserPlace& user, bool read)
{
    // The user's file opened: its readers have met it, and a hold for want of reading it ends;
    // read whole, nothing in it is out of the user's reach any more.
    bool wasUnread = false;
    CIntMap<CDamage*>::Node* damage = user.opened && id != 0 ? damages.find(id) : damages.end();
    if (damage != damages.end()) {
        wasUnread = damage->value->unread;
        damage->value->unread = false;
        if (read)
            damage->value->unkept = false;
    }
    // What the user's place held is now known here, unless it did not open.
    if (file != nullptr) {
        file->tag = tag;
        if (!user.unopened && user.seenError == 0) {
            // Damaged bytes of another file than the one met before are news to its readers.
            if (user.opened && !read && !(file->stamped && file->stamp == user.seen))
                file->generation = ++lastGeneration;
            file->stamp = user.seen;
            file->stamped = true;
            // What a setting's store was held over is no longer what stands there.
            file->heldOver = false;
        }
    }
    return wasUnread;
}

bool CApplicationData::fileAsMet(int32_t id, const CString& name, CIntMap<CCacheEntry*>::Node* cached, uint32_t tag)
{
    CIntMap<CFileKnown*>::Node* node = known.find(id);
    CIntMap<CDamage*>::Node* damage = damages.find(id);
    // A file held for want of reading or copying it is tried again, unless a setting's value was
    // stored over it since: the user's value holds while the file stays as that store met it.
    if (userPath.isEmpty() || node == known.end() || !node->value->stamped || !node->value->metWhole ||
        cached->value->tag != tag ||
        (damage != damages.end() && (damage->value->unread || damage->value->unkept) && !node->value->heldOver))
        return false;
    // Nobody stores a setting held over what stood in its place by removing that: its value
    // holds until another file stands there.
    CFileStamp now;
    return stampOfKnown(*node->value, name, now) == 0 &&
           (now == node->value->stamp || (node->value->heldOver && now.size < 0));
}

void CApplicationData::answerCached(CIntMap<CCacheEntry*>::Node* cached, uint32_t tag, CDataBuffer& out) const
{
    // Bytes cached under another tag are another format: the caller could not read them.
    if (cached != cache.end() && cached->value->tag == tag)
        out.assign(cached->value->bytes);
    else
        out.release();
}

bool CApplicationData::store(const CString& name, const CDataBuffer& data, const void* origin, uint32_t tag,
                             int* syncError, uint64_t* generation, CString* setAside, CStoreFailure* failure)
{
    return storeItem(name, data, origin, tag, syncError, generation, setAside, failure, false);
}

bool CApplicationData::storeSetting(const CString& name, const CDataBuffer& data, const void* origin,
                                    CStoreFailure* failure)
{
    CStoreFailure why;
    const bool kept = storeItem(name, data, origin, tagOf("dstr"), nullptr, nullptr, nullptr, &why, true);
    noteSettingStore(name, kept, why);
    if (failure != nullptr)
        *failure = why;
    return kept;
}

bool CApplicationData::storeItem(const CString& name, const CDataBuffer& data, const void* origin, uint32_t tag,
                                 int* syncError, uint64_t* generation, CString* setAside, CStoreFailure* failure,
                                 bool setting)
{
    if (failure != nullptr)
        *failure = CStoreFailure();
    if (syncError != nullptr)
        *syncError = 0;
    if (setAside != nullptr)
        setAside->assign(CString::emptyString);
    if (!beginStore(name))
        return false;
    CStoreRun run;
    run.setting = setting;
    {
        // Waited for before the store's own lock is taken: a wait for another process's store
        // holds up none of this process's loads, nor its stores of other folders.
        const CFolderLockScope folderLock(userFolderPath);
        CLockScope scope(lock);
        keepStranded();
        if (lookBeforeStore(name, generation, run)) {
            if (writeNewFile(name, data, tag, run))
                replaceFile(name, generation, run);
        } else if (run.heldCure != ECure::kNone) {
            cacheNew(data, tag, run);
        }
        recordStore(name, tag, run, syncError, generation);
    }
    if (failure != nullptr)
        *failure = failureOf(name, run);
    if (setAside != nullptr)
        setAside->assign(run.setAside);
    tellReaders(run, origin);
    return run.kept;
}

bool CApplicationData::beginStore(const CString& name)
{
    CLockScope scope(lock);
    if (!isItemName(name) || !usableForStore())
        return false;
    // Made once, and never changed after: the folder's lock is taken outside the store's lock.
    if (userFolderPath.isEmpty())
        CFileReader::toPlatformPath(userPath, userFolderPath);
    return true;
}

bool CApplicationData::lookBeforeStore(const CString& name, const uint64_t* held, CStoreRun& run)
{
    // A damaged file that could not be copied holds what its reader could not reach: it stays
    // until the copy can be made. A file that did not open holds what nobody has read: it is
    // read as soon as it opens, and the bytes given, made without it, are not taken.
    CKeptCopy refusal;
    run.looked = mayReplaceLocked(name, &refusal, run.readWhole, held);
    if (run.looked) {
        run.id = idOf(name);
        return true;
    }
    run.readNow = refusal.readNow;
    if (!refusal.readNow && run.setting && refusal.error != 0) {
        // A setting is the process's value whatever stands in its file's place: what stands
        // there stays as it is, and its store fails as a write would, with the reason the user
        // is to hear of.
        run.id = idOf(name);
        run.writeError = refusal.error;
        run.heldCure = refusal.cure != ECure::kNone ? refusal.cure : ECure::kOther;
        CErrorChain::logAndFree(BRV_ERROR(name,
                                          "@brvstr_CApplicationData_store_SettingHeld The setting is not written: "
                                          "what stands in its file's place cannot be read or copied aside (%1). "
                                          "It holds in this process.",
                                          refusal.failure));
        return false;
    }
    if (refusal.readNow)
        logReadNow(name);
    else
        CErrorChain::logAndFree(BRV_ERROR(name,
                                          "@brvstr_CApplicationData_store_DamageUnkept The item is not written: "
                                          "its damaged file cannot be copied aside (%1).",
                                          refusal.failure));
    run.id = run.readWhole ? idOf(name) : 0;
    return false;
}

void CApplicationData::logReadNow(const CString& name)
{
    CErrorChain::logAndFree(BRV_ERROR(name,
                                      "@brvstr_CApplicationData_store_ReadNow The item is not written: "
                                      "it was made from another state of the item than its file holds "
                                      "now (which did not open before, or changed since), and its "
                                      "readers read the file first."));
}

CApplicationData::CCacheEntry* CApplicationData::cacheNew(const CDataBuffer& data, uint32_t tag, CStoreRun& run)
{
    CCacheEntry* entry = run.id != 0 ? cacheItem(run.id, tag, data) : nullptr;
    run.cached = entry != nullptr;
    return entry;
}

bool CApplicationData::writeNewFile(const CString& name, const CDataBuffer& data, uint32_t tag, CStoreRun& run)
{
    // The cache takes the new bytes first: later loads of this process see them even when the
    // file cannot be written.
    CCacheEntry* entry = cacheNew(data, tag, run);

    // The writer builds the new file beside the old one, which it replaces only once the whole
    // block (header, compressed data, sync) is written, so a failure anywhere, out of memory
    // included, leaves the old item and no temporary file. A failed store says so in the log,
    // once.
    CString uncachedPath;
    CString& path = entry != nullptr ? entry->filePath : uncachedPath;
    if (path.isEmpty())
        path.assign(userPath).append(name);
    if (zip == nullptr && (zip = new COutputZipStream()) != nullptr)
        zip->keepStateBetweenStreams();
    // A path cut short for want of memory would name a file in another folder (the process's
    // current one, for a folder part that went missing): the store fails.
    CErrorChain* failure = nullptr;
    if (path.length() != userPath.length() + name.length() || zip == nullptr) {
        path.assign(CString::emptyString);
        failure = BRV_ERROR(CString::emptyString, "@brvstr_CApplicationData_store_NoMemory Out of memory.");
        run.writeError = ENOMEM;
    } else {
        failure = writer.open(path, 0, false, kItemFile);
        run.writeError = writer.lastError();
        run.refusedFile = failure != nullptr && writer.refusedFile();
    }
    if (failure == nullptr) {
        failure = writer.writeCompressedData(data, tag, *zip);
        if (failure != nullptr) {
            // A failure the system named none of is the compression's: out of memory (the
            // block's length limit is held by the callers before they store).
            run.writeError = writer.lastError() != 0 ? writer.lastError() : ENOMEM;
            writer.discard();
        }
    }
    if (failure != nullptr) {
        CErrorChain::logAndFree(BRV_PASS(failure, name));
        return false;
    }
    run.written = true;
    return true;
}

void CApplicationData::replaceFile(const CString& name, const uint64_t* held, CStoreRun& run)
{
    // A store of what a reader made of the item goes only over the file that reader's bytes
    // came from, as the look left it: looked at again as it is taken out.
    CFileKnown* file = run.id != 0 ? knownOf(run.id) : nullptr;
    if (held != nullptr && file != nullptr && file->stamped)
        writer.replaceOnlyOver(file->stamp);
    if (testHoldBeforeReplace != nullptr)
        testHoldBeforeReplace(name);
    CErrorChain* failure = writer.close();
    run.kept = failure == nullptr;
    if (run.kept && writer.setAside() != nullptr)
        keepSetAside(name, run);
    if (failure != nullptr && writer.displaced() && file != nullptr) {
        delete failure;
        meetReplacement(name, *file, run);
    } else if (failure != nullptr) {
        // A failed close (the rename) keeps the old file; the bridges still hear of the new
        // bytes, which the cache holds.
        run.writeError = writer.lastError();
        CErrorChain::logAndFree(BRV_PASS(failure, name));
    }
}

void CApplicationData::keepStranded()
{
    CPlatformFile::forEachStranded(
        userFolderPath.text8(),
        [](void* self, const char* fileName, size_t itemBytes) {
            static_cast<CApplicationData*>(self)->keepStrandedFile(fileName, itemBytes);
        },
        this);
}

void CApplicationData::keepStrandedFile(const char* fileName, size_t itemBytes)
{
    // A file under a temporary name tells the user nothing of what it holds, and once its writer
    // has ended nothing else names it: left there, the other program's list, or the item as it
    // was before a store cut short, would be out of the user's reach for good.
    CString leftName;
    leftName.assignUtf8(fileName);
    CString name;
    name.assignUtf8(std::string(fileName, itemBytes).c_str());
    const CString leftPath = CString(userPath).append(leftName);
    CString leftPlatform;
    CFileReader::toPlatformPath(leftPath, leftPlatform);
    CString itemPlatform;
    CFileReader::toPlatformPath(CString(userPath).append(name), itemPlatform);
    CFileStamp item;
    if (fileStamp(itemPlatform.text8(), &item) == 0 && sameFile(itemPlatform.text8(), leftPlatform.text8(), item.size)) {
        // A copy of what the item's file holds: nothing is lost with it.
        const int removed = removeFile(leftPlatform.text8());
        CString line("A store of the item '");
        line.append(name).append("' cut short left '").append(leftPath).append("', which holds what the item holds: ");
        line.append(removed == 0 ? CString("removed") : CString("not removed (").append(reasonOf(removed)).append(")"));
        debugLog(line.append(".").narrowed());
        return;
    }
    CString kept;
    int error = EEXIST;
    constexpr int32_t kMostNames = 1000;
    for (int32_t k = 0; k < kMostNames && error == EEXIST; ++k) {
        CString to(userPath);
        to.append(otherName(name, k));
        CString toPlatform;
        CFileReader::toPlatformPath(to, toPlatform);
        error = renameNoReplace(leftPlatform.text8(), toPlatform.text8());
        if (error == 0)
            kept = to;
    }
    CString line("A store of the item '");
    line.append(name).append("' cut short left '").append(leftPath).append("'");
    if (error != 0) {
        // Unmarked, it is swept by nobody: the next store tries again.
        debugLog(line.append(", which could not be given a name of its own (").append(reasonOf(error)).append(").").narrowed());
        return;
    }
    // The new name is to outlive a power cut, as a store's own rename does.
    const int syncError = syncFolder(userFolderPath.text8());
    line.append(": it is kept as '").append(kept).append("'");
    if (syncError != 0)
        line.append(", a name its folder could not sync (").append(reasonOf(syncError)).append(")");
    debugLog(line.append(".").narrowed());
    strandedKept.push_back({name, kept});
    untoldStranded.store(static_cast<int32_t>(strandedKept.size()), std::memory_order_release);
}

bool CApplicationData::takeUntoldStranded(CString& name, CString& path)
{
    if (!hasUntoldStranded())
        return false;
    CLockScope scope(lock);
    if (strandedKept.empty())
        return false;
    name = strandedKept.front().name;
    path = strandedKept.front().path;
    strandedKept.erase(strandedKept.begin());
    untoldStranded.store(static_cast<int32_t>(strandedKept.size()), std::memory_order_release);
    return true;
}

CString CApplicationData::otherName(const CString& name, int32_t k)
{
    // Numbered as a damaged file's copies are, under a stem of their own, so that neither
    // rotation ever takes the other's names.
    CString other(name);
    return copyName(other.append(".other"), k);
}

void CApplicationData::keepSetAside(const CString& name, CStoreRun& run)
{
    // Another program's file took the item's place during the store and the swap that would
    // have put it back failed: it stands under the replacement's temporary name, which tells the
    // user nothing and looks like a dead writer's leftover once this process has ended. It gets
    // a name of its own beside the item, which no store, sweep or copy of a damaged file ever
    // removes or reuses.
    const char* from = writer.setAside();
    const int swapError = writer.setAsideError();
    // The first free name of otherName's in folder; 0, or the errno that ended the search.
    const auto keepIn = [&](const CString& folder) {
        constexpr int32_t kMostNames = 1000;
        int error = EEXIST;
        for (int32_t k = 0; k < kMostNames && error == EEXIST; ++k) {
            CString to(folder);
            to.append(otherName(name, k));
            CString toPath;
            CFileReader::toPlatformPath(to, toPath);
            error = renameNoReplace(from, toPath.text8());
            if (error == 0)
                run.setAside = to;
        }
        return error;
    };
    CString folderPath(userPath);
    int error = keepIn(folderPath);
    // Where the item's name is a link into another file system, the file is there, beside the
    // file the link leads to, and can be renamed only within it.
    if (error == EXDEV) {
        CString fromText;
        fromText.assignUtf8(from);
        int32_t cut = fromText.length();
        while (cut > 0 && fromText.unitAt(cut - 1) != '/')
            --cut;
        folderPath = fromText.mid(0, cut);
        error = keepIn(folderPath);
    }
    // Left where the swap left it, the file bears no replacement's mark: no sweep removes it.
    if (error != 0)
        run.setAside.assignUtf8(from);
    // The new name is to outlive a power cut, as the store's own rename does.
    int syncError = 0;
    if (error == 0) {
        CString folderPlatform;
        CFileReader::toPlatformPath(folderPath, folderPlatform);
        syncError = syncFolder(folderPlatform.text8());
    }
    CString line("The item '");
    line.append(name).append("' is written, but another file that took its place during the store could not be put "
                             "back (");
    line.append(reasonOf(swapError)).append("): it is kept as '").append(run.setAside).append("'");
    if (error != 0)
        line.append(", as it could not be given another name (").append(reasonOf(error)).append(")");
    if (syncError != 0)
        line.append(", a name its folder could not sync (").append(reasonOf(syncError)).append(")");
    line.append(".");
    debugLog(line.narrowed());
}

void CApplicationData::meetReplacement(const CString& name, CFileKnown& file, CStoreRun& run)
{
    // Another file took the item's place since the look (another process's store, made while
    // this one was held up, or a file another program renamed there): it stays, and is read as
    // the look would have read it. The cache held the bytes of this store, which no file holds:
    // whatever the file holds, the item's readers take the item afresh.
    logReadNow(name);
    file.stamped = false;
    bool tell = false;
    refreshLocked(run.id, name, tell);
    file.generation = ++lastGeneration;
    run.cached = false;
    run.written = false;
    run.readNow = true;
    run.readWhole = true;
}

void CApplicationData::recordStore(const CString& name, uint32_t tag, const CStoreRun& run, int* syncError,
                                   uint64_t* generation)
{
    // What is known of the file follows the bytes the cache took, written or not, so that a load
    // answers them while the file stays as the store left it; the file is what this process
    // wrote only once it has the item's name.
    CFileKnown* file = run.cached && run.id != 0 ? knownOf(run.id) : nullptr;
    if (file != nullptr) {
        file->generation = ++lastGeneration;
        file->tag = tag;
        if (run.kept) {
            file->stamp = writer.writtenStamp();
            file->stamped = file->stamp.size >= 0;
        } else {
            // What the store could not replace stands there as the store met it: the file as it
            // was, or what took its place since the last load (a folder, which the look met
            // without reading it).
            file->stamped = stampOfKnown(*file, name, file->stamp) == 0;
        }
        // The cache holds the new bytes, which the process keeps even where the file could not
        // take them: a load that meets the file left as it was answers them.
        file->metWhole = file->stamped;
        file->heldOver = !run.kept && run.heldCure != ECure::kNone;
    }
    if (generation != nullptr && run.readNow)
        *generation = 0;
    else if (generation != nullptr && run.looked && run.id != 0)
        *generation = generationOf(run.id);
    // The file has the item's name, and is kept: only a power cut may still take the rename
    // back.
    if (run.kept && writer.syncError() != 0) {
        if (syncError != nullptr)
            *syncError = writer.syncError();
        CErrorChain::logAndFree(BRV_ERROR(name,
                                          "@brvstr_CApplicationData_store_Unsynced The item is written, but its "
                                          "folder could not be synced (%1): a power cut may undo it.",
                                          reasonOf(writer.syncError())));
    }
}

CApplicationData::CStoreFailure CApplicationData::failureOf(const CString& name, const CStoreRun& run) const
{
    CStoreFailure failure;
    if (run.kept || run.writeError == 0)
        return failure;
    failure.error = run.writeError;
    failure.cure = cureOf(run.writeError);
    // A folder or a loop of links in the item's place refuses the open or the rename, and the
    // user is sent to that, not to a permission or a disk.
    if (run.writeError == EISDIR)
        failure.cure = ECure::kFolderInPlace;
    else if (run.writeError == ELOOP)
        failure.cure = ECure::kLinkLoop;
    if (run.heldCure != ECure::kNone)
        failure.cure = run.heldCure;
    CString platformPath;
    CFileReader::toPlatformPath(CString(userPath).append(name), platformPath);
    // The file itself refused the write, in a folder the user may well write: what the user can
    // do depends on whose the file is, so it is looked at (it may have gone since: then the cure
    // of the error stands).
    if (run.refusedFile && (run.writeError == EACCES || run.writeError == EPERM)) {
        bool own = false;
        if (fileIsOwn(platformPath.text8(), &own) == 0)
            failure.cure = own ? ECure::kReadOnlyFile : ECure::kOtherOwner;
    }
    // A link in the item's place is written through, at the file it leads to: the folder or file
    // that refused is that one's, which the user is to be sent to.
    char end[4096];
    if (resolveLinks(platformPath.text8(), end, sizeof end) && std::strcmp(end, platformPath.text8()) != 0)
        failure.linkEnd.assignUtf8(end);
    return failure;
}

void CApplicationData::tellReaders(const CStoreRun& run, const void* origin)
{
    // The readers of a file read at last (or met in the store's place) take what it holds;
    // those of a written one, the new bytes. A setting's are the process's whether or not the
    // file could take them: every instance holds one value of it, the one the user chose last.
    if ((run.written || (run.setting && run.cached) || run.readWhole) && run.id != 0) {
        CBridgeNotice notice{run.readWhole ? nullptr : origin, run.id};
        notify(&notice);
    }
}

CString CApplicationData::copyName(const CString& name, int32_t slot)
{
    CString copy(name);
    if (slot > 0)
        copy.append(".").append(CString::fromInt(slot + 1, 0, 10));
    return copy.append(kKeptCopySuffix);
}

CString CApplicationData::copyPath(const CString& name, int32_t slot) const
{
    CString path(userPath);
    return path.append(copyName(name, slot));
}

CApplicationData::CKeptCopy CApplicationData::keepCopy(const CString& name)
{
    CLockScope scope(lock);
    return keepCopyLocked(name);
}

CApplicationData::CKeptCopy CApplicationData::keepCopyLocked(const CString& name)
{
    CKeptCopy kept;
    const int32_t id = isItemName(name) && usableForLoad() && !userPath.isEmpty() ? idOf(name) : 0;
    if (id == 0)
        return kept;
    CString from(userPath);
    from.append(name);
    CString fromPath;
    CFileReader::toPlatformPath(from, fromPath);
    CIntMap<CDamage*>::Node* node = damages.find(id);
    CDamage* damage = node != damages.end() ? node->value : nullptr;
    int64_t size = 0;
    uint32_t sum = 0;
    int error = measureFile(fromPath.text8(), size, sum);
    if (error != 0 && isMissing(fromPath.text8(), error)) {
        // No file of the item: nothing to keep, and nothing to hold a store back for.
        if (damage != nullptr) {
            damage->unkept = false;
            damage->unread = false;
        }
        return kept;
    }
    if (error != 0)
        size = -1;   // a file that cannot be read cannot be copied either
    kept.first = damage == nullptr || damage->size != size || damage->sum != sum;
    if (damage == nullptr)
        damage = damageOf(id);

    // A copy of these bytes is named again; else the first free name, or the oldest copy's.
    int32_t freeSlot = -1;
    int32_t oldestSlot = 0;
    int64_t oldest = INT64_MAX;
    for (int32_t k = 0; k < kKeptCopies && kept.path.isEmpty() && error == 0; ++k) {
        CString path;
        CFileReader::toPlatformPath(copyPath(name, k), path);
        int64_t written = 0;
        if (fileWrittenTime(path.text8(), &written) != 0) {
            if (freeSlot < 0)
                freeSlot = k;
        } else if (sameFile(fromPath.text8(), path.text8(), size)) {
            kept.path = copyPath(name, k);
        } else if (written < oldest) {
            oldestSlot = k;
            oldest = written;
        }
    }
    const int32_t slot = freeSlot >= 0 ? freeSlot : oldestSlot;
    bool atCopy = false;
    if (kept.path.isEmpty() && error == 0) {
        CString to;
        CFileReader::toPlatformPath(copyPath(name, slot), to);
        error = copyFile(fromPath.text8(), to.text8(), atCopy);
        if (error == 0)
            kept.path = copyPath(name, slot);
    }
    if (error != 0) {
        kept.error = error;
        kept.failure = reasonOf(error);
        kept.cure = cureOf(error);
        // The system's reason alone would send the user to the wrong place: the file itself a
        // folder or a link that leads back to itself, or a folder the user may write holding
        // older copies the user may not.
        if (!atCopy && error == EISDIR)
            kept.cure = ECure::kFolderInPlace;
        else if (!atCopy && error == ELOOP)
            kept.cure = ECure::kLinkLoop;
        else if (atCopy && (error == EACCES || error == EPERM) && freeSlot < 0)
            kept.lockedCopies = lockedCopiesOf(name);
        if ((kept.lockedCopies & (1u << slot)) != 0)
            kept.cure = ECure::kOldCopies;
        else
            kept.lockedCopies = 0;
        CString line("The file '");
        line.append(from).append("' cannot be copied to '").append(copyPath(name, slot)).append("': ");
        line.append(kept.failure).append(".");
        debugLog(line.narrowed());
    }
    if (damage != nullptr) {
        damage->size = size;
        damage->sum = sum;
        damage->unkept = kept.path.isEmpty() || damage->unread;
    }
    return kept;
}

uint32_t CApplicationData::lockedCopiesOf(const CString& name) const
{
    // Older copies in the way count only where the folder itself takes new names: else it is
    // the folder that blocks the copy.
    CString folderPath;
    CFileReader::toPlatformPath(userPath, folderPath);
    if (writeAccess(folderPath.text8()) != 0)
        return 0;
    uint32_t locked = 0;
    for (int32_t k = 0; k < kKeptCopies; ++k) {
        CString path;
        CFileReader::toPlatformPath(copyPath(name, k), path);
        int64_t written = 0;
        const int denied = fileWrittenTime(path.text8(), &written) == 0 ? writeAccess(path.text8()) : 0;
        if (denied == EACCES || denied == EPERM)
            locked |= 1u << k;
    }
    return locked;
}

bool CApplicationData::mayReplace(const CString& name, CKeptCopy* kept, const uint64_t* held)
{
    bool may = false;
    bool readWhole = false;
    int32_t id = 0;
    {
        CLockScope scope(lock);
        may = mayReplaceLocked(name, kept, readWhole, held);
        if (readWhole)
            id = idOf(name);
    }
    // Every reader of the item takes what the file held, before anything is stored over it.
    if (id != 0) {
        CBridgeNotice notice{nullptr, id};
        notify(&notice);
    }
    return may;
}

CApplicationData::CDamage* CApplicationData::damageOf(int32_t id)
{
    CIntMap<CDamage*>::Node* node = damages.find(id);
    if (node != damages.end())
        return node->value;
    CDamage* damage = new CDamage();
    if (damage != nullptr && damages.findOrInsert(id, damage) == nullptr) {
        delete damage;
        damage = nullptr;
    }
    return damage;
}

void CApplicationData::holdUnread(int32_t id, uint32_t tag)
{
    // Out of memory the file is not held: nothing is left to hold it with.
    if (CDamage* damage = damageOf(id)) {
        damage->unkept = true;
        damage->unread = true;
        damage->tag = tag;
    }
}

int CApplicationData::readHeldLocked(int32_t id, const CString& name, CDamage& damage, bool& readWhole)
{
    readWhole = false;
    if (userPath.isEmpty())
        return ENOENT;
    CString path(userPath);
    path.append(name);
    CFileKnown* file = knownOf(id);
    CFileStamp seen;
    const bool stamped = file != nullptr && stampOfKnown(*file, name, seen) == 0;
    int error = 0;
    CPosInputStream* stream = openFile(path, &error);
    if (stream == nullptr)
        return error != 0 ? error : ENOMEM;
    CDataBuffer bytes;
    const bool whole = readBlock(stream, bytes, damage.tag);
    damage.unread = false;
    if (file != nullptr) {
        file->stamp = seen;
        file->stamped = stamped;
        file->metWhole = stamped && whole;
        file->tag = damage.tag;
        // Its readers hold nothing of it: what they are to hold changes even when it is damaged.
        if (!whole)
            file->generation = ++lastGeneration;
    }
    if (whole) {
        damage.unkept = false;
        // The bytes the cache holds (read from the file by a load since, or stored by this
        // process) are those its readers hold already.
        readWhole = takeRead(id, damage.tag, bytes);
    }
    return 0;
}

CApplicationData::CFileKnown* CApplicationData::knownOf(int32_t id)
{
    CIntMap<CFileKnown*>::Node* node = known.find(id);
    if (node != known.end())
        return node->value;
    CFileKnown* file = new CFileKnown();
    if (file == nullptr)
        return nullptr;
    if (known.findOrInsert(id, file) == nullptr) {
        delete file;
        return nullptr;
    }
    file->generation = ++lastGeneration;
    return file;
}

int CApplicationData::stampOfKnown(CFileKnown& file, const CString& name, CFileStamp& stamp) const
{
    if (file.platformPath.isEmpty()) {
        CString path(userPath);
        CFileReader::toPlatformPath(path.append(name), file.platformPath);
    }
    const int error = fileStamp(file.platformPath.text8(), &stamp);
    if (error == ENOENT || error == ENOTDIR) {
        stamp = CFileStamp();
        return 0;
    }
    return error;
}

bool CApplicationData::isGone(int32_t id, const CString& name)
{
    CFileKnown* file = knownOf(id);
    CFileStamp now;
    return file != nullptr && stampOfKnown(*file, name, now) == 0 && now.size < 0;
}

uint64_t CApplicationData::generationOf(int32_t id)
{
    CIntMap<CDamage*>::Node* damage = damages.find(id);
    if (damage != damages.end() && damage->value->unread)
        return 0;
    CFileKnown* file = knownOf(id);
    return file != nullptr ? file->generation : 0;
}

bool CApplicationData::sameAsCached(int32_t id, uint32_t tag, const CDataBuffer& bytes) const
{
    CIntMap<CCacheEntry*>::Node* cached = cache.find(id);
    return cached != cache.end() && cached->value->tag == tag && cached->value->bytes.size() == bytes.size() &&
           (bytes.size() == 0 ||
            std::memcmp(cached->value->bytes.data(), bytes.data(), static_cast<size_t>(bytes.size())) == 0);
}

bool CApplicationData::takeRead(int32_t id, uint32_t tag, const CDataBuffer& bytes)
{
    if (sameAsCached(id, tag, bytes))
        return false;
    cacheItem(id, tag, bytes);
    if (CFileKnown* file = knownOf(id))
        file->generation = ++lastGeneration;
    return true;
}

void CApplicationData::refreshLocked(int32_t id, const CString& name, bool& tell)
{
    CIntMap<CFileKnown*>::Node* node = known.find(id);
    CIntMap<CDamage*>::Node* damage = damages.find(id);
    // An item never read here has no readers to hold it back; a file held unread is read by
    // the hold's own path.
    if (userPath.isEmpty() || node == known.end() || (damage != damages.end() && damage->value->unread))
        return;
    CFileKnown& file = *node->value;
    CFileStamp now;
    if (stampOfKnown(file, name, now) != 0 || (file.stamped && file.stamp == now))
        return;
    // Gone since: its readers hold what it was, and a store makes it again as they show it.
    if (now.size < 0) {
        file.stamp = now;
        file.stamped = true;
        file.metWhole = false;
        return;
    }
    // Another file, or the same one written since: another process stored the item.
    CString path(userPath);
    int error = 0;
    CPosInputStream* stream = openFile(path.append(name), &error);
    if (stream == nullptr) {
        // What is there and does not open is held until it is read; what is no file at all
        // (a folder, a named pipe) is met by the store's own refusal.
        if (error != EISDIR && error != ENXIO)
            holdUnread(id, file.tag);
        return;
    }
    CDataBuffer bytes;
    const bool whole = readBlock(stream, bytes, file.tag);
    file.stamp = now;
    file.stamped = true;
    file.metWhole = whole;
    file.heldOver = false;
    if (whole) {
        tell = takeRead(id, file.tag, bytes) || tell;
        return;
    }
    // Damaged: nothing is written over it before its copy, and its readers meet it when they
    // read it again.
    if (CDamage* record = damageOf(id)) {
        record->unkept = true;
        record->tag = file.tag;
    }
    file.generation = ++lastGeneration;
    tell = true;
}

CString CApplicationData::reasonOf(int error)
{
    char buffer[256] = {};
    CString reason;
    reason.assignUtf8(strerror_r(error, buffer, sizeof buffer));
    return reason;
}

CApplicationData::ECure CApplicationData::cureOf(int error)
{
    switch (error) {
    case 0:
        return ECure::kNone;
    case ENOSPC:
    case EDQUOT:
        return ECure::kRoom;
    case EACCES:
    case EPERM:
        return ECure::kPermission;
    case EROFS:
        return ECure::kReadOnlyMount;
    case EFBIG:
        return ECure::kFileSizeLimit;
    case EMFILE:
    case ENFILE:
        return ECure::kOpenFiles;
    case ENXIO:
        return ECure::kNotAFile;
    default:
        return ECure::kOther;
    }
}

bool CApplicationData::mayReplaceLocked(const CString& name, CKeptCopy* kept, bool& readWhole, const uint64_t* held)
{
    readWhole = false;
    const int32_t id = isItemName(name) ? idOf(name) : 0;
    bool changed = false;
    if (id != 0)
        refreshLocked(id, name, changed);
    bool may = mayReplaceKeptLocked(id, name, kept, readWhole);
    readWhole = readWhole || changed;
    // What the caller made its bytes from is not the item as it stands: another reader read
    // the file it could not, or the item was stored or read anew since. A caller that read
    // nothing of a file gone since holds all there is, unless others of this process read it.
    if (may && held != nullptr && id != 0 && !userPath.isEmpty() && usableForLoad() && *held != generationOf(id) &&
        !(*held == 0 && cache.find(id) == cache.end() && isGone(id, name))) {
        if (kept != nullptr)
            kept->readNow = true;
        may = false;
    }
    return may;
}

bool CApplicationData::mayReplaceKeptLocked(int32_t id, const CString& name, CKeptCopy* kept, bool& readWhole)
{
    CIntMap<CDamage*>::Node* node = id != 0 ? damages.find(id) : damages.end();
    if (node == damages.end() || !node->value->unkept)
        return true;
    CDamage& damage = *node->value;
    // A file nobody has read is read, not merely copied, once it opens: a copy would keep what
    // it holds only beside an item stored without it.
    if (damage.unread && readHeldLocked(id, name, damage, readWhole) == 0) {
        // Read whole, and the very bytes its readers hold: nothing of it was out of their reach.
        if (!damage.unkept && !readWhole)
            return true;
        if (kept != nullptr) {
            *kept = CKeptCopy();
            kept->readNow = true;
        }
        return false;
    }
    CKeptCopy copy = keepCopyLocked(name);
    if (damage.unread && !copy.path.isEmpty() && readHeldLocked(id, name, damage, readWhole) == 0) {
        // It opened between the two tries: read, it needs no copy.
        const bool readNow = damage.unkept || readWhole;
        copy = CKeptCopy();
        copy.readNow = readNow;
    }
    const bool may = !damage.unkept && !copy.readNow;
    if (kept != nullptr && (!may || !copy.path.isEmpty()))
        *kept = copy;
    return may;
}

void CApplicationData::noteSettingStore(const CString& name, bool kept, const CStoreFailure& failure)
{
    // A store refused for another reason than its file (a damaged file held for its copy, a
    // disabled store) is the store's own to log, and the user's value holds as it does.
    if (!kept && failure.error == 0)
        return;
    CLockScope scope(lock);
    const int32_t id = isItemName(name) ? idOf(name) : 0;
    CFileKnown* file = id != 0 ? knownOf(id) : nullptr;
    if (file == nullptr)
        return;
    if (kept) {
        if (file->unsaved && !file->unsavedTold)
            untoldSettings.fetch_sub(1, std::memory_order_release);
        file->unsaved = false;
        file->unsavedTold = false;
        return;
    }
    // One failure of a run is told: a slider dragged over a folder the user may not write
    // stores at every step.
    if (!file->unsaved) {
        file->unsaved = true;
        file->unsavedTold = false;
        untoldSettings.fetch_add(1, std::memory_order_release);
    }
    if (!file->unsavedTold)
        file->unsavedWhy = failure;
}

bool CApplicationData::takeUntoldSetting(CString& name, CStoreFailure& failure)
{
    if (!hasUntoldSetting())
        return false;
    CLockScope scope(lock);
    for (auto* item : ids) {
        CIntMap<CFileKnown*>::Node* node = known.find(item->value);
        if (node == known.end() || !node->value->unsaved || node->value->unsavedTold)
            continue;
        node->value->unsavedTold = true;
        untoldSettings.fetch_sub(1, std::memory_order_release);
        name = item->key;
        failure = node->value->unsavedWhy;
        return true;
    }
    return false;
}

CString CApplicationData::loadString(const CString& name, const CString& defaultText)
{
    CDataBuffer payload;
    load(name, payload, tagOf("dstr"), false);
    if (payload.size() == 0)
        return defaultText;
    CMemoryReader reader(payload.data(), payload.size());
    CString text;
    if (CErrorChain* error = reader.readString(text)) {
        CErrorChain::logAndFree(error);
        return CString();
    }
    return text;
}

} // namespace brv
