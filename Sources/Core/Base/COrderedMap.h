#pragma once

#include <cstdint>

#include "Core/Base/CAllocator.h"
#include "Core/Base/CString.h"

namespace brv {

/// The links of a red-black tree node. A map begins with the same four fields and serves
/// as the sentinel: every missing child points to the map, which reads as black, so no step
/// of search, insertion or repair needs a null test on children.
struct CMapLinks
{
    CMapLinks* left;
    CMapLinks* right;
    CMapLinks* parent;
    int32_t colour;     // 1 red, 0 black
};

/// The untyped part of every ordered map: the sentinel links, the root and the count.
struct CMapHeader : CMapLinks
{
    CMapLinks* root;    // the map itself when empty
    int32_t count;
};

/// A position in a map: the node (null after the last one) and the map it belongs to.
struct CMapIterator
{
    CMapLinks* node;
    CMapHeader* map;
};

/// Repairs the tree after node was hung in as a red leaf; the root ends black.
void mapInsertRebalance(CMapHeader* map, CMapLinks* node);
/// Repairs the tree after a black node was removed from above x (x may be the sentinel).
void rbEraseFixup(CMapHeader* map, CMapLinks* x);
/// Unlinks node z from the tree. When z has two children its successor node moves into its
/// place, so no other node changes its contents or address. Decrements the count.
void mapUnlink(CMapHeader* map, CMapLinks* z);
/// The node with the smallest key; a null node when the map is empty.
CMapIterator mapBegin(CMapHeader* map);
/// Moves to the node with the next greater key; the node becomes null after the last.
void mapIteratorNext(CMapIterator& it);

/// Key order of the maps: strings by CString::compare, integers (32 and 64 bits) signed,
/// reals numerically, pointers by address.
inline int compareKeys(const CString& a, const CString& b) { return CString::compare(a, b); }
inline int compareKeys(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
inline int compareKeys(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
/// Reals in numeric order; a NaN key has no place in this order, so holders never insert one.
inline int compareKeys(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }
template <typename P>
inline int compareKeys(P* a, P* b) { return a < b ? -1 : (a > b ? 1 : 0); }

/// A node of COrderedMap<K, V>: the links, then the key and the value, which it owns.
template <typename K, typename V>
struct CMapNode : CMapLinks
{
    K key;
    V value;

    explicit CMapNode(const K& key) : CMapLinks{}, key(key), value() {}
    CMapNode(const K& key, const V& value) : CMapLinks{}, key(key), value(value) {}

    static void* operator new(size_t n) noexcept { return allocateBlock(n); }
    static void operator delete(void* block) { freeBlock(block); }
};

/// The framework's ordered map: a red-black tree keyed by K in the order of compareKeys,
/// each key unique. The map owns its nodes and each node its key and value; nodes never
/// move, so a node pointer stays valid until that node is erased.
/// No lock: the holder guards it where several threads reach it.
template <typename K, typename V>
class COrderedMap : private CMapHeader
{
public:
    using Node = CMapNode<K, V>;

    COrderedMap()
    {
        left = right = sentinel();
        parent = nullptr;
        colour = 0;
        root = sentinel();
        count = 0;
    }
    ~COrderedMap() { clear(); }

    int size() const { return count; }
    bool isEmpty() const { return count == 0; }

    /// The node with key, or end() (null) when there is none.
    Node* find(const K& key) const
    {
        CMapLinks* node = root;
        while (node != sentinel()) {
            int order = compareKeys(asNode(node)->key, key);
            if (order == 0)
                return asNode(node);
            node = order > 0 ? node->left : node->right;
        }
        return endNode;
    }

    /// The node with key, inserting one when there is none: its key a copy of key (a
    /// string keeps its width) and its value V's initial value, for the caller to fill.
    /// Null, with the map unchanged, when no node can be had (both forms).
    Node* findOrInsert(const K& key) { return insertNode(key, [&] { return new Node(key); }); }

    /// As findOrInsert; a new node's value is a copy of value, an existing one is unchanged.
    Node* findOrInsert(const K& key, const V& value)
    {
        return insertNode(key, [&] { return new Node(key, value); });
    }

    /// Unlinks and destroys node, which must belong to this map.
    void erase(Node* node)
    {
        mapUnlink(header(), node);
        delete node;
    }

    /// Destroys every node.
    void clear()
    {
        if (root != sentinel())
            eraseSubtree(root);
        root = sentinel();
        count = 0;
    }

    /// The position "after the last node": what find yields when it finds nothing.
    Node* end() const { return endNode; }

    /// Makes this map a copy of source: every key and value copied, node colours kept.
    void copyFrom(const COrderedMap& source)
    {
        if (&source == this)
            return;
        clear();
        if (source.root != source.sentinel())
            root = copySubtree(source.root, nullptr, source);
        count = source.count;
    }

    /// In-order walk, ascending keys: for (Node* n : map) ... (ends at end(), null)
    class Iterator
    {
    public:
        explicit Iterator(CMapIterator it) : it(it) {}
        Node* operator*() const { return static_cast<Node*>(it.node); }
        Iterator& operator++() { mapIteratorNext(it); return *this; }
        bool operator!=(const Node* last) const { return it.node != last; }

    private:
        CMapIterator it;
    };
    Iterator begin() const { return Iterator(mapBegin(header())); }

    /// The tree's links, for code that walks or checks the tree itself.
    const CMapLinks* rootLinks() const { return root; }
    const CMapLinks* sentinelLinks() const { return sentinel(); }

private:
    CMapLinks* sentinel() const { return const_cast<COrderedMap*>(this); }
    CMapHeader* header() const { return const_cast<COrderedMap*>(this); }
    static Node* asNode(CMapLinks* links) { return static_cast<Node*>(links); }

    template <typename MakeNode>
    Node* insertNode(const K& key, MakeNode makeNode)
    {
        CMapLinks* at = nullptr;
        bool toRight = false;
        for (CMapLinks* node = root; node != sentinel();) {
            int order = compareKeys(asNode(node)->key, key);
            if (order == 0)
                return asNode(node);
            at = node;
            toRight = order < 0;
            node = toRight ? node->right : node->left;
        }
        Node* fresh = makeNode();
        if (fresh == nullptr)
            return nullptr;   // out of memory: the map is unchanged
        fresh->left = fresh->right = sentinel();
        fresh->parent = at;
        fresh->colour = 1;
        if (at == nullptr)
            root = fresh;
        else if (toRight)
            at->right = fresh;
        else
            at->left = fresh;
        ++count;
        mapInsertRebalance(header(), fresh);
        return fresh;
    }

    void eraseSubtree(CMapLinks* node)
    {
        if (node->left != sentinel())
            eraseSubtree(node->left);
        if (node->right != sentinel())
            eraseSubtree(node->right);
        delete asNode(node);
    }

    CMapLinks* copySubtree(const CMapLinks* from, CMapLinks* parentCopy, const COrderedMap& source)
    {
        const Node* fromNode = static_cast<const Node*>(from);
        Node* copy = new Node(fromNode->key, fromNode->value);
        copy->colour = from->colour;
        copy->parent = parentCopy;
        copy->left = from->left == source.sentinel() ? sentinel() : copySubtree(from->left, copy, source);
        copy->right = from->right == source.sentinel() ? sentinel() : copySubtree(from->right, copy, source);
        return copy;
    }

    Node* const endNode = nullptr;

    COrderedMap(const COrderedMap&) = delete;
    COrderedMap& operator=(const COrderedMap&) = delete;
};

/// Maps keyed by string and by 32-bit integer.
template <typename V>
using CStringMap = COrderedMap<CString, V>;
template <typename V>
using CIntMap = COrderedMap<int32_t, V>;

} // namespace brv
