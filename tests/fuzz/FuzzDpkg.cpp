// The package database as it may be found: status stanzas with odd
// separators, continuation lines, "\r\n", missing fields; .list files and
// their names. The first byte picks what the rest is read as.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "os/linux/packages/DpkgParse.h"

namespace dpkg = linuxos::packages::dpkg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      for (const dpkg::StatusStanza& s : dpkg::ParseStatus(text)) {
        for (std::string_view field :
             {s.package, s.architecture, s.status, s.maintainer, s.description}) {
          fuzz::RequireInside(field, text);
          fuzz::Require(field.find('\n') == std::string_view::npos);
        }
        const std::string_view name = dpkg::MaintainerName(s.maintainer);
        fuzz::RequireInside(name, s.maintainer);
        (void)dpkg::IsInstalled(s.status);
      }
      break;
    case 1:
      for (std::string_view path : dpkg::ParseList(text)) {
        fuzz::Require(!path.empty());
        fuzz::RequireInside(path, text);
        fuzz::Require(path.find('\n') == std::string_view::npos);
      }
      break;
    default:
      if (const std::optional<dpkg::ListOwner> owner = dpkg::ParseListFileName(text)) {
        fuzz::RequireInside(owner->package, text);
        fuzz::RequireInside(owner->architecture, text);
      }
      fuzz::RequireInside(dpkg::MaintainerName(text), text);
      break;
  }
  return 0;
}
