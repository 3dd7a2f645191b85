/*
 * Sets up the nodes of an object tree, takes their attribute changes and takes them down. A change
 * is stored in the node's attribute map and then goes through handleChange, which runs the type's
 * handler or chains the value on the pending list, and afterwards passes it to linked objects.
 * Set-up runs init, initContent and initChilds in that order: the first queues handlers, the
 * second runs them and builds a template's children. The pending list is threaded through the
 * attribute values themselves, so it needs no storage of its own. destroyObject takes a subtree
 * down, cutting registrations and links before anything is freed.
 */
#include "Core/Objects/CObject.h"

#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTemplateRecord.h"

namespace brv {

namespace {

// An attribute's text or entry could not be had: the attribute is not what was set.
CErrorChain* attributeNoMemory(const CString& objectName)
{
    // Callers return this before handleChange, so after a refused store no handler runs and no
    // linked object hears of it.
    return BRV_ERROR(objectName, "@brvstr_CObject_setAttrText_NoMemory Out of memory.");
}

} // namespace

// ---------------------------------------------------------------------------------------
// Life cycle and tree

CObject::CObject() = default;

CObject::~CObject()
{
    // Every object of a tree may point to the server, but only a root has no parent. removeChild
    // leaves the child's parent pointer set, so a child that was detached and is now deleted still
    // fails this test and leaves the server to the root.
    if (parent == nullptr && notifyServer != nullptr)
        delete notifyServer;
    delete templateRecord;
    // The members free themselves; the children were destroyed by destroyObject already,
    // so only the child list's storage goes here.
}

// Reads the body of the run-time template this object was made from: its attributes (in
// init) or its children (in initContent), never both at once.
CErrorChain* CObject::applyTemplate(bool children)
{
    CTemplateRecord* record = templateSource->templateRecord;
    // Each call starts again at the body's first byte. With children false the attributes are set
    // and reading stops before the child count; with children true the same attributes are read
    // past to reach the children.
    CDocumentCursor cursor{record->body, record->body + record->bodyLength};
    CNodeBuild build;
    build.inDocument = record->pointsIntoDocument;
    build.skipEntry = true;
    build.skipAttributes = children;
    build.skipChildren = !children;
    return buildNode(cursor, record->strings, build);
}

CErrorChain* CObject::init()
{
    // An object made from a plain type tag has no template and goes straight to the overrides.
    if (templateSource != nullptr && templateSource->templateRecord != nullptr) {
        if (CErrorChain* error = applyTemplate(false))
            return BRV_PASS(error, fullName);
    }
    // The overrides come after the template's attributes so that they win where both set the same
    // name. Their handlers are only queued: they run in initContent, when all values are in place,
    // and a name set twice runs its handler once, with the last content.
    if (overrideAttrs != nullptr && !readOnly) {
        for (CAttrMap::Node* entry : *overrideAttrs) {
            CErrorChain* error = assignAttribute(entry->key, entry->value, false);
            if (error != nullptr) {
                error = BRV_PASS(error, fullName);
                return BRV_PASS(error, fullName);
            }
        }
    }
    state = 1;
    return nullptr;
}

CErrorChain* CObject::initContent()
{
    // Handlers run before the template's children are built, so they cannot count on finding those
    // children. The state is 2 already while the children are built, and it stays 2 when building
    // them fails.
    if (!readOnly) {
        CErrorChain* error = runPendingHandlers();
        if (error != nullptr)
            return BRV_PASS(error, fullName);
    }
    state = 2;
    if (templateSource != nullptr && templateSource->templateRecord != nullptr) {
        if (CErrorChain* error = applyTemplate(true))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CObject::initChilds()
{
    // An object that gets here while no shared root object exists becomes read-only: from then on
    // its attribute setters return null without storing anything. Whatever must be set on it has
    // to be set before this step.
    readOnly = sharedRootObject() == nullptr;
    state = 3;
    return nullptr;
}

CErrorChain* CObject::childAdded(CObject* /*child*/)
{
    return nullptr;
}

void CObject::removeChild(CObject* child)
{
    // The hook runs while child is still in the list and the name maps, so an override can still
    // look it up there.
    childRemoved(child);
    for (int i = 0; i < children.count(); ++i) {
        if (children[i] == child) {
            children.removeAt(i);
            break;
        }
    }
    removeChildName(child);
    // Only a run-time template child is entered in templates. The key is its "name" attribute as
    // it reads now, which is why the entry's value is compared with child's address.
    if (child->templateRecord != nullptr) {
        CStringMap<CObject*>::Node* entry = templates.find(child->getAttrString("name"));
        bool found = entry != templates.end() && entry->value == child;
        if (entry != templates.end())
            templates.erase(entry);
        // A renamed template child is found by its address, as in the name maps.
        if (!found) {
            for (auto* other : templates) {
                if (other->value == child) {
                    templates.erase(other);
                    break;
                }
            }
        }
    }
}

void CObject::childRemoved(CObject* /*child*/)
{
}

void CObject::uninit()
{
    // Entries are not erased while the walk stands on them: each inner map is emptied after its
    // own walk, and the source names stay behind as keys with nothing under them.
    for (CStringMap<CStringMap<CHandlerEntry>>::Node* source : listenMap) {
        if (notifyServer != nullptr) {
            for (CStringMap<CHandlerEntry>::Node* event : source->value)
                notifyServer->removeListener(this, source->key, event->key);
        }
        source->value.clear();
    }

    // Links are recorded at both ends: when A passes changes to B, A's linkMap holds B and B's
    // linkSources holds A. This loop serves B's side, taking this object out of the linkMap of
    // each source, so that no source calls it once it is gone.
    for (CObjectSet::Node* source : linkSources) {
        COrderedMap<CObject*, CStringMap<CString>>& theirLinks = source->key->linkMap;
        COrderedMap<CObject*, CStringMap<CString>>::Node* entry = theirLinks.find(this);
        if (entry != theirLinks.end())
            theirLinks.erase(entry);
    }

    // The other side: this object leaves the linkSources of each object it passes changes to. Its
    // own linkMap keeps its entries, so from here on the isUninitialised mark, not an empty map,
    // must keep changes from those objects.
    for (COrderedMap<CObject*, CStringMap<CString>>::Node* linked : linkMap) {
        CObjectSet& theirSources = linked->key->linkSources;
        CObjectSet::Node* entry = theirSources.find(this);
        if (entry != theirSources.end())
            theirSources.erase(entry);
    }
    // The object's children go after this: a change the leaving ones make to its attributes
    // must not reach linked objects, which may be gone already.
    isUninitialised = true;
}

void CObject::detachFromParent()
{
    if (parent != nullptr)
        parent->removeChild(this);
}

// A missing sender, an empty path and a path that no longer resolves all end in null, so a second
// request for a child already destroyed is no error.
CErrorChain* CObject::releaseChildBridged(CAttrMap& attributes)
{
    CAttrMap::Node* sender = attributes.find(CString("sender"));
    if (sender == attributes.end())
        return nullptr;
    // A copy: the text belongs to the set, which the destruction below may reach.
    const CString path(sender->value.getText());
    if (path.isEmpty())
        return nullptr;
    // Only a child of this object: the set's text comes from whoever posted it, and must
    // not be able to name, and so destroy, any other object of any tree.
    CObject* child = findObject(path);
    if (child == nullptr || child->parent != this)
        return nullptr;
    destroyObject(child);
    return nullptr;
}

std::atomic<uint64_t> CObject::namesChanges{1};

void CObject::makeRoot()
{
    // Paths that start at the root resolve differently once this object is its own root, so
    // results kept under the old count must be looked up again.
    noteNamesChanged();
    parent = nullptr;
    root = this;
    templateSource = nullptr;
    overrideAttrs = nullptr;
    useTypeHandlers(&plainObjectHandlers());
}

void CObject::setNotifyServer(CNotifyServer* server)
{
    notifyServer = server;
    // Each call with a server uses up a number, even for the same server: an object numbered 4
    // that is given its server again gets a later number, and 4 is not handed out again.
    objectId = server != nullptr ? server->takeObjectId() : -1;
}

int32_t CObject::getNotifyServerId() const
{
    return notifyServer != nullptr ? notifyServer->getIdentifier() : 0;
}

// Only the list changes here. The child's parent, root, full name and name entry are the caller's
// to set.
bool CObject::appendChild(CObject* child)
{
    return children.append(child) != nullptr;
}

void CObject::removeChildName(CObject* child)
{
    noteNamesChanged();
    const CString& name = child->getAttrString("name");
    // The name is split at its first "#": "item#12" gives base "item" and number 12, while "item"
    // and "item#x" both give number 0, the number a plain name is filed under.
    int32_t hash = name.find('#', 0);
    CString base = hash >= 0 ? name.mid(0, hash) : name;
    int32_t number = 0;
    if (hash >= 0) {
        bool ok = false;
        number = name.mid(hash + 1, -1).toInt(&ok);
        if (!ok)
            number = 0;
    }

    bool found = false;
    CStringMap<CIntMap<CObject*>>::Node* byBase = childrenByName.find(base);
    if (byBase != childrenByName.end()) {
        CIntMap<CObject*>::Node* entry = byBase->value.find(number);
        if (entry != byBase->value.end()) {
            found = entry->value == child;
            byBase->value.erase(entry);
        }
        // A base name without children leaves no empty bucket behind. The inner erase must come
        // first, as erasing the bucket frees the map that holds the entry.
        if (byBase->value.isEmpty())
            childrenByName.erase(byBase);
    }
    if (found)
        return;
    // "name" is an ordinary attribute: set since the child was entered, it no longer leads to
    // the child's own entry, which must not stay behind pointing at a destroyed object.
    for (auto* bucket : childrenByName) {
        // The walk must end right after the erase, since both iterators may stand on nodes that
        // have just been freed.
        for (auto* entry : bucket->value) {
            if (entry->value == child) {
                bucket->value.erase(entry);
                if (bucket->value.isEmpty())
                    childrenByName.erase(bucket);
                return;
            }
        }
    }
}

// Call this before any attribute is set. A value that has looked up its handler keeps the old
// type's function, and a value already queued would keep its queued mark while standing on no
// list, so later changes would not queue it again. The maps are borrowed, so the type's record
// must outlive the object.
void CObject::useTypeHandlers(CTypeHandlers* handlers)
{
    attrHandlers = &handlers->attrHandlers;
    eventHandlers = &handlers->eventHandlers;
    pendingHandlers = nullptr;
}

// The order matters. uninit comes first, while the server and the linked objects are still there;
// the children go next, each taking itself out of object's list; object leaves its parent while
// its name can still be read; the delete is last. For a root, the server therefore goes only after
// every object below has unregistered.
void destroyObject(CObject* object)
{
    object->uninit();

    // The children detach themselves from object.children while they go, so walk a copy.
    CSmallArray<CObject*, 4> children;
    children.reserve(object->children.count());
    for (CObject* child : object->children)
        children.append(child);
    // Each call shortens object->children by one, so an index into that list would skip entries;
    // the copy keeps its positions.
    for (int i = children.count() - 1; i >= 0; --i)
        destroyObject(children[i]);

    object->detachFromParent();
    delete object;
}

// ---------------------------------------------------------------------------------------
// Attributes

CErrorChain* CObject::setAttrText(const CString& name, const CString& text, bool runNow)
{
    if (readOnly || name.isEmpty())
        return nullptr;
    // Expanded before the entry exists, so that a reference to this very attribute sees
    // only a previous content.
    const CRefusalWatch watch;
    CString expanded;
    expandAttrText(name, text, expanded);
    return storeAttrText(name, expanded, runNow, true, watch);
}

CErrorChain* CObject::setAttrLiteralText(const CString& name, const CString& text, bool runNow)
{
    if (readOnly || name.isEmpty())
        return nullptr;
    const CRefusalWatch watch;
    return storeAttrText(name, text, runNow, false, watch);
}

// The entry is found or inserted before its content is written, so on a refusal the attribute may
// exist with incomplete content. The error is returned before the handler can see it.
CErrorChain* CObject::storeAttrText(const CString& name, const CString& text, bool runNow, bool parse,
                                    const CRefusalWatch& watch)
{
    CAttrMap::Node* entry = attributes.findOrInsertString(name);
    if (entry == nullptr)
        return attributeNoMemory(fullName);
    CAttrValue& value = entry->value;
    if (parse)
        value.setText(text);
    else
        value.setLiteralText(text);
    if (watch.refused())
        return attributeNoMemory(fullName);

    if (CErrorChain* error = handleChange(name, value, runNow))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CObject::assignAttribute(const CString& name, CAttrValue& value, bool runNow)
{
    if (readOnly || name.isEmpty())
        return nullptr;

    const CRefusalWatch watch;
    CAttrValue* stored = nullptr;
    if (value.type() == CAttrValue::kTypeText && !value.isLiteral()) {
        CString expanded;
        // Expanding comes before the insertion for the same reason as in setAttrText. Without a
        // replacement the value is copied as it is; with one, the expanded text has to be parsed
        // anew, because value still holds the unexpanded form.
        bool replaced = expandAttrText(name, value.getText(), expanded);
        CAttrMap::Node* entry = attributes.findOrInsertString(name);
        if (entry == nullptr)
            return attributeNoMemory(fullName);
        stored = &entry->value;
        if (replaced)
            stored->setText(expanded);
        else
            stored->assign(value);
    } else {
        CAttrMap::Node* entry = attributes.findOrInsertString(name);
        if (entry == nullptr)
            return attributeNoMemory(fullName);
        stored = &entry->value;
        stored->assign(value);
    }
    if (watch.refused())
        return attributeNoMemory(fullName);

    if (CErrorChain* error = handleChange(name, *stored, runNow))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Linked objects are called through this method with runNow true, so a linked object's handler
// runs at once even when the source only queued its own.
CErrorChain* CObject::setAttribute(CObject* /*source*/, const CString& name, CAttrValue& value)
{
    CErrorChain* error = assignAttribute(name, value, true);
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CObject::setAttributes(CAttrMap& set, bool runPending)
{
    if (readOnly)
        return nullptr;

    // Handlers are queued during the whole loop, so with runPending each one runs when all entries
    // of the set are stored and can read the others' new content.
    for (CAttrMap::Node* entry : set) {
        CErrorChain* error = assignAttribute(entry->key, entry->value, false);
        if (error != nullptr)
            return BRV_PASS(error, fullName);
    }

    if (runPending && !readOnly) {
        CErrorChain* error = runPendingHandlers();
        if (error != nullptr)
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

CErrorChain* CObject::setAttrInt(const CString& name, int32_t number, bool runNow)
{
    if (readOnly || name.isEmpty())
        return nullptr;

    // An integer needs no text, so the entry is the only thing that can run out of memory and no
    // refusal watch is kept.
    CAttrMap::Node* entry = attributes.findOrInsertString(name);
    if (entry == nullptr)
        return attributeNoMemory(fullName);
    CAttrValue& value = entry->value;
    value.setInt(number);

    if (CErrorChain* error = handleChange(name, value, runNow))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CObject::setAttrReal(const CString& name, double number, bool runNow)
{
    if (readOnly || name.isEmpty())
        return nullptr;
    return setEntryReal(attributes.findOrInsertString(name), number, runNow);
}

// readOnly is not tested here: setAttrReal tests it before its lookup, and a caller that keeps the
// entry must do so too.
CErrorChain* CObject::setEntryReal(CAttrMap::Node* entry, double number, bool runNow)
{
    if (entry == nullptr)
        return attributeNoMemory(fullName);
    entry->value.setReal(number);
    if (CErrorChain* error = handleChange(entry->key, entry->value, runNow))
        return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CObject::setEntryLiteralText(CAttrMap::Node* entry, const CString& text, bool runNow,
                                         const CRefusalWatch& watch)
{
    if (entry == nullptr)
        return attributeNoMemory(fullName);
    entry->value.setLiteralText(text);
    if (watch.refused())
        return attributeNoMemory(fullName);
    if (CErrorChain* error = handleChange(entry->key, entry->value, runNow))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// The handler goes first, and its failure keeps the change from the linked objects. Both get the
// same value by reference, so what a handler run now leaves in it is what the links receive; a
// queued handler runs only after the links have been served.
CErrorChain* CObject::handleChange(const CString& name, CAttrValue& value, bool runNow)
{
    if (CErrorChain* error = runAttrHandler(name, value, runNow))
        return error;
    return propagateAttribute(name, value);
}

CErrorChain* CObject::runAttrHandler(const CString& name, CAttrValue& value, bool runNow)
{
    // The object's type never changes, so one lookup per attribute serves its whole life.
    if (!value.isHandlerLookedUp()) {
        CAttrHandlerFn found = nullptr;
        if (attrHandlers != nullptr) {
            CHandlerMap::Node* entry = attrHandlers->find(name);
            if (entry != attrHandlers->end())
                found = entry->value.attrHandler;
        }
        // A null result is stored as well, so an attribute without a handler is searched for only
        // once.
        value.setHandler(found);
    }

    CAttrHandlerFn handler = value.handler();
    if (handler == nullptr)
        return nullptr;

    if (runNow) {
        CErrorChain* error = handler(this, value);
        if (error != nullptr)
            return BRV_PASS(error, fullName);
        return nullptr;
    }

    // Queued values are the map's own: a handler that runs later sees the latest content,
    // and a value changed again before the run keeps its place.
    if (!value.isQueued()) {
        // The value becomes the new head: changing a, then b, then c leaves the list c, b, a, and
        // that is the order in which the handlers run. Changing a again leaves the list as it is.
        value.markQueued(pendingHandlers);
        pendingHandlers = &value;
    }
    return nullptr;
}

// The two lists share no value: those in rest still carry their queued mark, so runAttrHandler did
// not add them to the new list. If c, b, a is being run and b fails after queuing d, rest is a and
// the list becomes d, a.
void CObject::requeueBehind(CAttrValue* rest)
{
    if (rest == nullptr)
        return;
    if (pendingHandlers == nullptr) {
        pendingHandlers = rest;
        return;
    }
    CAttrValue* last = pendingHandlers;
    while (last->next() != nullptr)
        last = last->next();
    last->markQueued(rest);
}

CErrorChain* CObject::runPendingHandlers()
{
    CAttrValue* value = pendingHandlers;
    // The list is taken off the object first, so what the handlers queue starts a new list that
    // waits for the next run. A handler that keeps changing its own attribute therefore cannot
    // keep this loop going.
    pendingHandlers = nullptr;

    while (value != nullptr) {
        // The link is read before the mark is cleared, because the handler may queue this same
        // value again and give it a new link.
        CAttrValue* next = value->next();
        value->clearQueued();
        if (value->isHandlerLookedUp() && value->handler() != nullptr) {
            CErrorChain* error = value->handler()(this, *value);
            if (error != nullptr) {
                // The values not reached go back on the list, behind what was queued while
                // the list ran, so that the next run still serves them.
                requeueBehind(next);
                return BRV_PASS(error, fullName);
            }
        }
        value = next;
    }
    return nullptr;
}

int32_t CObject::getAttrInt(const CString& name)
{
    CAttrMap::Node* entry = attributes.find(name);
    if (entry == attributes.end())
        return 0;
    int32_t out = 0;
    entry->value.getInt(out);
    return out;
}

bool CObject::getAttrBool(const CString& name)
{
    CAttrMap::Node* entry = attributes.find(name);
    if (entry == attributes.end())
        return false;
    bool out = false;
    entry->value.getBool(out);
    return out;
}

// The result is a reference in both cases, to the entry's own text or to the shared empty string,
// so it must not be kept across a change of that attribute.
const CString& CObject::getAttrString(const CString& name)
{
    CAttrMap::Node* entry = attributes.find(name);
    if (entry == attributes.end())
        return CString::emptyString;
    return entry->value.getText();
}

double CObject::getAttrReal(const CString& name)
{
    CAttrMap::Node* entry = attributes.find(name);
    if (entry == attributes.end())
        return 0.0;
    double out = 0.0;
    entry->value.getReal(out);
    return out;
}

// ---------------------------------------------------------------------------------------
// Type registry

CErrorChain* CObject::registerCreator(const CString& typeName, CObjectFactory factory, CHandlerMapBuilder builder)
{
    CString name(typeName);

    // The record is built before the duplicate check, so every row's record exists once
    // its type can be used; a refused row's record stays in the list unused.
    CTypeHandlers* handlers = new CTypeHandlers();
    typeHandlerRecords().append(handlers);
    builder(handlers);

    // The list of records, not this map, holds the record: the objects of a type point into its
    // maps for their whole life.
    CStringMap<CCreatorEntry>& creators = creatorMap();
    if (creators.find(name) != creators.end())
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CObject_registerCreator Creator for '%1' has already been registered.", name);

    CCreatorEntry& entry = creators.findOrInsert(name)->value;
    entry.factory = factory;
    entry.handlers = handlers;
    return nullptr;
}

CObject* CObject::create(CTypeHandlers* handlers)
{
    // A null from the allocation passes through withTypeHandlers unchanged.
    return withTypeHandlers(new CObject(), handlers);
}

void CObject::buildHandlerMap(CTypeHandlers* handlers)
{
    handlers->eventHandlers.setEventHandlerWithAttrs("release-child-bridged", &CObject::onReleaseChildBridged);
}

// The map stores this static function, which calls the virtual releaseChildBridged, so a derived
// class changes how the event is served by overriding that method.
CErrorChain* CObject::onReleaseChildBridged(CObject* object, CAttrMap& attributes)
{
    CErrorChain* error = object->releaseChildBridged(attributes);
    if (error != nullptr)
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

} // namespace brv
