#include "os/linux/packages/RpmLibrary.h"

#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace linuxos::packages::rpm {
namespace {

std::vector<std::string> DefaultNames() {
  return {"librpm.so.10", "librpm.so.9", "librpm.so.8", "librpm.so.7", "librpm.so.3"};
}

std::vector<std::string>& Names() {
  static std::vector<std::string> names = DefaultNames();
  return names;
}

// What each name gave: the bound functions, or nullptr when it did not load.
std::map<std::string, std::unique_ptr<Api>>& Loaded() {
  static std::map<std::string, std::unique_ptr<Api>> loaded;
  return loaded;
}

// rpm's messages (a database in another backend than configured, a damaged
// header) are for rpm's own users; ours see fewer descriptions instead.
int QuietLog(void* /*record*/, void* /*data*/) { return 0; }

template <typename Fn>
bool Bind(void* library, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(::dlsym(library, name));
  return out != nullptr;
}

// The readable files a glob pattern names, in order.
void AddMatches(const std::string& pattern, std::string& list) {
  glob_t found{};
  if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
      if (::access(found.gl_pathv[i], R_OK) != 0) continue;
      if (!list.empty()) list += ':';
      list += found.gl_pathv[i];
    }
  }
  ::globfree(&found);
}

// rpm's own lists of configuration files without their last entries, the
// user's (~/.rpmrc, ~/.rpmmacros, ~/.config/rpm/...). Macros can run
// commands and Lua when they are expanded, so a file in whatever HOME the
// program was started with (sudo -E passes the user's on to root) must not
// be read. The rc files are given only when they exist: librpm refuses an
// explicit list naming a missing one.
std::string SystemRcFiles(const std::string& configDir) {
  std::string list;
  AddMatches(configDir + "/rpmrc", list);
  AddMatches(configDir + "/*/rpmrc", list);  // the vendor's: redhat, suse, ...
  AddMatches("/etc/rpmrc", list);
  return list;
}

// The vendor's macros (redhat, suse, ...) are found here rather than by
// librpm: its glob of a pattern with a wildcard directory leaks its result.
std::string SystemMacroFiles(const std::string& configDir) {
  std::string list = configDir + "/macros:" + configDir + "/macros.d/macros.*:" + configDir +
                     "/platform/%{_target}/macros:" + configDir + "/fileattrs/*.attr";
  AddMatches(configDir + "/*/macros", list);
  return list + ":/etc/rpm/macros.*:/etc/rpm/macros:/etc/rpm/%{_target}/macros";
}

std::unique_ptr<Api> Load(const std::string& name) {
  // librpm takes its configuration directory (macros, rpmrc, the Lua it
  // runs at start) from RPM_CONFIGDIR when set, read once on first use.
  // The program reads the system's rpm configuration only. Removing the
  // variable is safe beside other threads' getenv: glibc never frees an
  // environment string, and nothing of ours reads it.
  if (::getenv("RPM_CONFIGDIR") != nullptr) ::unsetenv("RPM_CONFIGDIR");
  // Kept open for the process: librpm registers exit hooks and keeps its
  // macros and log in globals, so it must never be unloaded under them.
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  // A library without librpm's functions is not used and has run no code
  // of ours: it can go.
  std::unique_ptr<void, int (*)(void*)> unused(library, &::dlclose);
  auto api = std::make_unique<Api>();
  // rpm 4.14 renamed addMacro/delMacro; older libraries (CentOS 7) have only those.
  const bool macros =
      (Bind(library, "rpmPushMacro", api->pushMacro) &&
       Bind(library, "rpmPopMacro", api->popMacro)) ||
      (Bind(library, "addMacro", api->pushMacro) && Bind(library, "delMacro", api->popMacro));
  const bool bound =
      macros && Bind(library, "rpmReadConfigFiles", api->readConfigFiles) &&
      Bind(library, "rpmtsCreate", api->tsCreate) && Bind(library, "rpmtsFree", api->tsFree) &&
      Bind(library, "rpmtsSetRootDir", api->tsSetRootDir) &&
      Bind(library, "rpmtsOpenDB", api->tsOpenDB) &&
      Bind(library, "rpmtsInitIterator", api->tsInitIterator) &&
      Bind(library, "rpmdbNextIterator", api->nextIterator) &&
      Bind(library, "rpmdbFreeIterator", api->freeIterator) &&
      Bind(library, "headerGetString", api->headerGetString) &&
      Bind(library, "headerGet", api->headerGet) && Bind(library, "rpmtdNew", api->tdNew) &&
      Bind(library, "rpmtdFree", api->tdFree) && Bind(library, "rpmtdFreeData", api->tdFreeData) &&
      Bind(library, "rpmtdCount", api->tdCount) && Bind(library, "rpmtdNext", api->tdNext) &&
      Bind(library, "rpmtdGetString", api->tdGetString) &&
      Bind(library, "rpmtdGetUint32", api->tdGetUint32);
  if (!bound) return nullptr;
  static_cast<void>(unused.release());  // bound: kept for the process

  // Left on, librpm catches SIGINT, SIGTERM and others during database
  // access and exits the process on its own terms; ours decides that.
  void (*interruptSafety)(int) = nullptr;
  if (Bind(library, "rpmsqSetInterruptSafety", interruptSafety)) interruptSafety(0);
  int (*setLogCallback)(int (*)(void*, void*), void*) = nullptr;
  if (Bind(library, "rpmlogSetCallback", setLogCallback)) setLogCallback(&QuietLog, nullptr);

  // The system's rpmrc and macros: they say which backend the host's rpm
  // writes and where it keeps its files. librpm takes a list of macro
  // files set beforehand in place of its default one (rpm --macros does
  // the same); a library without that setting would read the user's.
  const char* (*configDir)() = nullptr;
  auto* macroFiles = static_cast<const char**>(::dlsym(library, "macrofiles"));
  if (!Bind(library, "rpmConfigDir", configDir) || macroFiles == nullptr) return nullptr;
  const char* dir = configDir();
  if (dir == nullptr || dir[0] != '/') return nullptr;
  // librpm keeps the pointer: the list lives as long as the process.
  static const std::string systemMacroFiles = SystemMacroFiles(dir);
  *macroFiles = systemMacroFiles.c_str();
  const std::string rcFiles = SystemRcFiles(dir);
  if (rcFiles.empty()) return nullptr;
  if (api->readConfigFiles(rcFiles.c_str(), nullptr) != 0) return nullptr;
  return api;
}

}  // namespace

std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

const Api* LoadApi() {
  for (const std::string& name : Names()) {
    auto [it, added] = Loaded().try_emplace(name);
    if (added) it->second = Load(name);
    if (it->second) return it->second.get();
  }
  return nullptr;
}

void SetLibraryNames(std::vector<std::string> names) {
  const std::lock_guard<std::mutex> hold(LibraryLock());
  Names() = names.empty() ? DefaultNames() : std::move(names);
}

}  // namespace linuxos::packages::rpm
