#include "os/linux/packages/IndexStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "os/linux/LinuxOs.h"
#include "os/linux/UniqueFd.h"

namespace linuxos::packages {
namespace {

constexpr const char* kFileName = "dpkg-index";
constexpr const char* kOverlayName = "dpkg-index-overlay";
// Far above any real database's image (about 13 MB for 130,000 files).
constexpr off_t kMaxImageBytes = off_t{1} << 30;

bool Ours(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueFd OpenOwnDirectory(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || !Ours(st)) {
    return UniqueFd();
  }
  return fd;
}

bool OwnedDirectory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The store directory, made when missing with up to two missing parents
// (~/.cache/vantro), all private as a user's cache should be. Each is made
// with mkdirat in a parent held open, checked to belong to the effective
// user, and opened again without following a link: a directory of someone
// else, or a link swapped in meanwhile, makes nothing.
UniqueFd OpenOrMakeDirectory(const std::string& dir) {
  if (UniqueFd fd = OpenOwnDirectory(dir); fd.Valid()) return fd;
  constexpr std::size_t kMaxMissing = 2;
  std::vector<std::string> missing;
  std::string base = dir;
  UniqueFd parent;
  while (!parent.Valid()) {
    const std::size_t slash = base.rfind('/');
    if (slash == std::string::npos || missing.size() == kMaxMissing) return {};
    std::string name = base.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    missing.push_back(std::move(name));
    base.resize(slash == 0 ? 1 : slash);
    parent = UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Valid() && errno != ENOENT) return {};
  }
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    if (!OwnedDirectory(parent.Get())) return {};
    if (::mkdirat(parent.Get(), name->c_str(), 0700) != 0 && errno != EEXIST) return {};
    parent = UniqueFd(
        ::openat(parent.Get(), name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parent.Valid()) return {};
  }
  struct stat st {};
  if (::fstat(parent.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || !Ours(st)) return {};
  return parent;
}

bool WriteAll(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// A kept file's bytes as they are on disk, unchecked: read only to check
// them (FileBytes).
class RawFile final : public image::Bytes {
 public:
  RawFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  [[nodiscard]] std::uint64_t Size() const override { return size_; }

  bool Read(std::uint64_t at, std::span<std::byte> out) const override {
    if (at > size_ || out.size() > size_ - at) return false;
    while (!out.empty()) {
      const ssize_t n = ::pread(fd_.Get(), out.data(), out.size(), static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // cut short since it was opened, or unreadable
      at += static_cast<std::uint64_t>(n);
      out = out.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

// A kept image read a page at a time as lookups need it: a run reads the
// few pages it touches, not the whole file. It is read, not mapped, so a
// file cut short under us or a failing disk makes a lookup miss instead of
// faulting. Opening it checks only the header and the table of page sums
// (image::PageSums); each page is compared with its sum when it is read,
// before any byte of it is given out, and only a page that matches is
// kept. The window holds its index for hours: a page first read long
// after the file was opened, damaged meanwhile or cut off, is caught then,
// and Damaged() says so (Version.cpp then builds the index again).
class FileBytes final : public image::Bytes {
 public:
  FileBytes(UniqueFd fd, std::uint64_t size) : raw_(std::move(fd), size) {}

  // Null when its header or table of sums is damaged, or is not one of ours.
  static std::shared_ptr<const FileBytes> Open(UniqueFd fd, std::uint64_t size) {
    auto file = std::make_shared<FileBytes>(std::move(fd), size);
    std::optional<image::PageSums> sums = image::PageSums::Read(file->raw_);
    if (!sums) return nullptr;
    file->sums_ = std::move(*sums);
    return file;
  }

  [[nodiscard]] std::uint64_t Size() const override { return raw_.Size(); }
  [[nodiscard]] bool ChecksPages() const override { return true; }
  [[nodiscard]] bool Damaged() const override { return damaged_; }

  bool Read(std::uint64_t at, std::span<std::byte> out) const override {
    if (at > Size() || out.size() > Size() - at) return false;
    // Much at once (a build reading all names) is read straight, not kept.
    if (out.size() >= 4 * kPage) return ReadStraight(at, out);
    return ReadKept(at, out);
  }

 private:
  static constexpr std::size_t kPage = image::kPageSize;

  // Through the pages kept, reading those not kept yet.
  bool ReadKept(std::uint64_t at, std::span<std::byte> out) const {
    while (!out.empty()) {
      const std::byte* page = Page(at / kPage);
      if (page == nullptr) return false;
      const auto within = static_cast<std::size_t>(at % kPage);
      const std::size_t n = std::min(out.size(), kPage - within);
      std::memcpy(out.data(), page + within, n);
      at += n;
      out = out.subspan(n);
    }
    return true;
  }

  // The whole pages within [at, at + out.size()) read into `out` and
  // checked there; the parts of pages at either end through ReadKept.
  bool ReadStraight(std::uint64_t at, std::span<std::byte> out) const {
    const std::uint64_t first = (at + kPage - 1) / kPage;
    const std::uint64_t end = (at + out.size()) / kPage;  // > first: out spans 4 pages
    const auto head = static_cast<std::size_t>(first * kPage - at);
    const auto whole = static_cast<std::size_t>((end - first) * kPage);
    if (!ReadKept(at, out.first(head)) || !ReadKept(end * kPage, out.subspan(head + whole))) {
      return false;
    }
    const std::span<std::byte> pages = out.subspan(head, whole);
    if (!raw_.Read(first * kPage, pages)) return Fail();
    for (std::uint64_t n = first; n < end; ++n) {
      if (!sums_.Matches(n, pages.subspan((n - first) * kPage, kPage))) return Fail();
    }
    return true;
  }

  const std::byte* Page(std::uint64_t number) const {
    if (const auto kept = pages_.find(number); kept != pages_.end()) return kept->second.get();
    const std::uint64_t at = number * kPage;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kPage, Size() - at));
    auto page = std::make_unique_for_overwrite<std::byte[]>(kPage);
    if (!raw_.Read(at, std::span(page.get(), length)) ||
        !sums_.Matches(number, std::span<const std::byte>(page.get(), length))) {
      Fail();
      return nullptr;
    }
    return pages_.emplace(number, std::move(page)).first->second.get();
  }

  bool Fail() const {
    damaged_ = true;
    return false;
  }

  RawFile raw_;
  image::PageSums sums_;
  mutable std::unordered_map<std::uint64_t, std::unique_ptr<std::byte[]>> pages_;
  mutable bool damaged_ = false;
};

std::string PasswordHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return {};
  }
  return found->pw_dir;
}

std::string HomeDirectory() {
  if (const char* home = ::secure_getenv("HOME"); home != nullptr && home[0] == '/') return home;
  return PasswordHome();
}

std::string CacheDirIn(const std::string& home) {
  if (home.empty()) return {};
  return home + (home.back() == '/' ? "" : "/") + ".cache/vantro";
}

// Whether `dir`, or its parent when it is missing, belongs to another user.
bool SomeoneElses(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos ||
        ::stat(dir.substr(0, std::max<std::size_t>(slash, 1)).c_str(), &st) != 0) {
      return false;
    }
  }
  return st.st_uid != ::geteuid();
}

}  // namespace

std::string DefaultStoreDir() {
  // A relative XDG_CACHE_HOME is to be ignored, as the base directory rules say.
  const char* cache = ::secure_getenv("XDG_CACHE_HOME");
  const std::string cacheHome = cache != nullptr && cache[0] == '/' ? cache : "";
  const std::string home = HomeDirectory();
  // Root keeps its index out of a user's home: a root-owned ~/.cache there
  // would lock that user out of their own cache.
  if (::geteuid() == 0 && ((!cacheHome.empty() && SomeoneElses(cacheHome)) ||
                           (cacheHome.empty() && !home.empty() && SomeoneElses(home)))) {
    const std::string own = PasswordHome();
    if (own.empty() || SomeoneElses(own)) return {};
    return CacheDirIn(own);
  }
  if (!cacheHome.empty()) return cacheHome + "/vantro";
  return CacheDirIn(home);
}

namespace {

// A kept image of ours in the store directory, or null.
std::shared_ptr<const FileBytes> OpenKept(int dirFd, const char* name) {
  // Without waiting: whatever is at the name is opened only to be looked at.
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !Ours(st) ||
      st.st_size <= 0 || st.st_size > kMaxImageBytes) {
    return nullptr;
  }
  return FileBytes::Open(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

// Writes `pieces` as `name`: whole under a temporary name, then renamed.
bool WriteKept(int dirFd, const char* name, const std::vector<std::span<const std::byte>>& pieces) {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<std::uint64_t>(::getpid());
  }
  char temporary[64];
  (void)std::snprintf(temporary, sizeof temporary, "%s.%016llx", name,
                      static_cast<unsigned long long>(random));
  UniqueFd fd(
      ::openat(dirFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return false;
  bool written = true;
  for (const std::span<const std::byte> piece : pieces)
    written = written && WriteAll(fd.Get(), piece);
  written = written && ::close(fd.Release()) == 0;
  if (!written || ::renameat(dirFd, temporary, dirFd, name) != 0) {
    ::unlinkat(dirFd, temporary, 0);
    return false;
  }
  return true;
}

}  // namespace

std::optional<PackageIndex> OpenStoredIndex(const std::string& dir) {
  if (dir.empty()) return std::nullopt;
  const UniqueFd dirFd = OpenOwnDirectory(dir);
  if (!dirFd.Valid()) return std::nullopt;
  std::shared_ptr<const FileBytes> base = OpenKept(dirFd.Get(), kFileName);
  if (!base) return std::nullopt;
  // An overlay that is damaged, or was made for another base, is passed
  // over: the base alone then is an index of an older state, built on.
  if (std::shared_ptr<const FileBytes> overlay = OpenKept(dirFd.Get(), kOverlayName)) {
    if (auto layered = PackageIndex::FromLayers(base, std::move(overlay))) return layered;
  }
  return PackageIndex::FromImage(std::move(base));
}

std::optional<PackageIndex> LoadStoredIndex(const std::string& dir, std::string_view source) {
  std::optional<PackageIndex> index = OpenStoredIndex(dir);
  if (!index || index->Source() != source) return std::nullopt;
  return index;
}

bool StoreIndex(const std::string& dir, const PackageIndex& index) {
  const std::vector<std::span<const std::byte>> pieces = index.Image().Pieces();
  if (dir.empty() || pieces.empty()) return false;
  const UniqueFd dirFd = OpenOrMakeDirectory(dir);
  if (!dirFd.Valid()) return false;
  if (index.Layered()) return WriteKept(dirFd.Get(), kOverlayName, pieces);
  if (!WriteKept(dirFd.Get(), kFileName, pieces)) return false;
  // The overlay was made for the image just replaced: it would be passed
  // over, but is no use any more.
  ::unlinkat(dirFd.Get(), kOverlayName, 0);
  return true;
}

}  // namespace linuxos::packages

// The setting of LinuxOs.h, kept beside the store it places so that the
// layer's other settings (Config.cpp) need nothing of the package index.
namespace linuxos {
namespace {

std::string& StoreDirValue() {
  static std::string dir = packages::DefaultStoreDir();
  return dir;
}

}  // namespace

void SetIndexStoreDir(std::string dir) { StoreDirValue() = std::move(dir); }
const std::string& IndexStoreDir() { return StoreDirValue(); }

}  // namespace linuxos
