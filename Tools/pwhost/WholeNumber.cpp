#include "pwhost/WholeNumber.h"

#include <charconv>
#include <system_error>

#include "pwhost/Failure.h"

namespace pwhost {

int64_t wholeNumber(const std::string& text, const char* what, int64_t lowest, int64_t highest, const char* unit)
{
    const std::string range = "from " + std::to_string(lowest) + " to " + std::to_string(highest) + " " + unit;
    int64_t value = 0;
    // from_chars takes digits after one minus sign and nothing else: no space, no plus sign,
    // no base prefix, and it says where it stopped, so that text after the digits is seen.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument || end != text.data() + text.size())
        throw Failure(std::string("the ") + what + " must be a whole number, " + range + ": '" + text + "'");
    if (error == std::errc::result_out_of_range || value < lowest || value > highest)
        throw Failure(std::string("the ") + what + " must lie " + range + ": '" + text + "'");
    return value;
}

} // namespace pwhost
