#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Base/CLiveCount.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CSmallArray.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {

class CRefusalWatch;

class CDocumentStrings;
class CNotifyServer;
class CObjectEventBridge;
class CTemplateRecord;
struct CDocumentCursor;

/// A set of objects in address order (the values are unused).
using CObjectSet = COrderedMap<CObject*, uint8_t>;

/// A node of an object tree: the base of every object that a document or a type name
/// creates. It has a type tag, a name unique among its siblings (its attribute "name"), a
/// dotted full name (also its attribute "full-name"), named attributes whose changes run the
/// handlers of its type, owned children, run-time templates, event registrations and
/// attribute links.
///
/// Ownership: an object owns its children, its attributes, its maps and its templateRecord;
/// a root also owns its notifyServer. Everything else it points to is owned elsewhere.
/// Objects come from the framework allocator and are destroyed only with destroyObject.
///
/// Threads: a tree has no lock. It is built, changed and destroyed by one thread at a time,
/// the thread that runs it; other threads reach its objects only through events.
///
/// Life cycle (state): 0 constructed (attributes may be set, their handlers queued);
/// 1 after init; 2 after initContent (pending handlers run); 3 after initChilds (children
/// exist and are initialised); 4 when the tree builder has completed the object. States only
/// grow; a failing step leaves the state where it was.
///
/// The eleven virtual operations below keep their order in every derived class, which
/// appends its own (its handlers among them) after them.
class CObject : public CCheckedObject
{
public:
    /// An empty object: no maps' entries, no children, empty names, state 0, writable,
    /// no template, no server, no parent, no root, inheritsThread true. The creator gives
    /// it its handler maps (a factory, makeRoot, or the child creation).
    CObject();

    // --- virtual operations, in slot order

    /// Frees the object's own memory only; destroyObject releases what it holds first. A
    /// root without parent deletes its notify server.
    ~CObject() override;
    /// Applies the run-time template's attributes and then the overrides (handlers queued);
    /// state 1.
    [[nodiscard]] virtual CErrorChain* init();
    /// Runs the pending handlers (most recently queued first); state 2; builds the run-time
    /// template's children.
    [[nodiscard]] virtual CErrorChain* initContent();
    /// The read-only rule (read-only when no shared root object exists); state 3.
    [[nodiscard]] virtual CErrorChain* initChilds();
    /// Told after child was attached to this object; CObject does nothing.
    [[nodiscard]] virtual CErrorChain* childAdded(CObject* child);
    /// Takes child (borrowed) out of this object's child list, name maps and templates;
    /// child's own parent and root stay as they are. Calls childRemoved first.
    virtual void removeChild(CObject* child);
    /// Told when child leaves this object; CObject does nothing.
    virtual void childRemoved(CObject* child);
    /// Undoes every registration that other objects or the notify server hold for this
    /// object: event registrations (removed from the server, with their calls still pending
    /// in dispatches now running) and attribute links in both directions. Its children are
    /// destroyed after it: from then on a change of its attributes reaches no linked object.
    virtual void uninit();
    /// Leaves the parent (its removeChild), when there is one.
    virtual void detachFromParent();
    /// A linked attribute changed on source: assigns value to name and runs its handler at
    /// once. CObject does not use source.
    [[nodiscard]] virtual CErrorChain* setAttribute(CObject* source, const CString& name, CAttrValue& value);
    /// Serves the event "release-child-bridged" (through onReleaseChildBridged): destroys,
    /// with its subtree, the object that the set's "sender" names (a full name, a path from
    /// this object, or a "shared::" path), but only when that object is a child of this
    /// object; any other text destroys nothing. Always null.
    [[nodiscard]] virtual CErrorChain* releaseChildBridged(CAttrMap& attributes);

    // --- tree

    /// Makes a freshly constructed object a root: no parent, its own root, no template
    /// source or overrides, the plain-object handler maps, empty pending list.
    void makeRoot();
    /// Stores server (null: none). With a server the object takes the server's next object
    /// number; without one its objectId is -1. A root's server becomes owned by the root.
    void setNotifyServer(CNotifyServer* server);
    /// The identifier of the tree's notify server; 0 (no server's identifier) when the tree
    /// has none.
    int32_t getNotifyServerId() const;
    /// Appends child (owned from now on) to children; growth 0, 1, 3, 7 ... so the fourth
    /// child moves the list out of its inline room. False, child not appended (nor owned),
    /// when the list cannot grow.
    bool appendChild(CObject* child);
    /// Erases child's entry from childrenByName, found by the base name and number of its
    /// "name" attribute (an entry there is erased even when it is another child's); when the
    /// child's own entry is not there, its name having changed, it is found by its address.
    /// nameCounters keeps its numbers.
    void removeChildName(CObject* child);
    /// Gives the object the maps of a type's record and an empty pending list.
    void useTypeHandlers(CTypeHandlers* handlers);
    /// object, given the maps of handlers (useTypeHandlers): what every type's factory
    /// returns for the object it made.
    static CObject* withTypeHandlers(CObject* object, CTypeHandlers* handlers)
    {
        if (object != nullptr)   // null: out of memory, for the creator to report
            object->useTypeHandlers(handlers);
        return object;
    }

    // --- attributes; every name is a CString of either width, every result null on success

    /// Sets name from text: references expanded, the text parsed, the handler run now
    /// (runNow) or queued, the change passed to linked objects. Ignored (null) on a
    /// read-only object or with an empty name.
    [[nodiscard]] CErrorChain* setAttrText(const CString& name, const CString& text, bool runNow);
    /// Sets name to text as it stands (CAttrValue::setLiteralText: not parsed, not
    /// expanded), then handler and links as setAttrText: for texts that come from users,
    /// the clipboard or lists.
    [[nodiscard]] CErrorChain* setAttrLiteralText(const CString& name, const CString& text, bool runNow);
    /// Sets name to a copy of value (a text value expanded first unless literal), then
    /// handler and links as setAttrText.
    [[nodiscard]] CErrorChain* assignAttribute(const CString& name, CAttrValue& value, bool runNow);
    /// Assigns every entry of attributes in ascending name order with handlers queued; with
    /// runPending then runs the pending list. Entries assigned before a failure stay.
    [[nodiscard]] CErrorChain* setAttributes(CAttrMap& attributes, bool runPending);
    /// Stores an integer (no text made or parsed), then handler and links as setAttrText.
    [[nodiscard]] CErrorChain* setAttrInt(const CString& name, int32_t value, bool runNow);
    /// Stores a real (no text made or parsed), then handler and links as setAttrText.
    [[nodiscard]] CErrorChain* setAttrReal(const CString& name, double value, bool runNow);
    /// setAttrReal into entry, an entry of this object's own attributes that the caller
    /// keeps between writes (CKeptAttrEntries): the same store, handler and links without
    /// the lookup. A null entry (no memory was left for it) fails as setAttrReal does. The
    /// caller checks readOnly before it has the entry found, as no entry may be inserted
    /// into a read-only object.
    [[nodiscard]] CErrorChain* setEntryReal(CAttrMap::Node* entry, double value, bool runNow);
    /// setAttrLiteralText into entry, kept by the caller as for setEntryReal; watch was made
    /// before the entry was found, so that a refused insertion fails as setAttrLiteralText's.
    [[nodiscard]] CErrorChain* setEntryLiteralText(CAttrMap::Node* entry, const CString& text, bool runNow,
                                                   const CRefusalWatch& watch);
    /// Runs or queues the handler of this object's attribute name, whose value (an entry of
    /// this object's attributes) has just changed. A value is queued at most once.
    [[nodiscard]] CErrorChain* runAttrHandler(const CString& name, CAttrValue& value, bool runNow);
    /// After a change of name: its handler (run now or queued), then the linked objects. The
    /// caller adds its own location line to a failure.
    [[nodiscard]] CErrorChain* handleChange(const CString& name, CAttrValue& value, bool runNow);
    /// Takes the whole pending list and runs its handlers, most recently queued first; the
    /// first failure ends the run. Called only on a writable object.
    [[nodiscard]] CErrorChain* runPendingHandlers();
    /// Appends the still-queued values from rest on behind the pending list's last value.
    void requeueBehind(CAttrValue* rest);

    /// This object's own attribute in the wanted form; an absent attribute, or one that
    /// does not convert, gives 0, false, the shared empty string or 0.0 and inserts nothing.
    /// A text returned stays valid until the attribute's content changes.
    int32_t getAttrInt(const CString& name);
    bool getAttrBool(const CString& name);
    const CString& getAttrString(const CString& name);
    double getAttrReal(const CString& name);

    /// The text that name takes from text once its brace references are replaced; true when
    /// at least one was. A text without a complete reference is returned unchanged.
    bool expandAttrText(const CString& name, const CString& text, CString& expanded);
    /// Passes a change of this object's attribute name (value) to every linked object, as
    /// its setAttribute with this object as source; the first failure ends the walk. The
    /// walk goes on over this object's link map after each call: a linked object's handler
    /// must not destroy this object (or its tree) at once, but ask for it later
    /// (releaseBridged).
    [[nodiscard]] CErrorChain* propagateAttribute(const CString& name, CAttrValue& value);

    // --- documents and child creation

    /// Builds the object document name (an embedded file's name, else a file path) into this
    /// object, which stands for the document's root node. runSetUp: also run this object's
    /// own init, initContent and initChilds (its children always get theirs).
    [[nodiscard]] CErrorChain* loadDocument(const CString& name, bool runSetUp);
    /// How buildNode reads a node.
    struct CNodeBuild
    {
        bool inDocument = false;       // the strings point into the document's own bytes
        bool runSetUp = false;         // run this object's init, initContent and initChilds
        bool skipEntry = false;        // the node starts with its 4-byte entry, read past
        bool skipAttributes = false;   // read past the attributes instead of setting them
        bool skipChildren = false;     // stop before the child count
    };
    /// Builds one node read at cursor (advanced past it) into this object, as build says.
    /// Every index, count and length is checked against the cursor's end.
    [[nodiscard]] CErrorChain* buildNode(CDocumentCursor& cursor, CDocumentStrings* strings, const CNodeBuild& build);
    /// Creates a child of type tag (with templates: a run-time template of that name first,
    /// searched from this object up to its root, then in the shared root object), attaches
    /// it under a unique form of name and stores it in *child (owned by this object). Fails
    /// on a read-only object (nothing created) or when childAdded fails (the child stays).
    [[nodiscard]] CErrorChain* addChild(CObject** child, const CString& tag, const CString& name, bool templates);
    /// True when name is a run-time template of object or an ancestor, or of the shared root
    /// object; a null object asks only the shared root object.
    static bool hasTemplate(CObject* object, const CString& name);
    /// Builds the body of the template this object was made from: its attributes, or (with
    /// children) its children.
    [[nodiscard]] CErrorChain* applyTemplate(bool children);

    // --- type registry

    /// Registers a type: builds a new record with builder, keeps it in the record list,
    /// and enters typeName with factory and the record in the creator map. A name already
    /// there fails ("Creator for '%1' has already been registered.") and the first
    /// registration stays. Library attach only.
    [[nodiscard]] static CErrorChain* registerCreator(const CString& typeName, CObjectFactory factory,
                                                      CHandlerMapBuilder builder);
    /// The factory of the plain object types: a new CObject with handlers' maps.
    static CObject* create(CTypeHandlers* handlers);
    /// CObject's builder: enters only the event handler "release-child-bridged".
    static void buildHandlerMap(CTypeHandlers* handlers);
    /// Entry function of "release-child-bridged": the object's releaseChildBridged.
    static CErrorChain* onReleaseChildBridged(CObject* object, CAttrMap& attributes);

    // --- events (Sources/Core/Objects/CObjectEvents.cpp). Registrations and sends are by name: an
    // event is named by its event name and its sender's full name. An object registers and
    // unregisters on its own thread; any thread may send.

    /// Registers this object's handler handlerName for the event event of the object whose
    /// full name is source (which need not exist yet). The first registration for a source
    /// and event stays: a second one is ignored. A handler name the type lacks is only
    /// logged ("Event handler '%s' not found in listenObject()."). Without a notify server
    /// (the shared tree) the registration is only recorded.
    void listenObject(const CString& source, const CString& event, const CString& handlerName);
    /// Removes this object's registration for event of source; none: nothing happens.
    void unlistenObject(const CString& source, const CString& event);
    /// Sends event from this object with an empty attribute set. Without a notify server
    /// nothing happens. A listener's error ends the dispatch and is returned.
    [[nodiscard]] CErrorChain* sendEvent(const CString& event);
    /// Sends event from this object with attributes (the caller's set, in which the
    /// dispatch writes "sender", "event-name" and, for queued deliveries, the listener
    /// attributes; handlers may change it too).
    [[nodiscard]] CErrorChain* sendEventWithAttrs(const CString& event, CAttrMap& attributes);
    /// Runs this object's own handler of event at once (no listener is involved), with an
    /// empty attribute set. Fails with "Unknown event '%1'." when the type has none.
    [[nodiscard]] CErrorChain* runEvent(const CString& event);
    /// As runEvent, with attributes for a handler that reads them.
    [[nodiscard]] CErrorChain* runEvent(const CString& event, CAttrMap& attributes);
    /// Destroys this object later, on its parent's anchor thread, through the parent's
    /// "release-child-bridged" handler; the object is named by its full name and looked up
    /// again then, so a second request for the same object finds nothing. Without an anchor
    /// above the parent (or for a root) nothing happens. Any thread.
    void releaseBridged();

    // --- paths, checked lookups, references and links
    //
    // None of the path operations changes an object, reports an error or logs; a path that
    // does not resolve gives null, a partial or empty text, or false. They read the tree as
    // it stands, so they must not overlap a change of the same tree on another thread.

    /// The object that path names, or null. Names are joined by "."; a leading "." or "^"
    /// starts at this object, a leading "shared::" at the shared root object (null while
    /// there is none), anything else at this object's root. "^" climbs to the parent (null
    /// past a root); "/" returns to this object's root; a name is resolved by findChild.
    /// A path ending in "^", or in "." with no name before it, names the object reached;
    /// one ending in "/" or in a name directly followed by "." names nothing.
    CObject* findObject(const CString& path);
    /// The direct child called name: "base" is the lowest-numbered child of that base name,
    /// "base#n" exactly number n, "base#+n" the n-th after the lowest, "base#-n" the n-th
    /// before the highest (n in the framework's integer syntax, 0 when it does not parse,
    /// a negative n as 0). Null when there is none, and for a name ending in "#".
    CObject* findChild(const CString& name);
    /// A process-wide count of the changes that can make a path name another object: a
    /// child entered under a name or taken out of one, an object made a root, the shared
    /// root object set. Starts at 1 and only grows; while it stands, every path resolves to
    /// what it resolved to before. Any thread (a relaxed read).
    static uint64_t namesGeneration() { return namesChanges.load(std::memory_order_relaxed); }
    /// Counts one such change (the tree operations that make them call it).
    static void noteNamesChanged() { namesChanges.fetch_add(1, std::memory_order_relaxed); }
    /// The full name that path denotes, for messages: the found object's full name; when a
    /// name is missing, the full name of the deepest object reached, ".", and the rest of
    /// path from that name on; empty when path denotes nothing (empty path, "shared::"
    /// without a shared root object, climbing past a root, a path ending in an empty name).
    CString resolveFullName(const CString& path);
    /// True when this object's full name lies below fullName (fullName, ".", more). An
    /// empty fullName contains every object.
    bool isDescendantOf(const CString& fullName) const;
    /// True when fullName is empty, is this object's full name, or contains this object.
    bool isSelfOrDescendantOf(const CString& fullName) const;

    /// The object named by this object's own attribute attrName, as a T (a checked cast;
    /// T = CObject never fails it). An absent or empty attribute sets *object to null and
    /// fails only when required. No object at the path: fails, *object not written. An
    /// object of another class: fails, *object null.
    template <class T>
    [[nodiscard]] CErrorChain* findObjectByAttr(T** object, const CString& attrName, bool required);
    /// The object at path, as a T. No object: fails, *object not written. Another class:
    /// fails, *object null.
    template <class T>
    [[nodiscard]] CErrorChain* findObjectChecked(T** object, const CString& path);
    /// Creates a child from the run-time template or type tag (addChild with templates),
    /// under a unique form of name, and brings it through init, initContent and initChilds
    /// (state 3). overrides (borrowed, may be null) are the child's overrideAttrs during its
    /// init only and win over the template's attributes, which win over initial (may be
    /// null, set first with handlers queued). With templateRequired and no template called
    /// tag: fails and creates nothing, *child not written. A child that is not a T is
    /// destroyed, *child null. A later failing step leaves the child in the tree and in *child.
    template <class T>
    [[nodiscard]] CErrorChain* createChild(T** child, const CString& tag, const CString& name, bool templateRequired,
                                           CAttrMap* overrides, CAttrMap* initial);

    /// The text a brace reference gives: attribute name (reference empty), the reference's
    /// attribute, or, for "/path" or "/path attribute", that of the object at path; taken
    /// from the first object that has it, searching up from the start object through its
    /// ancestors (copyOnly: the start object alone). fallback when none has it.
    CString resolveReference(const CString& reference, const CString& name, const CString& fallback, bool copyOnly);
    /// Serves a "*source attribute" reference made while name is set: from then on every
    /// change of that attribute of the source object ("/path", or the nearest child of that
    /// base name of this object or an ancestor) is copied to this object's name. Returns the
    /// source attribute's current text; empty, and no link, for fewer than two words, no
    /// source, a read-only source or this object itself.
    CString linkAttribute(const CString& name, const CString& linkText);

    /// Replacements one expansion may make. Real texts need a handful; a text whose
    /// references keep producing references (an attribute whose text refers to itself)
    /// stops here, is kept as it stands and is reported in the diagnostic log.
    static constexpr int32_t kMaxReferenceReplacements = 256;

    /// The attributes of this object whose change propagateAttribute is passing on right
    /// now. A change that comes back to one of them along a cycle of links is not passed
    /// on again (it is logged instead), so a cycle cannot pass it around without end. An
    /// entry of 1 marks a change under way; one of 0 is a mark kept for the next change.
    CStringMap<uint8_t> propagatingAttrs;

private:
    /// The store of setAttrText (parse) and setAttrLiteralText: the text parsed or kept as it
    /// is, then the handler and the links. watch began before the caller's own allocations.
    [[nodiscard]] CErrorChain* storeAttrText(const CString& name, const CString& text, bool runNow, bool parse,
                                             const CRefusalWatch& watch);
    /// buildNode's parts: a template node (its body kept as this object's template record),
    /// the attributes of an ordinary node (set, or read past with skip), its children.
    [[nodiscard]] CErrorChain* buildTemplateNode(CDocumentCursor& cursor, CDocumentStrings* strings, bool inDocument);
    [[nodiscard]] CErrorChain* buildAttributes(CDocumentCursor& cursor, CDocumentStrings* strings, bool skip);
    [[nodiscard]] CErrorChain* buildChildren(CDocumentCursor& cursor, CDocumentStrings* strings, bool inDocument);
    /// The lookups' error lines, named "Sources/Core/Objects/CObject" whichever file instantiates
    /// them: a new chain (or chain, passed on) with message and a location line at the
    /// given line, naming this object.
    [[nodiscard]] CErrorChain* lookupFailure(CErrorChain* chain, int32_t line, const char* message,
                                             const CString& a1 = CString::emptyString,
                                             const CString& a2 = CString::emptyString,
                                             const CString& a3 = CString::emptyString);
    /// createChild's last steps on child: initial attributes, init with the overrides,
    /// initContent, initChilds; the first failure passed on with this object's location.
    [[nodiscard]] CErrorChain* setUpCreatedChild(CObject* child, CAttrMap* overrides, CAttrMap* initial);

public:
    // --- data, in this order. Fields later work sets directly: the child creation, the
    // tree builder, the events and the cross-thread bridge.

    CHandlerMap* attrHandlers = nullptr;        // the type's, not owned
    CAttrMap attributes;                        // "name" and "full-name" among them
    CAttrValue* pendingHandlers = nullptr;      // head of the pending list, in attributes
    CSmallArray<CObject*, 4> children;          // owned, in creation order
    CObjectEventBridge* eventBridge = nullptr;  // set on a thread anchor, not owned
    CHandlerMap* eventHandlers = nullptr;       // the type's, not owned
    CString fullName;                           // empty for a root
    int32_t state = 0;
    bool readOnly = false;
    CTemplateRecord* templateRecord = nullptr;  // owned; only on a run-time template
    CAttrMap* overrideAttrs = nullptr;          // not owned; applied by init
    CObject* templateSource = nullptr;          // the template this object was made from
    CStringMap<int32_t> nameCounters;           // base name -> last "#n" handed out
    CStringMap<CIntMap<CObject*>> childrenByName;   // base name -> number -> child
    CStringMap<CStringMap<CHandlerEntry>> listenMap;    // source full name -> event -> handler
    CNotifyServer* notifyServer = nullptr;      // the tree's; owned by the root
    CObject* parent = nullptr;                  // null for a root
    CObject* root = nullptr;                    // the object itself for a root
    int32_t objectId = -1;                      // number within notifyServer, -1 without
    CString typeTag;                            // empty for a root
    CStringMap<CObject*> templates;             // run-time templates among the children
    uint32_t anchorThreadId = 0;                // meaningful only when !inheritsThread
    bool inheritsThread = true;                 // false only on a thread anchor
    COrderedMap<CObject*, CStringMap<CString>> linkMap;  // linked object -> source -> target
    CObjectSet linkSources;                     // objects whose linkMap holds this one
    bool isUninitialised = false;               // uninit ran: its changes are passed on no more

private:
    static std::atomic<uint64_t> namesChanges;   // see namesGeneration

    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    BRV_COUNT_LIVE(CObject);
};

/// Destroys object with its whole subtree: its uninit, then its children from the last to
/// the first (each by destroyObject), then its detachFromParent, then its deletion. The one
/// way in which trees, subtrees and single objects are destroyed. Cannot fail.
void destroyObject(CObject* object);

/// The thread anchor of object: the nearest object, object itself first, then up its
/// parents, whose inheritsThread is false; its anchorThreadId and eventBridge are handed
/// out. Null (outputs untouched) when there is none. Reads parent links only; any thread,
/// while the tree's structure does not change.
CObject* findEventBridge(CObject* object, uint32_t& threadId, CObjectEventBridge*& bridge);

/// Runs the handler handlerName of object later, on object's anchor thread, with a copy of
/// attributes in which "sender" (senderName), "listener", "listener-id" and
/// "listener-proc" are set now (the caller's set, changed in place; the caller keeps it).
/// The object is found again by full name and object id when the handler is due; one that
/// is gone by then, or replaced, is not called. Without an anchor nothing happens; a failed
/// post is logged. Any thread.
void postObjectEvent(CObject* object, const CString& senderName, const CString& handlerName,
                     CAttrMap& attributes);

// ---------------------------------------------------------------------------------------
// Checked lookups and child creation, one instance per target class

template <class T>
CErrorChain* CObject::findObjectByAttr(T** object, const CString& attrName, bool required)
{
    const CString& path = getAttrString(attrName);
    if (path.isEmpty()) {
        *object = nullptr;
        if (!required)
            return nullptr;
        return lookupFailure(nullptr, __LINE__,
                             "@brvstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty.",
                             attrName);
    }
    CObject* found = findObject(path);
    if (found == nullptr)
        return lookupFailure(
            nullptr, __LINE__,
            "@brvstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent object '%2' ('%3')",
            attrName, path, resolveFullName(path));
    *object = dynamic_cast<T*>(found);
    if (*object == nullptr)
        return lookupFailure(nullptr, __LINE__,
                             "@brvstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' "
                             "('%3') of incompatible type.",
                             attrName, path, resolveFullName(path));
    return nullptr;
}

template <class T>
CErrorChain* CObject::findObjectChecked(T** object, const CString& path)
{
    CObject* found = findObject(path);
    if (found == nullptr)
        return lookupFailure(nullptr, __LINE__,
                             "@brvstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2')", path,
                             resolveFullName(path));
    *object = dynamic_cast<T*>(found);
    if (*object == nullptr)
        return lookupFailure(nullptr, __LINE__,
                             "@brvstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2')",
                             path, resolveFullName(path));
    return nullptr;
}

template <class T>
CErrorChain* CObject::createChild(T** child, const CString& tag, const CString& name, bool templateRequired,
                                  CAttrMap* overrides, CAttrMap* initial)
{
    if (templateRequired && !hasTemplate(this, tag))
        return lookupFailure(nullptr, __LINE__,
                             "@brvstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.", tag);

    *child = nullptr;
    CObject* created = nullptr;
    CErrorChain* error = addChild(&created, tag, name, true);
    if (error != nullptr)
        return lookupFailure(error, __LINE__, "");

    T* typed = created != nullptr ? dynamic_cast<T*>(created) : nullptr;
    if (typed == nullptr) {
        // The chain is made first: tag and name may be texts of the child that goes.
        error = lookupFailure(nullptr, __LINE__,
                              "@brvstr_CObject_createChild_InvalidObjectClass Object of invalid class created "
                              "(child tag '%1', child name '%2').",
                              tag, name);
        if (created != nullptr)
            destroyObject(created);
        return error;
    }
    *child = typed;
    return setUpCreatedChild(created, overrides, initial);
}

} // namespace brv
