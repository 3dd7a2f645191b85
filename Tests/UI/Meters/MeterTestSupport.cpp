/*
 * Builds the small object tree that the level meter tests run in and feeds it packets. A
 * MeterEditor registers the owner type, sets up an exchange and adds the timer template; its make
 * functions then create owners, listeners and value lists through createChild with their
 * attributes. A packet handed to a listener by deliver comes back as notices, which the owner
 * stores as text lines in calls, in the order they arrive. Errors of a creation are turned into
 * lines and, unless the caller asks for them, count as a test failure.
 */
#include "MeterTestSupport.h"

#include <mutex>

#include "Audio/Viz/CAudioVizDataMeter.h"
#include "Core/Objects/CDocumentStrings.h"
#include "Core/Objects/CTemplateRecord.h"
#include "Core/Objects/CTypeRegistry.h"
#include "Core/Support/TreeTestSupport.h"
#include "Support/TestSupport.h"
#include "UI/Params/CValueList.h"
#include "VizExchangeTestSupport.h"

namespace metertest {

using namespace brv;

namespace {

// Gives the notices one way of writing a time, so tests can compare whole lines.
std::string timeText(double time)
{
    return CString::fromReal(time, 2).text8();
}

} // namespace

CObject* LoggingOwner::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new LoggingOwner(), handlers);
}

CErrorChain* LoggingOwner::updateValues()
{
    calls.push_back("value");
    // Null means no error, so the notice counts as handled.
    return nullptr;
}

void LoggingOwner::onBandValueChanged(int32_t ownerIndex, int32_t band, double time)
{
    calls.push_back("band " + std::to_string(ownerIndex) + " " + std::to_string(band) + " " + timeText(time));
}

void LoggingOwner::onChannelValueChanged(int32_t ownerIndex, int32_t channel, double time)
{
    calls.push_back("channel " + std::to_string(ownerIndex) + " " + std::to_string(channel) + " " + timeText(time));
}

void LoggingOwner::onChannelCountChanged(int32_t ownerIndex)
{
    calls.push_back("count " + std::to_string(ownerIndex));
}

void LoggingOwner::updateThresholds()
{
    calls.push_back("thresholds");
}

void registerMeterTypes()
{
    // Every MeterEditor calls this function, but the registration may run just once in the
    // process. The pointer that registerCreator returns belongs to the caller, hence the delete,
    // which does nothing on null.
    static std::once_flag once;
    std::call_once(once, [] {
        delete CObject::registerCreator(CString("test:meter-owner"), &LoggingOwner::create,
                                        &CObject::buildHandlerMap);
    });
}

void addTimerTemplate(CObject* ui)
{
    // An empty ordinary node: its entry, flag 0, no attributes, no children.
    static const uint8_t kNoBody[9] = {0};
    CDocumentStrings* strings = new CDocumentStrings();
    CObject* timerTemplate = treetest::attachChild(ui, new CObject(), "core:timer");
    timerTemplate->templateRecord =
        new CTemplateRecord(CString("core:timer"), kNoBody, sizeof(kNoBody), true, strings);
    // The template is entered under the same name as its record, the name by which it is looked
    // up.
    ui->templates.findOrInsert(CString("core:timer"))->value = timerTemplate;
    // Gives up this function's own reference, which must wait until the record has been built with
    // the strings.
    strings->release();
}

MeterEditor::MeterEditor()
{
    registerMeterTypes();
    exchange = viztest::makeExchange(editor.ui);
    addTimerTemplate(editor.ui);
}

LoggingOwner* MeterEditor::makeOwner(const std::vector<std::pair<const char*, const char*>>& attributes)
{
    CAttrMap initial;
    for (const auto& [name, value] : attributes)
        initial.findOrInsertValue(name).setText(CString(value));
    LoggingOwner* owner = nullptr;
    CErrorChain* error =
        editor.ui->createChild(&owner, CString("test:meter-owner"), CString("meter"), false, nullptr, &initial);
    std::vector<std::string> lines = pwtest::takeLines(error);
    // The first line is read only when the check fails, that is when there is one, so an empty
    // list is not indexed.
    EXPECT_TRUE(lines.empty()) << lines[0];
    return owner;
}

CLevelMeterListener* MeterEditor::makeListener(CObject* owner,
                                               const std::vector<std::pair<const char*, const char*>>& attributes,
                                               std::vector<std::string>* failure)
{
    CAttrMap initial;
    for (const auto& [name, value] : attributes)
        initial.findOrInsertValue(name).setText(CString(value));
    CLevelMeterListener* listener = nullptr;
    CErrorChain* error = owner->createChild(&listener, CString("ui:level-meter-listener"),
                                            CString("level-meter-listener"), false, nullptr, &initial);
    std::vector<std::string> lines = pwtest::takeLines(error);
    // A caller that passes failure gets the lines, even an empty list, and must check them itself;
    // the result may then be null.
    if (failure != nullptr)
        *failure = lines;
    else
        EXPECT_TRUE(lines.empty()) << lines[0];
    return listener;
}

CObject* MeterEditor::makeList(CObject* parent, const char* name, const std::vector<const char*>& items)
{
    CValueList* list = nullptr;
    CErrorChain* error =
        parent->createChild(&list, CString("ui:value-list-manual"), CString(name), false, nullptr, nullptr);
    std::vector<std::string> lines = pwtest::takeLines(error);
    EXPECT_TRUE(lines.empty()) << lines[0];
    // Without this return the loop below would write through a null list after the check above has
    // merely noted the failure.
    if (list == nullptr)
        return nullptr;
    for (const char* item : items) {
        // Each item is both text and value, which keeps the two arrays at the same length and
        // order.
        list->texts.append(CString(item));
        list->values.append(CString(item));
    }
    return list;
}

void deliver(CLevelMeterListener& listener, const char* stream, int32_t channel, int32_t band, double value,
             double peak, double time, int32_t group)
{
    CAudioVizDataMeter* packet = CAudioVizDataMeter::create();
    packet->channel = channel;
    packet->band = band;
    packet->group = group;
    packet->time = time;
    // The level travels as value1 and the peak as value2, both as linear values.
    packet->value1 = value;
    packet->value2 = peak;
    listener.onVizData(CString(stream), *packet);
    // Drops the reference from create once the listener has returned, so a test must not keep the
    // packet.
    packet->release();
}

} // namespace metertest
