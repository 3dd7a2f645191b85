#pragma once

#include <stdexcept>
#include <string>

namespace pwhost {

/// A failure of pwhost: its one line, without the leading "pwhost: ". pwhost's own code
/// throws it and main catches it, prints it and exits with status 1; it is never thrown
/// from a callback the plug-in calls, so it never crosses the plug-in.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const std::string& line) : std::runtime_error(line) {}
};

/// A failure's text as one line, whatever a library's text held.
inline std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

/// libsndfile's text of an error as a clause within a line: "System error : No space left on
/// device." and "Error : flac decoder lost sync." lose the label and the full stop.
inline std::string libraryClause(std::string text)
{
    for (const std::string label : {"System error : ", "Error : "})
        if (text.rfind(label, 0) == 0)
            text.erase(0, label.size());
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

} // namespace pwhost
