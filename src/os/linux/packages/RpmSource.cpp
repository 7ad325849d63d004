#include "os/linux/packages/RpmSource.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <vector>

#include "os/linux/packages/PackageFiles.h"
#include "os/linux/packages/PackagerName.h"
#include "os/linux/packages/RpmLibrary.h"
#include "os/linux/packages/RpmReadLock.h"

namespace linuxos::packages {
namespace {

// Header tags and constants of rpm's stable ABI.
constexpr std::int32_t kTagSummary = 1004;
constexpr std::int32_t kTagVendor = 1011;
constexpr std::int32_t kTagPackager = 1015;
constexpr std::int32_t kTagDirIndexes = 1116;
constexpr std::int32_t kTagBaseNames = 1117;
constexpr std::int32_t kTagDirNames = 1118;
constexpr std::int32_t kIndexPackages = 0;
constexpr std::uint32_t kGetMinMem = 1;  // data points into the header
constexpr int kMacroLevelCommandLine = -7;

// The files each backend keeps its packages in (sqlite, ndb, Berkeley DB),
// and the write-ahead log that holds sqlite's latest changes.
constexpr std::array<const char*, 3> kDatabaseFiles = {"rpmdb.sqlite", "Packages.db", "Packages"};
constexpr std::array<const char*, 4> kStampFiles = {"rpmdb.sqlite", "rpmdb.sqlite-wal",
                                                    "Packages.db", "Packages"};

bool HoldsDatabase(const std::string& dir) {
  for (const char* file : kDatabaseFiles) {
    struct stat st {};
    if (::stat((dir + "/" + file).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

std::string_view FirstLine(const char* text) {
  if (text == nullptr) return {};
  const std::string_view all(text);
  return all.substr(0, std::min(all.find_first_of("\r\n"), all.size()));
}

// Old librpm installs its own handlers for these while a database is open
// and exits from them; the handlers of the program are put back after.
class SignalGuard {
 public:
  SignalGuard() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      saved_[i] = ::sigaction(kSignals[i], nullptr, &actions_[i]) == 0;
    }
  }
  ~SignalGuard() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      if (saved_[i]) ::sigaction(kSignals[i], &actions_[i], nullptr);
    }
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  static constexpr std::array<int, 5> kSignals = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
  std::array<struct sigaction, kSignals.size()> actions_{};
  std::array<bool, kSignals.size()> saved_{};
};

// Owners of librpm's objects, freed through the library that made them.
struct TsFree {
  const rpm::Api* api;
  void operator()(void* ts) const { api->tsFree(ts); }
};
struct IteratorFree {
  const rpm::Api* api;
  void operator()(void* iterator) const { api->freeIterator(iterator); }
};
struct TagDataFree {
  const rpm::Api* api;
  void operator()(void* data) const {
    api->tdFreeData(data);
    api->tdFree(data);
  }
};
using TsPtr = std::unique_ptr<void, TsFree>;
using IteratorPtr = std::unique_ptr<void, IteratorFree>;
using TagDataPtr = std::unique_ptr<void, TagDataFree>;

class MacroScope {
 public:
  MacroScope(const rpm::Api* api, const char* name, const std::string& value)
      : api_(api), name_(name) {
    api_->pushMacro(nullptr, name_, nullptr, value.c_str(), kMacroLevelCommandLine);
  }
  ~MacroScope() { api_->popMacro(nullptr, name_); }
  MacroScope(const MacroScope&) = delete;
  MacroScope& operator=(const MacroScope&) = delete;

 private:
  const rpm::Api* api_;
  const char* name_;
};

// The strings of one array tag; empty when the header has none.
std::vector<const char*> Strings(const rpm::Api* api, rpm::Header header, std::int32_t tag,
                                 const TagDataPtr& data) {
  std::vector<const char*> strings;
  if (api->headerGet(header, tag, data.get(), kGetMinMem) != 1) return strings;
  strings.reserve(api->tdCount(data.get()));
  while (api->tdNext(data.get()) >= 0) strings.push_back(api->tdGetString(data.get()));
  return strings;
}

std::vector<std::uint32_t> Numbers(const rpm::Api* api, rpm::Header header, std::int32_t tag,
                                   const TagDataPtr& data) {
  std::vector<std::uint32_t> numbers;
  if (api->headerGet(header, tag, data.get(), kGetMinMem) != 1) return numbers;
  numbers.reserve(api->tdCount(data.get()));
  while (api->tdNext(data.get()) >= 0) {
    const std::uint32_t* number = api->tdGetUint32(data.get());
    if (number == nullptr) return {};
    numbers.push_back(*number);
  }
  return numbers;
}

void ReadFiles(const rpm::Api* api, rpm::Header header, std::uint32_t package, PackageSink& sink) {
  const TagDataPtr baseData(api->tdNew(), TagDataFree{api});
  const TagDataPtr dirData(api->tdNew(), TagDataFree{api});
  const TagDataPtr indexData(api->tdNew(), TagDataFree{api});
  if (!baseData || !dirData || !indexData) return;
  const std::vector<const char*> bases = Strings(api, header, kTagBaseNames, baseData);
  const std::vector<const char*> dirs = Strings(api, header, kTagDirNames, dirData);
  const std::vector<std::uint32_t> indexes = Numbers(api, header, kTagDirIndexes, indexData);
  if (indexes.size() != bases.size()) return;
  std::string path;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    if (indexes[i] >= dirs.size() || dirs[indexes[i]] == nullptr || bases[i] == nullptr) continue;
    path.assign(dirs[indexes[i]]);
    path.append(bases[i]);
    // Only absolute paths: anything else is not a file rpm installed.
    if (path.size() < 2 || path.front() != '/') continue;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    sink.AddFile(package, path);
  }
}

void ReadHeader(const rpm::Api* api, rpm::Header header, PackageSink& sink) {
  const std::string_view summary = FirstLine(api->headerGetString(header, kTagSummary));
  if (summary.empty()) return;
  std::string_view company = PackagerName(FirstLine(api->headerGetString(header, kTagVendor)));
  if (company.empty()) {
    company = PackagerName(FirstLine(api->headerGetString(header, kTagPackager)));
  }
  ReadFiles(api, header, sink.AddPackage(summary, company), sink);
}

class RpmSource final : public PackageSource {
 public:
  [[nodiscard]] std::string_view Name() const override { return "rpm"; }

  [[nodiscard]] bool Present() const override {
    if (RpmDatabaseDir().empty()) return false;
    const std::lock_guard<std::mutex> hold(rpm::LibraryLock());
    return rpm::LoadApi() != nullptr;
  }

  [[nodiscard]] std::string Stamp() const override {
    const std::string dir = RpmDatabaseDir();
    if (dir.empty()) return {};
    std::string stamp = dir;
    for (const char* file : kStampFiles) stamp += " " + StatStamp(dir + "/" + file);
    return stamp;
  }

  bool Read(PackageSink& sink) const override {
    const std::string dir = RpmDatabaseDir();
    if (dir.empty()) return false;
    // Given up at once when a writer holds the database: the index keeps
    // what it had and the next check reads again (PackageIndex::Build).
    const RpmReadLock share(dir);
    if (!share.Held()) return false;
    const std::lock_guard<std::mutex> hold(rpm::LibraryLock());
    const rpm::Api* api = rpm::LoadApi();
    if (api == nullptr) return false;
    const SignalGuard signals;
    // The database of this directory and no other: the host's macros may
    // point rpm elsewhere (Debian's rpm keeps one under the home directory).
    const MacroScope dbPath(api, "_dbpath", dir);
    const TsPtr ts(api->tsCreate(), TsFree{api});
    if (!ts) return false;
    api->tsSetRootDir(ts.get(), "/");
    if (api->tsOpenDB(ts.get(), O_RDONLY) != 0) return false;
    const IteratorPtr iterator(api->tsInitIterator(ts.get(), kIndexPackages, nullptr, 0),
                               IteratorFree{api});
    if (!iterator) return true;  // an empty database
    while (rpm::Header header = api->nextIterator(iterator.get())) ReadHeader(api, header, sink);
    return true;
  }
};

}  // namespace

std::string RpmDatabaseDir() {
  for (const std::string& dir : DatabaseDirs("rpm")) {
    if (HoldsDatabase(dir)) return dir;
  }
  return {};
}

std::unique_ptr<PackageSource> MakeRpmSource() { return std::make_unique<RpmSource>(); }

}  // namespace linuxos::packages
