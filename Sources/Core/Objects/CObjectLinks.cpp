#define BRV_SOURCE_FILE "Sources/Core/Objects/CObject.cpp"

#include "Core/Objects/CObject.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Base/CStringList.h"

namespace brv {
namespace {

// Index of the last unit equal to c; -1 when there is none.
int32_t findLast(const CString& text, uint32_t c)
{
    for (int32_t i = text.length() - 1; i >= 0; --i) {
        if (text.unitAt(i) == c)
            return i;
    }
    return -1;
}

} // namespace

bool CObject::expandAttrText(const CString& name, const CString& text, CString& expanded)
{
    expanded.assign(text);
    bool replaced = false;
    int32_t replacements = 0;

    // The search starts again from the end after every replacement: references go from the
    // last to the first, an inner one before the one around it, and a value that holds a
    // complete reference is expanded in turn.
    for (;;) {
        const int32_t open = findLast(expanded, '{');
        if (open < 0 || open == expanded.length() - 1)
            break;
        const int32_t close = expanded.find('}', open + 1);
        if (close < 0)
            break;

        if (replacements == kMaxReferenceReplacements) {
            debugLogFormat("Attribute '%s': references still expand after %i replacements; text kept as it "
                           "stands // %s",
                           name.narrowed().text8(), static_cast<int>(replacements), fullName.narrowed().text8());
            break;
        }

        const int32_t question = expanded.find('?', open + 1);
        CString body;
        CString fallback;
        if (question >= 0 && question < close) {
            body = expanded.mid(open + 1, question - open - 1);
            fallback = expanded.mid(question + 1, close - question - 1);
        } else {
            body = expanded.mid(open + 1, close - open - 1);
        }

        CString value;
        const uint32_t kind = body.isEmpty() ? 0 : body.unitAt(0);
        if (kind == 0)
            value = resolveReference(name, name, fallback, false);
        else if (kind == '@')
            value = resolveReference(body.mid(1, -1), name, fallback, true);
        else if (kind == '*')
            value = linkAttribute(name, body.mid(1, -1));
        else
            value = resolveReference(body, name, fallback, false);

        CString joined = expanded.mid(0, open);
        joined.append(value);
        joined.append(expanded.mid(close + 1, -1));
        expanded.assign(joined);
        replaced = true;
        ++replacements;
    }
    return replaced;
}

CString CObject::resolveReference(const CString& reference, const CString& name, const CString& fallback,
                                  bool copyOnly)
{
    const CString& key = reference.isEmpty() ? name : reference;

    CObject* start = this;
    CString attribute;
    if (!key.isEmpty() && key.unitAt(0) == '/') {
        const int32_t blank = key.find(' ', 1);
        if (blank >= 0) {
            start = findObject(key.mid(1, blank - 1));
            attribute = key.mid(blank + 1, -1);
        } else {
            start = findObject(key.mid(1, -1));
            attribute = name;
        }
    } else {
        attribute = key;
    }

    for (CObject* object = start; object != nullptr; object = object->parent) {
        CAttrMap::Node* entry = object->attributes.find(attribute);
        if (entry != object->attributes.end())
            return entry->value.getText();  // a value without a text form ends the search too
        if (copyOnly)
            break;
    }
    return fallback;
}

CString CObject::linkAttribute(const CString& name, const CString& linkText)
{
    CStringList words;
    linkText.split(words, ' ', true);
    if (words.count() < 2)
        return CString();
    const CString& sourceWord = words[0];
    const CString& sourceAttribute = words[1];

    CObject* source = nullptr;
    if (sourceWord.unitAt(0) == '/') {
        source = findObject(sourceWord.mid(1, -1));
    } else {
        // The word is a base name: the nearest object up the tree with children of that
        // base name gives its lowest-numbered one.
        for (CObject* object = this; object != nullptr && source == nullptr; object = object->parent) {
            CStringMap<CIntMap<CObject*>>::Node* byBase = object->childrenByName.find(sourceWord);
            if (byBase != object->childrenByName.end() && !byBase->value.isEmpty())
                source = (*byBase->value.begin())->value;
        }
    }
    if (source == nullptr || source->readOnly || source == this)
        return CString();

    // Out of memory: no link, and no half of one (the source's entry is what this object's
    // uninit finds through linkSources); the refusal is the setter's to hear of.
    COrderedMap<CObject*, CStringMap<CString>>::Node* links = source->linkMap.findOrInsert(this);
    if (links == nullptr)
        return CString();
    CStringMap<CString>::Node* link = links->value.findOrInsert(sourceAttribute);
    if (link == nullptr || linkSources.findOrInsert(source) == nullptr) {
        if (link != nullptr)
            links->value.erase(link);
        if (links->value.isEmpty())
            source->linkMap.erase(links);
        return CString();
    }
    link->value = name;

    if (sourceAttribute == CString("scheme"))
        return CString();
    CAttrMap::Node* entry = source->attributes.find(sourceAttribute);
    if (entry == source->attributes.end())
        return CString();
    return entry->value.getText();
}

CErrorChain* CObject::propagateAttribute(const CString& name, CAttrValue& value)
{
    CStringMap<uint8_t>::Node* marked = propagatingAttrs.find(name);
    if (marked != propagatingAttrs.end() && marked->value != 0) {
        // The change has come back along a cycle of links: every object on the cycle has it
        // already, and passing it on again would go round without end.
        debugLogFormat("Attribute '%s': change came back along a cycle of links and is not passed on again // %s",
                       name.narrowed().text8(), fullName.narrowed().text8());
        return nullptr;
    }
    // Nobody follows this object: nothing to pass on, and no marker to set (a view's layout
    // writes its scroll attributes every frame it moves, a fade its value every frame).
    if (linkMap.isEmpty() || isUninitialised)
        return nullptr;
    // The marker's entry stays when the change has passed (its value back at 0): an
    // attribute passed on at every frame (a meter's level) asks the allocator once.
    CStringMap<uint8_t>::Node* marker = marked != propagatingAttrs.end() ? marked : propagatingAttrs.findOrInsert(name);
    if (marker == nullptr)
        return BRV_ERROR(fullName, "@brvstr_CObject_propagateAttribute_NoMemory Out of memory.");
    marker->value = 1;
    CErrorChain* failure = nullptr;
    for (COrderedMap<CObject*, CStringMap<CString>>::Node* linked : linkMap) {
        CStringMap<CString>::Node* target = linked->value.find(name);
        if (target == linked->value.end())
            continue;
        CErrorChain* error = linked->key->setAttribute(this, target->value, value);
        if (error != nullptr) {
            failure = BRV_PASS(error, fullName);
            break;
        }
    }
    marker->value = 0;
    return failure;
}

} // namespace brv
