// Texts for files no package database lists: a Flatpak app's deployed
// files, a snap's files under /snap/<name>/<revision>/, and a program that a
// desktop entry names.
#pragma once

#include <optional>
#include <string>

namespace linuxos::apps {

struct AppText {
  std::string description;  // "<name> — <summary>"
  std::string company;      // the developer or publisher, may be empty
};

// The texts for the file at `path` here, or nothing. Each app's metadata is
// read once per deploy (commit, revision, file stamp) and kept.
std::optional<AppText> AppTextOf(const std::string& path);

// Joins a name and a summary as the description does; either may be empty.
std::string Described(const std::string& name, const std::string& summary);

}  // namespace linuxos::apps
