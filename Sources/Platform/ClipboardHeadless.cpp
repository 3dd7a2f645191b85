#include <cstdlib>
#include <cstring>

#include "Platform/ClipboardBackends.h"

namespace brv {
namespace {

// The in-memory clipboard: nothing, content that is not text, or a text. The text is a
// block of the run-time heap (this layer sits below the framework allocator).
enum class EContent { kNothing, kNonText, kText };

EContent g_content = EContent::kNothing;
char16_t* g_text = nullptr;
int32_t g_count = 0;

void dropText()
{
    std::free(g_text);
    g_text = nullptr;
    g_count = 0;
}

} // namespace

bool headlessClipboardRead(ClipboardTextSink sink, void* context)
{
    if (g_content != EContent::kText)
        return false;
    static const char16_t kEmpty[1] = {0};
    sink(context, g_text != nullptr ? g_text : kEmpty, g_count);
    return true;
}

bool headlessClipboardWrite(const char16_t* units, int32_t count)
{
    char16_t* copy = nullptr;
    if (count > 0) {
        copy = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * static_cast<size_t>(count)));
        if (copy == nullptr)
            return false;
        std::memcpy(copy, units, sizeof(char16_t) * static_cast<size_t>(count));
    }
    dropText();
    g_text = copy;
    g_count = count;
    g_content = EContent::kText;
    return true;
}

void headlessClipboardEmpty()
{
    dropText();
    g_content = EContent::kNothing;
}

void headlessClipboardHoldNonText()
{
    dropText();
    g_content = EContent::kNonText;
}

} // namespace brv
