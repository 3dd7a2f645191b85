// Turns a binary object document into a tree of live objects below an existing object, and creates
// and names children. loadDocument obtains the bytes, readStringTable fills the string table, and
// buildNode walks the nodes in one forward pass, sharing a single cursor with buildAttributes,
// buildChildren and addChild. Each step must consume exactly its own bytes, or the next one reads
// from the wrong place. Tags, names and values are indices into the string table, so it has to be
// filled before the first node. Failures travel up as error chains, and a child whose own build
// fails is destroyed on the way.
#define BRV_SOURCE_FILE "Sources/Core/Objects/CObject.cpp"

// The object document reader, the tree builder and the creation of children.

#include <cstdio>
#include <cstring>

#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTemplateRecord.h"

namespace brv {

namespace {

// A document's string indices are 16 bits wide.
constexpr uint32_t kMaxDocumentStrings = 65536;

// Documents are the library's own data, but a file of the same name stands in for a missing
// embedded one, so every count, index and length is checked against the bytes.
constexpr const char* kDamaged = "@brvstr_CObject_buildNode_Damaged Damaged object document: %1.";

constexpr const char* kNoMemory = "@brvstr_CObject_buildNode_NoMemory Out of memory.";

// The builder recurses once per level, so a damaged document could nest deep enough to
// exhaust the stack. The product's own documents nest a handful of levels.
constexpr int32_t kMaxNesting = 256;

// The read helpers test the remaining bytes before touching them. On failure both the cursor and
// the output keep their old values.
bool read8(CDocumentCursor& cursor, uint8_t& value)
{
    if (cursor.end - cursor.at < 1)
        return false;
    value = *cursor.at++;
    return true;
}

bool read16(CDocumentCursor& cursor, uint16_t& value)
{
    if (cursor.end - cursor.at < 2)
        return false;
    // Numbers are stored low byte first, whatever the machine's own order: the bytes 34 12 (hex)
    // give 0x1234.
    value = static_cast<uint16_t>(cursor.at[0] | cursor.at[1] << 8);
    cursor.at += 2;
    return true;
}

bool read32(CDocumentCursor& cursor, uint32_t& value)
{
    if (cursor.end - cursor.at < 4)
        return false;
    // Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    value = static_cast<uint32_t>(cursor.at[0]) | static_cast<uint32_t>(cursor.at[1]) << 8 |
            static_cast<uint32_t>(cursor.at[2]) << 16 | static_cast<uint32_t>(cursor.at[3]) << 24;
    cursor.at += 4;
    return true;
}

// Reads a string index and checks it against the table.
bool readString(CDocumentCursor& cursor, const CDocumentStrings* strings, const CString*& text)
{
    uint16_t index = 0;
    if (!read16(cursor, index) || index >= strings->count())
        return false;
    // The result points into the table instead of copying, so it may be used only while strings is
    // alive.
    text = &strings->at(index);
    return true;
}

bool skip(CDocumentCursor& cursor, uint64_t bytes)
{
    // The comparison is made in 64 bits and before the move, so a huge count cannot wrap round or
    // carry the pointer past the end.
    if (static_cast<uint64_t>(cursor.end - cursor.at) < bytes)
        return false;
    cursor.at += bytes;
    return true;
}

// Matches exactly the lowercase text: "False" or "false " with a trailing space does not count.
// The length test comes first, so unitAt is only asked for units that exist.
bool isFalseText(const CString& text)
{
    static constexpr char kFalse[] = "false";
    if (text.length() != 5)
        return false;
    for (int32_t i = 0; i < 5; ++i) {
        if (text.unitAt(i) != static_cast<unsigned char>(kFalse[i]))
            return false;
    }
    return true;
}

// The string table at the document's start; the cursor ends past the string area.
CErrorChain* readStringTable(CDocumentCursor& cursor, CDocumentStrings* strings, const CString& objectName)
{
    uint32_t count = 0;
    uint32_t areaSize = 0;
    if (!read32(cursor, count) || !read32(cursor, areaSize))
        return BRV_ERROR(objectName, kDamaged, "the string table's header is cut short");
    // Offsets are relative to this point, and the offset table itself is the start of the area.
    // With 2 strings and an area of 12 bytes, the offsets fill bytes 0 to 7 and the texts lie in
    // bytes 8 to 11.
    const uint8_t* area = cursor.at;
    if (count > kMaxDocumentStrings || areaSize > static_cast<uint64_t>(cursor.end - area) ||
        static_cast<uint64_t>(count) * 4 > areaSize)
        return BRV_ERROR(objectName, kDamaged, "the string table does not fit the document");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        // The result can go unchecked: the test above has shown that count * 4 bytes fit the area
        // and that the area fits the document.
        read32(cursor, offset);
        // The terminating zero must lie inside the area, because appendUtf8 gets no length and
        // relies on it to stop. An offset at or past areaSize is ruled out first, which also keeps
        // the subtraction from wrapping.
        const void* terminator = offset < areaSize ? std::memchr(area + offset, 0, areaSize - offset) : nullptr;
        if (terminator == nullptr)
            return BRV_ERROR(objectName, kDamaged,
                             CString("string ").append(CString::fromInt(static_cast<int32_t>(i), 0, 10))
                                 .append(" lies outside the string area"));
        if (!strings->appendUtf8(reinterpret_cast<const char*>(area + offset)))
            return BRV_ERROR(objectName, kNoMemory);
    }
    // The jump goes by the declared size, not by where the last string ended, so strings may be
    // stored in any order or share bytes.
    cursor.at = area + areaSize;
    return nullptr;
}

// The levels above object in its tree (0 for a root), counted up to kMaxNesting.
int32_t nestingDepth(const CObject* object)
{
    int32_t depth = 0;
    for (const CObject* above = object->parent; above != nullptr && depth < kMaxNesting; above = above->parent)
        ++depth;
    return depth;
}

// Fallback for a tag without a creator: the object gets the plain handlers, and the log shows
// which tag was not matched. The line is cut at 1023 characters if the names are long.
CObject* createPlainObject(const CString& name, const CString& tag, const CString& parentName)
{
    // The documents use these two tags for plain holder objects on purpose.
    if (tag != CString("template") && tag != CString("content")) {
        char line[1024];
        std::snprintf(line, sizeof line, "Creating CObject \"%s\" (tag \"%s\")", name.narrowed().text8(),
                      tag.narrowed().text8());
        if (parentName.isEmpty())
            debugLogFormat("%s", line);
        else
            debugLogFormat("%s // %s", line, parentName.narrowed().text8());
    }
    return CObject::withTypeHandlers(new CObject(), &plainObjectHandlers());
}

// Looks for a template by name from the object outwards, so the nearest definition hides those
// further up. The shared root is asked last, and a null from starts the search there. Returns null
// if nobody has the name.
CObject* findTemplate(CObject* from, const CString& name)
{
    for (CObject* object = from; object != nullptr; object = object->parent) {
        CStringMap<CObject*>::Node* entry = object->templates.find(name);
        if (entry != object->templates.end())
            return entry->value;
    }
    if (CObject* shared = sharedRootObject()) {
        CStringMap<CObject*>::Node* entry = shared->templates.find(name);
        if (entry != shared->templates.end())
            return entry->value;
    }
    return nullptr;
}

} // namespace

// Builds the document's top node into this object instead of creating a new one. With runSetUp
// false this object's own init steps are left to the caller, while its children are still set up
// in full by buildChildren.
CErrorChain* CObject::loadDocument(const CString& name, bool runSetUp)
{
    CResourceReader reader;
    if (CErrorChain* error = reader.open(name))
        return BRV_PASS(error, fullName);
    int64_t position = 0;
    int64_t size = 0;
    if (CErrorChain* error = reader.getPosition(&position))
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = reader.getSize(&size))
        return BRV_PASS(error, fullName);
    // The document is what lies between the reader's current position and the end, not necessarily
    // the whole resource.
    int64_t length = size - position;
    if (length < 0 || length > INT32_MAX)
        return BRV_ERROR(fullName, kDamaged, "the document is larger than 2 GiB");

    // Embedded documents are read in place and stay in memory for the life of the process,
    // so template records may point into them; a file is read into a buffer that goes.
    const uint8_t* bytes = reader.getMemoryPointer();
    bool inDocument = bytes != nullptr;
    CDataBuffer buffer;
    if (!inDocument) {
        int32_t n = static_cast<int32_t>(length);
        // A null buffer is a failure only when bytes were asked for. An empty document goes on and
        // is refused by readStringTable for its missing header.
        if (buffer.allocate(n) == nullptr && n > 0)
            return BRV_ERROR(fullName, kDamaged, "no memory for the document");
        if (CErrorChain* error = reader.read(buffer.data(), n))
            return BRV_PASS(error, fullName);
        bytes = buffer.data();
    }

    CDocumentStrings* strings = new CDocumentStrings();
    if (strings == nullptr)
        return BRV_ERROR(fullName, kNoMemory);
    CDocumentCursor cursor{bytes, bytes + length};
    CErrorChain* error = readStringTable(cursor, strings, fullName);
    if (error == nullptr) {
        CNodeBuild build;
        build.inDocument = inDocument;
        build.runSetUp = runSetUp;
        build.skipEntry = true;
        error = buildNode(cursor, strings, build);
    }
    // Released before the error is looked at, so that the success and failure paths both give up
    // this function's reference.
    strings->release();
    if (error != nullptr)
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Reads one node: a flag byte, then either a template body or attributes followed by children. The
// order of the set-up steps matters: init and initContent see the attributes but no document
// children yet, and initChilds runs once the children are complete.
CErrorChain* CObject::buildNode(CDocumentCursor& cursor, CDocumentStrings* strings, const CNodeBuild& build)
{
    // An entry is two 16-bit string indices, tag and name. For a document's top node they are
    // passed over, since the object already exists.
    if (build.skipEntry && !skip(cursor, 4))
        return BRV_ERROR(fullName, kDamaged, "a node entry is cut short");
    uint8_t flag = 0;
    if (!read8(cursor, flag))
        return BRV_ERROR(fullName, kDamaged, "a node is cut short");
    if (flag != 0)
        return buildTemplateNode(cursor, strings, build.inDocument);

    if (CErrorChain* error = buildAttributes(cursor, strings, build.skipAttributes))
        return error;
    if (build.runSetUp) {
        if (CErrorChain* error = init())
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = initContent())
            return BRV_PASS(error, fullName);
    }
    if (!build.skipChildren) {
        if (CErrorChain* error = buildChildren(cursor, strings, build.inDocument))
            return error;
    }
    if (build.runSetUp) {
        if (CErrorChain* error = initChilds())
            return BRV_PASS(error, fullName);
        // Reached only when the steps before it succeeded; a failed node keeps its earlier state.
        state = 4;
    }
    return nullptr;
}

// Stores the body unread as a template record instead of building it, then runs initContent and
// initChilds, but not init, regardless of the caller's runSetUp.
CErrorChain* CObject::buildTemplateNode(CDocumentCursor& cursor, CDocumentStrings* strings, bool inDocument)
{
    const CString* tag = nullptr;
    uint32_t length = 0;
    if (!readString(cursor, strings, tag) || !read32(cursor, length) ||
        length > static_cast<uint64_t>(cursor.end - cursor.at))
        return BRV_ERROR(fullName, kDamaged, "a template node does not fit the document");
    // The body is an entry and an ordinary node: one that were a template again would
    // make every object built from it apply itself without end.
    if (length < 5 || cursor.at[4] != 0)
        return BRV_ERROR(fullName, kDamaged, "a template body is not an ordinary node");
    const CRefusalWatch watch;
    auto* record = new CTemplateRecord(*tag, cursor.at, length, inDocument, strings);
    if (record == nullptr || watch.refused()) {
        delete record;
        return BRV_ERROR(fullName, kNoMemory);
    }
    delete templateRecord;
    templateRecord = record;
    // Moves past the whole body, so the parent's loop continues with the next sibling.
    cursor.at += length;
    if (CErrorChain* error = initContent())
        return BRV_PASS(error, fullName);
    if (CErrorChain* error = initChilds())
        return BRV_PASS(error, fullName);
    state = 4;
    return nullptr;
}

// Reads a count and that many name and value pairs. With skipThem the pairs are stepped over,
// because the children behind them can only be found that way.
CErrorChain* CObject::buildAttributes(CDocumentCursor& cursor, CDocumentStrings* strings, bool skipThem)
{
    uint16_t attributeCount = 0;
    if (!read16(cursor, attributeCount))
        return BRV_ERROR(fullName, kDamaged, "a node's attribute count is cut short");
    if (skipThem) {
        // A pair is two 16-bit indices, so 3 attributes take 12 bytes.
        if (!skip(cursor, 4u * attributeCount))
            return BRV_ERROR(fullName, kDamaged, "a node's attributes are cut short");
        return nullptr;
    }
    for (uint16_t i = 0; i < attributeCount; ++i) {
        const CString* name = nullptr;
        const CString* value = nullptr;
        if (!readString(cursor, strings, name) || !readString(cursor, strings, value))
            return BRV_ERROR(fullName, kDamaged, "an attribute names no string of the document");
        // An absent attribute already reads as empty and false: such a pair only matters
        // for an attribute the object has.
        bool weak = value->isEmpty() || isFalseText(*value);
        // A weak value still has to be written over an attribute that exists, for instance to turn
        // a "true" set earlier into "false".
        if (weak && attributes.find(*name) == attributes.end())
            continue;
        if (CErrorChain* error = setAttrText(*name, *value, false))
            return BRV_PASS(error, fullName);
    }
    return nullptr;
}

// Creates, builds and registers the children one at a time, depth first: a child and its whole
// subtree are finished before the next entry is read. If one fails, the siblings completed before
// it stay attached.
CErrorChain* CObject::buildChildren(CDocumentCursor& cursor, CDocumentStrings* strings, bool inDocument)
{
    uint16_t childCount = 0;
    if (!read16(cursor, childCount))
        return BRV_ERROR(fullName, kDamaged, "a node's child count is cut short");
    // The depth is measured from the root of the live tree, so loading into an object at level 10
    // leaves 246 levels below it. An object at level 256 may exist but have no children.
    if (childCount > 0 && nestingDepth(this) >= kMaxNesting)
        return BRV_ERROR(fullName, kDamaged,
                         CString("the nodes nest deeper than ").append(CString::fromInt(kMaxNesting, 0, 10))
                             .append(" levels"));
    CNodeBuild childBuild;
    childBuild.inDocument = inDocument;
    childBuild.runSetUp = true;
    for (uint16_t i = 0; i < childCount; ++i) {
        const CString* tag = nullptr;
        const CString* name = nullptr;
        // The entry is read here and not in the child's buildNode, because addChild needs tag and
        // name before there is a child.
        if (!readString(cursor, strings, tag) || !readString(cursor, strings, name))
            return BRV_ERROR(fullName, kDamaged, "a child entry names no string of the document");
        CObject* child = nullptr;
        if (CErrorChain* error = addChild(&child, *tag, *name, false))
            return BRV_PASS(error, fullName);
        if (CErrorChain* error = child->buildNode(cursor, strings, childBuild)) {
            destroyObject(child);
            return BRV_PASS(error, fullName);
        }
        if (child->templateRecord != nullptr) {
            // Filed under the name attribute, which addChild set to the unique name: a second
            // template called "row" is found as "row#1". This makes it visible to findTemplate
            // from here and from the objects below.
            CStringMap<CObject*>::Node* entry = templates.findOrInsert(child->getAttrString("name"));
            if (entry == nullptr) {
                destroyObject(child);
                return BRV_ERROR(fullName, kNoMemory);
            }
            entry->value = child;
        }
    }
    return nullptr;
}

// Creates a child, gives it a unique name and attaches it. The flag templates, which hides the
// member map of that name here, decides whether tag may name a template; buildChildren passes
// false, so document tags go straight to the creators.
CErrorChain* CObject::addChild(CObject** child, const CString& tag, const CString& name, bool templates)
{
    if (readOnly)
        return BRV_ERROR(fullName, "@brvstr_CObject_addChild_ReadOnly Error adding child to read-only object.");

    const CRefusalWatch watch;
    CObject* created = nullptr;
    CObject* source = templates ? findTemplate(this, tag) : nullptr;
    CString chosenTag(tag);
    if (source != nullptr && source->templateRecord != nullptr) {
        // For a template the type comes from the tag of its body, not from the template's name. A
        // found template without a record falls through to the ordinary creators.
        const CString& bodyTag = source->templateRecord->templateTag;
        if (const CCreatorEntry* creator = findCreator(bodyTag)) {
            created = creator->factory(creator->handlers);
            chosenTag = bodyTag;
        } else {
            created = createPlainObject(name, bodyTag, fullName);
        }
        // Only the link to the template is kept here; its body is not built in this method.
        if (created != nullptr)
            created->templateSource = source;
    } else if (const CCreatorEntry* creator = findCreator(tag)) {
        created = creator->factory(creator->handlers);
    } else {
        created = createPlainObject(name, tag, fullName);
    }
    if (created == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CObject_addChild_NoMemory Out of memory.");

    created->root = root;
    created->typeTag = chosenTag;
    created->overrideAttrs = nullptr;

    // A unique name: the requested "base#number", or the base's next free number. Nothing
    // of this object changes until every entry the child needs has been had, so that a
    // child refused for want of memory leaves the names as they were.
    int32_t hash = name.find('#', 0);
    // "row#3" splits into base "row" and number 3. Plain "row", or a suffix that does not parse,
    // gives number 0.
    CString base = hash < 0 ? name : name.mid(0, hash);
    int32_t number = 0;
    if (hash >= 0) {
        bool parsed = false;
        number = name.mid(hash + 1, -1).toInt(&parsed);
        if (!parsed)
            number = 0;
    }
    CStringMap<CIntMap<CObject*>>::Node* byBase = childrenByName.find(base);
    CStringMap<int32_t>::Node* counter = nameCounters.find(base);
    int32_t counted = number;
    if (counter != nameCounters.end()) {
        // Numbers count up from the largest one given; past the largest integer they start
        // again at 1, the taken ones passed over (there are fewer children than numbers).
        counted = counter->value;
        // Example: the first "row" finds no counter and keeps 0. The second finds 0 taken and
        // becomes 1, the third continues from the counter and becomes 2, giving "row", "row#1" and
        // "row#2".
        while (byBase != childrenByName.end() && byBase->value.find(number) != byBase->value.end()) {
            counted = counted == INT32_MAX ? 1 : counted + 1;
            number = counted;
        }
    }

    CString childName(base);
    // Number 0 stands for the bare name, so it is never written out.
    if (number != 0)
        childName.append("#").append(CString::fromInt(number, 0, 10));
    // A parent without a full name adds no leading dot: "row#1" stays as it is, while below "main"
    // it becomes "main.row#1".
    if (fullName.isEmpty())
        created->fullName = childName;
    else
        created->fullName.assign(fullName).append(".").append(childName);
    CAttrMap::Node* nameEntry = created->attributes.findOrInsertString("name");
    CAttrMap::Node* fullNameEntry = created->attributes.findOrInsertString("full-name");
    if (nameEntry != nullptr)
        nameEntry->value.setText(childName);
    if (fullNameEntry != nullptr)
        fullNameEntry->value.setText(created->fullName);

    // Remembered before inserting, so that a rollback removes only the entries this call has added
    // and leaves those of earlier children.
    const bool newBase = byBase == childrenByName.end();
    const bool newCounter = counter == nameCounters.end();
    if (newBase)
        byBase = childrenByName.findOrInsert(base);
    if (newCounter)
        counter = nameCounters.findOrInsert(base);
    CIntMap<CObject*>::Node* entry = byBase != nullptr ? byBase->value.findOrInsert(number) : nullptr;
    if (nameEntry == nullptr || fullNameEntry == nullptr || counter == nullptr || entry == nullptr ||
        !children.reserve(children.count() + 1) || watch.refused()) {
        // The number's entry goes first because it lives inside the map that byBase holds; after
        // erasing byBase the pointer would dangle.
        if (entry != nullptr)
            byBase->value.erase(entry);
        if (newBase && byBase != nullptr)
            childrenByName.erase(byBase);
        if (newCounter && counter != nullptr)
            nameCounters.erase(counter);
        destroyObject(created);
        return BRV_ERROR(fullName, "@brvstr_CObject_addChild_NoMemory Out of memory.");
    }
    // From here on the name is taken: the counter is written only now, so a refused child does not
    // use up a number.
    counter->value = counted;
    entry->value = created;
    noteNamesChanged();

    // Parent and server last: an object without them is destroyed above as a lone one.
    created->parent = this;
    created->setNotifyServer(notifyServer);
    *child = created;
    (void)appendChild(created);   // the room was had above
    // Called last, when the child already has its name, parent and place in the list and the
    // caller's pointer is set.
    if (CErrorChain* error = childAdded(created))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Tells whether addChild, called on object with templates allowed, would find a template of this
// name. A null object asks the shared root alone.
bool CObject::hasTemplate(CObject* object, const CString& name)
{
    return findTemplate(object, name) != nullptr;
}

} // namespace brv
