#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include "Support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Core/App/CApplicationData.h"
#include "Core/Base/CDataBuffer.h"
#include "Core/Base/CErrorChain.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Base/CStringList.h"
#include "Core/Objects/CAttrMap.h"
#include "Core/Objects/CObject.h"

namespace pwtest {

using brv::CObject;
using brv::CString;

std::string str(const CString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(static_cast<char>(s.unitAt(i)));
    return out;
}

std::string show(const CString& s)
{
    std::string out = s.isWide() ? "16:" : "8:";
    for (int32_t i = 0; i < s.length(); ++i) {
        uint32_t u = s.unitAt(i);
        char buffer[16];
        if (u >= 0x20 && u < 0x7F)
            std::snprintf(buffer, sizeof buffer, "%c", static_cast<char>(u));
        else if (s.isWide())
            std::snprintf(buffer, sizeof buffer, "\\u%04X", u);
        else
            std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
        out += buffer;
    }
    if (s.unitAt(s.length()) != 0)
        out += "<no terminator>";
    return out;
}

std::u16string unitsOf(const CString& s)
{
    std::u16string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(static_cast<char16_t>(s.unitAt(i)));
    return out;
}

CString make8(std::string_view bytes)
{
    CString s;
    s.resize(static_cast<int32_t>(bytes.size()), false);
    if (!bytes.empty())
        std::memcpy(s.text8(), bytes.data(), bytes.size());
    return s;
}

CString make16(std::u16string_view units)
{
    CString s;
    s.widen();
    s.resize(static_cast<int32_t>(units.size()), false);
    for (size_t i = 0; i < units.size(); ++i)
        s.text16()[i] = units[i];
    return s;
}

CString make(bool wide, std::u16string_view units)
{
    if (wide)
        return make16(units);
    std::string bytes;
    for (char16_t u : units)
        bytes.push_back(static_cast<char>(u));
    return make8(bytes);
}

std::vector<std::string> takeLines(brv::CErrorChain* chain)
{
    std::vector<std::string> lines;
    if (chain == nullptr)
        return lines;
    for (int i = 0; i < chain->count(); ++i)
        lines.push_back(str((*chain)[i]));
    delete chain;
    return lines;
}

std::vector<std::string> linesOf(const brv::CStringList& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(show(list[i]));
    return lines;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

CObject* makeChild(CObject* parent, const char* tag, const char* name,
                   std::initializer_list<std::pair<const char*, const char*>> given, bool fromTemplate,
                   std::vector<std::string>* failure)
{
    brv::CAttrMap attributes;
    for (const auto& [key, value] : given)
        attributes.findOrInsertValue(key).setText(CString(value));
    CObject* created = nullptr;
    brv::CErrorChain* error =
        parent->createChild(&created, CString(tag), CString(name), fromTemplate, &attributes, nullptr);
    for (const auto& [key, value] : given) {
        if (error != nullptr || created == nullptr)
            break;
        error = created->setAttrText(CString(key), CString(value), true);
    }
    if (error == nullptr)
        return created;
    std::vector<std::string> lines = takeLines(error);
    if (failure != nullptr)
        *failure = lines;
    return nullptr;
}

bool storeTextSetting(brv::CApplicationData& store, const char* name, const char* text)
{
    brv::CMemoryWriteBuffer buffer;
    brv::CDataBuffer data;
    brv::CErrorChain* error = buffer.writeString(brv::CString(text));
    if (error == nullptr)
        error = buffer.takeData(data, true);
    if (error != nullptr) {
        delete error;
        return false;
    }
    store.store(brv::CString(name), data, nullptr, brv::CApplicationData::tagOf("dstr"));
    return true;
}

TemporaryAppDataFolders::TemporaryAppDataFolders(const char* name)
{
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    base = made != nullptr ? made : std::string("/tmp/") + name;
    std::filesystem::create_directories(base + "/user");
    std::filesystem::create_directories(base + "/common");
    setenv("XDG_CONFIG_HOME", (base + "/user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (base + "/common").c_str(), 1);
}

TemporaryAppDataFolders::~TemporaryAppDataFolders()
{
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

LogCapture::LogCapture() : previous(brv::debugLogHook)
{
    brv::debugLogHook = this;
}

struct Watchdog::State
{
    std::mutex lock;
    std::condition_variable woken;
    bool done = false;
    std::thread thread;
};

Watchdog::Watchdog(int seconds, const char* what) : state(new State)
{
    State* s = state;
    std::string text(what);
    s->thread = std::thread([s, seconds, text] {
        std::unique_lock<std::mutex> guard(s->lock);
        if (!s->woken.wait_for(guard, std::chrono::seconds(seconds), [s] { return s->done; })) {
            std::fprintf(stderr, "Watchdog: %s did not finish within %d s; it hangs.\n", text.c_str(), seconds);
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->done = true;
    }
    state->woken.notify_all();
    state->thread.join();
    delete state;
}

LogCapture::~LogCapture()
{
    brv::debugLogHook = previous;
}

void LogCapture::logLine(const CString& line)
{
    lines.push_back(str(line));
}

bool LogCapture::has(const std::string& line) const
{
    for (const std::string& l : lines) {
        if (l == line)
            return true;
    }
    return false;
}

} // namespace pwtest
