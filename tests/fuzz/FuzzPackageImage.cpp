// The package index image as a later run reads it back: any bytes may be
// found in its file. The first byte picks the mode: check the rest's
// checksum and open it as an image (without the checksum, so that the
// checks behind it are reached too), look a few keys up and read its units'
// names back; or lay an image out of the rest's lines (keys, the first few
// lines also packages, aliases and units), check every key is found with
// its own package and every unit and alias comes back as it went in, and
// that its checksum holds and fails once any one byte of it is changed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "os/linux/packages/PackageImage.h"

namespace image = linuxos::packages::image;

namespace {

void OpenAndLookUp(std::string_view input) {
  auto bytes = std::make_shared<const image::MemoryBytes>(std::as_bytes(std::span(input)));
  const bool sound = image::Verify(*bytes);
  const std::optional<image::View> view = image::View::Open(bytes);
  if (!view) return;
  fuzz::Require(!sound || view->Image().Size() == input.size());
  fuzz::Require(view->Source().size() <= input.size());
  for (std::string_view key : {std::string_view("/usr/bin/bash"), std::string_view(""),
                               input.substr(0, 24), input.substr(input.size() / 2)}) {
    if (const auto found = view->Find(key)) {
      fuzz::Require(found->summary.size() + found->maintainerName.size() <= input.size());
    }
  }
  for (const auto& [listed, canonical] : view->Aliases()) {
    fuzz::Require(listed.size() + canonical.size() <= input.size());
  }
  if (const auto stored = view->Units()) {
    for (const image::Unit& u : stored->units) {
      fuzz::Require(u.package < view->PackageCount());
      for (const std::uint32_t a : u.aliases) fuzz::Require(a < view->Aliases().size());
      if (u.inBase) continue;  // an overlay's, in the base it lies over
      const auto keys = view->Keys(u.keysBegin, u.keysEnd);
      fuzz::Require(keys.has_value() && keys->size() == u.keysEnd - u.keysBegin);
    }
  }
}

void MakeAndFindAll(std::string_view input) {
  std::string keys;
  std::vector<image::FileEntry> files;
  std::vector<linuxos::packages::PackageText> packages;
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    lines.push_back(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i) packages.push_back({lines[i], lines[i]});
  if (packages.empty()) return;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    files.push_back({static_cast<std::uint32_t>(keys.size()),
                     static_cast<std::uint32_t>(lines[i].size()),
                     static_cast<std::uint32_t>(i % packages.size())});
    keys += lines[i];
  }
  // Every line an alias of the next; one unit per package over all keys.
  std::vector<image::Alias> aliases;
  for (std::size_t i = 0; i + 1 < lines.size() && i < 8; i += 2)
    aliases.push_back({lines[i], lines[i + 1]});
  std::vector<image::Unit> units;
  for (std::uint32_t p = 0; p < packages.size(); ++p) {
    units.push_back(
        {"dpkg", lines[p], lines[0], p, 0, static_cast<std::uint32_t>(keys.size()),
         aliases.empty() ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{0}});
  }
  const auto made = image::Make("source", packages, keys, files, aliases, units);
  fuzz::Require(made != nullptr && image::Verify(*made));
  // One byte changed, chosen by the input: the checksum no longer holds.
  std::string changed(made->Size(), '\0');
  fuzz::Require(made->Read(0, std::as_writable_bytes(std::span(changed))));
  const std::size_t at = image::HashOf(keys) % changed.size();
  changed[at] = static_cast<char>(changed[at] ^ (1 + keys.size() % 255));
  fuzz::Require(!image::Verify(image::MemoryBytes(std::as_bytes(std::span(changed)))));
  const std::optional<image::View> view = image::View::Open(made);
  fuzz::Require(view.has_value() && view->Source() == "source");
  fuzz::Require(view->Aliases().size() == aliases.size());
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    fuzz::Require(view->Aliases()[i].first == aliases[i].listed &&
                  view->Aliases()[i].second == aliases[i].canonical);
  }
  const auto stored = view->Units();
  fuzz::Require(stored.has_value() && stored->units.size() == units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const image::Unit& u = stored->units[i];
    fuzz::Require(u.name == units[i].name && u.stamp == units[i].stamp &&
                  u.package == units[i].package && u.aliases == units[i].aliases);
    fuzz::Require(view->Keys(u.keysBegin, u.keysEnd) == keys);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto found = view->Find(lines[i]);
    fuzz::Require(found.has_value());
    // A key listed twice stays with the package of its first line.
    std::size_t first = 0;
    while (lines[first] != lines[i]) ++first;
    fuzz::Require(found->summary == packages[first % packages.size()].summary);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest = fuzz::AsText(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    OpenAndLookUp(rest);
  } else {
    MakeAndFindAll(rest);
  }
  return 0;
}
