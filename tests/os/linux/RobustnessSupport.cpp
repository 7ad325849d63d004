/*
 * Starts listener processes from chosen executables, refreshes the connection list in-process, and
 * picks out the row that belongs to a listener's port. A listener reports its port on stdout only
 * once it is listening, so a refresh made after construction can find it. Checks that need a time
 * limit or fewer rights run in a forked child, which sends its findings back through a pipe.
 */
#include "os/linux/RobustnessSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>

#include "core/Columns.h"
#include "core/Refresh.h"

namespace linuxos::testing {

// Blocks until the child writes a line, closes its stdout or fails to exec. The argument pointers
// refer into texts, so texts must not change after they are collected.
Sleeper::Sleeper(const std::string& path, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> texts{path};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[16] = {};
  std::size_t used = 0;
  while (pid_ > 0 && used < sizeof buffer - 1) {
    const ssize_t n = ::read(out[0], buffer + used, sizeof buffer - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    if (buffer[used - 1] == '\n') break;
  }
  ::close(out[0]);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(buffer, buffer + used, port);
  if (ec == std::errc() && end != buffer && port > 0 && port <= 0xFFFF) {
    port_ = static_cast<std::uint16_t>(port);
  }
}

Sleeper::~Sleeper() {
  // Signalling pid -1 or 0 would reach many processes instead of one child.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string SleeperBinary() { return VANTRO_TEST_SLEEPER; }

bool CopyExecutable(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  out << in.rdbuf();
  // Closing first flushes the data, so a late write error shows in good(), and exec does not fail
  // because the file is still open for writing.
  out.close();
  return out.good() && ::chmod(to.c_str(), 0755) == 0;
}

std::optional<PlainList::Row> ListenerRow(const PlainList& list, std::uint16_t port) {
  std::u16string portText;
  for (char c : std::to_string(port)) portText.push_back(static_cast<char16_t>(c));
  for (const PlainList::Row& row : list.Rows()) {
    if (row.size() == kColumnCount && row[ColumnOf(Field::Protocol)] == u"TCP" &&
        row[ColumnOf(Field::LocalAddress)] == u"127.0.0.1" &&
        row[ColumnOf(Field::LocalPort)] == portText &&
        row[ColumnOf(Field::State)] == u"LISTENING") {
      return row;
    }
  }
  return std::nullopt;
}

std::optional<PlainList::Row> RefreshAndFind(std::uint16_t port) {
  PlainList list;
  RefreshConnectionList(list);
  return ListenerRow(list, port);
}

// Maps each byte to one UTF-16 unit without decoding UTF-8, so non-ASCII text comes out wrong.
std::u16string Widen(const std::string& ascii) {
  std::u16string out;
  for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string RunInChild(const std::function<std::string()>& check, bool asNobody, unsigned seconds) {
  constexpr uid_t kNobody = 65534;
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(report[0]);
    ::alarm(seconds);
    // Groups must be dropped before the uid, since afterwards the process may no longer change
    // them.
    std::string text;
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                     ::setuid(kNobody) != 0 || ::getuid() != kNobody)) {
      text = "could not drop to uid 65534";
    } else {
      text = check();
    }
    text = "done\n" + text;
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  // Reads to the end before waiting: a report larger than the pipe holds would otherwise block
  // both processes.
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    return "child ended by signal " + std::to_string(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGALRM ? " (time limit)" : "");
  }
  // The marker tells a check that found nothing from a child that died early: "done\n" alone
  // yields "".
  if (text.rfind("done\n", 0) != 0) return "child said nothing";
  return text.substr(5);
}

}  // namespace linuxos::testing
