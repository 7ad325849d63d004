#include "core/EnumerateConnections.h"

#include <cstring>
#include <memory>

#include "core/RuntimeBinding.h"
#include "text/Utf.h"

const std::array<std::u16string_view, 13> TcpStateNames = {
    u"",          u"CLOSED",    u"LISTENING",  u"SYN SENT", u"SYN RECIEVED",        u"ESTABLISHED",
    u"FIN WAIT1", u"FIN WAIT2", u"CLOSE WAIT", u"CLOSING",  u"LAST ACKNOWLEDGMENT", u"TIME WAIT",
    u"DELETE TCP"};

namespace {

// A table that grows between the size call and the fill call is read again
// with the size the fill call reported; a table that keeps growing this many
// times in a row counts as unreadable.
constexpr int kTableReadAttempts = 4;

using TableFn = os::DWORD (*)(void*, os::DWORD*, os::BOOL, os::ULONG, int, os::ULONG);

// Reads one endpoint table into a DWORD-aligned block. Empty on failure.
std::vector<os::DWORD> ReadTable(TableFn read, int tableClass) {
  os::DWORD size = 0;
  read(nullptr, &size, 0, os::kAfInet, tableClass, 0);
  for (int attempt = 0; attempt < kTableReadAttempts; ++attempt) {
    // At least the row count, so a zero-size answer still gives a block.
    std::vector<os::DWORD> block((size + sizeof(os::DWORD) - 1) / sizeof(os::DWORD) + 1);
    os::DWORD given = size;
    const os::DWORD result = read(block.data(), &given, 0, os::kAfInet, tableClass, 0);
    if (result == os::kNoError) return block;
    if (result != os::kErrorInsufficientBuffer || given <= size) break;
    size = given;
  }
  return {};
}

// The row count the OS wrote, bounded by what the block can hold.
template <typename Row>
std::size_t RowCount(const std::vector<os::DWORD>& block) {
  const std::size_t fits = (block.size() - 1) * sizeof(os::DWORD) / sizeof(Row);
  return std::min<std::size_t>(block[0], fits);
}

template <typename Row>
const Row* Rows(const std::vector<os::DWORD>& block) {
  return reinterpret_cast<const Row*>(block.data() + 1);
}

}  // namespace

bool GetConnections(TConnectionArray& connections) {
  if (!GetTcpConnections(connections)) return false;
  return GetUdpConnections(connections);
}

bool GetTcpConnections(TConnectionArray& connections) {
  const auto block = ReadTable(&os::GetExtendedTcpTable, os::kTcpTableOwnerPidAll);
  if (block.empty()) return false;
  const std::size_t count = RowCount<os::MibTcpRowOwnerPid>(block);
  const auto* rows = Rows<os::MibTcpRowOwnerPid>(block);
  connections.reserve(connections.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& r = rows[i];
    connections.push_back(TConnection{0, r.dwState, r.dwLocalAddr, r.dwLocalPort, r.dwRemoteAddr,
                                      r.dwRemotePort, r.dwOwningPid});
  }
  return true;
}

bool GetUdpConnections(TConnectionArray& connections) {
  const auto block = ReadTable(&os::GetExtendedUdpTable, os::kUdpTableOwnerPid);
  if (block.empty()) return false;
  const std::size_t count = RowCount<os::MibUdpRowOwnerPid>(block);
  const auto* rows = Rows<os::MibUdpRowOwnerPid>(block);
  connections.reserve(connections.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& r = rows[i];
    connections.push_back(TConnection{1, 0, r.dwLocalAddr, r.dwLocalPort, 0, 0, r.dwOwningPid});
  }
  return true;
}

namespace {

// The decimal digits of each octet, left-aligned, and how many there are.
struct OctetText {
  std::array<char16_t, 3> digits;
  std::uint8_t length;
};

constexpr std::array<OctetText, 256> kOctetTexts = [] {
  std::array<OctetText, 256> texts{};
  for (unsigned octet = 0; octet < texts.size(); ++octet) {
    OctetText& t = texts[octet];
    if (octet >= 100) t.digits[t.length++] = static_cast<char16_t>(u'0' + octet / 100);
    if (octet >= 10) t.digits[t.length++] = static_cast<char16_t>(u'0' + octet / 10 % 10);
    t.digits[t.length++] = static_cast<char16_t>(u'0' + octet % 10);
  }
  return texts;
}();

}  // namespace

std::u16string IpAddressToStr(std::uint32_t address) {
  std::u16string text;
  AssignIpAddress(text, address);
  return text;
}

void AssignIpAddress(std::u16string& text, std::uint32_t address) {
  // Written into a buffer and made into the text at once: two per row. Each
  // octet writes its three digit places and keeps as many as it has.
  std::array<char16_t, 15 + 2> chars;
  std::size_t n = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    if (shift != 0) chars[n++] = u'.';
    const OctetText& octet = kOctetTexts[(address >> shift) & 0xFF];
    chars[n] = octet.digits[0];
    chars[n + 1] = octet.digits[1];
    chars[n + 2] = octet.digits[2];
    n += octet.length;
  }
  text.assign(chars.data(), n);
}

std::uint32_t RawPortToPort(std::uint32_t rawPort) {
  return ((rawPort & 0xFF) << 8) | ((rawPort >> 8) & 0xFF);
}

std::u16string StateText(std::uint32_t state) {
  std::u16string text;
  AssignStateText(text, state);
  return text;
}

void AssignStateText(std::u16string& text, std::uint32_t state) {
  if (state < TcpStateNames.size()) {
    text.assign(TcpStateNames[state]);
    return;
  }
  text.clear();
  text::AppendDecimal(text, state);
}

namespace {

// A process opened for the path lookup, closed on every path.
class ProcessHandle {
 public:
  explicit ProcessHandle(std::uint32_t processId)
      : handle_(os::OpenProcess(os::kProcessQueryInformation | os::kProcessVmRead, 0, processId)) {}
  ~ProcessHandle() {
    if (handle_ != nullptr) os::CloseHandle(handle_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  [[nodiscard]] os::HANDLE Get() const { return handle_; }

 private:
  os::HANDLE handle_;
};

constexpr os::DWORD kModulePathChars = 1024;

std::u16string_view UpToNul(const char16_t* chars, std::size_t max) {
  std::size_t n = 0;
  while (n < max && chars[n] != u'\0') ++n;
  return {chars, n};
}

}  // namespace

ProcessImage GetProcessImage(std::uint32_t processId) {
  ProcessImage image;
  const ProcessFunctionTable& fns = ProcessFunctions();
  ProcessHandle process(processId);
  if (process.Get() == nullptr) return image;
  if (fns.EnumProcessModules == nullptr || fns.GetModuleFileNameExW == nullptr) return image;

  os::HMODULE module = nullptr;  // room for exactly one handle of this platform's size
  os::DWORD needed = 0;
  if (fns.EnumProcessModules(process.Get(), &module, sizeof(module), &needed) == 0) return image;

  // Not cleared first: only the characters the call reports are read.
  std::array<char16_t, kModulePathChars> path;
  const os::DWORD written =
      fns.GetModuleFileNameExW(process.Get(), module, path.data(), kModulePathChars);
  if (written == 0) return image;
  image.path = UpToNul(path.data(), std::min<std::size_t>(written, kModulePathChars));
  // Asked while the process is open, so the answer is about this process.
  image.fileIsOurs = os::ProcessImageIsLocal(process.Get()) != 0;
  if (!image.fileIsOurs) {
    const os::DWORD host = os::ProcessImageHostPath(process.Get(), path.data(), kModulePathChars);
    if (host != 0 && host < kModulePathChars) image.describedBy.assign(path.data(), host);
  }
  return image;
}

std::u16string GetProcessFileName(std::uint32_t processId) {
  return GetProcessImage(processId).path;
}

ProcessSnapshot::ProcessSnapshot() : handle_(os::InvalidHandleValue()) {
  const ProcessFunctionTable& fns = ProcessFunctions();
  if (fns.CreateToolhelp32Snapshot != nullptr) {
    handle_ = fns.CreateToolhelp32Snapshot(os::kTh32csSnapProcess, 0);
  }
}

ProcessSnapshot::~ProcessSnapshot() {
  if (Valid()) os::CloseHandle(handle_);
}

bool ProcessSnapshot::Valid() const {
  return handle_ != os::InvalidHandleValue() && handle_ != nullptr;
}

namespace {

// Calls visit(entry) for each entry the snapshot delivers, in its order,
// until visit returns false.
template <typename Visit>
void WalkSnapshot(os::HANDLE snapshot, Visit&& visit) {
  const ProcessFunctionTable& fns = ProcessFunctions();
  if (fns.Process32FirstW == nullptr) return;
  os::ProcessEntry32W entry;
  entry.dwSize = sizeof(entry);
  bool delivered = fns.Process32FirstW(snapshot, &entry) != 0;
  while (delivered && visit(entry)) {
    delivered = fns.Process32NextW != nullptr && fns.Process32NextW(snapshot, &entry) != 0;
  }
}

const std::u16string kNoName;

}  // namespace

std::u16string GetSnapshotExeName(os::HANDLE snapshot, std::uint32_t processId) {
  std::u16string result;
  WalkSnapshot(snapshot, [&](const os::ProcessEntry32W& entry) {
    if (entry.th32ProcessID != processId) return true;
    result = UpToNul(entry.szExeFile, os::kMaxPath);
    return false;
  });
  return result;
}

const std::u16string& SnapshotNames::Find(std::uint32_t processId) {
  // A name, once found, stays where it is: the reference outlives the lock.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (const auto found = names_.find(processId); found != names_.end()) return found->second;
  os::ProcessEntry32W entry;
  entry.dwSize = sizeof(entry);
  while (Next(entry)) {
    // emplace keeps the first entry of a pid the snapshot repeats; a pid
    // met here for the first time is the one asked for when it matches.
    const auto [name, inserted] =
        names_.emplace(entry.th32ProcessID, UpToNul(entry.szExeFile, os::kMaxPath));
    if (inserted && entry.th32ProcessID == processId) return name->second;
  }
  return kNoName;
}

bool SnapshotNames::Next(os::ProcessEntry32W& entry) {
  if (ended_) return false;
  const ProcessFunctionTable& fns = ProcessFunctions();
  const auto step = started_ ? fns.Process32NextW : fns.Process32FirstW;
  started_ = true;
  ended_ = step == nullptr || step(snapshot_, &entry) == 0;
  return !ended_;
}

namespace {

constexpr std::size_t kTranslationBytes = 4;

// Looks up a string value; false when the query fails.
bool QueryString(const void* block, const std::u16string& subBlock, std::u16string* value) {
  void* data = nullptr;
  os::UINT chars = 0;
  if (os::VerQueryValueW(block, subBlock.c_str(), &data, &chars) == 0 || data == nullptr) {
    return false;
  }
  *value = UpToNul(static_cast<const char16_t*>(data), chars);
  return true;
}

// "%.2x%.2x%.2x%.2x" over b1, b0, b3, b2 with upper-case digits: the
// language id then the code page, four hex digits each.
std::u16string TranslationKey(const unsigned char* b) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string key;
  for (int index : {1, 0, 3, 2}) {
    key.push_back(kHex[b[index] >> 4]);
    key.push_back(kHex[b[index] & 0xF]);
  }
  return key;
}

}  // namespace

std::u16string GetFileDescription(std::u16string_view fileName) {
  std::u16string result;
  if (fileName.empty()) return result;
  const std::u16string name(fileName);

  os::DWORD ignored = 0;
  const os::DWORD size = os::GetFileVersionInfoSizeW(name.c_str(), &ignored);
  if (size == 0) return result;
  std::vector<os::DWORD> block((size + sizeof(os::DWORD) - 1) / sizeof(os::DWORD), 0);
  if (os::GetFileVersionInfoW(name.c_str(), 0, size, block.data()) == 0) return result;

  void* translation = nullptr;
  os::UINT bytes = 0;
  if (os::VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &translation, &bytes) == 0 ||
      translation == nullptr || bytes < kTranslationBytes) {
    return result;
  }
  const std::u16string prefix = u"\\StringFileInfo\\" +
                                TranslationKey(static_cast<const unsigned char*>(translation)) +
                                u"\\";

  if (!QueryString(block.data(), prefix + u"FileDescription", &result)) return result;
  std::u16string company;
  if (QueryString(block.data(), prefix + u"CompanyName", &company)) {
    result += u" / ";
    result += company;
  }
  return result;
}

const std::u16string& Descriptions::Of(const std::u16string& fileName) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto found = byPath_.find(fileName);
  if (found == byPath_.end()) found = byPath_.emplace(fileName, GetFileDescription(fileName)).first;
  return found->second;
}
