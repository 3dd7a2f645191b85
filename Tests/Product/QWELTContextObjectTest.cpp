/*
 * Checks that each object of the context type holds a context of its own and lets go of it when it
 * leaves its parent. One test builds two roots, gives each a "plugin" child and finds the object
 * below it by path; the other creates the object directly under a root and detaches it. The tests
 * destroy the objects they made themselves.
 */
#include <gtest/gtest.h>

#include "Audio/Kernels/CQWELTContextObject.h"
#include "Audio/Kernels/QWELTContext.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "ProductApplication.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

pwtest::TemporaryAppDataFolders& gFolders = pwtest::programAppDataFolders();

} // namespace

TEST(CQWELTContextObject, EveryInstanceHasItsOwnContextAsPluginQweltContext)
{
    CApplication& application = producttest::productApplication();
    CObject* roots[2] = {};
    QWELTContext* contexts[2] = {};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(application.initRootObject(&roots[k], CString::emptyString), nullptr);
        CObject* plugin = nullptr;
        CErrorChain* error = roots[k]->createChild(&plugin, CString("plugin"), CString("plugin"), true, nullptr, nullptr);
        ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();
        CQWELTContextObject* object = nullptr;
        error = roots[k]->findObjectChecked(&object, CString("plugin.qwelt-context"));
        ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();
        ASSERT_NE(object->context, nullptr);
        contexts[k] = object->context;
        EXPECT_EQ(contexts[k]->freeSlot, 0) << "a fresh pool";
        // The buffer is not given back, so a pool shared by the roots would show in the second
        // round, which expects slot 0 to be free again.
        EXPECT_EQ(contexts[k]->acquireBuffer(64), 0);
    }
    // Both roots are still alive here, so equal pointers would mean one shared context and not a
    // reused address.
    EXPECT_NE(contexts[0], contexts[1]);
    for (CObject* root : roots)
        destroyObject(root);
}

TEST(CQWELTContextObject, LeavingItsParentDestroysTheContext)
{
    CApplication& application = producttest::productApplication();
    CObject* root = nullptr;
    ASSERT_EQ(application.initRootObject(&root, CString::emptyString), nullptr);
    CObject* child = nullptr;
    CErrorChain* error = root->createChild(&child, CString("audio:qwelt-context"), CString("ctx"), false, nullptr, nullptr);
    ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();
    auto* object = dynamic_cast<CQWELTContextObject*>(child);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->context, nullptr);
    // Detaching drops the context but leaves the object alive, so its field can still be read. The
    // root no longer has it as a child, which is why each gets its own destroyObject.
    object->detachFromParent();
    EXPECT_EQ(object->context, nullptr);
    EXPECT_EQ(root->children.count(), 0);
    destroyObject(object);
    destroyObject(root);
}
