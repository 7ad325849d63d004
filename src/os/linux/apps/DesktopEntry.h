// A desktop entry file: the keys of its [Desktop Entry] group that say what
// the program is and which file it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace linuxos::apps {

struct DesktopEntry {
  std::string name;     // Name[ja] where given, else Name
  std::string comment;  // Comment[ja] where given, else Comment
  std::string program;  // TryExec, else Exec's first word (quotes undone)
};

// Nothing when the file has no [Desktop Entry] group or no Name, or when it
// is hidden or not an application.
std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text);

// The first word of an Exec value, with its quoting undone.
std::string ExecProgram(std::string_view exec);

}  // namespace linuxos::apps
