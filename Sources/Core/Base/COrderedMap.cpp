#include "Core/Base/COrderedMap.h"

namespace brv {

namespace {

constexpr int32_t kRed = 1;
constexpr int32_t kBlack = 0;

// The map is the sentinel: a child link that points to it means "no child".
bool isNode(const CMapHeader* map, const CMapLinks* links)
{
    return links != map;
}

void replaceChild(CMapHeader* map, CMapLinks* parent, CMapLinks* oldChild, CMapLinks* newChild)
{
    if (parent == nullptr)
        map->root = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

// A child link, left or right. The fix-ups are written once for a node on the Near side of
// its parent and instantiated for both sides.
using Side = CMapLinks* CMapLinks::*;
constexpr Side kLeft = &CMapLinks::left;
constexpr Side kRight = &CMapLinks::right;

// x goes down on its Down side; its child on the Up side takes its place.
// rotate<kLeft, kRight> is the left rotation.
template <Side Down, Side Up>
void rotate(CMapHeader* map, CMapLinks* x)
{
    CMapLinks* y = x->*Up;
    x->*Up = y->*Down;
    if (isNode(map, y->*Down))
        (y->*Down)->parent = x;
    y->parent = x->parent;
    replaceChild(map, x->parent, x, y);
    y->*Down = x;
    x->parent = y;
}

CMapLinks* leftmost(const CMapHeader* map, CMapLinks* node)
{
    while (isNode(map, node->left))
        node = node->left;
    return node;
}

} // namespace

namespace {

// One step of the insertion's fix-up for a red x under a red parent p that is on the Near
// side of g; gives the node the loop goes on with.
template <Side Near, Side Far>
CMapLinks* insertStep(CMapHeader* map, CMapLinks* x, CMapLinks* p, CMapLinks* g)
{
    CMapLinks* uncle = g->*Far;
    if (uncle->colour == kRed) {
        p->colour = kBlack;
        uncle->colour = kBlack;
        g->colour = kRed;
        return g;
    }
    if (x == p->*Far) {
        x = p;
        rotate<Near, Far>(map, x);
        p = x->parent;
    }
    p->colour = kBlack;
    g->colour = kRed;
    rotate<Far, Near>(map, g);
    return x;
}

// One step of the removal's fix-up for a doubly black x on the Near side of p; gives the
// node the loop goes on with.
template <Side Near, Side Far>
CMapLinks* eraseStep(CMapHeader* map, CMapLinks* p)
{
    CMapLinks* w = p->*Far;
    if (w->colour == kRed) {
        w->colour = kBlack;
        p->colour = kRed;
        rotate<Near, Far>(map, p);
        w = p->*Far;
    }
    if ((w->*Near)->colour == kBlack && (w->*Far)->colour == kBlack) {
        w->colour = kRed;
        return p;
    }
    if ((w->*Far)->colour == kBlack) {
        (w->*Near)->colour = kBlack;
        w->colour = kRed;
        rotate<Far, Near>(map, w);
        w = p->*Far;
    }
    w->colour = p->colour;
    p->colour = kBlack;
    (w->*Far)->colour = kBlack;
    rotate<Near, Far>(map, p);
    return map->root;
}

} // namespace

void mapInsertRebalance(CMapHeader* map, CMapLinks* node)
{
    CMapLinks* x = node;
    while (x->parent != nullptr && x->parent->colour == kRed) {
        CMapLinks* p = x->parent;
        CMapLinks* g = p->parent;   // exists: a red parent is never the root
        x = p == g->left ? insertStep<kLeft, kRight>(map, x, p, g) : insertStep<kRight, kLeft>(map, x, p, g);
    }
    map->root->colour = kBlack;
}

void rbEraseFixup(CMapHeader* map, CMapLinks* x)
{
    // x may be the sentinel; its parent field then holds the scratch parent set by mapUnlink.
    while (x != map->root && x->colour == kBlack) {
        CMapLinks* p = x->parent;
        x = x == p->left ? eraseStep<kLeft, kRight>(map, p) : eraseStep<kRight, kLeft>(map, p);
    }
    x->colour = kBlack;
}

void mapUnlink(CMapHeader* map, CMapLinks* z)
{
    CMapLinks* y = (isNode(map, z->left) && isNode(map, z->right)) ? leftmost(map, z->right) : z;
    CMapLinks* x = isNode(map, y->left) ? y->left : y->right;

    x->parent = y->parent;
    replaceChild(map, y->parent, y, x);

    if (y->colour == kBlack)
        rbEraseFixup(map, x);

    if (y != z) {
        // The successor node itself takes z's place, so its key and value stay where they are.
        y->left = z->left;
        y->right = z->right;
        y->parent = z->parent;
        y->colour = z->colour;
        if (isNode(map, y->left))
            y->left->parent = y;
        if (isNode(map, y->right))
            y->right->parent = y;
        replaceChild(map, z->parent, z, y);
    }

    map->parent = nullptr;
    --map->count;
}

CMapIterator mapBegin(CMapHeader* map)
{
    if (!isNode(map, map->root))
        return CMapIterator{nullptr, map};
    return CMapIterator{leftmost(map, map->root), map};
}

void mapIteratorNext(CMapIterator& it)
{
    CMapLinks* p = it.node;
    if (isNode(it.map, p->right)) {
        it.node = leftmost(it.map, p->right);
        return;
    }
    while (p->parent != nullptr) {
        if (p != p->parent->right) {
            it.node = p->parent;
            return;
        }
        p = p->parent;
    }
    it.node = nullptr;
}

} // namespace brv
