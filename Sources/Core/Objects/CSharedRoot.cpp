#include "Core/Objects/CSharedRoot.h"

#include "Core/Objects/CObject.h"
#include "Core/Base/StaticInit.h"

namespace brv {
namespace {

class CSharedRootHolder
{
public:
    CSharedRootHolder() = default;
    ~CSharedRootHolder()
    {
        // Cleared before the teardown, so that nothing destroyed below sees a half-gone
        // shared tree through the pointer.
        CObject* tree = root;
        root = nullptr;
        CObject::noteNamesChanged();
        if (tree != nullptr)
            destroyObject(tree);
    }

    CObject* root = nullptr;

private:
    CSharedRootHolder(const CSharedRootHolder&) = delete;
    CSharedRootHolder& operator=(const CSharedRootHolder&) = delete;
};

CSharedRootHolder g_sharedRoot BRV_STATIC_ORDER(kStaticSharedRoot);

} // namespace

CObject* sharedRootObject()
{
    return g_sharedRoot.root;
}

void setSharedRootObject(CObject* root)
{
    g_sharedRoot.root = root;
    CObject::noteNamesChanged();
}

} // namespace brv
