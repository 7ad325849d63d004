// vantro-test-sleeper: a process for the odd-process tests to look at. It
// listens on 127.0.0.1 (port chosen by the system), optionally renames
// itself, then writes its port and sleeps until killed or its parent dies.
// With --exec-on-usr1 it runs PATH on SIGUSR1, keeping its socket: PATH is
// started with --held, which only sleeps.
//   vantro-test-sleeper [--argv0 TEXT] [--comm NAME] [--exec-on-usr1 PATH]
//   vantro-test-sleeper --held
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t execWanted = 0;

void WantExec(int /*signal*/) { execWanted = 1; }

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc == 2 && std::strcmp(argv[1], "--held") == 0) {
    for (;;) ::pause();
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return 1;
  }
  std::string argv0;
  std::string execPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--argv0") == 0) argv0 = argv[i + 1];
    if (std::strcmp(argv[i], "--comm") == 0) ::prctl(PR_SET_NAME, argv[i + 1]);
    if (std::strcmp(argv[i], "--exec-on-usr1") == 0) execPath = argv[i + 1];
  }
  if (!execPath.empty()) {
    struct sigaction action {};
    action.sa_handler = WantExec;
    ::sigaction(SIGUSR1, &action, nullptr);
  }
  if (!argv0.empty()) {
    // The argument strings lie back to back: overwrite all of them with the
    // new text and NULs, as a process that retitles itself does.
    char* begin = argv[0];
    char* end = argv[argc - 1] + std::strlen(argv[argc - 1]);
    const std::size_t room = static_cast<std::size_t>(end - begin);
    std::memset(begin, '\0', room);
    std::memcpy(begin, argv0.data(), std::min(argv0.size(), room));
  }
  std::printf("%u\n", static_cast<unsigned>(ntohs(a.sin_port)));
  std::fflush(stdout);
  for (;;) {
    ::pause();
    if (execWanted != 0) {
      // The listening socket was opened without close-on-exec: PATH holds it.
      char held[] = "--held";
      char* const args[] = {execPath.data(), held, nullptr};
      ::execv(execPath.c_str(), args);
      return 1;
    }
  }
}
