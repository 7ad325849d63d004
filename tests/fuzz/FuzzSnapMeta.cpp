// A snap's meta/snap.yaml and snapd's assertion headers as they may be
// found: YAML cut anywhere, anchors and aliases, nesting, bad encodings;
// headers without their end. The first byte picks what the rest is read as.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "os/linux/apps/SnapMeta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest = fuzz::AsText(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    const std::optional<linuxos::apps::SnapYaml> yaml = linuxos::apps::ParseSnapYaml(rest);
    if (yaml) {
      // Values are kept short, whatever the file holds.
      for (const std::string* field : {&yaml->name, &yaml->title, &yaml->summary}) {
        fuzz::Require(field->size() <= 4096);
      }
    }
  } else {
    for (const char* key : {"type", "snap-name", "publisher-id", "display-name"}) {
      const std::string value = linuxos::apps::AssertionHeader(rest, key);
      fuzz::Require(value.find('\n') == std::string::npos);
      fuzz::Require(value.empty() || rest.find(value) != std::string_view::npos);
    }
  }
  return 0;
}
