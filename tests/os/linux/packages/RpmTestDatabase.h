// Real rpm databases for the tests, made once per test binary by the real
// tools: tiny packages built with rpmbuild and installed with rpm into a
// database directory of the test's own.
#pragma once

#include <string>
#include <vector>

namespace linuxos::testing {

struct RpmDatabase {
  std::string dir;   // the database directory; empty when it could not be made
  std::string skip;  // why not
};

// A database of the given backend ("sqlite", "ndb") holding vantro-alpha
// (with Vendor), vantro-beta (without) and vantro-gamma.
const RpmDatabase& RpmTestDatabase(const std::string& backend);

// Runs rpm on a database directory: "-e vantro-gamma" and the like.
bool RunRpm(const std::string& backend, const std::string& dir,
            const std::vector<std::string>& args);

}  // namespace linuxos::testing
