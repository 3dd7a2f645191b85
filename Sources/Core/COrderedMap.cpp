/*
 * Balances and walks a red-black tree through bare links, without looking at keys or values.
 * Insertion repair and unlinking share the same rotations, which move links but leave colours to
 * their callers; unlinking runs its own repair when a black node leaves its position. The map
 * header doubles as the sentinel leaf, so it must stay black, and its parent field serves as
 * scratch during an unlink. Iteration climbs parent links and so needs no stack.
 */
#include "Core/COrderedMap.h"

namespace brv {

namespace {

constexpr int32_t kRed = 1;
constexpr int32_t kBlack = 0;

// The map is the sentinel: a child link that points to it means "no child".
bool isNode(const CMapHeader* map, const CMapLinks* links)
{
    return links != map;
}

// A null parent means oldChild was the root. The parent field of newChild is left to the caller.
void replaceChild(CMapHeader* map, CMapLinks* parent, CMapLinks* oldChild, CMapLinks* newChild)
{
    if (parent == nullptr)
        map->root = newChild;
    else if (parent->left == oldChild)
        parent->left = newChild;
    else
        parent->right = newChild;
}

// Lifts y, the right child of x, which must be a real node. The left subtree of y sorts between x
// and y, so it moves under x.
void rotateLeft(CMapHeader* map, CMapLinks* x)
{
    CMapLinks* y = x->right;
    x->right = y->left;
    if (isNode(map, y->left))
        y->left->parent = x;
    y->parent = x->parent;
    replaceChild(map, x->parent, x, y);
    y->left = x;
    x->parent = y;
}

void rotateRight(CMapHeader* map, CMapLinks* x)
{
    CMapLinks* y = x->left;
    x->left = y->right;
    if (isNode(map, y->right))
        y->right->parent = x;
    y->parent = x->parent;
    replaceChild(map, x->parent, x, y);
    y->right = x;
    x->parent = y;
}

CMapLinks* leftmost(const CMapHeader* map, CMapLinks* node)
{
    while (isNode(map, node->left))
        node = node->left;
    return node;
}

} // namespace

// Expects node to be linked in already and red; the fault repaired is a red node under a red
// parent.
void mapInsertRebalance(CMapHeader* map, CMapLinks* node)
{
    CMapLinks* x = node;
    while (x->parent != nullptr && x->parent->colour == kRed) {
        CMapLinks* p = x->parent;
        CMapLinks* g = p->parent;   // exists: a red parent is never the root
        if (p == g->left) {
            CMapLinks* uncle = g->right;
            // With a red uncle, recolouring keeps the black counts equal but may move the clash up
            // to g.
            if (uncle->colour == kRed) {
                p->colour = kBlack;
                uncle->colour = kBlack;
                g->colour = kRed;
                x = g;
                continue;
            }
            // An inner x must first be turned outward: with g 10, p 5 and x 7, rotating 5 makes 7
            // the parent, which the rotation of g then lifts.
            if (x == p->right) {
                x = p;
                rotateLeft(map, x);
                p = x->parent;
            }
            p->colour = kBlack;
            g->colour = kRed;
            rotateRight(map, g);
        } else {
            // Mirror image. Inserting 1, 2, 3 into an empty map ends here: 2 turns black, 1 red,
            // and 2 becomes the root.
            CMapLinks* uncle = g->left;
            if (uncle->colour == kRed) {
                p->colour = kBlack;
                uncle->colour = kBlack;
                g->colour = kRed;
                x = g;
                continue;
            }
            if (x == p->left) {
                x = p;
                rotateRight(map, x);
                p = x->parent;
            }
            p->colour = kBlack;
            g->colour = kRed;
            rotateLeft(map, g);
        }
    }
    // Recolouring may have reddened the root, and a first node skips the loop.
    map->root->colour = kBlack;
}

// Paths through x are one black node short; each pass settles this or hands it up to the parent.
void rbEraseFixup(CMapHeader* map, CMapLinks* x)
{
    // x may be the sentinel; its parent field then holds the scratch parent set by mapUnlink.
    while (x != map->root && x->colour == kBlack) {
        CMapLinks* p = x->parent;
        if (x == p->left) {
            CMapLinks* w = p->right;
            // A red sibling is rotated above p, which gives x a black sibling as the cases below
            // require.
            if (w->colour == kRed) {
                w->colour = kBlack;
                p->colour = kRed;
                rotateLeft(map, p);
                w = p->right;
            }
            // Reddening w evens out both sides of p, so all of p's subtree is now one short.
            if (w->left->colour == kBlack && w->right->colour == kBlack) {
                w->colour = kRed;
                x = p;
            } else {
                // The last rotation needs a red outer child, so a red inner one is rotated outward
                // first.
                if (w->right->colour == kBlack) {
                    w->left->colour = kBlack;
                    w->colour = kRed;
                    rotateRight(map, w);
                    w = p->right;
                }
                w->colour = p->colour;
                p->colour = kBlack;
                w->right->colour = kBlack;
                rotateLeft(map, p);
                x = map->root;
            }
        } else {
            CMapLinks* w = p->left;
            if (w->colour == kRed) {
                w->colour = kBlack;
                p->colour = kRed;
                rotateRight(map, p);
                w = p->left;
            }
            if (w->right->colour == kBlack && w->left->colour == kBlack) {
                w->colour = kRed;
                x = p;
            } else {
                if (w->left->colour == kBlack) {
                    w->right->colour = kBlack;
                    w->colour = kRed;
                    rotateLeft(map, w);
                    w = p->left;
                }
                w->colour = p->colour;
                p->colour = kBlack;
                w->left->colour = kBlack;
                rotateRight(map, p);
                x = map->root;
            }
        }
    }
    // A red x makes up the missing black node by turning black.
    x->colour = kBlack;
}

void mapUnlink(CMapHeader* map, CMapLinks* z)
{
    // A z with two children gives way to its in-order successor, which has no left child, so y has
    // at most one child to hand up.
    CMapLinks* y = (isNode(map, z->left) && isNode(map, z->right)) ? leftmost(map, z->right) : z;
    CMapLinks* x = isNode(map, y->left) ? y->left : y->right;

    x->parent = y->parent;
    replaceChild(map, y->parent, y, x);

    // Taking out a red node changes no black count. The repair runs while z is still linked and
    // may alter its links and colour, so y copies them only afterwards.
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

// The iterator must stand on a node. With 2 above 1 and 3, 1 steps up to 2, 2 goes down to 3, and
// 3 climbs past the root to null, the end.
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
