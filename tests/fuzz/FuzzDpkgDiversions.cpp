// dpkg's "diversions" as it may be found: groups out of step, cut short,
// with odd package names, "\r\n", duplicates. Every entry kept is whole and
// inside the input, and the table made of it answers as its entries say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "os/linux/packages/DpkgParse.h"

namespace dpkg = linuxos::packages::dpkg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::vector<dpkg::Diversion> entries = dpkg::ParseDiversions(text);
  for (const dpkg::Diversion& d : entries) {
    for (const std::string_view part : {d.from, d.to, d.package}) {
      fuzz::RequireInside(part, text);
      fuzz::Require(part.find('\n') == std::string_view::npos);
    }
    fuzz::Require(!d.from.empty() && d.from.front() == '/');
    fuzz::Require(!d.to.empty() && d.to.front() == '/' && d.from != d.to);
  }

  // The table over its own copy of the text answers as the entries say.
  const dpkg::Diversions diversions{std::string(text)};
  fuzz::Require(diversions.Empty() == entries.empty());
  for (const dpkg::Diversion& d : entries) {
    const std::string from(d.from);
    // No package is named "": another package's file is at `to`.
    fuzz::Require(diversions.Where("", from) == d.to);
    fuzz::Require(diversions.Where(d.package, from) == (d.package.empty() ? d.to : d.from));
    if (!d.package.empty()) {
      const std::vector<std::string_view>& own = diversions.DivertedBy(d.package);
      fuzz::Require(std::find(own.begin(), own.end(), d.from) != own.end());
    }
    // No entry's path holds a newline: this one stays where it is.
    const std::string other = from + "\n";
    fuzz::Require(diversions.Where(d.package, other).data() == other.data());
  }
  return 0;
}
