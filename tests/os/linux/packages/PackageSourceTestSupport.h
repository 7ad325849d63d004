// Helpers of the package-source tests: a sink that keeps what a source
// read, the real packaging tools run under a hard time limit, and a check
// run in a forked child (optionally as uid 65534) so that a crash or a hang
// fails the case instead of the test binary.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/linux/packages/PackageSource.h"

namespace linuxos::testing {

class CollectingSink final : public packages::PackageSink {
 public:
  struct Package {
    std::string description;
    std::string company;
    std::vector<std::string> files;
  };

  std::uint32_t AddPackage(std::string_view description, std::string_view company) override;
  void AddFile(std::uint32_t package, std::string_view path) override;

  [[nodiscard]] const std::vector<Package>& Packages() const { return packages_; }
  // "description / company" of the first package that lists `path`; empty
  // when none does.
  [[nodiscard]] std::string DescribedAs(std::string_view path) const;
  // One line per listed path, "path\tdescription / company": what a child
  // hands back to the test.
  [[nodiscard]] std::string Dump() const;

 private:
  std::vector<Package> packages_;
};

// The "description / company" the dump of a sink gives for `path`.
std::string DescribedIn(const std::string& dump, std::string_view path);

// Reads the source into a fresh sink; the result of Read and the dump.
struct ReadResult {
  bool read = false;
  std::string dump;
};
ReadResult ReadSource(const packages::PackageSource& source);

constexpr uid_t kNobody = 65534;
constexpr uid_t kSameUser = static_cast<uid_t>(-1);

// Runs `check` in a forked child, as `uid` unless kSameUser, killed after
// `seconds`. Its text, or "crashed: ..."/"timed out" when it did not end well.
std::string InChild(const std::function<std::string()>& check, uid_t uid, unsigned seconds);

// Runs a program (found on PATH) with extra "NAME=value" environment, as
// `uid` unless kSameUser, its output in `log`, the whole process group
// killed after `seconds`. True when it exited with 0.
bool RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env, uid_t uid,
             unsigned seconds, const std::string& log);

// Whether a program is on PATH.
bool HaveTool(const std::string& name);

// Makes every directory from `path` up to the system's temp dir readable
// and searchable by others, so that uid 65534 can reach a database under a
// private temp dir.
void OpenPathToOthers(const std::string& path);

}  // namespace linuxos::testing
