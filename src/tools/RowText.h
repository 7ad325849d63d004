// A row of the list as one line of UTF-8 text: what vantro-rows prints and
// what the window copies. Texts are separated by tabs; tab, newline,
// carriage return and backslash inside a text are escaped as \t, \n, \r, \\.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One text of such a line, escaped and appended to `line`.
void AppendEscaped(std::string& line, std::u16string_view text);

// The next text of a row: a tab first unless it is the row's first text.
void AppendRowText(std::string& line, std::u16string_view text, bool first);

// Writes the text's leading run of characters that a line keeps as they are
// (ASCII but the escaped ones) to `out`, which has room for text.size()
// bytes, and returns its length. The rest, if any, is AppendEscaped's.
std::size_t CopyPlainStart(char* out, std::u16string_view text);
