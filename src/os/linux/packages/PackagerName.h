// The person or company in a packager or vendor field as package databases
// write it: "Jane Doe <jane@example.org>" or "SUSE LLC <https://www.suse.com/>".
#pragma once

#include <string_view>

namespace linuxos::packages {

// The text before an "<address>", trimmed; empty when the field is only an
// address ("<jane@example.org>", "jane@example.org") or blank.
std::string_view PackagerName(std::string_view field);

}  // namespace linuxos::packages
