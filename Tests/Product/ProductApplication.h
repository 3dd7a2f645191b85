#pragma once

// The product's start-up as far as the object framework goes: every type of the product's
// table, the embedded files and the shared root built from the embedded shared document,
// once per test program (the shared root can only be built once per process).

#include <gtest/gtest.h>

#include <mutex>

#include "Core/App/CApplication.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Base/CErrorChain.h"
#include "Product/TypeRegistryTable.h"

namespace producttest {

inline brv::CApplication& productApplication()
{
    static brv::CApplication application;
    static std::once_flag once;
    std::call_once(once, [] {
        brv::CErrorChain* error = application.init({punchwright::kTypeRegistry, &brv::registerEmbeddedFileTable});
        EXPECT_EQ(error, nullptr) << "the product's start-up failed";
        delete error;
    });
    return application;
}

} // namespace producttest
