#pragma once

// The routing presets embedded in the library ("AppDataGlobal_routing-presets"), read as the
// editor's routing preset lists read them, and their io-params entries turned into the value
// storages a router or a mid/side coder holds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Support/ProductFiles.h"
#include "Audio/Graph/CAudioSpanQueue.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Support/TestSupport.h"

namespace routingtest {

/// The one bank of the embedded routing preset list, read once.
inline const brv::CAudioPresetBank& routingPresets()
{
    static std::unique_ptr<brv::CAudioPresetBank> bank = [] {
        pwtest::useProductFiles();
        auto loaded = std::make_unique<brv::CAudioPresetBank>();
        brv::CResourceReader reader;
        brv::CDataBuffer payload;
        EXPECT_EQ(pwtest::takeLines(reader.open(brv::CString("AppDataGlobal_routing-presets"))),
                  std::vector<std::string>{});
        EXPECT_EQ(pwtest::takeLines(reader.readCompressedData(payload, brv::CAudioPresetBank::kListBlockTag)),
                  std::vector<std::string>{});
        brv::CMemoryReader list(payload.data(), payload.size());
        EXPECT_EQ(pwtest::takeLines(brv::CAudioPresetBank::loadFirstOfList(list, *loaded)),
                  std::vector<std::string>{});
        return loaded;
    }();
    return *bank;
}

/// Loads entry ("in-routing", "grouping", ...) of the named routing preset into storage, laid
/// out as the io-params are: one real a element.
inline void loadEntry(const char* presetName, const char* entry, brv::CAudioParamStorage& storage)
{
    const brv::CAudioPreset* preset = nullptr;
    for (const brv::CAudioPreset* candidate : routingPresets().presets)
        if (pwtest::str(candidate->name) == presetName)
            preset = candidate;
    ASSERT_NE(preset, nullptr) << presetName;
    const auto* node = preset->entries.find(brv::CString(entry));
    ASSERT_NE(node, nullptr) << presetName << " " << entry;
    brv::CMemoryReader reader(node->value.data(), node->value.size());
    brv::CString fullName;
    ASSERT_EQ(reader.readString(fullName), nullptr);
    storage.clear(brv::CAudioParamLayout::real(1));
    ASSERT_EQ(pwtest::takeLines(storage.load(reader)), std::vector<std::string>{}) << presetName << " " << entry;
}

} // namespace routingtest

namespace routingtest {

/// Lays storage out as a one-real-a-element parameter with the given defaults and writes
/// values as its group 0 (exactly those elements).
inline void setValues(brv::CAudioParamStorage& storage, const std::vector<double>& defaults,
                      const std::vector<double>& values)
{
    brv::CAudioParamChange reset;
    reset.groupIndex = brv::CAudioParamChange::kResetGroup;
    reset.layout = brv::CAudioParamLayout::real(1);
    reset.elementCount = static_cast<int32_t>(defaults.size());
    reset.values = defaults.data();
    storage.clear(reset.layout);
    ASSERT_TRUE(storage.storeValues(reset));
    brv::CAudioParamChange write = reset;
    write.groupIndex = 0;
    write.elementCount = static_cast<int32_t>(values.size());
    write.values = values.data();
    write.truncate = true;
    ASSERT_TRUE(storage.storeValues(write));
}

/// count channels with tags 0, 1, 2 ... (or the tags given), every one in group 0.
inline std::vector<brv::CAudioChannelRec> channelsWithTags(const std::vector<int32_t>& tags)
{
    std::vector<brv::CAudioChannelRec> channels(tags.size());
    for (size_t k = 0; k < tags.size(); ++k)
        channels[k].tag = tags[k];
    return channels;
}

} // namespace routingtest
