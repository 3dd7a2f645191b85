#pragma once

// Helpers of the parameter value tests: an instance tree holding an environment and a
// collector, parameters given hand-made informations, bridges that record what the
// collector publishes, and module bindings with their own queues.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Values/CAudioParamChange.h"
#include "Audio/Values/CAudioParamChangeContext.h"
#include "Audio/Values/CAudioParamChangeQueue.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDeferredListener.h"
#include "Audio/Values/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamLockScope.h"
#include "Audio/Params/CAudioParamModuleBinding.h"
#include "Audio/Params/CAudioParamNotice.h"
#include "Audio/Values/CAudioParamStorage.h"
#include "Audio/Values/CAudioParamTimedChange.h"
#include "Core/Bridges/CBridge.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTypeRegistry.h"
#include "ParamTestSupport.h"
#include "Support/RootTree.h"
#include "Support/TestSupport.h"

namespace valuestest {

/// Registers "audio:audio-env" and "audio:param-collector" (once per process).
inline void registerValueTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        paramtest::registerParamTypes();
        const brv::CTypeRegistryRow rows[] = {
            {"audio:audio-env", &brv::CAudioEnv::create, &brv::CObject::buildHandlerMap},
            {"audio:param-collector", &brv::CAudioParamCollector::create, &brv::CObject::buildHandlerMap},
        };
        for (const brv::CTypeRegistryRow& row : rows)
            delete brv::CObject::registerCreator(brv::CString(row.typeName), row.factory, row.builder);
    });
}

/// An instance tree: a root holding the environment "env" and the collector
/// "param-collector" that names it.
class Instance : public pwtest::RootTree
{
public:
    Instance()
    {
        registerValueTypes();
        env = paramtest::create<brv::CAudioEnv>(root, "audio:audio-env", "env", {});
        collector = paramtest::create<brv::CAudioParamCollector>(root, "audio:param-collector", "param-collector",
                                                                 {{"env", "env"}});
    }
    void setActive(bool active)
    {
        brv::CLockScope hold(env->lock);
        env->isActive = active;
    }

    brv::CAudioEnv* env = nullptr;
    brv::CAudioParamCollector* collector = nullptr;
};

/// An information of one component per element over a wide range, with the given default
/// groups (the first is the template row).
inline void makeInfo(brv::CAudioParamInfo& info, const char* name, std::vector<std::vector<double>> groups,
                     int32_t elementSize = 1, bool singleGroup = false)
{
    info.paramName = brv::CString(name);
    info.elementSize = elementSize;
    info.dataType = brv::CAudioParamInfo::kDataTypeNumeric;
    info.isSingleGroup = singleGroup;
    for (int32_t c = 0; c < elementSize; ++c) {
        info.minValues.append(-1e9);
        info.maxValues.append(1e9);
    }
    for (const std::vector<double>& values : groups) {
        brv::CAudioParamInfo::CDefGroup* group = info.appendDefGroup();
        for (double v : values)
            group->values.append(v);
    }
}

/// A text information whose default groups hold the given texts.
inline void makeTextInfo(brv::CAudioParamInfo& info, const char* name,
                         std::vector<std::vector<std::string>> groups)
{
    info.paramName = brv::CString(name);
    info.elementSize = 1;
    info.dataType = brv::CAudioParamInfo::kDataTypeString;
    info.minValues.append(0);
    info.maxValues.append(brv::CAudioParamInfo::kItemIdMaximum);
    for (const std::vector<std::string>& texts : groups) {
        brv::CAudioParamInfo::CDefGroup* group = info.appendDefGroup();
        for (const std::string& text : texts)
            group->values.append(info.dataItems.addString(brv::CString(text.c_str())));
    }
}

/// Gives param the information (no undo, no queue, direct, time 0).
inline void define(brv::CAudioParam* param, const brv::CAudioParamInfo& info)
{
    brv::CAudioParamChangeContext context;
    context.direct = true;
    param->setValuesByName(&info, nullptr, &context);
}

/// The values of group of storage (empty for a group it does not have).
inline std::vector<double> groupOf(const brv::CAudioParamStorage& storage, int32_t group)
{
    if (group < 0 || group >= storage.groupCount || storage.elementCounts[group] == 0)
        return {};
    const int32_t n = storage.elementCounts[group] * storage.layout.elementSize;
    return std::vector<double>(storage.groupValues[group], storage.groupValues[group] + n);
}

/// The texts of group of a text storage.
inline std::vector<std::string> textsOf(const brv::CAudioParamStorage& storage, int32_t group)
{
    std::vector<std::string> texts;
    for (double id : groupOf(storage, group))
        texts.push_back(pwtest::str(storage.items.getString(brv::CAudioParamData::idOfValue(id))));
    return texts;
}

/// A real change of group from start with values (kept by the caller).
inline brv::CAudioParamChange realChange(const brv::CAudioParam& param, int32_t group, int32_t start,
                                         const std::vector<double>& values, bool truncate = false)
{
    brv::CAudioParamChange change;
    change.groupIndex = group;
    change.elementStart = start;
    change.elementCount = static_cast<int32_t>(values.size()) / (param.info.elementSize > 0 ? param.info.elementSize : 1);
    change.truncate = truncate;
    change.layout = param.infoLayout();
    change.values = values.empty() ? nullptr : values.data();
    return change;
}

/// Writes values into group of param from start (deferred, time, no undo, no queue).
inline void write(brv::CAudioParam* param, int32_t group, int32_t start, const std::vector<double>& values,
                  bool truncate = false, double time = 0.0, bool direct = false)
{
    brv::CAudioParamChange change = realChange(*param, group, start, values, truncate);
    brv::CAudioParamChangeContext context;
    context.time = time;
    context.direct = direct;
    param->setValues(&change, nullptr, &context);
}

/// What a bridge heard of one published write.
struct Heard
{
    const void* origin;
    int32_t group;
    int32_t start;
    int32_t count;
    bool truncate;
    std::vector<double> values;
};

/// A bridge filed under one parameter at the collector, recording every notice.
class RecordingBridge : public brv::CBridge
{
public:
    RecordingBridge(brv::CAudioParamCollector* collector, brv::CAudioParam* param)
    {
        attach(collector, brv::CBridgeBase::pointerKey(param));
    }
    ~RecordingBridge() override { attach(nullptr, int64_t{0}); }

    void onNotify(const brv::CBridgeNotice* notice) override
    {
        const auto* record = static_cast<const brv::CAudioParamNotice*>(notice);
        const brv::CAudioParamChange& c = *record->change;
        Heard h{c.origin, c.groupIndex, c.elementStart, c.elementCount, c.truncate, {}};
        const int32_t n = c.elementCount * c.layout.elementSize;
        if (c.values != nullptr && n > 0)
            h.values.assign(c.values, c.values + n);
        heard.push_back(h);
        lastScope = record->scope;
        if (onHeard)
            onHeard(*record);
    }

    std::vector<Heard> heard;
    brv::CAudioParamLockScope* lastScope = nullptr;
    std::function<void(const brv::CAudioParamNotice&)> onHeard;
};

/// A deferred listener that records its calls.
class RecordingListener : public brv::CAudioParamDeferredListener
{
public:
    void onDeferredValue(int32_t index, double value) override
    {
        calls.push_back({index, value});
        if (onCall)
            onCall();
    }

    std::vector<std::pair<int32_t, double>> calls;
    std::function<void()> onCall;
};

/// One module's side of a binding: its queue, its values and its changed flag.
struct Module
{
    brv::CAudioParamChangeQueue queue;
    brv::CAudioParamStorage values;
    bool changed = false;
    brv::CAudioParamModuleBinding* binding = nullptr;

    void bind(brv::CAudioParamCollector* collector, brv::CAudioParam* param, int32_t group, int32_t element)
    {
        binding = collector->allocModuleParam(param, &queue, &values, &changed, group, element);
    }

    /// The queued changes as (group, start, count, time) in order.
    struct Queued
    {
        int32_t group;
        int32_t start;
        int32_t count;
        double time;
        std::vector<double> values;
    };
    std::vector<Queued> queued() const
    {
        std::vector<Queued> out;
        for (const brv::CAudioParamChangeQueue::Node* node = queue.first(); node != nullptr; node = node->next) {
            const brv::CAudioParamChange& c = node->record->change;
            Queued q{c.groupIndex, c.elementStart, c.elementCount, node->record->time, {}};
            const int32_t n = c.elementCount * c.layout.elementSize;
            if (c.values != nullptr && n > 0)
                q.values.assign(c.values, c.values + n);
            out.push_back(q);
        }
        return out;
    }
};

/// The number of changes in queue.
inline int32_t countOf(const brv::CAudioParamChangeQueue* queue)
{
    int32_t n = 0;
    for (const brv::CAudioParamChangeQueue::Node* node = queue != nullptr ? queue->first() : nullptr; node != nullptr;
         node = node->next)
        ++n;
    return n;
}

} // namespace valuestest
