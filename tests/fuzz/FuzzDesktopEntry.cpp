// Desktop entries, and the procfs texts a Flatpak app is recognised by (its
// mountinfo and cgroup), as they may be found: cut anywhere, keys repeated,
// quotes left open, escapes at the end. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "os/linux/apps/DesktopEntry.h"
#include "os/linux/apps/FlatpakRef.h"
#include "os/linux/apps/Mounts.h"

namespace {

// Names that become parts of paths in an installation are plain names.
void RequireSafe(const std::string& name) {
  fuzz::Require(name.empty() || linuxos::apps::SafeName(name));
}

void Check(const std::optional<linuxos::apps::FlatpakRef>& ref) {
  if (!ref) return;
  fuzz::Require(linuxos::apps::SafeName(ref->appId));
  RequireSafe(ref->arch);
  RequireSafe(ref->branch);
  RequireSafe(ref->commit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      const auto entry = linuxos::apps::ParseDesktopEntry(rest);
      if (entry) fuzz::Require(!entry->name.empty() && entry->name.size() <= 4096);
      break;
    }
    case 1:
      Check(linuxos::apps::RefOfMountInfo(rest));
      for (const linuxos::apps::Mount& mount : linuxos::apps::ParseMountInfo(rest)) {
        fuzz::Require(!mount.point.empty() && mount.point[0] == '/');
        fuzz::Require(mount.point.size() <= rest.size());
      }
      break;
    case 2:
      Check(linuxos::apps::RefOfCgroup(rest));
      break;
    default:
      Check(linuxos::apps::RefOfDeployFiles(rest));
      break;
  }
  return 0;
}
