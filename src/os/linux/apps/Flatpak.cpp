// Flatpak apps. A deploy is an installation's app/<id>/<arch>/<branch>/
// <commit>, holding the app's files/ (the sandbox's /app) and export/; an
// update moves the running one to .removed/<id>-<commit>. Deploys never
// change in place, so each one's metadata is read once and kept.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "os/linux/ProcFiles.h"
#include "os/linux/apps/AppStream.h"
#include "os/linux/apps/FlatpakRef.h"
#include "os/linux/apps/HostImage.h"
#include "os/linux/apps/Mounts.h"
#include "os/linux/apps/Settings.h"
#include "os/linux/apps/Sources.h"

namespace linuxos::apps {
namespace {

constexpr std::size_t kXmlLimit = 4U << 20U;
constexpr std::size_t kGzLimit = 4U << 20U;
// Bounds the inflated text separately from the compressed file, since a small file can inflate to
// a very large one.
constexpr std::size_t kInflatedLimit = 32U << 20U;
constexpr std::size_t kListLimit = 256;

std::optional<AppStreamText> ReadGz(const std::string& path, const std::string& appId) {
  const std::optional<FileContent> gz = ReadLocalFile(path, kGzLimit);
  if (!gz) return std::nullopt;
  const std::optional<std::string> xml = Gunzip(gz->bytes, kInflatedLimit);
  return xml ? ParseAppStream(*xml, appId) : std::nullopt;
}

std::optional<AppStreamText> ReadXml(const std::string& path, const std::string& appId) {
  const std::optional<FileContent> xml = ReadLocalFile(path, kXmlLimit);
  return xml ? ParseAppStream(xml->bytes, appId) : std::nullopt;
}

// Sources are tried in order, and the next is read whenever one is unreadable, malformed, has no
// component with this id or gives it no name. The first success supplies all the texts; nothing is
// merged.
std::optional<AppText> ReadDeploy(const std::string& deploy, const std::string& appId) {
  std::optional<AppStreamText> meta =
      ReadGz(deploy + "/files/share/app-info/xmls/" + appId + ".xml.gz", appId);
  if (!meta) meta = ReadXml(deploy + "/files/share/app-info/xmls/" + appId + ".xml", appId);
  if (!meta) meta = ReadXml(deploy + "/export/share/metainfo/" + appId + ".metainfo.xml", appId);
  if (!meta) meta = ReadXml(deploy + "/files/share/metainfo/" + appId + ".metainfo.xml", appId);
  if (!meta) meta = ReadXml(deploy + "/files/share/metainfo/" + appId + ".appdata.xml", appId);
  if (!meta) return std::nullopt;
  return AppText{Described(meta->name, meta->summary), meta->developer};
}

// A deploy without usable metadata is kept too, with an empty `text`, so that it isn't read again
// on each lookup.
struct Known {
  std::optional<FileId> id;  // of the deploy directory
  std::optional<AppText> text;
};

std::map<std::string, Known>& Deploys() {
  static std::map<std::string, Known> deploys;
  static unsigned generation = 0;
  return ForCurrentSettings(deploys, generation);
}

// The deploy directory and app of a path inside one's files/.
std::optional<std::pair<std::string, std::string>> DeployOf(const std::string& installation,
                                                            const std::string& path) {
  // The slash after the prefix matters: with the installation /var/lib/flatpak, a path under
  // /var/lib/flatpak2 must not match.
  if (path.size() <= installation.size() + 1 ||
      path.compare(0, installation.size(), installation) != 0 || path[installation.size()] != '/') {
    return std::nullopt;
  }
  const std::size_t from = installation.size() + 1;
  const bool removed = path.compare(from, 9, ".removed/") == 0;
  if (!removed && path.compare(from, 4, "app/") != 0) return std::nullopt;
  // The "files" part ends 3 (.removed/<id>-<commit>/files) or 6 parts in.
  std::size_t at = from;
  // Each step moves `at` past one more slash. For app/<id>/<arch>/<branch>/<commit>/files/bin/run,
  // six steps leave it at "bin".
  for (int parts = removed ? 3 : 6; parts > 0; --parts) {
    at = path.find('/', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  const std::optional<FlatpakRef> ref = RefOfDeployFiles(std::string_view(path).substr(0, at - 1));
  // The seven characters before `at` must be "/files/"; cutting them off leaves the deploy
  // directory.
  if (!ref || path.compare(at - 7, 7, "/files/") != 0) return std::nullopt;
  return std::make_pair(path.substr(0, at - 7), ref->appId);
}

// The deploys where the app's running copy may be, newest state first.
std::vector<std::string> DeployCandidates(const std::string& installation, const FlatpakRef& ref) {
  std::vector<std::string> deploys;
  const std::string app = installation + "/app/" + ref.appId;
  // A known commit gives at most two candidates, the deployed place and the moved one, without
  // listing any directory. The first needs the arch as well.
  if (!ref.commit.empty() && !ref.arch.empty()) {
    deploys.push_back(app + "/" + ref.arch + "/" + ref.branch + "/" + ref.commit);
  }
  if (!ref.commit.empty())
    deploys.push_back(installation + "/.removed/" + ref.appId + "-" + ref.commit);
  if (!ref.commit.empty()) return deploys;
  // Only the app is known: each of its deploys, and those an update moved.
  for (const std::string& arch : ListLocalDir(app, kListLimit)) {
    // "current" here and "active" below are Flatpak's links to deploys that are also listed under
    // their real names.
    if (arch == "current" || !SafeName(arch)) continue;
    for (const std::string& branch : ListLocalDir(JoinPath({app, arch}), kListLimit)) {
      if (!SafeName(branch)) continue;
      for (const std::string& commit : ListLocalDir(JoinPath({app, arch, branch}), kListLimit)) {
        if (commit != "active" && SafeName(commit)) {
          deploys.push_back(JoinPath({app, arch, branch, commit}));
        }
      }
    }
  }
  // The hyphen keeps out apps whose id merely begins with this one, such as org.example.App2 for
  // org.example.App.
  const std::string prefix = ref.appId + "-";
  for (const std::string& removed : ListLocalDir(installation + "/.removed", 4 * kListLimit)) {
    if (removed.compare(0, prefix.size(), prefix) == 0 && SafeName(removed)) {
      deploys.push_back(JoinPath({installation, ".removed", removed}));
    }
  }
  return deploys;
}

}  // namespace

// Turns the /app path a sandboxed process sees into the matching path in a deploy on the host. The
// process's mounts, or failing those its cgroup, name the app; each candidate deploy is then tried
// until one holds the very file that is running. An empty string means that none was found.
std::string HostImage(int pidDir, const std::string& exe) {
  struct stat owner {};
  // Done ahead of the early returns, so the owner is noted even for a process that doesn't run
  // from /app.
  if (::fstat(pidDir, &owner) == 0) NoteOwner(owner.st_uid);
  constexpr std::string_view kApp = "/app/";
  if (exe.compare(0, kApp.size(), kApp) != 0 || exe.size() == kApp.size()) return {};
  // Keeps the slash: "/app/bin/run" becomes "/bin/run", ready to follow "files".
  const std::string inside = exe.substr(kApp.size() - 1);  // "/bin/..."
  std::optional<FlatpakRef> ref;
  if (const auto mountinfo = ReadProcFileAt(pidDir, "mountinfo")) ref = RefOfMountInfo(*mountinfo);
  if (!ref) {
    if (const auto cgroup = ReadProcFileAt(pidDir, "cgroup")) ref = RefOfCgroup(*cgroup);
  }
  if (!ref) return {};
  const std::optional<FileId> running = IdAt(pidDir, "exe");
  if (!running) return {};
  for (const std::string& installation : FlatpakInstallations()) {
    for (const std::string& deploy : DeployCandidates(installation, *ref)) {
      std::string path = JoinPath({deploy, "files"});
      path += inside;
      // The same path may exist in several deploys, so the file's identity decides. `running`
      // holds a value here, so a candidate without an id can't compare equal.
      if (LocalFileId(path) == running) return path;
    }
  }
  return {};
}

std::optional<AppText> FlatpakTextOf(const std::string& path) {
  for (const std::string& installation : FlatpakInstallations()) {
    const auto deploy = DeployOf(installation, path);
    if (!deploy) continue;
    const std::optional<FileId> id = LocalFileId(deploy->first);
    // The path has already been matched to this installation, so a deploy directory without an id
    // ends the search.
    if (!id) return std::nullopt;
    Known& known = Deploys()[deploy->first];
    // A new map entry has no id and so differs, which causes the first read. Later the metadata is
    // read again only if another directory has taken the same path.
    if (known.id != id) known = Known{id, ReadDeploy(deploy->first, deploy->second)};
    return known.text;
  }
  return std::nullopt;
}

}  // namespace linuxos::apps
