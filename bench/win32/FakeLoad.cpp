/*
 * Fills the fake layer's shared machine with a load that depends only on the two counts, so equal
 * arguments give equal rows. LoadFakeMachine resets that state, adds the processes with their
 * paths and versions, and then the endpoints. Endpoint pids come from the same formula as the
 * process pids, so each endpoint has an owner in the snapshot.
 */
#include "FakeLoad.h"

#include <string>

#include "os/fake/FakeOs.h"
#include "text/Utf.h"

namespace benchwin {

namespace {

std::u16string Number(std::size_t value) {
  std::u16string out;
  text::AppendDecimal(out, value);
  return out;
}

// Swaps the two low bytes, which is network byte order as a little-endian machine reads it: 443 is
// 0x01BB and becomes 0xBB01.
std::uint32_t RawPort(std::size_t port) {
  return static_cast<std::uint32_t>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
}

os::common::VersionInfo Version(std::size_t product) {
  os::common::VersionInfo info;
  info.translations.push_back(0x04B00409);  // English (US), Unicode
  info.strings.push_back({u"040904B0\\FileDescription", u"Service host " + Number(product)});
  info.strings.push_back({u"040904B0\\CompanyName", u"Example Software " + Number(product)});
  return info;
}

}  // namespace

void LoadFakeMachine(std::size_t rows, std::size_t processes) {
  fake::Reset();
  fake::State& m = fake::Machine();
  for (std::size_t p = 0; p < processes; ++p) {
    const auto pid = static_cast<std::uint32_t>(1000 + 4 * p);
    // A few dozen executables shared by many processes, as svchost.exe is.
    const std::size_t product = p % 40;
    const std::u16string path = u"C:\\Program Files\\Example " + Number(product) +
                                u"\\bin\\service" + Number(product) + u".exe";
    m.processes[pid].path = path;
    m.snapshot.push_back({pid, u"service" + Number(product) + u".exe"});
    m.versions[path] = Version(product);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    // The remainder needs at least one process whenever there are rows.
    const auto pid = static_cast<std::uint32_t>(1000 + 4 * (r % processes));
    const std::uint32_t local = 0x0100007F + static_cast<std::uint32_t>((r / 50000) << 16);
    if (r % 10 == 9) {
      m.udp.push_back({local, RawPort(1024 + r % 60000), pid});
    } else {
      m.tcp.push_back({5, local, RawPort(1024 + r % 60000), 0x0100007F, RawPort(443), pid});
    }
  }
}

}  // namespace benchwin
