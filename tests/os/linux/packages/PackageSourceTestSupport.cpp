/*
 * Collects what a package source reads, and runs checks and tools in child processes under a time
 * limit. Dump flattens the collected packages to text, since a forked child can only hand its
 * findings back through a pipe, and DescribedIn looks a path up in that text on the parent's side.
 * InChild and RunTool both fork, take on the asked uid, set an alarm and turn the wait status into
 * a return value, so a caller learns of a failure only by looking at that value.
 */
#include "os/linux/packages/PackageSourceTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace linuxos::testing {
namespace {

// The order matters: once setuid has given up root, the process may no longer change its groups.
// The uid serves as the group id too.
bool DropTo(uid_t uid) {
  if (uid == kSameUser) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0 &&
         ::getuid() == uid;
}

// Reads until end of file, which comes only when every write end of the pipe is closed. A read
// error ends the loop as well and keeps the text so far.
std::string ReadAllFrom(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A write to a pipe may take only part of the text, so the rest is offered again until none is
// left.
bool WriteAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::uint32_t CollectingSink::AddPackage(std::string_view description, std::string_view company) {
  packages_.push_back({std::string(description), std::string(company), {}});
  return static_cast<std::uint32_t>(packages_.size() - 1);
}

// The number is the index AddPackage returned; a number it never gave out is ignored.
void CollectingSink::AddFile(std::uint32_t package, std::string_view path) {
  if (package < packages_.size()) packages_[package].files.emplace_back(path);
}

std::string CollectingSink::DescribedAs(std::string_view path) const {
  for (const Package& package : packages_) {
    for (const std::string& file : package.files) {
      if (file == path) return package.description + " / " + package.company;
    }
  }
  return {};
}

std::string CollectingSink::Dump() const {
  std::string dump;
  for (const Package& package : packages_) {
    for (const std::string& file : package.files) {
      dump += file + "\t" + package.description + " / " + package.company + "\n";
    }
  }
  return dump;
}

// The newline put before both strings lets the first line match like the others, and the tab ends
// the path so that a mere prefix does not match. For "/a" in "/a\tD / C\n" the key is found at 0,
// the text starts at 4 and ends before the newline at 9: "D / C".
std::string DescribedIn(const std::string& dump, std::string_view path) {
  const std::string key = "\n" + std::string(path) + "\t";
  const std::string text = "\n" + dump;
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  return text.substr(start, text.find('\n', start) - start);
}

ReadResult ReadSource(const packages::PackageSource& source) {
  CollectingSink sink;
  ReadResult result;
  result.read = source.Read(sink);
  result.dump = sink.Dump();
  return result;
}

std::string InChild(const std::function<std::string()>& check, uid_t uid, unsigned seconds) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "crashed: no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return "crashed: no fork";
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::alarm(seconds);
    if (!DropTo(uid)) ::_exit(3);
    // The check runs on the child's copy of memory, so only its returned text reaches the test.
    const bool written = WriteAllTo(pipeFds[1], check());
    ::_exit(written ? 0 : 4);
  }
  ::close(pipeFds[1]);
  // Reading comes before waitpid: a child with more text than the pipe holds would block in write
  // and never exit.
  std::string text = ReadAllFrom(pipeFds[0]);
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "timed out";
  if (WIFSIGNALED(status)) return "crashed: signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) == 3) return "crashed: could not drop to uid " + std::to_string(uid);
  if (WEXITSTATUS(status) != 0) return "crashed: exit " + std::to_string(WEXITSTATUS(status));
  return text;
}

bool RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env, uid_t uid,
             unsigned seconds, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::setpgid(0, 0);
    // Opened before the uid drops, so the log may lie where that user cannot write. The copies
    // dup2 makes stay open across exec.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0) ::dup2(in, 0);
    if (!DropTo(uid)) ::_exit(126);
    for (const std::string& assignment : env) ::putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::alarm(seconds);  // kept across exec: the tool itself dies at the limit
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::kill(-pid, SIGKILL);  // whatever the tool left running in its group
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(':'), rest.size());
    const std::string candidate = std::string(rest.substr(0, end)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    // Skips the colon too, but not past the end: "/usr/bin:/bin" leaves "/bin" after 9 characters,
    // then nothing.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

// Only adds permission bits, and stops below the temp directory, which keeps its mode.
void OpenPathToOthers(const std::string& path) {
  const std::filesystem::path top = std::filesystem::temp_directory_path();
  for (std::filesystem::path p = path; p.has_relative_path() && p != top; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH | S_IROTH);
    }
  }
}

}  // namespace linuxos::testing
