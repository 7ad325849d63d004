// vantro-test-sleeper: a process for the odd-process tests to look at. It
// listens on 127.0.0.1 (port chosen by the system), optionally renames
// itself, then writes its port and sleeps until killed or its parent dies.
//   vantro-test-sleeper [--argv0 TEXT] [--comm NAME]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--argv0") == 0) argv0 = argv[i + 1];
    if (std::strcmp(argv[i], "--comm") == 0) ::prctl(PR_SET_NAME, argv[i + 1]);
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
  for (;;) ::pause();
}
