/*
 * Builds the table rows and version resources that tests put into the fake machine, letting them
 * write plain ports and dotted addresses.
 */
#include "core/FakeMachine.h"

#include "text/Utf.h"

std::uint32_t Addr(unsigned a, unsigned b, unsigned c, unsigned d) {
  return a | (b << 8) | (c << 16) | (d << 24);
}

// Swaps the two bytes: 443 is 0x01BB and becomes 0xBB01. The port must fit in 16 bits.
std::uint32_t RawPort(unsigned port) { return ((port & 0xFF) << 8) | (port >> 8); }

os::MibTcpRowOwnerPid TcpRow(std::uint32_t state, unsigned localPort, std::uint32_t pid) {
  return {state, Addr(127, 0, 0, 1), RawPort(localPort), 0, 0, pid};
}

os::MibUdpRowOwnerPid UdpRow(unsigned localPort, std::uint32_t pid) {
  return {Addr(0, 0, 0, 0), RawPort(localPort), pid};
}

os::common::VersionInfo Version(std::uint32_t translation, const std::u16string* description,
                                const std::u16string* company) {
  os::common::VersionInfo info;
  info.translations.push_back(translation);
  std::u16string key;
  const char16_t hex[] = u"0123456789ABCDEF";
  const std::uint32_t language = translation & 0xFFFF;
  const std::uint32_t codePage = translation >> 16;
  // Language first, though it is the low half: 0x04B00411 gives the key "041104B0".
  for (std::uint32_t v : {language, codePage}) {
    for (int shift = 12; shift >= 0; shift -= 4) key.push_back(hex[(v >> shift) & 0xF]);
  }
  // Null leaves the string out; a pointer to an empty string stores an empty value.
  if (description != nullptr) info.strings.push_back({key + u"\\FileDescription", *description});
  if (company != nullptr) info.strings.push_back({key + u"\\CompanyName", *company});
  return info;
}
