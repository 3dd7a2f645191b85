#pragma once

namespace brv {

/// The load address of the object that holds this code (the plug-in library, or the
/// program itself where the platform layer is linked into a program, as in the tests): what
/// stands for the module instance handle the framework records at library attach. Null when
/// the system names no object. Any thread.
const void* moduleHandle();

} // namespace brv
