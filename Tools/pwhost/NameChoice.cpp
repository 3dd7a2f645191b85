#include "pwhost/NameChoice.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace pwhost {

namespace {

/// How many closest names a failure line offers: enough to show a slip's likely targets,
/// few enough to keep the line short.
constexpr size_t kClosestShown = 3;
/// How many fitting names an ambiguous prefix lists before "and N more".
constexpr size_t kFittingShown = 6;

char folded(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

/// Edits (insertions, deletions, substitutions) between a and b, ignoring case.
size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const size_t change = diagonal + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string quotedList(const std::vector<std::string>& names, size_t most)
{
    std::string line;
    for (size_t i = 0; i < names.size() && i < most; ++i)
        line += (i > 0 ? ", '" : "'") + names[i] + "'";
    if (names.size() > most)
        line += " and " + std::to_string(names.size() - most) + " more";
    return line;
}

NameChoice::NameChoice(const std::vector<std::string>& names, const char* kind, bool prefixes, bool words)
    : names(names), kind(kind), prefixes(prefixes), words(words)
{
}

bool NameChoice::sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && beginsWith(a, b);
}

bool NameChoice::beginsWith(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (folded(text[i]) != folded(prefix[i]))
            return false;
    return true;
}

bool NameChoice::beginsAWord(const std::string& name, const std::string& prefix)
{
    if (beginsWith(name, prefix))
        return true;
    for (size_t k = 1; k < name.size(); ++k)
        if (std::isalnum(static_cast<unsigned char>(name[k - 1])) == 0 && beginsWith(name.substr(k), prefix))
            return true;
    return false;
}

int NameChoice::find(const std::string& typed)
{
    why.clear();
    // A name as stored wins over one that differs only in case, which wins over prefixes.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == typed)
            return static_cast<int>(i);
    for (size_t i = 0; i < names.size(); ++i)
        if (sameText(names[i], typed))
            return static_cast<int>(i);
    if (prefixes && !typed.empty()) {
        std::vector<size_t> fitting;
        auto fits = [&](const std::string& name) { return words ? beginsAWord(name, typed) : beginsWith(name, typed); };
        for (size_t i = 0; i < names.size(); ++i)
            if (fits(names[i]))
                fitting.push_back(i);
        if (fitting.size() == 1)
            return static_cast<int>(fitting[0]);
        if (fitting.size() > 1) {
            std::vector<std::string> shown;
            for (size_t i : fitting)
                shown.push_back(names[i]);
            why = std::string(kind) + " '" + typed + "' is ambiguous: it could be " + quotedList(shown, kFittingShown);
            return -1;
        }
    }
    why = std::string("unknown ") + kind + " '" + typed + "'";
    if (names.empty())
        return -1;
    // A user who remembers a word of a name ("drums") meets every name that has it, before
    // any name that is only spelt alike.
    std::vector<std::string> holding;
    for (const std::string& name : names)
        if (!typed.empty() && beginsAWord(name, typed))
            holding.push_back(name);
    if (!holding.empty()) {
        why += holding.size() == 1 ? "; the closest is " : "; the closest are ";
        why += quotedList(holding, kFittingShown);
        return -1;
    }
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // A typed text compares with as much of each name as it covers, so that the start of a
    // long name counts as close.
    auto distance = [&](size_t i) {
        const std::string& name = names[i];
        const size_t whole = editDistance(typed, name);
        return prefixes ? std::min(whole, editDistance(typed, name.substr(0, typed.size()))) : whole;
    };
    std::vector<size_t> distances(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        distances[i] = distance(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distances[a] < distances[b]; });
    // Names much farther than the nearest would only hide it.
    std::vector<std::string> closest;
    for (size_t i = 0; i < order.size() && i < kClosestShown && distances[order[i]] <= distances[order[0]] + 1; ++i)
        closest.push_back(names[order[i]]);
    why += closest.size() == 1 ? "; the closest is " : "; the closest are ";
    why += quotedList(closest, kClosestShown);
    return -1;
}

} // namespace pwhost
