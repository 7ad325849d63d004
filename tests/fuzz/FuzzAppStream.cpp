// AppStream metadata as it may be found in an installation: XML cut at any
// byte, entity declarations, deep nesting, bad encodings, and the gzip of a
// collection damaged anywhere. The first byte picks what the rest is read as.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "os/linux/apps/AppStream.h"
#include "text/Utf.h"

namespace {

void Check(const std::optional<linuxos::apps::AppStreamText>& text) {
  if (!text) return;
  fuzz::Require(!text->name.empty());
  for (const std::string* field : {&text->name, &text->summary, &text->developer}) {
    // Expat gives UTF-8 only; the window's text is made from it.
    fuzz::Require(text::IsValidUtf16(text::Utf8ToUtf16(*field)));
    fuzz::Require(field->find('\n') == std::string::npos);
    fuzz::Require(field->size() <= 65536);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      Check(linuxos::apps::ParseAppStream(rest, "org.example.Echo"));
      break;
    case 1:
      Check(linuxos::apps::ParseAppStream(rest, ""));
      break;
    default: {
      const std::optional<std::string> xml = linuxos::apps::Gunzip(rest, 1U << 20U);
      if (xml) {
        fuzz::Require(xml->size() <= (1U << 20U));
        Check(linuxos::apps::ParseAppStream(*xml, "org.example.Echo"));
      }
      break;
    }
  }
  return 0;
}
