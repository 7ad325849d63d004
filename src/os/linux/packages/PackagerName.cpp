#include "os/linux/packages/PackagerName.h"

#include <algorithm>

namespace linuxos::packages {
namespace {

std::string_view Trim(std::string_view s) {
  const std::size_t start = s.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const std::size_t end = s.find_last_not_of(" \t\r\n");
  return s.substr(start, end - start + 1);
}

}  // namespace

std::string_view PackagerName(std::string_view field) {
  const std::string_view name = Trim(field.substr(0, std::min(field.find('<'), field.size())));
  // A bare address is not a name to show as a company.
  if (name.find('@') != std::string_view::npos && name.find(' ') == std::string_view::npos) {
    return {};
  }
  return name;
}

}  // namespace linuxos::packages
