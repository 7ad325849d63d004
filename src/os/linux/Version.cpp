// Version information from the package databases: the owning package's
// summary as FileDescription and its maker as CompanyName, under one
// translation (U.S. English, Unicode).
//
// The index is built on first need, or taken over from the image a previous
// run kept, and kept while every present source's stamp is unchanged. When
// one changes, the new index takes over what the old one holds of the parts
// that did not change. Stamps are checked at most every 50 ms, timed with
// the coarse monotonic clock (read through the vDSO, no syscall), so looking
// up row after row costs no syscall for freshness. A source that could not
// be read (a package manager holding its database) is tried again a second
// later, not at every check of a refresh. Nothing is kept by process.
//
// A kept index is read a page at a time for as long as it is held (hours,
// in the window), each page checked against its sum when first read. A
// lookup that meets a damaged page (or one it can no longer read) is not
// taken as "no description": the index is built again from the databases
// alone, kept in place of the damaged file, and asked again.
#include <time.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/OsApi.h"
#include "os/common/VersionBlock.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/apps/AppText.h"
#include "os/linux/packages/IndexStore.h"
#include "os/linux/packages/PackageIndex.h"
#include "os/linux/packages/PackageSource.h"
#include "text/Utf.h"

namespace linuxos {
namespace {

constexpr long long kFreshnessNs = 50'000'000;
constexpr long long kRetryNs = 1'000'000'000;

// A state no set of sources has: the index is missing a source.
constexpr std::string_view kIncomplete = "(incomplete)";

long long CoarseNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// How LoadOrBuild treats the kept files.
enum class Kept {
  kOpen,     // opened, and answer when they are of the current state
  kReplace,  // found damaged: not opened; the index built is kept in their place
  // Found damaged again in this run: replaced too, but the index built
  // answers from memory, so that a disk that damages what is written to
  // it costs one build, not one at every lookup.
  kDistrust,
};

// *built tells whether the databases were read (and memory spent on it).
std::optional<packages::PackageIndex> LoadOrBuild(const std::vector<packages::SourceState>& sources,
                                                  const std::string& state,
                                                  const packages::PackageIndex* held, Kept kept,
                                                  bool* built) {
  *built = false;
  if (sources.empty()) return std::nullopt;  // no package database here
  const std::string& storeDir = IndexStoreDir();
  std::optional<packages::PackageIndex> stored;
  if (kept == Kept::kOpen) stored = packages::OpenStoredIndex(storeDir);
  if (stored && stored->Source() == state) return stored;
  const packages::PackageIndex* previous = held != nullptr ? held : stored ? &*stored : nullptr;
  std::optional<packages::PackageIndex> index = packages::PackageIndex::Build(sources, previous);
  *built = true;
  if (index && packages::StoreIndex(storeDir, *index)) {
    // An overlay answers from the base it was made over, read a page at a
    // time, and from its own few hundred kilobytes: nothing is gained by
    // opening both files again.
    if (index->Layered() || kept == Kept::kDistrust) return index;
    // The kept file answers from now on, read a page at a time as lookups
    // need it, as after a start; the image made in memory (megabytes) goes.
    std::optional<packages::PackageIndex> reopened =
        packages::LoadStoredIndex(storeDir, index->Source());
    if (reopened) return reopened;
  }
  return index;
}

void ReleaseFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

struct Cache {
  bool built = false;
  Kept kept = Kept::kOpen;  // for the next LoadOrBuild
  int damaged = 0;          // kept indexes found damaged in this run
  unsigned settings = 0;
  std::string state;
  long long checkedNs = 0;
  std::optional<packages::PackageIndex> index;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

const packages::PackageIndex* CurrentIndex() {
  Cache& cache = TheCache();
  const long long now = CoarseNowNs();
  const unsigned settings = packages::SettingsGeneration();
  if (cache.built && cache.settings == settings && now - cache.checkedNs < kFreshnessNs) {
    return cache.index ? &*cache.index : nullptr;
  }
  const std::vector<packages::SourceState> sources = packages::PresentSources(packages::Sources());
  std::string state = packages::StateOf(sources);
  cache.checkedNs = now;
  if (!cache.built || state != cache.state) {
    bool built = false;
    std::optional<packages::PackageIndex> index =
        LoadOrBuild(sources, state, cache.index ? &*cache.index : nullptr, cache.kept, &built);
    cache.kept = Kept::kOpen;
    // What the index was made from: a source it could not read is recorded
    // as unread, so this differs from `state` until a later read succeeds.
    // With nothing read at all, the index held goes on answering.
    const bool whole = sources.empty() || (index && index->Source() == state);
    if (index || sources.empty()) cache.index = std::move(index);
    // The build's working memory and the index it replaced are free now,
    // but scattered through the heap: handed back to the system, so a
    // long-lived window does not keep the build's peak resident.
    if (built) ReleaseFreedMemory();
    cache.state = whole ? std::move(state) : std::string(kIncomplete);
    cache.built = true;
    if (!whole) cache.checkedNs = now - kFreshnessNs + kRetryNs;
  }
  cache.settings = settings;
  return cache.index ? &*cache.index : nullptr;
}

// After a lookup met a damaged page: the index held is dropped (never built
// on) and one built from the databases alone takes its place, here and in
// the store.
const packages::PackageIndex* ReplaceDamagedIndex() {
  Cache& cache = TheCache();
  cache.kept = ++cache.damaged == 1 ? Kept::kReplace : Kept::kDistrust;
  cache.index.reset();
  cache.built = false;
  return CurrentIndex();
}

os::common::VersionInfo InfoOf(std::string_view description, std::string_view company) {
  os::common::VersionInfo info;
  info.translations.push_back(os::common::Translation(0x0409, 0x04B0));
  if (!description.empty()) {
    info.strings.push_back({u"040904B0\\FileDescription", text::Utf8ToUtf16(description)});
  }
  if (!company.empty()) {
    info.strings.push_back({u"040904B0\\CompanyName", text::Utf8ToUtf16(company)});
  }
  return info;
}

std::optional<os::common::VersionInfo> VersionInfoOf(const char16_t* fileName) {
  if (fileName == nullptr || fileName[0] == u'\0') return std::nullopt;
  const std::lock_guard<std::recursive_mutex> lock(AppLookupLock());
  const packages::PackageIndex* index = CurrentIndex();
  const std::string path = text::Utf16ToUtf8(fileName);
  std::optional<packages::PackageText> package = index ? index->Find(path) : std::nullopt;
  if (index != nullptr && index->Damaged()) {
    // Not "no description": asked again of an index built anew (once: one
    // that is damaged too only misses). `package` viewed the index dropped.
    index = ReplaceDamagedIndex();
    package = index ? index->Find(path) : std::nullopt;
  }
  if (package) return InfoOf(package->summary, package->maintainerName);
  // Only what no package database lists is asked of the installed apps.
  const std::optional<apps::AppText> app = apps::AppTextOf(path);
  if (app) return InfoOf(app->description, app->company);
  return std::nullopt;
}

}  // namespace

std::recursive_mutex& AppLookupLock() {
  static std::recursive_mutex lock;
  return lock;
}

void ForgetPackageIndex() {
  const std::lock_guard<std::recursive_mutex> lock(AppLookupLock());
  TheCache() = Cache{};
}

void RecheckPackageIndex() {
  const std::lock_guard<std::recursive_mutex> lock(AppLookupLock());
  TheCache().checkedNs = 0;
}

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
