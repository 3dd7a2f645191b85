/*
 * Turns a source file into a flat list of lines split into words, and gives the builders checked
 * access to those words. readSource starts an Expander, whose file() cuts the text into raw lines
 * and whose run() executes them in order: directives change the variables and macros or run
 * further lines one level deeper, and the rest is appended to the result. A line passes through
 * substitute, then split, then evaluate for its bracketed words, so expressions see values and not
 * names. Variables and macros must be defined before the line that uses them runs. Errors leave
 * through fail as an exception.
 */
#include "pwgfx/GfxSource.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <fstream>
#include <sstream>

namespace pwgfx {

namespace {

// Deepest nesting of includes and macro calls: deeper means a source that calls itself.
constexpr int kMaxDepth = 32;
// Most lines one source may expand to; a loop gone wrong stops here.
constexpr size_t kMaxLines = 2000000;

// A line as read, before substitution. Its file and number stay with it in macro and loop bodies,
// so an error inside a call names the line in the definition, not the call.
struct RawLine
{
    std::string text;
    std::string file;
    int line;
};

struct Macro
{
    std::vector<std::string> params;
    std::vector<RawLine> body;
};

class Expander
{
public:
    std::vector<SourceLine> out;

    void file(const std::string& path, const SourceLine* from, int depth)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            SourceLine here{{}, path, 0};
            fail(from != nullptr ? *from : here, "cannot read source file " + path);
        }
        std::vector<RawLine> lines;
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            lines.push_back({text, path, ++number});
        }
        run(lines, depth);
    }

    // One flat set for the whole expansion: included files see and change it, and a loop leaves
    // its last value in it.
    std::map<std::string, std::string> vars;
    std::map<std::string, Macro> macros;

private:
    // Works on the raw text, before quotes, comments and brackets are recognised. A value with
    // blanks therefore becomes several words unless quoted: after "set P 3 4", the line rect $P
    // has three words and rect "$P" has two.
    std::string substitute(const RawLine& raw)
    {
        std::string s = raw.text;
        // A further pass expands a $ that came in with a value; the limit ends the loop if values
        // keep bringing in new ones.
        for (int pass = 0; pass < kMaxDepth && s.find('$') != std::string::npos; ++pass) {
            std::string next;
            for (size_t i = 0; i < s.size();) {
                if (s[i] != '$') {
                    next += s[i++];
                    continue;
                }
                size_t j = i + 1;
                std::string name;
                if (j < s.size() && s[j] == '{') {
                    size_t close = s.find('}', j);
                    if (close == std::string::npos)
                        fail(SourceLine{{}, raw.file, raw.line}, "unterminated ${NAME}");
                    name = s.substr(j + 1, close - j - 1);
                    j = close + 1;
                } else {
                    while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                        ++j;
                    name = s.substr(i + 1, j - i - 1);
                }
                auto it = vars.find(name);
                if (name.empty() || it == vars.end())
                    fail(SourceLine{{}, raw.file, raw.line}, "unknown variable $" + name);
                next += it->second;
                i = j;
            }
            s = next;
        }
        return s;
    }

    SourceLine split(const RawLine& raw)
    {
        SourceLine line{{}, raw.file, raw.line};
        const std::string s = substitute(raw);
        for (size_t i = 0; i < s.size();) {
            if (std::isspace(static_cast<unsigned char>(s[i]))) {
                ++i;
                continue;
            }
            // "#" opens a comment at the start of a line or when a blank follows it, so that
            // colours (#RRGGBB) stay words.
            if (s[i] == '#' && (line.words.empty() || i + 1 == s.size() || std::isspace(static_cast<unsigned char>(s[i + 1]))))
                break;
            std::string w;
            if (s[i] == '"') {
                size_t end = s.find('"', i + 1);
                if (end == std::string::npos)
                    fail(line, "unterminated quoted word");
                w = s.substr(i + 1, end - i - 1);
                i = end + 1;
            } else if (s[i] == '[') {
                // The scan starts on the opening bracket itself, so level becomes 1 at once and
                // returns to 0 at its partner. The text between them, blanks included, yields one
                // word.
                int level = 0;
                size_t j = i;
                for (; j < s.size(); ++j) {
                    level += s[j] == '[' ? 1 : (s[j] == ']' ? -1 : 0);
                    if (level == 0)
                        break;
                }
                if (j >= s.size())
                    fail(line, "unterminated [expression]");
                w = evaluate(line, s.substr(i + 1, j - i - 1));
                i = j + 1;
            } else {
                // Quotes and brackets count only where a word starts: x[1+2] stays as written.
                while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
                    w += s[i++];
            }
            line.words.push_back(w);
        }
        return line;
    }

    // Collects the lines up to the matching "end"; i is left on that "end".
    std::vector<RawLine> block(const std::vector<RawLine>& lines, size_t& i, const SourceLine& opener)
    {
        std::vector<RawLine> body;
        int level = 1;
        for (++i; i < lines.size(); ++i) {
            std::istringstream first(lines[i].text);
            std::string head;
            first >> head;
            // Nested blocks are copied whole, their own "end" included, and resolved when the body
            // runs. With one loop inside, level goes 1, 2, 1, 0.
            if (head == "macro" || head == "for")
                ++level;
            else if (head == "end" && --level == 0)
                return body;
            body.push_back(lines[i]);
        }
        fail(opener, "no \"end\" for this block");
    }

    void run(const std::vector<RawLine>& lines, int depth)
    {
        // Loop bodies count as levels too. Depth 32 still runs and 33 fails, which stops a macro
        // that calls itself before the stack runs out.
        if (depth > kMaxDepth)
            fail(SourceLine{{}, lines.empty() ? "" : lines[0].file, lines.empty() ? 0 : lines[0].line},
                 "includes or macro calls nested too deep");
        for (size_t i = 0; i < lines.size(); ++i) {
            std::istringstream first(lines[i].text);
            std::string head;
            first >> head;
            if (head == "macro" || head == "for") {
                // The block's own lines are substituted when they run, not now.
                SourceLine opener = split(lines[i]);
                std::vector<RawLine> body = block(lines, i, opener);
                if (head == "macro") {
                    const std::string& name = word(opener, 1, "macro name");
                    // word() has just proved that index 1 exists, so begin() + 2 is at most the
                    // end; a macro without parameters gets an empty list.
                    macros[name] = Macro{{opener.words.begin() + 2, opener.words.end()}, body};
                } else {
                    const std::string& name = word(opener, 1, "loop variable");
                    int from = integer(opener, 2, "loop start", -1000000, 1000000);
                    int to = integer(opener, 3, "loop end", -1000000, 1000000);
                    // Both bounds are included: 0 to 2 runs three times, and a start above the end
                    // runs nothing. The count is kept in k, so a body that sets the variable does
                    // not change the number of rounds.
                    for (int k = from; k <= to; ++k) {
                        vars[name] = std::to_string(k);
                        run(body, depth + 1);
                    }
                }
                continue;
            }
            SourceLine line = split(lines[i]);
            // Blank and comment lines are dropped here, so every line in out has at least one word
            // and the builders can read words[0] without a check.
            if (line.words.empty())
                continue;
            const std::string& w0 = line.words[0];
            if (w0 == "end")
                fail(line, "\"end\" without a block");
            if (w0 == "include") {
                std::string path = word(line, 1, "file to include");
                // The folder is that of the file the include line was written in, also when a
                // macro called from elsewhere brings it: in sets/a.txt, b.txt means sets/b.txt.
                if (path.empty() || path[0] != '/') {
                    size_t slash = line.file.rfind('/');
                    path = (slash == std::string::npos ? std::string() : line.file.substr(0, slash + 1)) + path;
                }
                file(path, &line, depth + 1);
            } else if (w0 == "set") {
                // The words were expanded by split before the variable is written, so "set N [$N +
                // 1]" counts up: from 1 to 2. Without a value the variable becomes empty.
                std::string value;
                for (size_t k = 2; k < line.words.size(); ++k)
                    value += (k > 2 ? " " : "") + line.words[k];
                vars[word(line, 1, "variable name")] = value;
            } else if (w0 == "call") {
                auto it = macros.find(word(line, 1, "macro name"));
                if (it == macros.end())
                    fail(line, "unknown macro " + line.words[1]);
                const Macro& m = it->second;
                // The words are call, the macro's name and one per parameter, so two parameters
                // need four words.
                if (line.words.size() != m.params.size() + 2)
                    fail(line, "macro " + line.words[1] + " takes " + std::to_string(m.params.size()) + " arguments");
                // Restoring this copy undoes the parameters and also each plain set made during
                // the call, so a macro cannot hand back a result in a variable. Macros it defines
                // remain.
                std::map<std::string, std::string> saved = vars;
                for (size_t k = 0; k < m.params.size(); ++k)
                    vars[m.params[k]] = line.words[k + 2];
                run(m.body, depth + 1);
                vars = saved;
            } else {
                out.push_back(line);
                if (out.size() > kMaxLines)
                    fail(line, "the source expands to too many lines");
            }
        }
    }

    // --- expressions

    struct Parser
    {
        const SourceLine& at;
        const std::string& s;
        size_t i = 0;

        void blanks()
        {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
        }
        // Consumes c only on a match, so callers can try one operator after another.
        bool take(char c)
        {
            blanks();
            if (i < s.size() && s[i] == c) {
                ++i;
                return true;
            }
            return false;
        }
        // Precedence comes from the call chain: sum adds whole products, and product multiplies
        // whole unaries. The loop works from left to right, so 10 - 4 - 3 is 3, not 9.
        double sum()
        {
            double v = product();
            for (;;) {
                if (take('+'))
                    v += product();
                else if (take('-'))
                    v -= product();
                else
                    return v;
            }
        }
        double product()
        {
            double v = unary();
            for (;;) {
                if (take('*')) {
                    v *= unary();
                } else if (take('/')) {
                    double d = unary();
                    if (d == 0)
                        fail(at, "division by zero in [" + s + "]");
                    v /= d;
                } else if (take('%')) {
                    double d = unary();
                    if (d == 0)
                        fail(at, "division by zero in [" + s + "]");
                    // The result takes the sign of the left operand: -7 % 3 is -1.
                    v = std::fmod(v, d);
                } else {
                    return v;
                }
            }
        }
        double unary()
        {
            if (take('-'))
                return -unary();
            if (take('+'))
                return unary();
            return primary();
        }
        double primary()
        {
            blanks();
            if (take('(')) {
                double v = sum();
                if (!take(')'))
                    fail(at, "missing ) in [" + s + "]");
                return v;
            }
            if (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) {
                size_t j = i;
                while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j])))
                    ++j;
                std::string name = s.substr(i, j - i);
                i = j;
                if (!take('('))
                    fail(at, "expected ( after " + name + " in [" + s + "]");
                std::vector<double> args{sum()};
                while (take(','))
                    args.push_back(sum());
                if (!take(')'))
                    fail(at, "missing ) in [" + s + "]");
                const double pi = 3.14159265358979323846;
                // Name and argument count are tested together, so min(3) ends in the "unknown
                // function" error below.
                if (name == "sin" && args.size() == 1)
                    return std::sin(args[0] * pi / 180.0);
                if (name == "cos" && args.size() == 1)
                    return std::cos(args[0] * pi / 180.0);
                if (name == "round" && args.size() == 1)
                    return std::round(args[0]);
                if (name == "floor" && args.size() == 1)
                    return std::floor(args[0]);
                if (name == "min" && args.size() == 2)
                    return std::min(args[0], args[1]);
                if (name == "max" && args.size() == 2)
                    return std::max(args[0], args[1]);
                fail(at, "unknown function " + name + " in [" + s + "]");
            }
            size_t j = i;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            double v = 0;
            // The parse must end exactly at j: 1.2.3 is scanned as one run but read only up to
            // 1.2, and so fails.
            auto result = std::from_chars(s.data() + i, s.data() + j, v);
            if (j == i || result.ec != std::errc() || result.ptr != s.data() + j)
                fail(at, "not a number in [" + s + "]");
            i = j;
            return v;
        }
    };

    std::string evaluate(const SourceLine& at, const std::string& text)
    {
        Parser p{at, text};
        double v = p.sum();
        p.blanks();
        // sum() stops at the first character it cannot use, so text left over, as in [2 3], is an
        // error.
        if (p.i != text.size())
            fail(at, "unexpected text in [" + text + "]");
        if (!std::isfinite(v))
            fail(at, "[" + text + "] is not finite");
        char buffer[64];
        // Writes the shortest text that reads back as the same double. Whole results carry no
        // decimal point: [3 * 2] gives 6.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        return std::string(buffer, result.ptr);
    }
};

} // namespace

// Callers rely on this not returning: after it they index words and use iterators without a
// further check.
void fail(const SourceLine& at, const std::string& message)
{
    throw SourceError{at.where() + message};
}

// Each call has its own Expander, so definitions do not carry over from one source to the next.
std::vector<SourceLine> readSource(const std::string& path)
{
    Expander expander;
    expander.file(path, nullptr, 0);
    return std::move(expander.out);
}

// The reference points into line and is valid only while line lives and its words stay unchanged.
const std::string& word(const SourceLine& line, size_t index, const char* what)
{
    if (index >= line.words.size())
        fail(line, std::string("missing ") + what);
    return line.words[index];
}

double number(const SourceLine& line, size_t index, const char* what)
{
    const std::string& w = word(line, index, what);
    double v = 0;
    // Parsing stops at the first unusable character, so the end is compared too and 12px fails.
    // "inf" and "nan" do parse, hence the finite test.
    auto result = std::from_chars(w.data(), w.data() + w.size(), v);
    if (w.empty() || result.ec != std::errc() || result.ptr != w.data() + w.size() || !std::isfinite(v))
        fail(line, std::string(what) + " is not a number: " + w);
    return v;
}

int integer(const SourceLine& line, size_t index, const char* what, int low, int high)
{
    double v = number(line, index, what);
    // The range is tested on the double, before the cast, so the value fits an int. Both bounds
    // are allowed; 2.0 passes and 2.5 fails.
    if (v != std::floor(v) || v < low || v > high)
        fail(line, std::string(what) + " must be a whole number from " + std::to_string(low) + " to "
                       + std::to_string(high) + ": " + line.words[index]);
    return static_cast<int>(v);
}

} // namespace pwgfx
