// Programs that a desktop entry names: the entries of the viewer's XDG data
// directories, indexed by the device and inode of the file each names, so
// that only the very file answers, under whatever path it is asked. The
// index is made again when an entry changes (checked at most every quarter
// second).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <tuple>

#include "os/linux/apps/DesktopEntry.h"
#include "os/linux/apps/Mounts.h"
#include "os/linux/apps/Settings.h"
#include "os/linux/apps/Sources.h"

namespace linuxos::apps {
namespace {

constexpr std::size_t kEntryLimit = 256U << 10U;
constexpr std::size_t kEntriesLimit = 16384;
constexpr long long kRecheckNs = 250'000'000;

using Key = std::tuple<unsigned, unsigned, unsigned long long>;

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t end = std::min(list.find(':', at), list.size());
    if (end > at && list[at] == '/') parts.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::vector<std::string> ApplicationDirs() {
  // Never another user's data home: the index answers for every process
  // that runs the named file, so an entry someone else wrote would give its
  // text to the rows of processes that are not theirs.
  std::vector<std::string> dirs = CurrentSettings().dataDirs;
  if (dirs.empty()) {
    // The viewer's own directories, from its own environment.
    const char* home = ::getenv("XDG_DATA_HOME");
    const char* system = ::getenv("XDG_DATA_DIRS");
    if (home != nullptr && home[0] == '/')
      dirs.emplace_back(home);
    else if (const std::string own = HomeOf(::geteuid()); !own.empty())
      dirs.push_back(own + "/.local/share");
    for (std::string& dir :
         Split(system != nullptr && system[0] != '\0' ? system : "/usr/local/share:/usr/share")) {
      dirs.push_back(std::move(dir));
    }
  }
  for (std::string& dir : dirs) dir += "/applications";
  return dirs;
}

struct Index {
  std::string stamp;  // the directories' and settings' state it was made from
  long long checkedNs = 0;
  unsigned generation = 0;
  std::map<Key, DesktopEntry> byFile;
};

long long CoarseNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// The entries of the directories, each with its stamp (inode, size, time
// of change): a rewritten entry changes the whole stamp, as does a new one.
std::vector<std::string> Entries(const std::vector<std::string>& dirs, std::string& stamp) {
  std::vector<std::string> entries;
  stamp = std::to_string(SettingsGeneration());
  for (const std::string& dir : dirs) {
    std::optional<UniqueFd> fd = OpenOnLocalMounts(dir, O_RDONLY | O_DIRECTORY);
    if (!fd) continue;
    for (const std::string& name : ListLocalDir(dir, kEntriesLimit)) {
      if (name.size() < 9 || name.substr(name.size() - 8) != ".desktop") continue;
      // The entry itself, not what a symlink leads to, and without asking
      // any server (a mount over an entry is passed over when it is read).
      struct statx st {};
      if (::statx(fd->Get(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                  STATX_INO | STATX_SIZE | STATX_CTIME, &st) != 0) {
        continue;
      }
      entries.push_back(JoinPath({dir, name}));
      for (const std::string& part :
           {entries.back(), std::to_string(st.stx_ino), std::to_string(st.stx_size),
            std::to_string(st.stx_ctime.tv_sec), std::to_string(st.stx_ctime.tv_nsec)}) {
        stamp += part;
        stamp += ':';
      }
      stamp += '\n';
    }
  }
  return entries;
}

void Fill(Index& index, const std::vector<std::string>& entries) {
  index.byFile.clear();
  for (const std::string& path : entries) {
    const std::optional<FileContent> file = ReadLocalFile(path, kEntryLimit);
    if (!file) continue;
    std::optional<DesktopEntry> entry = ParseDesktopEntry(file->bytes);
    // Only a program named by its full path is looked up: a bare name
    // would be found through some PATH, not named.
    if (!entry || entry->program.empty() || entry->program[0] != '/') continue;
    const std::optional<FileId> id = LocalFileId(entry->program);
    if (!id) continue;
    // The earlier directory wins, as for the desktop's menus.
    index.byFile.emplace(Key{id->major, id->minor, id->inode}, std::move(*entry));
  }
}

const Index& Current() {
  static Index index;
  const long long now = CoarseNowNs();
  const bool sameSettings = index.generation == SettingsGeneration();
  if (index.checkedNs != 0 && sameSettings && now - index.checkedNs < kRecheckNs) return index;
  index.generation = SettingsGeneration();
  std::string stamp;
  const std::vector<std::string> entries = Entries(ApplicationDirs(), stamp);
  if (stamp != index.stamp || index.checkedNs == 0) {
    Fill(index, entries);
    index.stamp = std::move(stamp);
  }
  index.checkedNs = now;
  return index;
}

}  // namespace

std::optional<AppText> DesktopTextOf(const std::string& path) {
  const std::optional<FileId> id = LocalFileId(path);
  if (!id) return std::nullopt;
  const Index& index = Current();
  const auto found = index.byFile.find(Key{id->major, id->minor, id->inode});
  if (found == index.byFile.end()) return std::nullopt;
  return AppText{Described(found->second.name, found->second.comment), {}};
}

}  // namespace linuxos::apps
