#include "Core/App/CApplication.h"

#include "Core/Base/CDebugLog.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"

namespace brv {

namespace {

// Runs a root's own set-up steps when it is built from no document.
CErrorChain* setUpEmptyRoot(CObject* root)
{
    if (CErrorChain* error = root->init())
        return error;
    if (CErrorChain* error = root->initContent())
        return error;
    return root->initChilds();
}

// Builds a fresh root from name, or only runs its own set-up steps when name is empty.
CErrorChain* buildRoot(CObject* root, const CString& name)
{
    if (!name.isEmpty())
        return root->loadDocument(name, true);
    return setUpEmptyRoot(root);
}

} // namespace

CErrorChain* CApplication::init(const CTables& tables)
{
    debugLog(CString("Initializing application..."));
    CObject::buildHandlerMap(&plainObjectHandlers());

    for (const CTypeRegistryRow* row = tables.typeRegistry; row->factory != nullptr; ++row) {
        if (CErrorChain* error = CObject::registerCreator(CString(row->typeName), row->factory, row->builder))
            return BRV_PASS(error, CString::emptyString);
    }
    tables.registerEmbeddedFiles();

    // Start-up goes on without the shared document: instances then fail to find what they
    // need, with messages of their own.
    CErrorChain::logAndFree(initSharedObject(CString("SharedData.xml")));
    return nullptr;
}

CErrorChain* CApplication::initSharedObject(const CString& name)
{
    if (sharedRootObject() != nullptr)
        return BRV_ERROR(CString::emptyString,
                         "@brvstr_CApplication_initSharedObject Shared object already exists.");
    CObject* root = new CObject();
    root->makeRoot();
    // Set before anything is read, so that the objects built below stay writable.
    setSharedRootObject(root);
    root->setNotifyServer(nullptr);
    if (CErrorChain* error = buildRoot(root, name))
        return BRV_PASS(error, CString::emptyString);
    return nullptr;
}

CErrorChain* CApplication::initRootObject(CObject** root, const CString& name)
{
    if (sharedRootObject() == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_CApplication_initRootObject No shared object created.");
    CObject* fresh = new CObject();
    if (fresh == nullptr)
        return BRV_ERROR(CString::emptyString, "@brvstr_CApplication_initRootObject_NoMemory Out of memory.");
    fresh->makeRoot();
    auto* server = new CNotifyServer();
    if (server == nullptr || !server->isRegistered()) {
        delete server;
        delete fresh;
        return BRV_ERROR(CString::emptyString, "@brvstr_CApplication_initRootObject_NoMemory Out of memory.");
    }
    fresh->setNotifyServer(server);
    if (CErrorChain* error = buildRoot(fresh, name)) {
        destroyObject(fresh);
        return BRV_PASS(error, CString::emptyString);
    }
    *root = fresh;
    return nullptr;
}

void CApplication::finalize(CApplication* application)
{
    debugLog(CString("Finalizing application..."));
    delete application;
}

} // namespace brv
