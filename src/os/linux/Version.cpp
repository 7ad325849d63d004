// Version information from the package database: the owning package's
// summary as FileDescription and its maintainer's name as CompanyName, under
// one translation (U.S. English, Unicode).
//
// The index is built on first need and kept while "status" and the "info"
// directory are unchanged. Whether they changed is checked at most every
// 50 ms, timed with the coarse monotonic clock (read through the vDSO, no
// syscall), so looking up row after row costs no syscall for freshness.
// Nothing is kept by process.
#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <string>

#include "os/OsApi.h"
#include "os/common/VersionBlock.h"
#include "os/linux/Dpkg.h"
#include "os/linux/LinuxOs.h"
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

struct Cache {
  bool built = false;
  std::string root;
  FileStamp status;
  FileStamp info;
  long long checkedNs = 0;
  std::optional<dpkg::PackageIndex> index;
};

const dpkg::PackageIndex* CurrentIndex() {
  static Cache cache;
  const std::string& root = DpkgRoot();
  const long long now = CoarseNowNs();
  if (cache.built && cache.root == root && now - cache.checkedNs < kFreshnessNs) {
    return cache.index ? &*cache.index : nullptr;
  }
  const FileStamp status = StampOf(root + "/status");
  const FileStamp info = StampOf(root + "/info");
  if (!cache.built || cache.root != root || !(status == cache.status) || !(info == cache.info)) {
    cache.index = dpkg::PackageIndex::Build(root);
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
  const dpkg::PackageText* package = index->Find(text::Utf16ToUtf8(fileName));
  if (package == nullptr) return std::nullopt;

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
