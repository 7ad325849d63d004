// Helpers of the package index tests: a child process under a hard time
// limit (so a regression that blocks fails instead of stalling the suite),
// files replaced the way dpkg replaces them, and the answers of an index.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "os/linux/ProcessTestSupport.h"
#include "os/linux/packages/PackageIndex.h"

namespace linuxos::testing {

// What a child ended with: its exit code, or 128 + the signal that ended
// it (SIGALRM: the time limit).
inline int RunInChild(const std::function<int()>& body, unsigned seconds) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::alarm(seconds);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A new file renamed into place, as dpkg writes its database: a new inode.
inline void ReplaceFile(const std::string& path, std::string_view content) {
  WriteFile(path + ".new-tmp", content);
  std::filesystem::rename(path + ".new-tmp", path);
}

// "summary / maker" for each path, "" where the index has none.
inline std::vector<std::string> AnswersOf(const packages::PackageIndex& index,
                                          const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    const auto found = index.Find(path);
    out.push_back(found ? std::string(found->summary) + " / " + std::string(found->maintainerName)
                        : std::string());
  }
  return out;
}

}  // namespace linuxos::testing
