// Version information from the package database: the owning package's
// summary as FileDescription and its maintainer's name as CompanyName, under
// one translation (U.S. English, Unicode).
//
// The index is built on first need, or taken over from the image a previous
// run kept, and kept while "status" and the "info" directory are unchanged. Whether they changed is
// checked at most every 50 ms, timed with the coarse monotonic clock (read through the vDSO, no
// syscall), so looking up row after row costs no syscall for freshness.
// Nothing is kept by process.
#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <string>

#include "os/OsApi.h"
#include "os/common/VersionBlock.h"
#include "os/linux/IndexStore.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/PackageIndex.h"
#include "text/Utf.h"

namespace linuxos {
namespace {

constexpr long long kFreshnessNs = 50'000'000;

struct FileStamp {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  FileStamp stamp;
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.present = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
  return stamp;
}

long long CoarseNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// What an index is made from: the database's place and the state of its
// "status" file and "info" directory, taken before it is read, so a change
// while it is read makes the next check build it again.
std::string SourceOf(const std::string& root, const FileStamp& status, const FileStamp& info) {
  std::string source = root;
  for (const FileStamp* s : {&status, &info}) {
    source += '\n' + std::to_string(s->device) + ' ' + std::to_string(s->inode) + ' ' +
              std::to_string(s->size) + ' ' + std::to_string(s->mtimeNs);
  }
  return source;
}

std::optional<dpkg::PackageIndex> LoadOrBuild(const std::string& root, const FileStamp& status,
                                              const FileStamp& info) {
  if (!status.present) return std::nullopt;  // no package database here
  const std::string source = SourceOf(root, status, info);
  const std::string& storeDir = IndexStoreDir();
  if (auto stored = dpkg::LoadStoredIndex(storeDir, source)) return stored;
  std::optional<dpkg::PackageIndex> built = dpkg::PackageIndex::Build(root, source);
  if (built) dpkg::StoreIndex(storeDir, *built);
  return built;
}

struct Cache {
  bool built = false;
  std::string root;
  FileStamp status;
  FileStamp info;
  long long checkedNs = 0;
  std::optional<dpkg::PackageIndex> index;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

const dpkg::PackageIndex* CurrentIndex() {
  Cache& cache = TheCache();
  const std::string& root = DpkgRoot();
  const long long now = CoarseNowNs();
  if (cache.built && cache.root == root && now - cache.checkedNs < kFreshnessNs) {
    return cache.index ? &*cache.index : nullptr;
  }
  const FileStamp status = StampOf(root + "/status");
  const FileStamp info = StampOf(root + "/info");
  if (!cache.built || cache.root != root || !(status == cache.status) || !(info == cache.info)) {
    cache.index = LoadOrBuild(root, status, info);
    cache.root = root;
    cache.status = status;
    cache.info = info;
    cache.built = true;
  }
  cache.checkedNs = now;
  if (cache.index) cache.index->ForgetResolvedDirectories();
  return cache.index ? &*cache.index : nullptr;
}

std::optional<os::common::VersionInfo> VersionInfoOf(const char16_t* fileName) {
  if (fileName == nullptr || fileName[0] == u'\0') return std::nullopt;
  const dpkg::PackageIndex* index = CurrentIndex();
  if (index == nullptr) return std::nullopt;
  const std::optional<dpkg::PackageText> package = index->Find(text::Utf16ToUtf8(fileName));
  if (!package) return std::nullopt;

  os::common::VersionInfo info;
  info.translations.push_back(os::common::Translation(0x0409, 0x04B0));
  if (!package->summary.empty()) {
    info.strings.push_back({u"040904B0\\FileDescription", text::Utf8ToUtf16(package->summary)});
  }
  if (!package->maintainerName.empty()) {
    info.strings.push_back({u"040904B0\\CompanyName", text::Utf8ToUtf16(package->maintainerName)});
  }
  return info;
}

}  // namespace

void ForgetPackageIndex() { TheCache() = Cache{}; }

}  // namespace linuxos

namespace os {

DWORD GetFileVersionInfoSizeW(const char16_t* fileName, DWORD* handle) {
  if (handle != nullptr) *handle = 0;
  if (linuxos::Failing(linuxos::Op::GetFileVersionInfoSizeW)) return 0;
  const auto info = linuxos::VersionInfoOf(fileName);
  return info ? static_cast<DWORD>(common::EncodedSize(*info)) : 0;
}

BOOL GetFileVersionInfoW(const char16_t* fileName, DWORD /*handle*/, DWORD len, void* data) {
  if (linuxos::Failing(linuxos::Op::GetFileVersionInfoW) || data == nullptr) return 0;
  const auto info = linuxos::VersionInfoOf(fileName);
  if (!info || len < common::EncodedSize(*info)) return 0;
  common::Encode(*info, data);
  return 1;
}

BOOL VerQueryValueW(const void* block, const char16_t* subBlock, void** buffer, UINT* len) {
  if (linuxos::Failing(linuxos::Op::VerQueryValueW) || subBlock == nullptr) return 0;
  return common::Query(block, subBlock, buffer, len) ? 1 : 0;
}

}  // namespace os
