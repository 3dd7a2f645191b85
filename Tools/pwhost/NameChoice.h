#pragma once

#include <string>
#include <vector>

namespace pwhost {

/// Finds the one name of a list that a user meant: the name itself, in any case, or (where
/// prefixes are allowed) the only name that begins with what was typed, or where words are
/// allowed too, the only name with a word that does ("surround" for "5.1 Surround", while
/// "stereo" fits five routing presets). When none or several
/// fit, the failure line names the closest or the fitting names, so that a typing slip is
/// mended without a second look at the list: the closest to a text that begins a word of some
/// names ("drums") are all those names, else the names nearest in spelling.
///
/// A plain value for one look-up; no state.
class NameChoice
{
public:
    /// names: the names to choose from, in the order the user sees them; kind: what they
    /// are ("preset", "routing preset", "parameter"), for the failure line; words: a prefix
    /// may begin any word of a name (after a character that is no letter or digit).
    NameChoice(const std::vector<std::string>& names, const char* kind, bool prefixes, bool words = false);

    /// The index of the name typed stands for, or -1; failure() then says why.
    int find(const std::string& typed);
    /// One line (no "pwhost: "): the unknown name and the closest names, or the ambiguous
    /// name and those that begin with it.
    const std::string& failure() const { return why; }

    /// Case-insensitive (ASCII) equality and prefix test.
    static bool sameText(const std::string& a, const std::string& b);
    static bool beginsWith(const std::string& text, const std::string& prefix);
    /// Whether prefix begins name or a word of it (after a character that is no letter or
    /// digit), in any case.
    static bool beginsAWord(const std::string& name, const std::string& prefix);

private:
    const std::vector<std::string>& names;
    const char* kind;
    bool prefixes;
    bool words;
    std::string why;
};

/// Names as a user reads them in a line: 'a', 'b', 'c' (at most `most`, then "and N more").
std::string quotedList(const std::vector<std::string>& names, size_t most);

} // namespace pwhost
