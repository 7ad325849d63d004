// Paths and names on Linux are any bytes. Decoding must give valid UTF-16
// whatever they are, and what was valid UTF-8 must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "text/Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const std::u16string decoded = text::Utf8ToUtf16(bytes);
  fuzz::Require(text::IsValidUtf16(decoded));
  fuzz::Require(decoded.size() <= bytes.size());
  // Decoding what we encoded gives the same text back.
  const std::string encoded = text::Utf16ToUtf8(decoded);
  fuzz::Require(text::Utf8ToUtf16(encoded) == decoded);
  if (decoded.find(u'\uFFFD') == std::u16string::npos) fuzz::Require(encoded == bytes);

  // The same bytes read as UTF-16 units, lone surrogates included.
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  const std::string fromUnits = text::Utf16ToUtf8(units);
  const std::u16string back = text::Utf8ToUtf16(fromUnits);
  fuzz::Require(text::IsValidUtf16(back));
  if (text::IsValidUtf16(units)) fuzz::Require(back == units);
  return 0;
}
