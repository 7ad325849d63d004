/*
 * Splits the text of dpkg's database into views, without copying a byte: a view is usable only
 * while the text it was cut from stays alive and unmoved. The parsers share one line splitter and
 * pass over what they can't use instead of failing. Diversions keeps its own text and builds two
 * maps over the views into it, one by diverted path and one by diverting package. A small bit
 * table in front of the first map turns away most paths before they are looked up.
 */
#include "os/linux/packages/DpkgParse.h"

#include <algorithm>
#include <unordered_set>

namespace linuxos::packages::dpkg {
namespace {

std::string_view Trim(std::string_view s) {
  const std::size_t start = s.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  const std::size_t end = s.find_last_not_of(" \t\r");
  return s.substr(start, end - start + 1);
}

// Only `a` is folded, and only its ASCII letters, whatever the locale; `lower` must already be in
// lower case or nothing matches.
bool EqualsIgnoringCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

// Calls visit(line) for each line, without "\n" or a trailing "\r"; a last
// line without a newline counts.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    // With no newline left, find gives npos and min makes it the rest of the text. The clamp below
    // likewise keeps remove_prefix within the view. "a\n\nb" visits "a", "" and "b".
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// A package name as dpkg allows it (an alphanumeric, then alphanumerics
// and "+-._"), or ":" for a local diversion: a line of a group out of step
// (a path) is none.
bool IsDiverter(std::string_view name) {
  if (name == ":") return true;
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && (i == 0 || (c != '+' && c != '-' && c != '.' && c != '_'))) return false;
  }
  return true;
}

bool IsDivertedPath(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<StatusStanza> ParseStatus(std::string_view text) {
  std::vector<StatusStanza> stanzas;
  StatusStanza current;
  bool any = false;
  ForEachLine(text, [&](std::string_view line) {
    // A line of nothing but blanks ends the stanza too, so this test must come before the one for
    // continuation lines. `any` keeps a run of blank lines from adding empty stanzas.
    if (Trim(line).empty()) {
      if (any) stanzas.push_back(current);
      current = {};
      any = false;
      return;
    }
    if (line.front() == ' ' || line.front() == '\t') return;  // continuation
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    any = true;
    if (EqualsIgnoringCase(name, "package")) {
      current.package = value;
    } else if (EqualsIgnoringCase(name, "architecture")) {
      current.architecture = value;
    } else if (EqualsIgnoringCase(name, "status")) {
      current.status = value;
    } else if (EqualsIgnoringCase(name, "maintainer")) {
      current.maintainer = value;
    } else if (EqualsIgnoringCase(name, "description")) {
      current.description = value;
    }
  });
  // The last stanza may have no blank line after it.
  if (any) stanzas.push_back(current);
  return stanzas;
}

bool IsInstalled(std::string_view status) {
  std::string_view words[3];
  std::size_t count = 0;
  while (count < 3) {
    status = Trim(status);
    if (status.empty()) break;
    const std::size_t end = std::min(status.find_first_of(" \t"), status.size());
    words[count++] = status.substr(0, end);
    status.remove_prefix(end);
  }
  // The first word may be anything, but a fourth one fails: "hold ok installed" passes, "install
  // ok half-installed" does not.
  return count == 3 && Trim(status).empty() && words[1] == "ok" && words[2] == "installed";
}

std::string_view MaintainerName(std::string_view maintainer) {
  return Trim(maintainer.substr(0, std::min(maintainer.find('<'), maintainer.size())));
}

std::vector<std::string_view> ParseList(std::string_view text) {
  std::vector<std::string_view> paths;
  ForEachLine(text, [&](std::string_view line) {
    if (!line.empty()) paths.push_back(line);
  });
  return paths;
}

std::optional<ListOwner> ParseListFileName(std::string_view fileName) {
  constexpr std::string_view kSuffix = ".list";
  // "<=" also turns away a bare ".list", which would leave no package name.
  if (fileName.size() <= kSuffix.size() ||
      fileName.substr(fileName.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  const std::string_view stem = fileName.substr(0, fileName.size() - kSuffix.size());
  const std::size_t colon = stem.find(':');
  ListOwner owner;
  owner.package = stem.substr(0, std::min(colon, stem.size()));
  if (colon != std::string_view::npos) owner.architecture = stem.substr(colon + 1);
  if (owner.package.empty()) return std::nullopt;
  return owner;
}

std::vector<Diversion> ParseDiversions(std::string_view text) {
  std::vector<Diversion> entries;
  std::string_view group[3];
  std::size_t filled = 0;
  std::unordered_set<std::string_view> seen;
  ForEachLine(text, [&](std::string_view line) {
    // Blank lines count here, and a rejected group still uses up its three lines, so one bad entry
    // does not shift those after it.
    group[filled++] = line;
    if (filled < 3) return;
    filled = 0;
    const Diversion d{group[0], group[1], group[2] == ":" ? std::string_view() : group[2]};
    // The insert comes last so that a group rejected for another reason does not claim its path
    // and shut out a good one later.
    if (!IsDivertedPath(d.from) || !IsDivertedPath(d.to) || d.from == d.to ||
        !IsDiverter(group[2]) || !seen.insert(d.from).second) {
      return;
    }
    entries.push_back(d);
  });
  return entries;
}

Diversions::Diversions(std::string text) : text_(std::move(text)) {
  // Parsed from the member, since the parameter has been moved from. The map keys point into
  // text_, which must not change afterwards.
  for (const Diversion& d : ParseDiversions(text_)) {
    byFrom_.emplace(d.from, d);
    if (!d.package.empty()) byPackage_[d.package].push_back(d.from);
    maybe_.set(QuickKey(d.from));
  }
}

// Packs up to the last eight bytes, so "/usr/bin/sh" gives "r/bin/sh", and mixes in the length.
// The top 12 bits are 0 to 4095, one for each bit of maybe_.
std::size_t Diversions::QuickKey(std::string_view path) {
  std::uint64_t last = 0;
  for (std::size_t i = path.size() > 8 ? path.size() - 8 : 0; i < path.size(); ++i) {
    last = last << 8 | static_cast<unsigned char>(path[i]);
  }
  const std::uint64_t mixed =
      (last ^ (path.size() * 0x9E3779B97F4A7C15ULL)) * 0xFF51AFD7ED558CCDULL;
  return static_cast<std::size_t>(mixed >> 52);  // 12 bits
}

std::string_view Diversions::Where(std::string_view package, std::string_view path) const {
  // A clear bit proves the path is not diverted; a set one may be a collision, so the map decides.
  if (byFrom_.empty() || !maybe_.test(QuickKey(path))) return path;
  const auto found = byFrom_.find(path);
  if (found == byFrom_.end()) return path;
  const Diversion& d = found->second;
  // A local diversion has no package and so applies to every one. The result views either the
  // caller's path or text_.
  return !d.package.empty() && d.package == package ? path : d.to;
}

const std::vector<std::string_view>& Diversions::DivertedBy(std::string_view package) const {
  // Static, so that the reference returned for a package without diversions stays valid.
  static const std::vector<std::string_view> kNone;
  const auto found = byPackage_.find(package);
  return found == byPackage_.end() ? kNone : found->second;
}

}  // namespace linuxos::packages::dpkg
