#pragma once

// The level meter tests: an owner view stand-in that logs the notices its listeners send,
// listeners made under it beside an exchange on a capture editor, and packets handed in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Core/Objects/CAttrMap.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"

namespace metertest {

/// Type "test:meter-owner": a plain object that owns listeners and logs each notice as
/// "value", "band i b t", "channel i c t", "count i", "thresholds".
class LoggingOwner : public brv::CObject, public brv::CLevelMeterListenerOwner
{
public:
    static brv::CObject* create(brv::CTypeHandlers* handlers);

    [[nodiscard]] brv::CErrorChain* updateValues() override;
    void onBandValueChanged(int32_t ownerIndex, int32_t band, double time) override;
    void onChannelValueChanged(int32_t ownerIndex, int32_t channel, double time) override;
    bool isMultibandDisplay() override { return multiband; }
    bool isRawData() override { return raw; }
    void onChannelCountChanged(int32_t ownerIndex) override;
    void updateThresholds() override;

    std::vector<std::string> calls;
    bool multiband = false;
    bool raw = false;
};

/// Registers "test:meter-owner" and the "core:timer" run-time template on the shared
/// root's stand-in (ui's templates), once per tree.
void registerMeterTypes();
void addTimerTemplate(brv::CObject* ui);

/// A capture editor with an exchange ("ui.viz-exchange") and a "core:timer" template.
class MeterEditor
{
public:
    MeterEditor();

    /// An owner "meter" under ui with the given attributes.
    LoggingOwner* makeOwner(const std::vector<std::pair<const char*, const char*>>& attributes);
    /// A listener under owner; the error lines go to failure when given (else expected none).
    brv::CLevelMeterListener* makeListener(brv::CObject* owner,
                                           const std::vector<std::pair<const char*, const char*>>& attributes,
                                           std::vector<std::string>* failure = nullptr);
    /// A manual value list under parent with the given item texts.
    brv::CObject* makeList(brv::CObject* parent, const char* name, const std::vector<const char*>& items);

    clienttest::CaptureEditor editor;
    brv::CVizExchange* exchange = nullptr;
};

/// A meter packet handed to listener as the exchange would.
void deliver(brv::CLevelMeterListener& listener, const char* stream, int32_t channel, int32_t band, double value,
             double peak, double time = 1.0, int32_t group = 0);

} // namespace metertest
