#pragma once

// The root every test tree hangs from: a plain object made root, destroyed with its subtree
// when the holder goes (unless a test released it by setting root to null).

#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"

namespace pwtest {

class RootTree
{
public:
    enum class Notify { Absent, Own };

    explicit RootTree(Notify notify = Notify::Absent) : root(new brv::CObject())
    {
        root->makeRoot();
        if (notify == Notify::Own)
            root->setNotifyServer(new brv::CNotifyServer());
    }
    ~RootTree()
    {
        if (root != nullptr)
            brv::destroyObject(root);
    }

    RootTree(const RootTree&) = delete;
    RootTree& operator=(const RootTree&) = delete;

    brv::CObject* root;
};

} // namespace pwtest
