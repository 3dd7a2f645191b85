#pragma once

// Object types that the document and application tests register: a recorder that writes
// its set-up steps and its "x" handler to a log, and a type whose init fails on request.

#include <string>
#include <vector>

namespace brv {
struct CTypeRegistryRow;
void registerTestEmbeddedFiles();
} // namespace brv

namespace doctest {

/// What the recorders did, in order: "<full name>:init", ":initContent", ":initChilds",
/// ":x=<value>".
std::vector<std::string>& events();

/// Registers "core:object", "test:recorder" and "test:failing" and the test embedded files,
/// once per process.
void registerTestTypes();

/// The rows of those types, ended by a null row.
const brv::CTypeRegistryRow* testTypeRows();

} // namespace doctest
