// Directories of a package database made canonical on this machine, and
// the aliases found on the way (a listed /bin that is a link to /usr/bin).
// Only paths a database lists come here: a path a process gave us is never
// looked up on the file system, it is matched by text through the aliases.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace linuxos::packages {

// Looked up by string_view, so probing allocates nothing.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class CanonicalDirs {
 public:
  struct Dir {
    std::string canonical;
    std::vector<std::uint32_t> aliases;  // those its path went through
  };

  // `dir` is absolute. Each new directory costs one readlink when its
  // parent was seen before, else one per component: no recursion, and the
  // memory kept is the directories seen, so a path of any depth costs
  // memory and stack in proportion to its length.
  const Dir& Of(std::string_view dir);

  // The number an alias has in Aliases(), adding it when new; a listed
  // directory keeps the first canonical one given for it.
  std::uint32_t AliasId(std::string_view listed, std::string_view canonical);
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& Aliases() const {
    return aliases_;
  }

 private:
  Dir Walk(const Dir& from, std::string_view rest);

  Dir root_{"/", {}};
  std::unordered_map<std::string, Dir, TextHash, std::equal_to<>> cache_;
  std::vector<std::pair<std::string, std::string>> aliases_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> aliasIds_;
};

}  // namespace linuxos::packages
