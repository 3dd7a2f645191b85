#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brv {
class CString;
class CAudioPreset;
class CAudioPresetBank;
class CDataBuffer;
} // namespace brv

namespace pwhost {

/// The plug-in's state chunks in the framework's stored forms, read and written with the
/// framework's own preset, bank and compressed-block code, so that pwhost and the plug-in
/// never disagree on them: a chunk is 16 reserved bytes, then one compressed block tagged
/// "aprs" (a program: one preset) or "abnk" (the bank).
///
/// Stateless; every call works on the bytes it is given.
class StoredState
{
public:
    /// The preset of a program chunk; false when the bytes hold none.
    static bool readProgram(const uint8_t* chunk, int32_t size, brv::CAudioPreset& preset);
    /// The presets of a bank chunk; false when the bytes hold none.
    static bool readBank(const uint8_t* chunk, int32_t size, brv::CAudioPresetBank& bank);
    /// preset as a program chunk into chunk; false when out of memory.
    static bool writeProgram(const brv::CAudioPreset& preset, std::vector<uint8_t>& chunk);
    /// The elements of the first group of a preset entry holding reals (its data: the
    /// parameter's full name, then its stored values); false when it holds none.
    static bool readReals(const brv::CDataBuffer& entry, std::vector<double>& values);
    /// The name a user sees of a stored preset's full name ("582k:Fine Drums"): the part
    /// after its type and ':', in UTF-8.
    static std::string presetName(const brv::CString& fullName);
};

} // namespace pwhost
