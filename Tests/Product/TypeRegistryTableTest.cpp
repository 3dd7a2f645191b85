/*
 * Checks the product's type table in two ways: its form, by walking the rows, and its effect, by
 * starting the application and asking for a creator for each type name. Both loops stop at the row
 * with a null factory, so a table without that row would be read past its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Product/TypeRegistryTable.h"
#include "ProductApplication.h"

TEST(TypeRegistryTable, RowsAreUniqueInByteOrderAndEndWithANullFactory)
{
    const brv::CTypeRegistryRow* row = punchwright::kTypeRegistry;
    std::string previous;
    for (; row->factory != nullptr; ++row) {
        SCOPED_TRACE(row->typeName);
        EXPECT_NE(row->builder, nullptr);
        if (!previous.empty()) {
            // Strictly less rules out duplicates as well as wrong order, since strcmp gives 0 for
            // equal names.
            EXPECT_LT(std::strcmp(previous.c_str(), row->typeName), 0) << "after " << previous;
        }
        previous = row->typeName;
    }
    // The loop leaves row on the end marker, whose other fields are checked here.
    EXPECT_STREQ(row->typeName, "");
    EXPECT_EQ(row->builder, nullptr);
    EXPECT_GT(row - punchwright::kTypeRegistry, 0) << "the table holds rows";
}

TEST(TypeRegistryTable, StartUpWithTheProductTablesBuildsTheEmbeddedSharedDocument)
{
    producttest::productApplication();
    brv::CObject* shared = brv::sharedRootObject();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->state, 4) << "built from the document with its own set-up steps";
    brv::CEmbeddedFile document;
    EXPECT_TRUE(brv::CEmbeddedFiles::find(brv::CString("UserInterface.xml"), &document));
    for (const brv::CTypeRegistryRow* row = punchwright::kTypeRegistry; row->factory != nullptr; ++row)
        EXPECT_NE(brv::findCreator(brv::CString(row->typeName)), nullptr) << row->typeName;
}
