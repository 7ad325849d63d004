#include "os/linux/packages/PacmanParse.h"

namespace linuxos::packages::pacman {
namespace {

// Calls visit(section, line, index) for every complete value line, with the
// "%SECTION%" header it belongs to (without the percent signs), its index
// within that section, and without a trailing "\r". A value line outside a
// section is ignored.
template <typename Visit>
void ForEachValue(std::string_view text, Visit visit) {
  std::string_view section;
  std::size_t index = 0;
  for (;;) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      section = {};
    } else if (section.empty()) {
      if (line.size() > 2 && line.front() == '%' && line.back() == '%') {
        section = line.substr(1, line.size() - 2);
        index = 0;
      }
    } else {
      visit(section, line, index++);
    }
  }
}

}  // namespace

Desc ParseDesc(std::string_view text) {
  Desc desc;
  // A section written twice keeps its first value.
  const auto keep = [](std::string_view& field, std::string_view line) {
    if (field.empty()) field = line;
  };
  ForEachValue(text, [&](std::string_view section, std::string_view line, std::size_t index) {
    if (index != 0) return;
    if (section == "NAME") {
      keep(desc.name, line);
    } else if (section == "DESC") {
      keep(desc.description, line);
    } else if (section == "PACKAGER") {
      keep(desc.packager, line);
    }
  });
  return desc;
}

std::vector<std::string_view> ParseFiles(std::string_view text) {
  std::vector<std::string_view> files;
  ForEachValue(text, [&](std::string_view section, std::string_view line, std::size_t) {
    if (section == "FILES") files.push_back(line);
  });
  return files;
}

}  // namespace linuxos::packages::pacman
