#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "Core/Bridges/CBridgeBase.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CFileWriter.h"
#include "Core/Streams/COutputZipStream.h"
#include "Platform/CCriticalSection.h"
#include "Platform/Folders.h"

namespace brv {

class CPosInputStream;

/// A process-wide store of named data items (preset lists, settings): each item is one
/// compressed block with a four-character tag, in a file named after the item. A load reads
/// the item from the first of four places that has it: the store's folder under the user's
/// application-data folder, the same under the all-users folder, the store's subfolder
/// beside the library, and the library's embedded default (prefix + item name). Items read
/// or written once stay in an in-process cache, so every instance of the process sees one
/// value; every write notifies the bridges attached to the item, which is how instances
/// follow a change made in another.
///
/// Exactly two stores exist, CGlobalData (items shared by all of the maker's plug-ins) and
/// CLocalData (this product's), constructed with the library and destroyed with it.
///
/// Any thread may load, store and ask for keys; each runs entirely under the store's lock,
/// and the lock is never held while bridges are called. A store first waits for its folder's
/// lock (lockFolder), outside the store's lock: while it waits for another process's store, the
/// process's loads and its stores of the other store's folder go on. No path of a host's audio
/// thread loads or stores. Nothing here reports an error: an
/// item that cannot be had is an empty payload, a write that fails changes only the cache.
/// Item names are file names: a name that is empty or holds "/" or ".." is refused.
///
/// Each item has a generation: a number that moves on whenever the bytes its readers are to
/// hold change (a store of this process, or a read of its file that found other bytes than the
/// cache holds, written by another process or read at last after it did not open). A reader
/// that stores what it made of the item (a preset manager's bank list) keeps the generation
/// its load answered and hands it to mayReplace and store: what it holds is then written over
/// only while it is the item as it now stands. The file is looked at (its CFileStamp) before
/// such a store, so that another process's store is met and read, not written over unseen; each
/// store holds the folder's lock (lockFolder) while it looks and writes, so that two processes'
/// stores come one after the other; and the new file takes the item's place only over the file
/// that look met: the two are swapped in one step and the one taken out is looked at, so that a
/// store of another process that went on without the lock (this one held up past its wait) or a
/// file another program renamed into place meanwhile is put back and read, and the store refused.
class CApplicationData : public CBridgeBase
{
public:
    /// folder: the store's folder below an application-data folder ("/"-separated, ending
    /// in "/"); moduleSubfolder: below the library's folder (ending in "/", or empty);
    /// prefix: turns an item name into its embedded default's name.
    CApplicationData(const char* folder, const char* moduleSubfolder, const char* prefix);
    ~CApplicationData() override;

    /// The item id of the item name that key points to (a const CString*), handed out on first
    /// sight: bridges of a store are filed under item ids.
    int64_t getKey(int64_t key) override;

    /// Fills out with the payload of item name's block tagged tag, or empties it when the
    /// item cannot be had. Without reload a cached item is answered from the cache (empty
    /// when cached under another tag); so it is with reload while the item's file in the user's
    /// folder is still the one the last load or store of this process met (its CFileStamp), and
    /// met whole: a store that failed leaves that file as it was, and the new bytes, which the
    /// cache holds, stay the process's until another file or state stands there (another
    /// process's store). Otherwise the four places are tried in order; the
    /// first that opens is read, and a block there with another tag or damaged data gives
    /// an empty payload (with reload: the cached copy, when there is one under tag) without
    /// trying the later places. A successful read updates the cache. A disabled store (its user folder
    /// cannot be named or created) answers every load with an empty payload. damaged, when
    /// given, tells whether a place opened but its block could not be read, or the item's file
    /// in the user's folder is there but does not open; openError, when given, gets the
    /// system's error number (errno) of that open, else 0. A file that does not open is held
    /// unread (mayReplace): no store writes over it before it has been read. A read that finds
    /// other bytes than its readers hold (the cache's, or nothing of a file held unread) tells
    /// the item's bridges (origin null), once the lock is left. generation, when
    /// given, gets the item's generation, which out now holds; 0 while the user's file is held
    /// unread (out holds nothing of it, whatever it falls back on).
    void load(const CString& name, CDataBuffer& out, uint32_t tag, bool reload, bool* damaged = nullptr,
              int* openError = nullptr, uint64_t* generation = nullptr);
    struct CStoreFailure;
    /// Caches data as item name (tag tag) and writes it as the item's file, replacing the old
    /// file only once the new one is complete. When the new file was written, the item's
    /// bridges are told, with origin (the object on whose behalf the write is made; may be
    /// null). The cache holds data, written or not: a later load of this process answers it
    /// while the file stays as the store left it.
    /// True when the file now holds data (its close and rename included): a caller whose
    /// user must know that a change was not kept asks here, the failure being only logged.
    /// syncError, when given, gets the system's error number of a folder sync that failed
    /// after the new file took the item's name (the store is kept, but may be lost to a power
    /// cut), else 0. A file held unread that opens now is read instead (mayReplace), and the
    /// store refused. generation, when given, holds the generation data was made from (as
    /// mayReplace's held): when the item has another one now, the store is refused with 0 put
    /// there (mayReplace read what changed, and told its readers); so it is when another file
    /// took the item's place while the store wrote (it stays, is read and its readers told);
    /// else it gets the generation of the bytes stored. Without generation (a setting) the
    /// store writes over whatever stands there, as the last one made. Should another file have
    /// taken the item's place and the swap that puts it back fail (an I/O error), the new file
    /// keeps the item's name and the other is kept beside it under a name no sweep removes
    /// (otherName's; beside the file a link in the item's place leads to, in another file
    /// system), its folder synced; where it can be given none (a failing disk, every name taken)
    /// it stays where the swap left it, under the replacement's temporary name, which bears no
    /// replacement's mark and so is not swept either (CPlatformFile). setAside, when given, gets
    /// that file's path, else the empty text. Waits
    /// up to 3 s for another process's store of the folder: never call it from an audio thread.
    /// failure, when given, gets why the file could not be written (CStoreFailure), for the user's
    /// reason (reasonOf) and cure; its error is 0 when the file was written, and when the store
    /// wrote nothing for another reason (a disabled store, a refused name, a refusal of mayReplace
    /// or of generation).
    bool store(const CString& name, const CDataBuffer& data, const void* origin, uint32_t tag,
               int* syncError = nullptr, uint64_t* generation = nullptr, CString* setAside = nullptr,
               CStoreFailure* failure = nullptr);
    /// The file name of the k-th (from 0) file of another program kept beside item name by a
    /// store that could not put it back: "name.other.bak", "name.other.2.bak" and on.
    static CString otherName(const CString& name, int32_t k);
    /// What the system's reason for a failed copy asks of the user.
    enum class ECure
    {
        kNone,           // the copy was made, or there was nothing to copy
        kRoom,           // the disk or the user's quota is full
        kPermission,     // the user may not read the file or write in its folder
        kFileSizeLimit,  // the process may write no file as large
        kOpenFiles,      // the process (or the system) has no file descriptor left
        kNotAFile,       // a named pipe, a socket or a device stands in the file's place
        kOldCopies,      // the older copies in the way may not be written (lockedCopies)
        kFolderInPlace,  // a folder stands where the item's file should be
        kLinkLoop,       // the item's name is a symbolic link whose chain leads back to itself
        kReadOnlyFile,   // the item's file is the user's, marked read-only: kept as it is until
                         // the user makes it writable (a store's only, CStoreFailure)
        kOtherOwner,     // the item's file belongs to another user (as left by a host once run
                         // with sudo), who alone may write it (a store's only, CStoreFailure)
        kReadOnlyMount,  // the folder is on a file system mounted read-only: no permission the
                         // user gives lets a file be written there
        kOther,          // nothing the user is known to be able to do (an I/O error, memory
                         // running out, a network file system's stale handle)
    };
    /// What a failure of errno error to read or copy a file asks of the user.
    static ECure cureOf(int error);
    /// The system's words for errno error ("Permission denied").
    static CString reasonOf(int error);
    /// Why a store could not write the item's file: the system's error number (errno) of the step
    /// that failed, and what it asks of the user. The steps: the check that the user may write the
    /// item's file that stands there (a new file takes its place by a rename, but a file this user
    /// may not write is not to be changed: EACCES, with cure kReadOnlyFile or kOtherOwner), making
    /// the new file beside it (EACCES: a folder the user may not write; EROFS: one on a file system
    /// mounted read-only, met at the check too; ENOMEM: out of memory), its writes (ENOSPC, EDQUOT:
    /// a full disk or quota; EFBIG: at the host's file-size limit, met before the write that would
    /// raise SIGXFSZ and end the host), its flush and its rename into the item's place (EIO and the
    /// like).
    /// A setting's store (storeSetting) fails as well where what stands in the item's place holds
    /// every store back (a folder, a link to one, a file that does not open or cannot be copied
    /// aside): error and cure are then those of the try to read or copy it (mayReplace's).
    /// linkEnd names where a symbolic link standing in the item's place leads, its chain followed
    /// (a name no file has yet where it leads nowhere): the file the store is to write, in a folder
    /// of its own, which the user's cure is about.
    struct CStoreFailure
    {
        int error = 0;              // 0: the file was written, or no write was tried
        ECure cure = ECure::kNone;  // cureOf(error), made precise for the item's file's own refusal
        CString linkEnd;            // empty: no link stands in the item's place
    };
    /// What keepCopy made of an item's file that its reader found damaged.
    struct CKeptCopy
    {
        CString path;       // the copy's path; empty when none was made
        CString failure;    // why the file could not be copied (the system's words); empty when it was,
                            // or when the item has no file in the user's folder
        int error = 0;      // failure's errno
        ECure cure = ECure::kNone;  // what failure asks of the user
        bool first = false; // these bytes were first found damaged now: the user has not heard of them
        uint32_t lockedCopies = 0;  // with kOldCopies, bit k: copy slot k (copyName) is there and
                                    // this user may not write it
        bool readNow = false;  // a file held unread opened at last and was read instead of
                               // copied, or the item is not what the caller holds (mayReplace's
                               // held): its readers are to take it first
    };
    /// Copies the file of item name in the user's folder, byte for byte, beside it, so that a
    /// file its reader found damaged outlives the next store. The copy gets the first free
    /// name of kKeptCopies (the item's name followed by kKeptCopySuffix, then ".2.bak" and
    /// on), and once all are taken the oldest's, so that a new copy never replaces one of the
    /// last few; a copy of the same bytes already there is named instead of written again.
    /// While a damaged file has no copy, store() writes nothing over it (mayReplace). A copy
    /// of a file held unread does not lift the hold: the file is to be read first.
    CKeptCopy keepCopy(const CString& name);
    /// Whether a store may write over item name's file. A file of it that did not open (held
    /// unread) is tried again: while it still does not open, false, as for a damaged file
    /// found by keepCopy that could not be copied (after the copy is tried once more); kept
    /// then gets why (the system's reason and its cure). Once it opens it is read (whole, into
    /// the cache, its bridges told; damaged, held for its copy) and false is answered, with
    /// kept's readNow set: what the caller holds was made without it. A damaged file copied
    /// aside now gives true, with kept's path naming the copy; so does a file that opens now
    /// holding just the bytes the cache holds, whose readers have them already.
    /// First the file is looked at: one that is not the file last read or written here
    /// (another process stored the item) is read, its bytes cached and its readers told when
    /// they differ, a damaged one held for its copy. held, when given, is the generation the
    /// caller's bytes were made from (its load's, or its last store's): when the item's is
    /// another now (or held is 0: the caller read nothing of the file), false is answered with
    /// kept's readNow set, and the caller is to load the item afresh.
    bool mayReplace(const CString& name, CKeptCopy* kept = nullptr, const uint64_t* held = nullptr);
    /// What keepCopy adds to an item's file name, and how many copies of an item it keeps.
    static constexpr const char* kKeptCopySuffix = ".bak";
    static constexpr int32_t kKeptCopies = 5;
    /// The file name of copy slot of item name's file (0 to kKeptCopies - 1): "name.bak",
    /// "name.2.bak" and on.
    static CString copyName(const CString& name, int32_t slot);
    /// The text of a "dstr" item, or defaultText when the item cannot be had; a payload that
    /// does not read as a stream string gives the empty text (the failure is logged).
    CString loadString(const CString& name, const CString& defaultText);
    /// Looks up userPath and commonPath; false when the system names no user
    /// application-data folder.
    bool findFolders();

    // --- a setting's store the user must hear of
    /// Stores text item name (tag "dstr") as a setting: a value the whole process holds as one,
    /// whether or not its file can take it. Unlike store, the item's bridges are told of the
    /// new bytes even when the file could not be written, so that every reader of the process
    /// (the instances open, the settings windows) takes the user's value; a new process reads
    /// the file. So it is whatever stands in the file's place: a folder, a link to one, a file
    /// that does not open or that cannot be copied aside (which hold every store back, mayReplace)
    /// stay as they are, and the value is the process's while they do, a reload included. A
    /// store whose file could not be written is held for the user to hear of, once for each run
    /// of them (takeUntoldSetting): the value holds until the host's end only. True when the file
    /// holds data; failure, when given, as store's.
    bool storeSetting(const CString& name, const CDataBuffer& data, const void* origin,
                      CStoreFailure* failure = nullptr);
    /// Whether a setting's failed store is yet to be told; cheap, for a check at every input
    /// event of a window.
    bool hasUntoldSetting() const { return untoldSettings.load(std::memory_order_acquire) != 0; }
    /// Takes a setting's failed store that the user has not heard of: name gets the item,
    /// failure why its file could not be written. False when there is none.
    bool takeUntoldSetting(CString& name, CStoreFailure& failure);

    // --- what a store killed in its middle left unmarked, which the user must hear of
    /// A store (of any process) killed after its swap took a file out of an item's place and
    /// before it put it back, named it or removed it leaves that file (another program's, or the
    /// item's file as it was) under a temporary name that no sweep removes (CPlatformFile::
    /// forEachStranded). The next store of the folder gives each such file the first free
    /// otherName of its item, syncs the folder and holds it for the user to hear of once; one
    /// whose bytes equal its item's file is removed, as nothing is lost with it; one that cannot
    /// be renamed stays as it is, for the next store. Cheap, for a check at every input event.
    bool hasUntoldStranded() const { return untoldStranded.load(std::memory_order_acquire) != 0; }
    /// Takes a file kept so that the user has not heard of: name gets its item, path the file's
    /// path now. False when there is none.
    bool takeUntoldStranded(CString& name, CString& path);
    /// A test's hold on every store of the process, null in the product: called, when set, with
    /// the item's name once the new file is complete and before it takes the item's place, under
    /// the store's locks (a test stops the process there, as a frozen host or a stalled disk would).
    static inline void (*testHoldBeforeReplace)(const CString& name) = nullptr;

    /// The tag of four characters as the number whose little-endian bytes they are.
    static constexpr uint32_t tagOf(const char (&text)[5])
    {
        return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
               static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
    }

    // --- fields, in this order
    CString folder;
    CString moduleSubfolder;
    CString userPath;               // ends in "/"; empty until found
    CString commonPath;             // ends in "/"; empty when the system names none
    CString prefix;
    bool foldersSearched = false;
    bool creationTried = false;
    bool userFolderReady = false;
    CCriticalSection lock;          // the store's own; distinct from the bridge base's
    int32_t lastId = 0;             // the last item id handed out
    CStringMap<int32_t> ids;        // item name to item id
    struct CCacheEntry : public CPooled
    {
        uint32_t tag = 0;
        CDataBuffer bytes;
        CString filePath;   // userPath + name, made by the item's first store
    };
    CIntMap<CCacheEntry*> cache;    // item id to cached item, values owned
    /// What this process knows of an item's file in the user's folder.
    struct CFileKnown : public CPooled
    {
        uint64_t generation = 0;    // of the bytes the item's readers are to hold
        CFileStamp stamp;           // the file as last read or written here
        bool stamped = false;       // stamp is known: the file was met here
        bool metWhole = false;      // as stamped, it was read whole, written here, or not there
                                    // (nothing damaged met): the cache holds what the item's
                                    // readers are to hold while the file stays so
        uint32_t tag = 0;           // the tag it is read as
        CString platformPath;       // the file's path for the platform, made at its first look:
                                    // a store looks without allocating
        bool heldOver = false;      // the cache holds a setting's value whose store what stands
                                    // in the file's place held back (a folder, a file that does
                                    // not open): a reload answers it while that stays as met
        bool unsaved = false;       // a setting whose last store could not write the file
        bool unsavedTold = false;   // and the user has heard of it
        CStoreFailure unsavedWhy;   // why the file could not be written
    };
    CIntMap<CFileKnown*> known;     // item id to what is known of its file, values owned

private:
    /// The id of name, handed out on first sight; 0 (no item's id) when out of memory. Under
    /// lock.
    int32_t idOf(const CString& name);
    /// Decides once whether the store can be used; false when it is disabled. Under lock.
    bool usableForLoad();
    bool usableForStore();
    /// Records that the store is disabled, and says so in the log the first time.
    void disable();
    /// The item's entry, made when missing, holding tag and a copy of bytes (in the block it
    /// held when that has room); null when memory ran out (the item is then not cached).
    CCacheEntry* cacheItem(int32_t id, uint32_t tag, const CDataBuffer& bytes);

    /// load under lock; tell gets whether the item's readers are to be told of what it read
    /// (once the lock is left). The item's id, or 0.
    int32_t loadLocked(const CString& name, CDataBuffer& out, uint32_t tag, bool reload, bool* damaged, int* openError,
                       uint64_t* generation, bool& tell);
    /// What one store has come to, from its look to its telling.
    struct CStoreRun
    {
        int32_t id = 0;          // the item's; 0 when its readers are not to be told
        bool looked = false;     // the look let the store go on
        bool readNow = false;    // refused: the item is not what the caller's bytes were made from
        bool readWhole = false;  // a file was read whose bytes the item's readers do not hold
        bool setting = false;    // a setting's store (storeSetting): its readers take the new
                                 // bytes whether or not the file does
        bool cached = false;     // the cache took the new bytes: this process's loads answer them
                                 // from now on, whether or not the file takes them
        bool written = false;    // the new bytes were written whole
        bool kept = false;       // the file holds them
        CString setAside;        // where another program's file swapped out and not put back is kept
        int writeError = 0;      // errno of the write's step that failed (CStoreFailure)
        bool refusedFile = false;  // by the item's file itself, which this user may not write
        ECure heldCure = ECure::kNone;  // a setting's store held back by what stands in the item's
                                        // place (writeError: why it could not be read or copied)
    };
    // The steps of a store, in their order: look, write, replace (looking again), record, tell.
    /// Whether name may be stored at all (the store usable); makes userFolderPath. Takes lock.
    bool beginStore(const CString& name);
    /// The look at the item's file before anything is written (mayReplace, held the caller's
    /// generation); false, logged, when the store is refused. A setting's store that what stands
    /// in the item's place holds back gets why in run (writeError, heldCure). Under lock.
    bool lookBeforeStore(const CString& name, const uint64_t* held, CStoreRun& run);
    /// Caches data as the new bytes of run's item (run's cached tells whether the cache took
    /// them); the entry, or null. Under lock.
    CCacheEntry* cacheNew(const CDataBuffer& data, uint32_t tag, CStoreRun& run);
    /// Caches data and writes it, complete and synced, beside the item's file; false, logged,
    /// when it could not be written. Under lock.
    bool writeNewFile(const CString& name, const CDataBuffer& data, uint32_t tag, CStoreRun& run);
    /// Gives the new file the item's name; for a caller that holds a generation (held), only
    /// over the file the look met, else the file in place is met as another store's. Under lock.
    void replaceFile(const CString& name, const uint64_t* held, CStoreRun& run);
    /// Gives the files killed stores left unmarked in the user's folder their kept names (the
    /// first step of every store, under its locks): hasUntoldStranded. Allocates nothing while
    /// there is none.
    void keepStranded();
    /// keepStranded's step for file fileName, left beside the item whose file name is its first
    /// itemBytes bytes.
    void keepStrandedFile(const char* fileName, size_t itemBytes);
    /// Moves another program's file, which the store swapped out and could not put back (left
    /// under the replacement's temporary name), to the first free otherName, and syncs its
    /// folder; run's setAside gets where it is, moved or not. Under lock.
    void keepSetAside(const CString& name, CStoreRun& run);
    /// Refuses the store over another file found in the item's place, read as the look would
    /// have read it. Under lock.
    void meetReplacement(const CString& name, CFileKnown& file, CStoreRun& run);
    /// What the store leaves known of the item's file, the generation handed back and the sync
    /// error. Under lock.
    void recordStore(const CString& name, uint32_t tag, const CStoreRun& run, int* syncError, uint64_t* generation);
    /// Why run's file could not be written, for the user.
    CStoreFailure failureOf(const CString& name, const CStoreRun& run) const;
    /// store, for a setting with setting (storeSetting's difference).
    bool storeItem(const CString& name, const CDataBuffer& data, const void* origin, uint32_t tag, int* syncError,
                   uint64_t* generation, CString* setAside, CStoreFailure* failure, bool setting);
    /// Records what became of a setting's store for the user (storeSetting): kept, or why its
    /// file could not be written (failure's error; 0 when the store was refused for another
    /// reason, which is the store's own to log).
    void noteSettingStore(const CString& name, bool kept, const CStoreFailure& failure);
    /// Tells the item's readers what the store did, once the lock is left.
    void tellReaders(const CStoreRun& run, const void* origin);
    /// Logs a store refused because the item is not what its bytes were made from.
    static void logReadNow(const CString& name);
    /// What a load met in the user's place of an item.
    struct CUserPlace
    {
        CFileStamp seen;        // the file there, looked at before it was opened
        int seenError = ENOENT; // 0 when seen holds the look (errno's ENOENT: no look)
        bool opened = false;    // it opened: what is read is the user's file
        bool unopened = false;  // it is there but did not open, held unread now
        int openError = 0;      // with unopened, the open's errno
    };
    // The steps of a load that reads the item's places: the user's, then the others.
    /// Looks at and opens the user's file of item id (name; file: what is known of it, or
    /// null); one that is there and does not open is held unread (as tag). Null when it did not
    /// open. Under lock.
    CPosInputStream* openUserPlace(int32_t id, CFileKnown* file, const CString& name, uint32_t tag, CUserPlace& user);
    /// The first of the later places of item name that opens: the all-users folder, the
    /// library's folder, the embedded default; null when none does.
    CPosInputStream* openOtherPlaces(const CString& name) const;
    /// Records what the load met in the user's place (read: its block was read whole): the hold
    /// of a file read at last ends, and file takes the look. Whether the readers held nothing of
    /// a file held unread until now. Under lock.
    bool recordUserPlace(int32_t id, CFileKnown* file, uint32_t tag, const CUserPlace& user, bool read);
    /// Whether a reload of item id (name) may be answered from the cache (cached: its node):
    /// cached under tag, and its file in the user's folder still the one the last load or store
    /// of this process met whole. Under lock.
    bool fileAsMet(int32_t id, const CString& name, CIntMap<CCacheEntry*>::Node* cached, uint32_t tag);
    /// out gets the bytes cached (cached: the item's node, or the end), when under tag; else
    /// nothing.
    void answerCached(CIntMap<CCacheEntry*>::Node* cached, uint32_t tag, CDataBuffer& out) const;
    /// keepCopy under lock.
    CKeptCopy keepCopyLocked(const CString& name);
    /// mayReplace under lock; readWhole tells whether a file was read now whose bytes the
    /// item's readers do not hold (its bridges are then to be told, once the lock is left).
    bool mayReplaceLocked(const CString& name, CKeptCopy* kept, bool& readWhole, const uint64_t* held);
    /// mayReplaceLocked's hold of a damaged or unread file (id: name's, or 0 for none).
    bool mayReplaceKeptLocked(int32_t id, const CString& name, CKeptCopy* kept, bool& readWhole);
    /// The record of what is known of item id's file, made when missing (with a generation of
    /// its own); null when memory ran out. Under lock.
    CFileKnown* knownOf(int32_t id);
    /// The generation of item id's bytes as a reader holds them: 0 while its file is held
    /// unread. Under lock.
    uint64_t generationOf(int32_t id);
    /// Whether the cache holds bytes as item id's, tagged tag.
    bool sameAsCached(int32_t id, uint32_t tag, const CDataBuffer& bytes) const;
    /// bytes, read whole from item id's file (tag), taken as its bytes: when the cache holds
    /// other ones, it takes these and the generation moves on (true: the readers are to be
    /// told). Under lock.
    bool takeRead(int32_t id, uint32_t tag, const CDataBuffer& bytes);
    /// Looks at item id's file (name) in the user's folder: when another file or state stands
    /// there than the one last met here, it is read (whole: taken, takeRead; damaged: held for
    /// its copy, the generation moved on; not opening: held unread). tell gets whether its
    /// readers are to be told. Under lock.
    void refreshLocked(int32_t id, const CString& name, bool& tell);
    /// Whether item id's file (name) is not there now. Under lock.
    bool isGone(int32_t id, const CString& name);
    /// The stamp of file's file (item name) in the user's folder; none there gives the stamp
    /// of no file. 0, else errno. Under lock.
    int stampOfKnown(CFileKnown& file, const CString& name, CFileStamp& stamp) const;
    /// Holds item id's file, which is there but did not open, as unread: nothing is written
    /// over it before it is read (as tag). Under lock.
    void holdUnread(int32_t id, uint32_t tag);
    /// The path of copy slot of item name's file (0 to kKeptCopies - 1).
    CString copyPath(const CString& name, int32_t slot) const;
    /// The copy slots of item name's file (bit k: slot k) that are there and that this user
    /// may not write, in a folder the user may write; 0 when the folder itself is not
    /// writable.
    uint32_t lockedCopiesOf(const CString& name) const;

    /// What was last found of a damaged item file, by item id.
    struct CDamage : public CPooled
    {
        int64_t size = 0;       // the damaged file's size and check sum: the same bytes met
        uint32_t sum = 0;       // again are no news
        bool unkept = false;    // neither read whole nor copied: nothing may be written over it
        bool unread = false;    // it did not open, and has not been read since: a copy is not
                                // enough, its readers must meet it
        uint32_t tag = 0;       // the tag it was asked for when it did not open
    };
    /// Reads the file of item id (name), held unread, if it opens now: read whole, the hold is
    /// lifted and the cache takes its bytes unless it holds them already (readWhole: it took
    /// them); damaged, it stays held for its copy. 0 when it opened, else the open's errno.
    /// Under lock.
    int readHeldLocked(int32_t id, const CString& name, CDamage& damage, bool& readWhole);
    CIntMap<CDamage*> damages;  // values owned
    /// The damage record of item id, made when missing; null when memory ran out. Under lock.
    CDamage* damageOf(int32_t id);

    std::atomic<int32_t> untoldSettings{0};  // items unsaved and not told (noteSettingStore)
    /// A file keepStranded kept, not yet told.
    struct CStrandedKept
    {
        CString name;   // its item
        CString path;   // where it is kept
    };
    std::vector<CStrandedKept> strandedKept;      // under lock
    std::atomic<int32_t> untoldStranded{0};       // strandedKept's size
    uint64_t lastGeneration = 0;   // the last generation handed out, to any item
    CString userFolderPath;        // userPath for the platform, made by the first store
    bool disabledLogged = false;
    // Kept from one store to the next, under lock: a setting written while a slider is dragged
    // is written without allocating.
    CFileWriter writer;
    COutputZipStream* zip = nullptr;   // made by the first store

    CApplicationData(const CApplicationData&) = delete;
    CApplicationData& operator=(const CApplicationData&) = delete;
};

} // namespace brv
