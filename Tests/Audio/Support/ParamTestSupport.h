#pragma once

// Shared helpers of the parameter-model tests: the converter and definition types registered
// once per process, converters made from attribute lists under a shared root object of the
// test's own, informations with a hand-set range, stored-form bytes put together field by
// field, and embedded files registered at run time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Values/CAudioParamData.h"
#include "Audio/Support/StoredFormBytes.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Values/Converters/CAudioParamConverterBW.h"
#include "Audio/Values/Converters/CAudioParamConverterEnum.h"
#include "Audio/Values/Converters/CAudioParamConverterFreq.h"
#include "Audio/Values/Converters/CAudioParamConverterGain.h"
#include "Audio/Values/Converters/CAudioParamConverterPercent.h"
#include "Audio/Presets/CAudioParamConverterPreset.h"
#include "Audio/Values/Converters/CAudioParamConverterRatio.h"
#include "Audio/Values/Converters/CAudioParamConverterReal.h"
#include "Audio/Values/Converters/CAudioParamConverterText.h"
#include "Audio/Values/Converters/CAudioParamConverterTime.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Streams/CEmbeddedFiles.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Objects/CSharedRoot.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Support/TestSupport.h"

namespace paramtest {

using Attrs = std::initializer_list<std::pair<const char*, const char*>>;
using pwtest::Bytes;

/// Registers the converter types, "audio:param" and "core:object" (once per process; a type
/// another registration entered first keeps its row).
inline void registerParamTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const brv::CTypeRegistryRow rows[] = {
            {"audio:cvt-bw", &brv::CAudioParamConverterBW::create, &brv::CObject::buildHandlerMap},
            {"audio:cvt-enum", &brv::CAudioParamConverterEnum::create, &brv::CAudioParamConverterEnum::buildHandlerMap},
            {"audio:cvt-freq", &brv::CAudioParamConverterFreq::create, &brv::CObject::buildHandlerMap},
            {"audio:cvt-gain", &brv::CAudioParamConverterGain::create, &brv::CObject::buildHandlerMap},
            {"audio:cvt-percent", &brv::CAudioParamConverterPercent::create, &brv::CObject::buildHandlerMap},
            {"audio:cvt-preset", &brv::CAudioParamConverterPreset::create, &brv::CObject::buildHandlerMap},
            {"audio:cvt-ratio", &brv::CAudioParamConverterRatio::create, &brv::CObject::buildHandlerMap},
            {"audio:cvt-real", &brv::CAudioParamConverterReal::create, &brv::CObject::buildHandlerMap},
            {"audio:cvt-text", &brv::CAudioParamConverterText::create, &brv::CObject::buildHandlerMap},
            {"audio:cvt-time", &brv::CAudioParamConverterTime::create, &brv::CObject::buildHandlerMap},
            {"audio:param", &brv::CAudioParamDef::create, &brv::CObject::buildHandlerMap},
            {"core:object", &brv::CObject::create, &brv::CObject::buildHandlerMap},
        };
        for (const brv::CTypeRegistryRow& row : rows)
            delete brv::CObject::registerCreator(brv::CString(row.typeName), row.factory, row.builder);
    });
}

/// Creates a child of type tag under parent with the attributes given (set as a document
/// sets them) and brings it through its set-up. *error receives the set-up's chain (owned by
/// the caller); the result is the child, or null when it failed.
template <class T>
T* tryCreate(brv::CObject* parent, const char* tag, const char* name, Attrs attributes, brv::CErrorChain** error)
{
    brv::CAttrMap initial;
    for (const auto& [key, value] : attributes)
        initial.findOrInsertValue(key).setText(brv::CString(value));
    T* child = nullptr;
    *error = parent->createChild(&child, brv::CString(tag), brv::CString(name), false, nullptr, &initial);
    return *error == nullptr ? child : nullptr;
}

/// As tryCreate, failing the test when the set-up fails.
template <class T>
T* create(brv::CObject* parent, const char* tag, const char* name, Attrs attributes)
{
    brv::CErrorChain* error = nullptr;
    T* child = tryCreate<T>(parent, tag, name, attributes, &error);
    EXPECT_EQ(error, nullptr) << tag << " " << name << ": "
                              << (error != nullptr ? pwtest::takeLines(error).front() : std::string());
    return child;
}

/// A shared root object for the scope holding "audio.paramcvt" with the converters of the
/// product's shared document (same names and attributes), and a plain object "not-a-converter"
/// beside them. The process is left with the shared root it had before.
class SharedConverters
{
public:
    SharedConverters() : previous(brv::sharedRootObject())
    {
        registerParamTypes();
        root = new brv::CObject();
        root->makeRoot();
        brv::setSharedRootObject(root);
        brv::CObject* audio = create<brv::CObject>(root, "core:object", "audio", {});
        paramcvt = create<brv::CObject>(audio, "core:object", "paramcvt", {});
        gain = create<brv::CAudioParamConverterGain>(paramcvt, "audio:cvt-gain", "gain",
                                                     {{"label", "dB"}, {"decimals", "1"}});
        freq = create<brv::CAudioParamConverterFreq>(paramcvt, "audio:cvt-freq", "freq", {{"label", "Hz"}});
        time = create<brv::CAudioParamConverterTime>(paramcvt, "audio:cvt-time", "time",
                                                     {{"label", "ms"}, {"scale", "0.001"}});
        real = create<brv::CAudioParamConverterReal>(paramcvt, "audio:cvt-real", "real", {{"decimals", "2"}});
        percent = create<brv::CAudioParamConverterPercent>(paramcvt, "audio:cvt-percent", "percent",
                                                           {{"label", "%"}});
        bw = create<brv::CAudioParamConverterBW>(paramcvt, "audio:cvt-bw", "bw", {{"label", "Oct"}});
        ratio = create<brv::CAudioParamConverterRatio>(paramcvt, "audio:cvt-ratio", "ratio", {{"decimals", "2"}});
        text = create<brv::CAudioParamConverterText>(paramcvt, "audio:cvt-text", "text", {{"is-discrete", "true"}});
        enumEnable = create<brv::CAudioParamConverterEnum>(paramcvt, "audio:cvt-enum", "enum-enable",
                                                           {{"state-names", "Off;On"}, {"is-discrete", "true"}});
        create<brv::CObject>(root, "core:object", "not-a-converter", {});
    }
    ~SharedConverters()
    {
        brv::setSharedRootObject(previous);
        brv::destroyObject(root);
    }

    brv::CObject* previous;
    brv::CObject* root = nullptr;
    brv::CObject* paramcvt = nullptr;
    brv::CAudioParamConverterGain* gain = nullptr;
    brv::CAudioParamConverterFreq* freq = nullptr;
    brv::CAudioParamConverterTime* time = nullptr;
    brv::CAudioParamConverterReal* real = nullptr;
    brv::CAudioParamConverterPercent* percent = nullptr;
    brv::CAudioParamConverterBW* bw = nullptr;
    brv::CAudioParamConverterRatio* ratio = nullptr;
    brv::CAudioParamConverterText* text = nullptr;
    brv::CAudioParamConverterEnum* enumEnable = nullptr;

private:
    SharedConverters(const SharedConverters&) = delete;
    SharedConverters& operator=(const SharedConverters&) = delete;
};

/// Makes info a one-component information of converter over minimum .. maximum.
inline void setRange(brv::CAudioParamInfo& info, brv::CAudioParamConverter* converter, double minimum,
                     double maximum)
{
    info.elementSize = 1;
    info.converters.resize(0);
    info.converters.append(converter);
    info.minValues.resize(0);
    info.minValues.append(minimum);
    info.maxValues.resize(0);
    info.maxValues.append(maximum);
}

/// The converter's text of value in mode (data: an empty set unless given).
inline std::string textOf(const brv::CAudioParamConverter& converter, const brv::CAudioParamInfo& info, double value,
                          int32_t mode = 0)
{
    brv::CAudioParamData none;
    brv::CString out("stale");
    converter.valueToText(info, 0, out, value, none, mode);
    return pwtest::str(out);
}

using pwtest::ByteBuilder;

/// Everything written to buffer.
inline Bytes takeBytes(brv::CMemoryWriteBuffer& buffer)
{
    brv::CDataBuffer data;
    EXPECT_EQ(buffer.takeData(data, true), nullptr);
    return Bytes(data.data(), data.data() + data.size());
}

/// payload as one compressed block tagged tag.
inline Bytes compressedBlock(const Bytes& payload, uint32_t tag)
{
    brv::CDataBuffer data;
    uint8_t* at = data.allocate(static_cast<int32_t>(payload.size()));
    if (!payload.empty())
        std::memcpy(at, payload.data(), payload.size());
    brv::CMemoryWriteBuffer out;
    EXPECT_EQ(out.writeCompressedData(data, tag), nullptr);
    return takeBytes(out);
}

/// Registers bytes as the embedded file name for the rest of the process.
inline void registerEmbedded(const char* name, const Bytes& bytes)
{
    static std::mutex guard;
    static std::deque<Bytes> keep;       // the table points into these
    static std::deque<std::string> names;
    std::lock_guard<std::mutex> lock(guard);
    Bytes& stored = keep.emplace_back();
    ByteBuilder length;
    length.u32(static_cast<uint32_t>(bytes.size()));
    stored = length.bytes;
    stored.insert(stored.end(), bytes.begin(), bytes.end());
    const std::string& storedName = names.emplace_back(name);
    const brv::CEmbeddedFileRow rows[] = {{stored.data(), storedName.c_str()}, {nullptr, nullptr}};
    brv::CEmbeddedFiles::registerRows(rows);
}

/// The payload of a preset list ("alst"): the bank count, then one unnamed bank holding a
/// preset of each name, without entries.
inline Bytes presetListPayload(uint32_t bankCount, const std::vector<std::string>& presetNames)
{
    ByteBuilder b;
    b.u32(bankCount);
    b.str("").u32(static_cast<uint32_t>(presetNames.size()));
    for (const std::string& name : presetNames)
        b.str(name).u32(0);
    return b.bytes;
}

/// The five processing-mode presets of the product's list, in its order.
inline const std::vector<std::string>& processingModePresets()
{
    static const std::vector<std::string> names = {"582k1:Mellow", "582k1:LF Focus", "582k1:HF Focus",
                                                   "582k1:Round", "582k1:Sharp"};
    return names;
}

/// Whether some line of lines begins with head and ends with tail.
inline bool hasLine(const std::vector<std::string>& lines, const std::string& head, const std::string& tail)
{
    for (const std::string& line : lines) {
        if (line.size() >= head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
            pwtest::endsWith(line, tail))
            return true;
    }
    return false;
}

} // namespace paramtest
