#pragma once

// The application-data folders of the converter tests: before anything in the process reads
// an application-data store, the user's and the all-users' folders are pointed at fresh
// temporary folders, so that no test reads or writes the files of the person running it.

#include <string>

namespace paramtest {

/// The product store's folder under the temporary user folder ("Brelvin/Audio Plug-Ins/
/// Punchwright/"), created when missing; ends in "/".
std::string productUserFolder();

/// Registers, once per process, a stand-in for the library's embedded processing-mode list
/// ("AppDataLocal_procmode-presets"): one unnamed bank holding the five processing-mode
/// presets, without entries. The converter reads only the presets' names.
void registerProcessingModeList();

} // namespace paramtest
