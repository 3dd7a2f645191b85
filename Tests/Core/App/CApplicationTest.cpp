/*
 * Tests how an application object starts up, hands out root objects and shuts down, through the
 * error chains it returns, the lines it logs and the process-wide shared root. Start-up takes a
 * table of types and a callback for embedded files, then leaves a shared tree that must exist
 * before a root can be requested. The tests share process-wide state, so each one first drops any
 * shared root left behind. Failures are provoked by a missing shared root, a failing document and
 * a duplicate type name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/App/CApplication.h"
#include "Core/Base/CDebugLog.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Objects/CHandlerMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/DocumentTestTypes.h"
#include "Support/TestSupport.h"

using namespace pwtest;

using namespace brv;

namespace {

// The shared root object is process-wide: each test leaves the process without one.
void dropSharedRoot()
{
    CObject* shared = sharedRootObject();
    // The pointer is cleared before the object is destroyed, so a lookup during the teardown
    // cannot return a half-destroyed root.
    setSharedRootObject(nullptr);
    if (shared != nullptr)
        destroyObject(shared);
}

// The embedded block (length prefix included) of a registered name, for re-registering it
// under another name.
const uint8_t* embeddedBlock(const char* name)
{
    CEmbeddedFile file;
    EXPECT_TRUE(CEmbeddedFiles::find(CString(name), &file)) << name;
    // The found data starts just after a 4-byte length prefix, and stepping back 4 gives the start
    // of the block. The name must already be registered.
    return file.data - 4;
}

// Looks at direct children only and returns the first match, or null if there is none.
CObject* childNamed(CObject* object, const char* name)
{
    for (CObject* child : object->children) {
        if (child->getAttrString(CString("name")) == CString(name))
            return child;
    }
    return nullptr;
}

// The table is passed without a count, so the last row, with null functions, marks its end.
const CTypeRegistryRow kAppRows[] = {
    {"apptest:object", &CObject::create, &CObject::buildHandlerMap},
    {"", nullptr, nullptr},
};

// Passed to init where a test must keep control of the embedded files: it registers nothing.
void noEmbeddedFiles() {}

} // namespace

TEST(CApplication, HandsOutNoRootBeforeTheSharedObjectExists)
{
    dropSharedRoot();
    CApplication application;
    // A non-null marker that is never dereferenced. Finding it unchanged afterwards proves that
    // the failed call did not write to its output.
    CObject* root = reinterpret_cast<CObject*>(0x1);
    CErrorChain* error = application.initRootObject(&root, CString::emptyString);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(takeLines(error)[0], "No shared object created.");
    EXPECT_EQ(root, reinterpret_cast<CObject*>(0x1));
}

TEST(CApplication, InitRegistersTypesBuildsTheSharedTreeAndHandsOutRoots)
{
    dropSharedRoot();
    doctest::registerTestTypes();
    LogCapture log;
    CApplication* application = new CApplication();
    ASSERT_EQ(application->init({kAppRows, &doctest::registerTestTypes}), nullptr);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "Initializing application...");

    EXPECT_NE(findCreator(CString("apptest:object")), nullptr);
    EXPECT_NE(plainObjectHandlers().eventHandlers.find(CString("release-child-bridged")),
              plainObjectHandlers().eventHandlers.end());
    CObject* shared = sharedRootObject();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->objectId, -1);
    CObject* project = childNamed(shared, "project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->getAttrString(CString("plugin-code")), CString("582k"));
    EXPECT_FALSE(project->readOnly);

    // A second attempt must fail and leave the existing tree in place, hence the pointer
    // comparison below.
    CErrorChain* again = application->initSharedObject(CString::emptyString);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(takeLines(again)[0], "Shared object already exists.");
    EXPECT_EQ(sharedRootObject(), shared);

    CObject* first = nullptr;
    CObject* second = nullptr;
    ASSERT_EQ(application->initRootObject(&first, CString::emptyString), nullptr);
    ASSERT_EQ(application->initRootObject(&second, CString::emptyString), nullptr);
    EXPECT_EQ(first->objectId, 0);
    EXPECT_EQ(second->objectId, 0);
    // Both roots have object id 0, so the notify server id is what tells them apart: if the first
    // gets 7, the second must get 8.
    EXPECT_EQ(second->getNotifyServerId(), first->getNotifyServerId() + 1);
    EXPECT_EQ(first->state, 3);
    EXPECT_FALSE(first->readOnly);

    CObject* failed = reinterpret_cast<CObject*>(0x1);
    CErrorChain* error = application->initRootObject(&failed, CString("pwtest/failing.doc"));
    ASSERT_NE(error, nullptr);
    delete error;
    EXPECT_EQ(failed, reinterpret_cast<CObject*>(0x1));

    destroyObject(first);
    destroyObject(second);
    CApplication::finalize(application);
    EXPECT_EQ(log.lines.back(), "Finalizing application...");
    EXPECT_EQ(sharedRootObject(), shared) << "the shared tree stays for the exit teardown";
    dropSharedRoot();
}

TEST(CApplication, AnUnbuildableSharedDocumentIsLoggedAndStartUpGoesOn)
{
    dropSharedRoot();
    doctest::registerTestTypes();
    // Filled before the failing table is registered, while the lookup by name still finds the real
    // document.
    static const CEmbeddedFileRow original[] = {{embeddedBlock("SharedData.xml"), "SharedData.xml"}, {nullptr, nullptr}};
    static const CEmbeddedFileRow failing[] = {{embeddedBlock("pwtest/failing.doc"), "SharedData.xml"}, {nullptr, nullptr}};
    static const CTypeRegistryRow noRows[] = {{"", nullptr, nullptr}};

    LogCapture log;
    CApplication application;
    CEmbeddedFiles::registerRows(failing);
    CErrorChain* error = application.init({noRows, &noEmbeddedFiles});
    // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
    // would then load the failing document.
    CEmbeddedFiles::registerRows(original);
    EXPECT_EQ(error, nullptr);
    delete error;
    EXPECT_TRUE(log.has("Refused on purpose.")) << "the document's error lines are logged";
    ASSERT_NE(sharedRootObject(), nullptr) << "partly built, the shared object stays";
    EXPECT_NE(childNamed(sharedRootObject(), "two"), nullptr);
    dropSharedRoot();
}

TEST(CApplication, ATypeRegisteredTwiceStopsStartUp)
{
    dropSharedRoot();
    // The first row registers, the second collides with it, and the third shows whether the loop
    // went on after the error.
    static const CTypeRegistryRow rows[] = {
        {"apptest:twice", &CObject::create, &CObject::buildHandlerMap},
        {"apptest:twice", &CObject::create, &CObject::buildHandlerMap},
        {"apptest:after", &CObject::create, &CObject::buildHandlerMap},
        {"", nullptr, nullptr},
    };
    CApplication application;
    CErrorChain* error = application.init({rows, &noEmbeddedFiles});
    ASSERT_NE(error, nullptr);
    std::vector<std::string> lines = takeLines(error);
    EXPECT_EQ(lines[0], "Creator for 'apptest:twice' has already been registered.");
    // A search limited to position 0 is a starts-with test; the rest of this source location is
    // left unchecked.
    EXPECT_EQ(lines.back().rfind("Sources/Core/App/CApplication( ", 0), 0u) << lines.back();
    EXPECT_EQ(findCreator(CString("apptest:after")), nullptr);
    // Type registration fails before a shared tree is built, so this test has nothing to drop at
    // its end.
    EXPECT_EQ(sharedRootObject(), nullptr);
}
