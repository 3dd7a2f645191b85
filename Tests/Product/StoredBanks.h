#pragma once

// The user's banks of the product's preset manager as a test stores them, and the manager
// found in an editor's tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/App/CLocalData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "UI/Presets/CPresetManager.h"

namespace producttest {

/// Stores one user bank named bank (the item "shared-banks"), of the product's presets named
/// presets, in order.
inline void storeUserBank(const char* bank, const std::vector<std::string>& presets)
{
    brv::CAudioPresetBank record;
    record.name = brv::CString(bank);
    for (const std::string& name : presets)
        record.addPreset()->name = brv::CString(("582k:" + name).c_str());
    brv::CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.writeUInt32(1), nullptr);
    ASSERT_EQ(record.save(buffer), nullptr);
    brv::CDataBuffer list;
    ASSERT_EQ(buffer.takeData(list, true), nullptr);
    brv::CLocalData::instance().store(brv::CString("shared-banks"), list, nullptr,
                                      brv::CAudioPresetBank::kListBlockTag);
}

/// The preset manager anywhere below object, or null.
inline brv::CPresetManager* findPresetManager(brv::CObject* object)
{
    if (auto* found = dynamic_cast<brv::CPresetManager*>(object))
        return found;
    for (brv::CObject* child : object->children)
        if (brv::CPresetManager* found = findPresetManager(child))
            return found;
    return nullptr;
}

} // namespace producttest
