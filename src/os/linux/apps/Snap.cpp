// Snaps: /snap/<name>/<revision> is the mount of that revision's squashfs,
// its meta/snap.yaml names it, and snapd's world-readable assertions name
// its publisher. A revision never changes in place: each is read once and
// kept while its snap.yaml is the same file.
#include <map>

#include "os/linux/apps/FlatpakRef.h"
#include "os/linux/apps/Mounts.h"
#include "os/linux/apps/Settings.h"
#include "os/linux/apps/SnapMeta.h"
#include "os/linux/apps/Sources.h"

namespace linuxos::apps {
namespace {

constexpr std::size_t kYamlLimit = 1U << 20U;
constexpr std::size_t kAssertionLimit = 256U << 10U;
constexpr std::size_t kSnapsLimit = 65536;

bool Revision(std::string_view rev) {
  if (!rev.empty() && rev.front() == 'x') rev.remove_prefix(1);  // a locally installed one
  return !rev.empty() && rev.size() < 20 &&
         rev.find_first_not_of("0123456789") == std::string_view::npos;
}

// The display name of the publisher of the snap `name`, from its
// declaration and its publisher's account; empty when either is missing.
std::string Publisher(const std::string& name) {
  const std::string root = CurrentSettings().assertionsRoot + "/asserts-v0";
  const std::string declarations = root + "/snap-declaration/16";
  for (const std::string& snapId : ListLocalDir(declarations, kSnapsLimit)) {
    if (!SafeName(snapId)) continue;
    const auto declaration =
        ReadLocalFile(JoinPath({declarations, snapId, "active"}), kAssertionLimit);
    if (!declaration || AssertionHeader(declaration->bytes, "type") != "snap-declaration" ||
        AssertionHeader(declaration->bytes, "snap-name") != name ||
        AssertionHeader(declaration->bytes, "snap-id") != snapId) {
      continue;
    }
    const std::string publisher = AssertionHeader(declaration->bytes, "publisher-id");
    if (!SafeName(publisher)) return {};
    const auto account =
        ReadLocalFile(JoinPath({root, "account", publisher, "active"}), kAssertionLimit);
    if (!account || AssertionHeader(account->bytes, "type") != "account" ||
        AssertionHeader(account->bytes, "account-id") != publisher) {
      return {};
    }
    return AssertionHeader(account->bytes, "display-name");
  }
  return {};
}

struct Known {
  std::string stamp;  // of its snap.yaml
  std::optional<AppText> text;
};

std::map<std::string, Known>& Revisions() {
  static std::map<std::string, Known> revisions;
  static unsigned generation = 0;
  return ForCurrentSettings(revisions, generation);
}

}  // namespace

std::optional<AppText> SnapTextOf(const std::string& path) {
  const std::string& root = CurrentSettings().snapRoot;
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != '/') {
    return std::nullopt;
  }
  const std::size_t nameAt = root.size() + 1;
  const std::size_t revAt = path.find('/', nameAt) + 1;
  if (revAt == 0) return std::nullopt;
  const std::size_t restAt = path.find('/', revAt) + 1;
  if (restAt == 0 || restAt == path.size()) return std::nullopt;
  const std::string instance = path.substr(nameAt, revAt - 1 - nameAt);
  const std::string revision = path.substr(revAt, restAt - 1 - revAt);
  if (!SafeName(instance) || !Revision(revision)) return std::nullopt;
  const std::string revisionDir = path.substr(0, restAt - 1);
  const std::optional<FileContent> yaml =
      ReadLocalFile(revisionDir + "/meta/snap.yaml", kYamlLimit);
  if (!yaml) return std::nullopt;
  Known& known = Revisions()[revisionDir];
  if (known.stamp == yaml->stamp) return known.text;
  known = Known{yaml->stamp, std::nullopt};
  const std::optional<SnapYaml> meta = ParseSnapYaml(yaml->bytes);
  // A parallel install "<name>_<key>" is the snap "<name>".
  const std::string name = instance.substr(0, instance.find('_'));
  if (!meta || meta->name != name) return std::nullopt;
  known.text = AppText{Described(meta->title.empty() ? meta->name : meta->title, meta->summary),
                       Publisher(name)};
  return known.text;
}

}  // namespace linuxos::apps
