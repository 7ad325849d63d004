// The pacman local database as it may be found: desc and files cut at any
// byte, sections out of order or repeated, "\r\n", junk; and the name cut
// out of a packager or vendor field. The first byte picks what the rest is
// read as.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "os/linux/packages/PackagerName.h"
#include "os/linux/packages/PacmanParse.h"

namespace pacman = linuxos::packages::pacman;

namespace {

// A value is one whole line: no line end inside, and the input has its "\n".
void RequireLine(std::string_view value, std::string_view text) {
  fuzz::RequireInside(value, text);
  fuzz::Require(value.find('\n') == std::string_view::npos);
  if (!value.empty()) {
    const std::size_t end = static_cast<std::size_t>(value.data() - text.data()) + value.size();
    fuzz::Require(end < text.size());
    fuzz::Require(text[end] == '\n' || text[end] == '\r');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const pacman::Desc desc = pacman::ParseDesc(text);
      for (std::string_view field : {desc.name, desc.description, desc.packager}) {
        RequireLine(field, text);
      }
      break;
    }
    case 1:
      for (std::string_view path : pacman::ParseFiles(text)) {
        fuzz::Require(!path.empty());
        RequireLine(path, text);
      }
      break;
    default: {
      const std::string_view name = linuxos::packages::PackagerName(text);
      fuzz::RequireInside(name, text);
      fuzz::Require(name.find('<') == std::string_view::npos);
      if (!name.empty()) fuzz::Require(name.front() != ' ' && name.back() != ' ');
      break;
    }
  }
  return 0;
}
