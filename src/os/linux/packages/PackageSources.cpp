// The sources of the one list (PackageSources.def), and where each reads
// its database.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/linux/packages/PackageSource.h"

namespace linuxos::packages {

// Each source's function, defined in its own file.
#define SOURCE(make, ...) std::unique_ptr<PackageSource> make();
#include "os/linux/packages/PackageSources.def"
#undef SOURCE

namespace {

struct Place {
  std::string name;                   // the source's Name()
  std::vector<std::string> defaults;  // from its line
  std::string set;                    // a test's directory, "" for none
};

struct List {
  // Expands the list a second time, now as one Add call per line, so sources answer in the order
  // of their lines. No make function may call DatabaseDirs or Sources: that would enter TheList()
  // again while its static is still being initialized.
  List() {
#define SOURCE(make, ...) Add((make)(), {__VA_ARGS__});
#include "os/linux/packages/PackageSources.def"
#undef SOURCE
  }

  void Add(std::unique_ptr<PackageSource> source, std::vector<std::string> dirs) {
    // Name() is read before the move below leaves `source` null.
    places.push_back({std::string(source->Name()), std::move(dirs), std::string()});
    sources.push_back(std::move(source));
  }

  std::vector<std::unique_ptr<PackageSource>> sources;
  std::vector<Place> places;  // one per source, in the same order
  std::mutex lock;            // over every Place::set
  std::atomic<unsigned> generation{0};
};

List& TheList() {
  // Built on first use, once even when threads race. Neither vector changes size afterwards, so
  // Sources() needs no lock and a Place* stays valid.
  static List list;
  return list;
}

// The caller holds list.lock for as long as it uses the result, since `set` may change.
Place* PlaceOf(List& list, std::string_view source) {
  for (Place& place : list.places) {
    if (place.name == source) return &place;
  }
  return nullptr;
}

}  // namespace

const std::vector<std::unique_ptr<PackageSource>>& Sources() { return TheList().sources; }

const PackageSource* SourceNamed(std::string_view name) {
  for (const auto& source : Sources()) {
    if (source->Name() == name) return source.get();
  }
  return nullptr;
}

std::vector<std::string> DatabaseDirs(std::string_view source) {
  List& list = TheList();
  const std::lock_guard<std::mutex> hold(list.lock);
  const Place* place = PlaceOf(list, source);
  if (place == nullptr) return {};
  // A set directory replaces all the defaults: with "/tmp/db" set, the result is {"/tmp/db"}
  // alone.
  if (!place->set.empty()) return {place->set};
  return place->defaults;
}

bool SetDatabaseDir(std::string_view source, std::string dir) {
  List& list = TheList();
  {
    const std::lock_guard<std::mutex> hold(list.lock);
    Place* place = PlaceOf(list, source);
    if (place == nullptr) return false;
    place->set = std::move(dir);
  }
  // Raised only after `set` is written, so whoever sees the new number also finds the new
  // directory. An unknown name has returned before this.
  ++list.generation;
  return true;
}

std::string DatabaseDirSet(std::string_view source) {
  List& list = TheList();
  const std::lock_guard<std::mutex> hold(list.lock);
  const Place* place = PlaceOf(list, source);
  return place != nullptr ? place->set : std::string();
}

// Relaxed is enough: the number only signals a change, and the directory itself is read under the
// lock.
unsigned SettingsGeneration() { return TheList().generation.load(std::memory_order_relaxed); }

}  // namespace linuxos::packages
