/*
 * Supplies object types for the document tests and registers them. The recorder adds a line to a
 * shared log at each set-up step and for each "x" attribute it handles; the failing type can make
 * init return an error. The row table pairs each type name with its factory and handler builder,
 * and it serves both the registration here and callers that want the rows themselves.
 */
#include "DocumentTestTypes.h"

#include <mutex>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"

using namespace pwtest;

using namespace brv;

namespace doctest {

// Created on first use and kept for the whole process. It is returned by reference so that a test
// can clear what earlier ones left.
std::vector<std::string>& events()
{
    static std::vector<std::string> log;
    return log;
}

namespace {

class CRecorder : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers)
    {
        CRecorder* object = new CRecorder();
        object->useTypeHandlers(handlers);
        // An attribute the object has before its document node is read.
        object->attributes.findOrInsertString(CString("preset"))->value.setText(CString("1"));
        return object;
    }

    // The base handlers go in first, and the type's own "x" handler is added to them.
    static void build(CTypeHandlers* handlers)
    {
        CObject::buildHandlerMap(handlers);
        handlers->attrHandlers.setAttrHandler(CString("x"), &onX);
    }

    // Records before calling the base, as the other two steps do, so the log keeps the order of
    // the calls even if a base step leads to another one.
    CErrorChain* init() override
    {
        record("init");
        return CObject::init();
    }
    CErrorChain* initContent() override
    {
        record("initContent");
        return CObject::initContent();
    }
    CErrorChain* initChilds() override
    {
        record("initChilds");
        return CObject::initChilds();
    }

private:
    // The cast holds because only CRecorder::build sets this handler, and the row table pairs that
    // builder with CRecorder::create.
    static CErrorChain* onX(CObject* object, CAttrValue& value)
    {
        int32_t x = 0;
        value.getInt(x);
        static_cast<CRecorder*>(object)->record("x=" + std::to_string(x));
        return nullptr;
    }

    void record(const std::string& what) { events().push_back(str(fullName) + ":" + what); }
};

class CFailing : public CObject
{
public:
    static CObject* create(CTypeHandlers* handlers)
    {
        return withTypeHandlers(new CFailing(), handlers);
    }

    CErrorChain* init() override
    {
        // The attribute is read when init runs, so it has to be set before that. With it set, the
        // base init is not reached.
        if (getAttrBool(CString("fail")))
            return BRV_ERROR(fullName, "Refused on purpose.");
        return CObject::init();
    }
};

// The last row ends the table: loops stop at its null factory and not at the empty name.
const CTypeRegistryRow kRows[] = {
    {"core:object", &CObject::create, &CObject::buildHandlerMap},
    {"test:failing", &CFailing::create, &CObject::buildHandlerMap},
    {"test:recorder", &CRecorder::create, &CRecorder::build},
    {"", nullptr, nullptr},
};

} // namespace

const CTypeRegistryRow* testTypeRows()
{
    return kRows;
}

void registerTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const CTypeRegistryRow* row = kRows; row->factory != nullptr; ++row) {
            // A chain returned for one row is deleted and the loop goes on, so one refused type
            // does not keep the others from being registered.
            if (CErrorChain* error = CObject::registerCreator(CString(row->typeName), row->factory, row->builder))
                delete error;
        }
        registerTestEmbeddedFiles();
    });
}

} // namespace doctest
