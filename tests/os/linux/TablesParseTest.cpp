// The pure parsers fed built, captured, truncated and malformed input: every
// good record exact, never a record from a broken message or line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "os/linux/InetDiagParse.h"
#include "os/linux/ProcNet.h"

namespace {

using linuxos::DumpStatus;
using linuxos::EndpointRecord;
using Bytes = std::vector<std::byte>;

// Message stamps this sequence number by default and Parse asks for it, so built messages match
// unless a test passes another number, as the malformed table does with 99.
constexpr std::uint32_t kSeq = 7;

// Copies the bytes in the order written, so the result is a network-order address on any host. On
// a little-endian machine V4(127, 0, 0, 1) is 0x0100007F, the same digits a /proc/net line shows
// for it.
std::uint32_t V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::array<std::uint8_t, 4> bytes{a, b, c, d};
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data(), 4);
  return v;
}
// The port stays in network order and is only widened to 32 bits, so the upper half is zero. On a
// little-endian host 8080 (0x1F90) becomes 0x901F.
std::uint32_t RawPort(std::uint16_t port) { return htons(port); }

void Append(Bytes& out, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::byte*>(data);
  out.insert(out.end(), p, p + n);
}
// Netlink messages and attributes start on 4-byte boundaries. Padding goes by the size of the
// whole buffer, so it is right only if the buffer itself began on such a boundary; a size already
// divisible by 4 gains nothing.
void Pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(std::byte{0});
}

// The IPv4-mapped IPv6 form, ::ffff:a.b.c.d, which a dual-stack socket uses for an IPv4 peer.
std::array<std::uint8_t, 16> Mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                    std::uint8_t d) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
}
const std::array<std::uint8_t, 16> kAny{};
const std::array<std::uint8_t, 16> kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// What a test wants the kernel to report, with ports in host order; Payload converts them. An IPv4
// address takes the first 4 bytes of src or dst and leaves the other 12 zero.
struct Socket {
  std::uint8_t family = AF_INET;
  std::uint8_t state = 1;
  std::array<std::uint8_t, 16> src{};
  std::array<std::uint8_t, 16> dst{};
  std::uint16_t sport = 0;
  std::uint16_t dport = 0;
  std::uint32_t inode = 0;
  int v6only = -1;  // -1: no attribute
};

// Builds the body of one diag message: the fixed 72-byte inet_diag_msg, then at most one
// attribute. Keep that layout, because badAttribute below finds the attribute by its offset from
// the start of this body.
Bytes Payload(const Socket& s) {
  inet_diag_msg msg{};
  msg.idiag_family = s.family;
  msg.idiag_state = s.state;
  msg.id.idiag_sport = htons(s.sport);
  msg.id.idiag_dport = htons(s.dport);
  std::memcpy(msg.id.idiag_src, s.src.data(), 16);
  std::memcpy(msg.id.idiag_dst, s.dst.data(), 16);
  msg.idiag_inode = s.inode;
  Bytes out;
  Append(out, &msg, sizeof msg);
  Pad4(out);
  if (s.v6only >= 0) {
    rtattr a{};
    // The length counts the 4-byte header and the single value byte, 5 in all, but not the
    // padding. Pad4 then adds three bytes, so the attribute takes up 8.
    a.rta_len = sizeof a + 1;
    a.rta_type = INET_DIAG_SKV6ONLY;
    Append(out, &a, sizeof a);
    out.push_back(std::byte{static_cast<unsigned char>(s.v6only)});
    Pad4(out);
  }
  return out;
}

// The length field covers header and payload without the final padding, as netlink defines it. For
// a socket with no attribute that is 16 + 72 = 88 bytes.
Bytes Message(std::uint16_t type, const Bytes& payload, std::uint32_t seq = kSeq) {
  nlmsghdr h{};
  h.nlmsg_len = static_cast<std::uint32_t>(sizeof h + payload.size());
  h.nlmsg_type = type;
  h.nlmsg_seq = seq;
  Bytes out;
  Append(out, &h, sizeof h);
  out.insert(out.end(), payload.begin(), payload.end());
  Pad4(out);
  return out;
}

Bytes Diag(const Socket& s) { return Message(SOCK_DIAG_BY_FAMILY, Payload(s)); }
// The end marker carries four zero bytes, making a 20-byte message.
Bytes Done() { return Message(NLMSG_DONE, Bytes(4)); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs the parser into a fresh vector with kSeq as the wanted sequence number. Tests that care how
// the dump ended pass a status pointer; the others look at the rows alone.
std::vector<EndpointRecord> Parse(const Bytes& bytes, bool tcp = true,
                                  DumpStatus* status = nullptr) {
  std::vector<EndpointRecord> out;
  DumpStatus s = linuxos::ParseInetDiag(bytes, tcp, kSeq, out);
  if (status != nullptr) *status = s;
  return out;
}

// Compares state, both addresses, both ports and the inode. The value written between the remote
// port and the inode in the expected records takes no part, so a difference there would not fail a
// test.
bool Same(const EndpointRecord& a, const EndpointRecord& b) {
  return a.state == b.state && a.localAddr == b.localAddr && a.localPort == b.localPort &&
         a.remoteAddr == b.remoteAddr && a.remotePort == b.remotePort && a.inode == b.inode;
}

// The base socket that tests copy and vary. Several of them recognise its row by local port 8080,
// so a changed port here must be changed there too.
Socket V4Established() {
  Socket s;
  s.state = 1;
  s.src = {127, 0, 0, 1};
  s.dst = {10, 1, 2, 3};
  s.sport = 8080;
  s.dport = 50000;
  s.inode = 4242;
  return s;
}

TEST(InetDiagParse, Ipv4SocketIsCopiedRawWithMappedState) {
  DumpStatus status{};
  auto rows = Parse(Concat({Diag(V4Established()), Done()}), true, &status);
  EXPECT_EQ(status, DumpStatus::Done);
  ASSERT_EQ(rows.size(), 1u);
  // Linux state 1 (established) becomes 5, while addresses and ports stay in network order.
  EXPECT_TRUE(Same(rows[0], EndpointRecord{5, V4(127, 0, 0, 1), RawPort(8080), V4(10, 1, 2, 3),
                                           RawPort(50000), 0, 4242}));
  // The same socket in the UDP dump has no state and no remote end.
  auto udp = Parse(Diag(V4Established()), false);
  ASSERT_EQ(udp.size(), 1u);
  EXPECT_TRUE(Same(udp[0], EndpointRecord{0, V4(127, 0, 0, 1), RawPort(8080), 0, 0, 0, 4242}));
}

TEST(InetDiagParse, EveryLinuxStateMapsToTheProgramsNumbering) {
  // The index is the Linux state and the value the expected number: 1 (established) gives 5, 10
  // (listen) gives 2, and both 3 and 12, the two SYN-received states, give 4. States 0 and 13 give
  // 1, the same as 7 (close), so an unfamiliar state still yields a row.
  const std::array<std::uint32_t, 14> expected{1, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4, 1};
  for (std::uint8_t state = 0; state < expected.size(); ++state) {
    Socket s = V4Established();
    s.state = state;
    auto rows = Parse(Diag(s));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, expected[state]) << "linux state " << int{state};
  }
}

// An IPv6 socket is kept when it is not v6-only and its addresses are unspecified or IPv4-mapped.
// Mapped addresses come out as plain IPv4 and the unspecified one as 0. One pure IPv6 end is
// enough to drop the row, even when the local end is unspecified.
TEST(InetDiagParse, Ipv6SocketsAreListedOnlyWhereTheyServeIpv4) {
  // The local and remote values are compared only when the socket is listed; the zeros in the
  // other cases are fillers.
  struct Case {
    const char* name;
    std::array<std::uint8_t, 16> src, dst;
    int v6only;
    bool listed;
    std::uint32_t local, remote;
  };
  const Case cases[] = {
      {"dual-stack listener", kAny, kAny, 0, true, 0, 0},
      {"no v6only attribute", kAny, kAny, -1, true, 0, 0},
      {"v6-only listener", kAny, kAny, 1, false, 0, 0},
      {"v4-mapped connection", Mapped(127, 0, 0, 1), Mapped(127, 0, 0, 2), 0, true,
       V4(127, 0, 0, 1), V4(127, 0, 0, 2)},
      {"mapped local, no remote", Mapped(192, 168, 0, 1), kAny, -1, true, V4(192, 168, 0, 1), 0},
      {"v6-only mapped", Mapped(127, 0, 0, 1), Mapped(127, 0, 0, 2), 1, false, 0, 0},
      {"pure v6 loopback", kV6Loopback, kV6Loopback, 0, false, 0, 0},
      {"any local, pure v6 remote", kAny, kV6Loopback, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    Socket s;
    s.family = AF_INET6;
    // Linux listen state for each case, connections included, so the state check below can expect
    // 2 throughout; only addresses and the v6only value decide the outcome here.
    s.state = 10;
    s.src = c.src;
    s.dst = c.dst;
    s.sport = 22;
    s.dport = 40000;
    s.inode = 9;
    s.v6only = c.v6only;
    auto rows = Parse(Diag(s));
    ASSERT_EQ(rows.size(), c.listed ? 1u : 0u) << c.name;
    // An unlisted socket leaves rows empty, so the indexing below must not be reached.
    if (!c.listed) continue;
    EXPECT_EQ(rows[0].localAddr, c.local) << c.name;
    EXPECT_EQ(rows[0].remoteAddr, c.remote) << c.name;
    EXPECT_EQ(rows[0].localPort, RawPort(22)) << c.name;
    EXPECT_EQ(rows[0].state, 2u) << c.name;
  }
}

// A socket placed after the end marker must not appear: of ports 8080, 9090 and 7070 only the
// first two come out, in the order they were dumped.
TEST(InetDiagParse, KeepsDumpOrderAndStopsAtDone) {
  Socket second = V4Established();
  second.sport = 9090;
  Socket afterDone = V4Established();
  afterDone.sport = 7070;
  DumpStatus status{};
  auto rows =
      Parse(Concat({Diag(V4Established()), Diag(second), Done(), Diag(afterDone)}), true, &status);
  EXPECT_EQ(status, DumpStatus::Done);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].localPort, RawPort(8080));
  EXPECT_EQ(rows[1].localPort, RawPort(9090));
}

// The one-request TCP dump answers with its own message type; messages of
// any other type are not sockets.
TEST(InetDiagParse, AnswersToTheOlderTcpRequestAreRowsToo) {
  Socket older = V4Established();
  older.sport = 9090;
  Socket other = V4Established();
  other.sport = 7070;
  constexpr std::uint16_t kNotADiagType = 16;
  DumpStatus status{};
  // The message in the middle is passed over without ending the parse: port 7070 gives no row, yet
  // the 8080 socket behind it still does and Done is still reached.
  auto rows = Parse(Concat({Message(TCPDIAG_GETSOCK, Payload(older)),
                            Message(kNotADiagType, Payload(other)), Diag(V4Established()), Done()}),
                    true, &status);
  EXPECT_EQ(status, DumpStatus::Done);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].localPort, RawPort(9090));
  EXPECT_EQ(rows[1].localPort, RawPort(8080));
}

// Separates two kinds of damage. When a message's own length cannot be believed, the next one
// cannot be found and parsing ends; when only the contents are unusable, that message is dropped
// and the one after it still gives a row.
TEST(InetDiagParse, MalformedMessagesGiveNoRow) {
  const Bytes good = Diag(V4Established());
  // nlmsg_len is the first field of the header, so overwriting the first four bytes changes the
  // claimed length while the buffer keeps its real 88 bytes.
  auto withLen = [&](std::uint32_t len) {
    Bytes b = good;
    std::memcpy(b.data(), &len, sizeof len);
    return b;
  };
  // rta_len is the first field of the attribute, which starts at offset 72 of the payload. The
  // socket is otherwise a dual-stack one that would be listed, so a missing row can only come from
  // the damaged attribute.
  auto badAttribute = [&](std::uint16_t rtaLen) {
    Socket s = V4Established();
    s.family = AF_INET6;
    s.src = kAny;
    s.dst = kAny;
    s.v6only = 0;
    Bytes payload = Payload(s);
    std::memcpy(payload.data() + NLMSG_ALIGN(sizeof(inet_diag_msg)), &rtaLen, sizeof rtaLen);
    return Message(SOCK_DIAG_BY_FAMILY, payload);
  };
  // 40 bytes of payload are fewer than the 72 of inet_diag_msg, though the message length itself
  // is consistent.
  Bytes shortDiag = Message(SOCK_DIAG_BY_FAMILY, Bytes(40));
  Bytes unknownFamily = good;
  // The address family is the first byte after the 16-byte netlink header.
  unknownFamily[sizeof(nlmsghdr)] = std::byte{AF_UNIX};

  struct Case {
    const char* name;
    Bytes bytes;
    DumpStatus status;
    std::size_t rows;
  };
  // The cuts at 10 and 60 bytes fall inside the 16-byte header and inside the 88-byte message. A
  // claimed length of 8 is less than a header. For attributes, 200 runs past the 8 bytes present,
  // 2 is less than the 4-byte attribute header, and 4 leaves no room for the value. More means
  // that neither an end marker nor an error was met; NLMSG_ERROR ends the parse before the good
  // message behind it.
  const Case cases[] = {
      {"empty", {}, DumpStatus::More, 0},
      {"truncated header", Bytes(good.begin(), good.begin() + 10), DumpStatus::More, 0},
      {"truncated message", Bytes(good.begin(), good.begin() + 60), DumpStatus::More, 0},
      {"nlmsg_len too big", withLen(100000), DumpStatus::More, 0},
      {"nlmsg_len too small", withLen(8), DumpStatus::More, 0},
      {"nlmsg_len zero", withLen(0), DumpStatus::More, 0},
      {"attribute length too big", badAttribute(200), DumpStatus::More, 0},
      {"attribute length too small", badAttribute(2), DumpStatus::More, 0},
      {"v6only attribute without payload", badAttribute(4), DumpStatus::More, 0},
      {"NLMSG_ERROR", Concat({Message(NLMSG_ERROR, Bytes(20)), good}), DumpStatus::Error, 0},
      {"short inet_diag_msg, then a good one", Concat({shortDiag, good}), DumpStatus::More, 1},
      {"unknown family, then a good one", Concat({unknownFamily, good}), DumpStatus::More, 1},
      {"other sequence number", Message(SOCK_DIAG_BY_FAMILY, Payload(V4Established()), 99),
       DumpStatus::More, 0},
      {"other message type", Message(RTM_NEWLINK, Payload(V4Established())), DumpStatus::More, 0},
  };
  for (const Case& c : cases) {
    DumpStatus status{};
    auto rows = Parse(c.bytes, true, &status);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(rows.size(), c.rows) << c.name;
    // Where one row is expected, it must be the good socket's and not one made from the broken
    // message before it.
    for (const auto& r : rows) EXPECT_EQ(r.localPort, RawPort(8080)) << c.name;
  }
}

// The full dump is 88 + 96 + 20 = 204 bytes, and it is cut at each length from 0 to 203. Whatever
// rows come out must equal the leading rows of the complete parse, so a half-read socket would
// show up as a mismatch.
TEST(InetDiagParse, EveryTruncationGivesOnlyWholeRecords) {
  Socket v6 = V4Established();
  v6.family = AF_INET6;
  v6.src = Mapped(127, 0, 0, 1);
  v6.dst = Mapped(127, 0, 0, 1);
  // Setting this adds the attribute, so some of the cuts fall inside the attribute as well as
  // inside the fixed part.
  v6.v6only = 0;
  const Bytes full = Concat({Diag(V4Established()), Diag(v6), Done()});
  const auto expected = Parse(full);
  ASSERT_EQ(expected.size(), 2u);
  for (std::size_t n = 0; n < full.size(); ++n) {
    // A copy of exactly n bytes, so reading past it is caught by the sanitizers.
    Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    auto rows = Parse(prefix);
    ASSERT_LE(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(Same(rows[i], expected[i])) << n;
  }
}

// Captured from the kernel in an empty network namespace: a 127.0.0.1:8080
// listener with a connection from :50000, a dual-stack [::]:2222 listener
// with a connection from 127.0.0.1:50001, a v6-only [::]:3333 listener with a
// connection from [::1]:50002. Dump sequence number 1.
Bytes Captured(const char* name) {
  // A file that cannot be opened gives no bytes. The tests notice: an empty dump ends in More
  // rather than Done, and gives none of the expected rows.
  std::ifstream in(std::string(VANTRO_TEST_DATA "/netlink/") + name, std::ios::binary);
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// Both dumps are parsed into the same vector, which the parser appends to: four rows from the IPv4
// dump, then two from the IPv6 one. The v6-only listener and its ::1 connection are in neither
// set. The sequence number is 1 here, as captured, not kSeq.
TEST(InetDiagParse, CapturedDumpsGiveExactRows) {
  const std::uint32_t lo = V4(127, 0, 0, 1);
  std::vector<EndpointRecord> rows;
  ASSERT_EQ(linuxos::ParseInetDiag(Captured("tcp-inet.bin"), true, 1, rows), DumpStatus::Done);
  ASSERT_EQ(linuxos::ParseInetDiag(Captured("tcp-inet6.bin"), true, 1, rows), DumpStatus::Done);
  const EndpointRecord expected[] = {
      {2, lo, RawPort(8080), 0, 0, 0, 2241136},
      {5, lo, RawPort(50000), lo, RawPort(8080), 0, 2241137},
      {5, lo, RawPort(8080), lo, RawPort(50000), 0, 2241138},
      {5, lo, RawPort(50001), lo, RawPort(2222), 0, 2241141},
      {2, 0, RawPort(2222), 0, 0, 0, 2241139},                 // dual-stack listener
      {5, lo, RawPort(2222), lo, RawPort(50001), 0, 2241142},  // its v4-mapped connection
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(Same(rows[i], expected[i])) << i;
}

TEST(InetDiagParse, CapturedDumpTruncatedAnywhereGivesOnlyWholeRecords) {
  const Bytes full = Captured("tcp-inet6.bin");
  std::vector<EndpointRecord> expected;
  linuxos::ParseInetDiag(full, true, 1, expected);
  // The reference comes from the parser itself, so its size is pinned first; an empty reference
  // would let the loop pass without comparing anything.
  ASSERT_EQ(expected.size(), 2u);
  for (std::size_t n = 0; n < full.size(); ++n) {
    Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<EndpointRecord> rows;
    linuxos::ParseInetDiag(prefix, true, 1, rows);
    ASSERT_LE(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(Same(rows[i], expected[i])) << n;
  }
}

// Reads the file unchanged; one that cannot be opened gives an empty string, which the row counts
// in the exact tests then catch.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(VANTRO_TEST_DATA "/procnet/net/") + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The caller says which family and protocol the file holds, since the parser gets only the text
// and these two flags.
std::vector<EndpointRecord> ParseFixture(const char* name, bool ipv6, bool tcp) {
  std::vector<EndpointRecord> out;
  linuxos::ParseProcNet(Fixture(name), ipv6, tcp, out);
  return out;
}

TEST(ProcNetParse, CapturedTcpFilesGiveExactRows) {
  auto v4 = ParseFixture("tcp", false, true);
  ASSERT_EQ(v4.size(), 3u);  // the truncated last line is skipped
  EXPECT_TRUE(Same(v4[0], EndpointRecord{2, V4(127, 0, 0, 1), RawPort(8080), 0, 0, 0, 11111}));
  EXPECT_TRUE(Same(v4[1], EndpointRecord{5, V4(127, 0, 0, 1), RawPort(8080), V4(127, 0, 0, 1),
                                         RawPort(50000), 0, 22222}));
  // State 11 is what Linux state 6 (time-wait) maps to. Such a socket no longer belongs to a file,
  // so the kernel prints inode 0, and the row is kept all the same.
  EXPECT_TRUE(Same(v4[2], EndpointRecord{11, V4(10, 0, 0, 10), RawPort(443), V4(192, 168, 1, 1),
                                         RawPort(54321), 0, 0}));

  auto v6 = ParseFixture("tcp6", true, true);
  ASSERT_EQ(v6.size(), 2u);  // the ::1 listener is not an IPv4 endpoint
  EXPECT_TRUE(Same(v6[0], EndpointRecord{2, 0, RawPort(22), 0, 0, 0, 33333}));
  EXPECT_TRUE(Same(v6[1], EndpointRecord{5, V4(127, 0, 0, 1), RawPort(22), V4(127, 0, 0, 1),
                                         RawPort(58000), 0, 44444}));
}

TEST(ProcNetParse, CapturedUdpFilesGiveExactRows) {
  auto v4 = ParseFixture("udp", false, false);
  ASSERT_EQ(v4.size(), 1u);
  // UDP rows carry state 0 and no remote end, the same as in a UDP netlink dump.
  EXPECT_TRUE(Same(v4[0], EndpointRecord{0, V4(127, 0, 0, 53), RawPort(53), 0, 0, 0, 66666}));
  auto v6 = ParseFixture("udp6", true, false);
  ASSERT_EQ(v6.size(), 1u);  // fe80:: is not
  EXPECT_TRUE(Same(v6[0], EndpointRecord{0, 0, RawPort(5353), 0, 0, 0, 77777}));
}

TEST(ProcNetParse, MalformedLinesGiveNoRow) {
  const std::string good =
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 11111 1";
  // Proves that the unmodified line is accepted, so the IPv6 case that reuses it below is refused
  // for its address width alone.
  ASSERT_TRUE(linuxos::ParseProcNetLine(good, false, true).has_value());
  struct Case {
    const char* name;
    std::string line;
    bool ipv6;
  };
  // Fields must have their exact width and value range. 1FFFF is 131071, above the largest port;
  // -001 has the right four characters but is not hex; 0A0 is one digit too long for a state. An
  // inode of 24 nines does not fit 64 bits, and 12ab must not be read as 12. The last case holds a
  // field of 1048576 characters.
  const Case cases[] = {
      {"empty", "", false},
      {"only the slot", "   0:", false},
      {"no inode",
       "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0",
       false},
      {"slot without colon", "   0 0100007F:1F90 00000000:0000 0A 0:0 0:0 0 1000 0 11111 1", false},
      {"bad hex address", "   0: 0100007G:1F90 00000000:0000 0A 0:0 0:0 0 1000 0 11111 1", false},
      {"short address", "   0: 100007F:1F90 00000000:0000 0A 0:0 0:0 0 1000 0 11111 1", false},
      {"no port", "   0: 0100007F 00000000:0000 0A 0:0 0:0 0 1000 0 11111 1", false},
      {"port too big", "   0: 0100007F:1FFFF 00000000:0000 0A 0:0 0:0 0 1000 0 11111 1", false},
      {"signed port", "   0: 0100007F:-001 00000000:0000 0A 0:0 0:0 0 1000 0 11111 1", false},
      {"bad state", "   0: 0100007F:1F90 00000000:0000 ZZ 0:0 0:0 0 1000 0 11111 1", false},
      {"state too long", "   0: 0100007F:1F90 00000000:0000 0A0 0:0 0:0 0 1000 0 11111 1", false},
      {"huge inode",
       "   0: 0100007F:1F90 00000000:0000 0A 0:0 0:0 0 1000 0 999999999999999999999999 1", false},
      {"inode not a number", "   0: 0100007F:1F90 00000000:0000 0A 0:0 0:0 0 1000 0 12ab 1", false},
      {"IPv4 line read as IPv6", good, true},
      {"IPv6 address in IPv4 file",
       "   0: 00000000000000000000000000000000:0016 00000000000000000000000000000000:0000 0A 0:0 "
       "0:0 0 0 0 1 1",
       false},
      {"huge line", "   0: " + std::string(1 << 20, 'F') + ":0016 0:0 0A 0:0 0:0 0 0 0 1 1", false},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(linuxos::ParseProcNetLine(c.line, c.ipv6, true).has_value()) << c.name;
}

// Cuts the text at every seventh byte. A cut inside a number is the risk here: inode 44444
// shortened to 444 would still look like a number, and the comparison with the full parse would
// expose it.
TEST(ProcNetParse, TruncatedFilesGiveOnlyWholeRows) {
  const std::string text = Fixture("tcp6");
  std::vector<EndpointRecord> full;
  linuxos::ParseProcNet(text, true, true, full);
  for (std::size_t n = 0; n <= text.size(); n += 7) {
    std::vector<EndpointRecord> rows;
    linuxos::ParseProcNet(std::string(text, 0, n), true, true, rows);
    ASSERT_LE(rows.size(), full.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(Same(rows[i], full[i])) << n;
  }
}

// The counters that size a table read up front.
TEST(ProcNetParse, SockstatCounters) {
  // The names share beginnings on purpose: TCP with TCP6, UDP with UDPLITE. A lookup must match
  // the whole name up to the colon and stay on that line.
  const std::string sockstat =
      "sockets: used 310\n"
      "TCP: inuse 12 orphan 0 tw 3 alloc 15 mem 2\n"
      "UDP: inuse 7 mem 1\n"
      "UDPLITE: inuse 0\n"
      "TCP6: inuse 4\n";
  // The views point into sockstat or into string literals, both of which outlive the table.
  struct Case {
    std::string_view text, protocol, field;
    std::optional<std::size_t> expected;
  };
  // An empty optional means no usable counter, which differs from a counter of 0. A value must be
  // a whole number that fits: 12x is not read as 12, and 23 nines overflow 64 bits.
  const Case cases[] = {
      {sockstat, "TCP", "inuse", 12},
      {sockstat, "TCP", "tw", 3},
      {sockstat, "UDP", "inuse", 7},
      {sockstat, "TCP6", "inuse", 4},     // not the TCP line's
      {sockstat, "UDP6", "inuse", {}},    // no such line
      {sockstat, "TCP", "timewait", {}},  // no such field
      {sockstat, "UDPLITE", "mem", {}},   // the field is another line's
      {"TCP: inuse 12x tw 3\n", "TCP", "inuse", {}},
      {"TCP: inuse\n", "TCP", "inuse", {}},  // cut after the name
      {"TCP: inuse 99999999999999999999999\n", "TCP", "inuse", {}},
      {"", "TCP", "inuse", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linuxos::SockstatCounter(c.text, c.protocol, c.field), c.expected)
        << c.text << " / " << c.protocol << " " << c.field;
  }
}

}  // namespace
