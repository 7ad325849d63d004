#include "os/linux/packages/PacmanSource.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "os/linux/UniqueFd.h"
#include "os/linux/packages/PackageFiles.h"
#include "os/linux/packages/PackagerName.h"
#include "os/linux/packages/PacmanParse.h"

namespace linuxos::packages {
namespace {

// Far above any real entry (the largest Arch packages list a few MB of
// paths); a bigger file is damage, not a package.
constexpr std::size_t kDescLimit = std::size_t{1} << 20;
constexpr std::size_t kFilesLimit = std::size_t{256} << 20;

// Where the list of sources says the database is.
std::string DbDir() {
  const std::vector<std::string> dirs = DatabaseDirs("pacman");
  return dirs.empty() ? std::string() : dirs.front();
}

std::string LocalDir() { return DbDir() + "/local"; }

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// The entries of local/, sorted so that two packages listing the same path
// always resolve the same way.
std::optional<std::vector<std::string>> PackageDirs(int localFd) {
  std::vector<std::string> names;
  UniqueFd listFd(::openat(localFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listFd.Valid()) return std::nullopt;
  const DirPtr dir(::fdopendir(listFd.Get()));
  if (!dir) return std::nullopt;
  listFd.Release();
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// False when the process ran short of descriptors or memory on the way; a
// damaged or foreign entry is passed over.
bool ReadPackage(int localFd, const std::string& name, PackageSink& sink) {
  errno = 0;
  const UniqueFd dirFd(
      ::openat(localFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd.Valid()) return !ShortOfResources(errno);
  const auto descText = ReadDatabaseFile(dirFd.Get(), "desc", kDescLimit);
  if (!descText) return !ShortOfResources(errno);
  const pacman::Desc desc = pacman::ParseDesc(*descText);
  // Without a name the entry is not one pacman wrote whole; without a
  // description there is nothing to show for its files.
  if (desc.name.empty() || desc.description.empty()) return true;
  errno = 0;
  const auto filesText = ReadDatabaseFile(dirFd.Get(), "files", kFilesLimit);
  if (!filesText && ShortOfResources(errno)) return false;
  const std::uint32_t package = sink.AddPackage(desc.description, PackagerName(desc.packager));
  if (!filesText) return true;
  std::string path;
  for (std::string_view entry : pacman::ParseFiles(*filesText)) {
    while (!entry.empty() && entry.front() == '/') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    if (entry.empty()) continue;
    path.assign(1, '/');
    path.append(entry);
    sink.AddFile(package, path);
  }
  return true;
}

class PacmanSource final : public PackageSource {
 public:
  [[nodiscard]] std::string_view Name() const override { return "pacman"; }

  [[nodiscard]] bool Present() const override {
    struct stat st {};
    return ::stat(LocalDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // local/ changes when a package is installed, upgraded or removed (its
  // entry is replaced); the lock file is there while pacman is at work, so
  // an index read mid-transaction is read again after it.
  [[nodiscard]] std::string Stamp() const override {
    if (!Present()) return {};
    const std::string db = DbDir();
    return "local " + StatStamp(LocalDir()) + " version " +
           StatStamp(LocalDir() + "/ALPM_DB_VERSION") + " lock " + StatStamp(db + "/db.lck");
  }

  bool Read(PackageSink& sink) const override {
    const UniqueFd localFd(::open(LocalDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!localFd.Valid()) return false;
    const std::optional<std::vector<std::string>> names = PackageDirs(localFd.Get());
    if (!names) return false;
    for (const std::string& name : *names) {
      if (!ReadPackage(localFd.Get(), name, sink)) return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<PackageSource> MakePacmanSource() { return std::make_unique<PacmanSource>(); }

}  // namespace linuxos::packages
