// A real pacman database for the tests, made once per test binary by the
// real tools: packages built by makepkg (as uid 65534, under fakeroot) and
// installed by pacman into a root of the test's own.
#pragma once

#include <string>
#include <vector>

namespace linuxos::testing {

struct PacmanDatabase {
  std::string root;    // the install root
  std::string dbPath;  // root + "/var/lib/pacman"; empty when it could not be made
  std::string skip;    // why not
};

// Holds vantro-delta, vantro-epsilon and vantro-zeta, made by "Bea Builder
// <bea@example.org>".
const PacmanDatabase& PacmanTestDatabase();

// Runs pacman on an install root made like the one above: {"-R", "vantro-zeta"}.
bool RunPacman(const std::string& root, const std::vector<std::string>& args);

}  // namespace linuxos::testing
