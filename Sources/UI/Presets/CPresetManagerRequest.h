#pragma once

#include <cstdint>

#include "Core/Base/CString.h"

namespace brv {

/// What a preset manager does with the audio side's answer to one of its preset or bank
/// requests: write a file, put the preset into a user bank, make it the default preset, or
/// keep a Session Bank program as it stood when a confirmation about it opened.
/// Kept by the manager under the request's id until the answer arrives.
struct CPresetManagerRequest
{
    bool savePresetFile = false;
    bool saveBankFile = false;
    bool toBank = false;
    bool insert = false;        // with toBank: above the selected preset
    bool replace = false;       // with toBank: over the preset recorded below
    bool setDefault = false;
    bool holdForm = false;      // the program's stored form, kept under this request's id
    CString path;               // the file of a save
    int32_t bankIndex = -1;     // the user bank of toBank
    /// The preset a replace was asked for, as it stood at the request: an answer that finds
    /// another preset there (the list was edited meanwhile) must not overwrite it.
    int32_t presetIndex = -1;
    CString presetName;
    /// With setDefault, a program a confirmation asked about: the id of the request that
    /// took the program as it stood then (-1: none), and its name as the user read it.
    int32_t heldForm = -1;
    CString shownName;
};

} // namespace brv
