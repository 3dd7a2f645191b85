#pragma once

// The readable source language of the graphic sets, shared by every kind pwgfx builds.
//
// A source is lines of blank-separated words; "#" at the start of a line, or followed by a
// blank, starts a comment (so #RRGGBB is a word); a word in double quotes
// may hold blanks ("" is the empty word). Before a line is used:
//   include FILE             the lines of FILE (relative to the including file's folder)
//   set NAME VALUE...        defines $NAME (later words joined by one blank)
//   macro NAME PARAM... / end    defines lines that "call NAME ARG..." expands, $PARAM
//                            standing for each argument
//   for NAME FROM TO / end   repeats the lines for $NAME = FROM .. TO (whole numbers)
// $NAME (or ${NAME} before letters) is replaced by its value everywhere in a line, and a word written [expression] by
// the value of the expression: numbers, + - * / %, parentheses, and the functions sin, cos
// (degrees), round, floor, min and max. Every line that remains keeps the file and line it
// came from, so an error names them.

#include <map>
#include <string>
#include <vector>

namespace pwgfx {

/// One expanded source line: its words and where it came from.
struct SourceLine
{
    std::vector<std::string> words;
    std::string file;
    int line = 0;

    /// "file:line: " for messages.
    std::string where() const { return file + ":" + std::to_string(line) + ": "; }
};

/// Thrown for a source error; main reports it and exits with status 1. The message starts
/// with the file and line.
struct SourceError
{
    std::string message;
};

[[noreturn]] void fail(const SourceLine& at, const std::string& message);

/// Reads path and returns its lines with every include, macro, loop, $NAME and [expression]
/// expanded. Throws SourceError.
std::vector<SourceLine> readSource(const std::string& path);

/// Word index of line as a number; fails the line with what when it is missing or not one.
double number(const SourceLine& line, size_t index, const char* what);
/// As number, and a whole number from low to high.
int integer(const SourceLine& line, size_t index, const char* what, int low, int high);
/// Word index, or fails the line naming what.
const std::string& word(const SourceLine& line, size_t index, const char* what);

} // namespace pwgfx
