// A snap's meta/snap.yaml (read with libyaml, top-level keys only) and the
// headers of snapd's assertion files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace linuxos::apps {

struct SnapYaml {
  std::string name;
  std::string title;
  std::string summary;
};

// The top-level "name", "title" and "summary" when they are plain scalars;
// nested values, aliases and anchors are passed over, never expanded.
// Nothing for a document that is not a mapping or does not parse.
std::optional<SnapYaml> ParseSnapYaml(std::string_view yaml);

// The value of a one-line header of an assertion ("key: value" lines up to
// the first empty line); empty when absent.
std::string AssertionHeader(std::string_view assertion, std::string_view key);

}  // namespace linuxos::apps
