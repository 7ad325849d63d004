// UTF-8 <-> UTF-16 conversion shared by every layer. Paths on Linux are
// arbitrary bytes: an ill-formed sequence becomes U+FFFD rather than being
// dropped or passed through, so every text we show is valid UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace text {

std::u16string Utf8ToUtf16(std::string_view bytes);

// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view chars);
void AppendUtf8(std::string& out, std::u16string_view chars);

// True when every surrogate is half of a pair.
bool IsValidUtf16(std::u16string_view chars);

// Appends the decimal digits of an unsigned value.
void AppendDecimal(std::u16string& out, unsigned long long value);

}  // namespace text
