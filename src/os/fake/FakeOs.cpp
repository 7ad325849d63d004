/*
 * Answers the operating-system calls from one shared State that a test fills beforehand and whose
 * counters it reads afterwards. Every entry point holds the Calls lock while it works. Process and
 * snapshot handles are heap Objects, counted when Open hands them out and again when CloseHandle
 * deletes them. The PSAPI and tool-help functions are reached only through LoadLibraryW and
 * GetProcAddress, so a test can take a library or a single function away.
 */
#include "os/fake/FakeOs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace fake {

// Hands out the state itself without taking the Calls lock, so a test should change it only while
// no other thread is calling in.
State& Machine() {
  static State state;
  return state;
}

// Also zeroes the counters. Handles should be closed before this: a later CloseHandle would count
// openHandles down from zero.
void Reset() { Machine() = State{}; }

}  // namespace fake

namespace {

using fake::Machine;

// The refresh makes its rows on several threads, as Windows allows: each
// call of the fake machine is made whole before the next.
std::recursive_mutex& Calls() {
  static std::recursive_mutex calls;
  return calls;
}

enum class Kind { Process, Snapshot };

// What a handle points to. A Process object uses only pid; a Snapshot object uses entries and
// next, the index of the entry to deliver next.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  std::uint32_t pid = 0;
  std::vector<fake::SnapshotEntry> entries;  // a copy: the snapshot is a moment
  std::size_t next = 0;
};

// Ownership passes to the raw handle here, and CloseHandle takes it back.
os::HANDLE Open(std::unique_ptr<Object> object) {
  ++Machine().openHandles;
  return object.release();
}

// Both failure values are sorted out before the cast. The kind check then makes a snapshot handle
// fail in a process call and the other way round. The handle must still be open, since the object
// is read.
Object* AsObject(os::HANDLE h, Kind kind) {
  if (h == nullptr || h == os::InvalidHandleValue()) return nullptr;
  auto* object = static_cast<Object*>(h);
  return object->kind == kind ? object : nullptr;
}

// Serves both tables, because each is a DWORD count followed directly by rows made of DWORDs. Two
// TCP rows need 4 + 2*24 = 52 bytes, two UDP rows 4 + 2*12 = 28, and an empty table 4.
template <typename Row>
os::DWORD FillTable(const std::vector<Row>& rows, bool fails, void* table, os::DWORD* size) {
  const os::DWORD needed = static_cast<os::DWORD>(sizeof(os::DWORD) + rows.size() * sizeof(Row));
  if (size == nullptr) return os::kErrorInvalidParameter;
  if (table == nullptr || *size < needed) {
    *size = needed;
    return os::kErrorInsufficientBuffer;
  }
  // Tested after the size, so the size request still gets its normal answer and the error appears
  // only once the buffer is large enough.
  if (fails) return os::kErrorNotSupported;
  auto* out = static_cast<os::DWORD*>(table);
  out[0] = static_cast<os::DWORD>(rows.size());
  if (!rows.empty()) std::memcpy(out + 1, rows.data(), rows.size() * sizeof(Row));
  return os::kNoError;
}

// Appends a copy of the last row, or a zeroed row to an empty table. A negative count is never
// lowered, so such a table grows at every call.
template <typename Row>
void Grow(std::vector<Row>& rows, int& growthsLeft) {
  if (growthsLeft == 0) return;
  if (growthsLeft > 0) --growthsLeft;
  Row extra = rows.empty() ? Row{} : rows.back();
  rows.push_back(extra);
}

bool Missing(const char* name) { return Machine().missing.count(name) != 0; }

// Exported functions of the two libraries.
os::BOOL FakeEnumProcessModules(os::HANDLE process, os::HMODULE* modules, os::DWORD bytes,
                                os::DWORD* needed) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  Object* object = AsObject(process, Kind::Process);
  // Recorded before the checks, so a test sees the size passed even when the call fails.
  Machine().lastEnumModulesBytes = bytes;
  if (object == nullptr || bytes < sizeof(os::HMODULE) || modules == nullptr) return 0;
  // Looked up again by pid at each call, so a process a test removes after OpenProcess fails from
  // then on, though its handle is still open.
  auto it = Machine().processes.find(object->pid);
  if (it == Machine().processes.end() || it->second.modulesFail) return 0;
  // A recognisable, pointer-wide module handle: its high half must survive.
  // Never dereferenced: only compared with what comes back.
  modules[0] = reinterpret_cast<os::HMODULE>(  // NOLINT(performance-no-int-to-ptr)
      ~std::uintptr_t{0} - object->pid);
  if (needed != nullptr) *needed = sizeof(os::HMODULE);
  return 1;
}

os::DWORD FakeGetModuleFileNameExW(os::HANDLE process, os::HMODULE module, char16_t* fileName,
                                   os::DWORD size) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  Object* object = AsObject(process, Kind::Process);
  if (object == nullptr || fileName == nullptr || size == 0) return 0;
  // The expected value is rebuilt from this handle's pid, so a module handle obtained for another
  // process is refused.
  if (module != reinterpret_cast<os::HMODULE>(  // NOLINT(performance-no-int-to-ptr)
                    ~std::uintptr_t{0} - object->pid)) {
    return 0;
  }
  auto it = Machine().processes.find(object->pid);
  if (it == Machine().processes.end() || it->second.fileNameFails) return 0;
  // As on Windows: cut to the buffer, NUL-terminated.
  const std::u16string& path = it->second.path;
  // A size of 0 was refused above, so size - 1 cannot wrap. With size 5, a path of 9 characters
  // gives 4 characters, a NUL and the result 4.
  const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
  std::copy_n(path.data(), n, fileName);
  fileName[n] = u'\0';
  return static_cast<os::DWORD>(n);
}

os::HANDLE FakeCreateToolhelp32Snapshot(os::DWORD flags, os::DWORD /*processId*/) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  if (Machine().snapshotFails || flags != os::kTh32csSnapProcess) return os::InvalidHandleValue();
  auto object = std::make_unique<Object>(Kind::Snapshot);
  object->entries = Machine().snapshot;
  return Open(std::move(object));
}

// One step of a walk. The caller must set dwSize first, as on Windows. Only the process id and the
// file name are written; the other fields keep what they held.
os::BOOL Deliver(os::HANDLE snapshot, os::ProcessEntry32W* entry, bool first) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  Object* object = AsObject(snapshot, Kind::Snapshot);
  if (object == nullptr || entry == nullptr || entry->dwSize != sizeof(os::ProcessEntry32W)) {
    return 0;
  }
  if (first) object->next = 0;
  // The step that finds the end counts too: walking three entries to the end makes four steps.
  ++Machine().snapshotWalkSteps;
  if (object->next >= object->entries.size()) return 0;
  const fake::SnapshotEntry& e = object->entries[object->next++];
  entry->th32ProcessID = e.pid;
  const std::size_t n = std::min<std::size_t>(e.exeFile.size(), os::kMaxPath - 1);
  std::copy_n(e.exeFile.data(), n, entry->szExeFile);
  entry->szExeFile[n] = u'\0';
  return 1;
}

os::BOOL FakeProcess32FirstW(os::HANDLE s, os::ProcessEntry32W* e) { return Deliver(s, e, true); }
os::BOOL FakeProcess32NextW(os::HANDLE s, os::ProcessEntry32W* e) { return Deliver(s, e, false); }

// One function that GetProcAddress can give. The library name must be in lower case, equal to its
// entry in kLibraries, because the two are compared exactly.
struct Export {
  const char* library;
  const char* name;
  os::FARPROC function;
};

// The casts drop each function's signature, so a caller must cast back to the matching type from
// OsApi.h before calling.
const Export kExports[] = {
    {"psapi.dll", "EnumProcessModules", reinterpret_cast<os::FARPROC>(&FakeEnumProcessModules)},
    {"psapi.dll", "GetModuleFileNameExW", reinterpret_cast<os::FARPROC>(&FakeGetModuleFileNameExW)},
    {"kernel32.dll", "CreateToolhelp32Snapshot",
     reinterpret_cast<os::FARPROC>(&FakeCreateToolhelp32Snapshot)},
    {"kernel32.dll", "Process32FirstW", reinterpret_cast<os::FARPROC>(&FakeProcess32FirstW)},
    {"kernel32.dll", "Process32NextW", reinterpret_cast<os::FARPROC>(&FakeProcess32NextW)},
};

// Library handles are the addresses of these names.
const char* const kLibraries[] = {"psapi.dll", "kernel32.dll"};

// Folds ASCII letters only: "PSAPI.dll" becomes "psapi.dll". Any character beyond ASCII turns into
// '?', which no library name here contains.
std::string Lower(const char16_t* name) {
  std::string out;
  for (; *name != u'\0'; ++name) {
    char16_t c = *name;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

// Matches the file name exactly, case included. The pointer goes into the map, so it holds only
// while that entry stays.
const os::common::VersionInfo* VersionOf(const char16_t* fileName) {
  if (fileName == nullptr) return nullptr;
  auto it = Machine().versions.find(fileName);
  return it == Machine().versions.end() ? nullptr : &it->second;
}

}  // namespace

namespace os {

DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL /*order*/, ULONG family, int tableClass,
                          ULONG /*reserved*/) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  auto& m = Machine();
  if (family != kAfInet || tableClass != kTcpTableOwnerPidAll) return kErrorInvalidParameter;
  if (table == nullptr) {
    ++m.tcpSizeCalls;
    const DWORD result = FillTable(m.tcp, m.tcpFails, nullptr, size);
    // Grown after the size was stored, so the answer is already one row short. With one row the
    // caller hears 28 bytes, and its fill call then needs 52.
    Grow(m.tcp, m.tcpGrowthsLeft);
    return result;
  }
  ++m.tcpFillCalls;
  const DWORD result = FillTable(m.tcp, m.tcpFails, table, size);
  // A refused fill reports a new size and is a size call in effect, so the table may grow again.
  // With a count of -1, a buffer of exactly the reported size is never enough.
  if (result == kErrorInsufficientBuffer) Grow(m.tcp, m.tcpGrowthsLeft);
  return result;
}

// Grows in the same two places as the TCP table, but only its fill calls are counted.
DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL /*order*/, ULONG family, int tableClass,
                          ULONG /*reserved*/) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  auto& m = Machine();
  if (family != kAfInet || tableClass != kUdpTableOwnerPid) return kErrorInvalidParameter;
  if (table == nullptr) {
    const DWORD result = FillTable(m.udp, m.udpFails, nullptr, size);
    Grow(m.udp, m.udpGrowthsLeft);
    return result;
  }
  ++m.udpFillCalls;
  const DWORD result = FillTable(m.udp, m.udpFails, table, size);
  if (result == kErrorInsufficientBuffer) Grow(m.udp, m.udpGrowthsLeft);
  return result;
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL /*inheritHandle*/, DWORD processId) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  auto& m = Machine();
  // Counts refused openings as well.
  ++m.openProcessCalls;
  // Exactly these two rights must be asked for; more or fewer are refused.
  if (desiredAccess != (kProcessQueryInformation | kProcessVmRead)) return nullptr;
  auto it = m.processes.find(processId);
  if (it == m.processes.end() || !it->second.openable) return nullptr;
  auto object = std::make_unique<Object>(Kind::Process);
  object->pid = processId;
  return Open(std::move(object));
}

BOOL CloseHandle(HANDLE handle) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  if (handle == nullptr || handle == InvalidHandleValue()) return 0;
  // The object is gone after this, so a handle may be closed only once.
  delete static_cast<Object*>(handle);
  --Machine().openHandles;
  return 1;
}

BOOL ProcessImageIsLocal(HANDLE process) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  Object* object = AsObject(process, Kind::Process);
  if (object == nullptr) return 0;
  auto it = Machine().processes.find(object->pid);
  // A process that has left the table answers FALSE, like one marked foreignFile.
  return it != Machine().processes.end() && !it->second.foreignFile ? 1 : 0;
}

void EndProcessLookups() {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  ++Machine().endLookupsCalls;
  // Lets a test see whether a process was opened after the end was announced: openProcessCalls is
  // then larger than this value.
  Machine().openingsAtEnd = Machine().openProcessCalls;
}

DWORD ProcessImageHostPath(HANDLE process, char16_t* fileName, DWORD size) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  Object* object = AsObject(process, Kind::Process);
  if (object == nullptr || fileName == nullptr || size == 0) return 0;
  auto it = Machine().hostPaths.find(object->pid);
  // A path that does not fit with its NUL is refused, not cut: 10 characters need a size of 11.
  if (it == Machine().hostPaths.end() || it->second.size() >= size) return 0;
  const std::u16string& path = it->second;
  std::copy(path.begin(), path.end(), fileName);
  fileName[path.size()] = u'\0';
  return static_cast<DWORD>(path.size());
}

HMODULE LoadLibraryW(const char16_t* fileName) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  if (fileName == nullptr) return nullptr;
  const std::string name = Lower(fileName);
  // Taken by reference because the address of the array element becomes the handle; a copy's
  // address would die with the loop.
  for (const char* const& library : kLibraries) {
    if (name == library) {
      for (const std::string& gone : Machine().missing) {
        // Names in missing are lowered too, so "PSAPI.dll" there hides the library however the
        // caller spells it.
        if (Lower(std::u16string(gone.begin(), gone.end()).c_str()) == name) return nullptr;
      }
      return const_cast<char**>(&library);
    }
  }
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  if (module == nullptr || procName == nullptr) return nullptr;
  // The handle must come from LoadLibraryW, since it is read as a pointer to the library's name.
  const char* library = *static_cast<const char* const*>(module);
  for (const Export& e : kExports) {
    if (std::strcmp(e.library, library) == 0 && std::strcmp(e.name, procName) == 0) {
      // Function names in missing must match in case, unlike library names.
      return Missing(procName) ? nullptr : e.function;
    }
  }
  return nullptr;
}

DWORD GetFileVersionInfoSizeW(const char16_t* fileName, DWORD* handle) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  if (handle != nullptr) *handle = 0;
  ++Machine().versionSizeCalls;
  const auto* info = VersionOf(fileName);
  return info == nullptr ? 0 : static_cast<DWORD>(common::EncodedSize(*info));
}

BOOL GetFileVersionInfoW(const char16_t* fileName, DWORD /*handle*/, DWORD len, void* data) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  ++Machine().versionReadCalls;
  const auto* info = VersionOf(fileName);
  // versionReadFails is looked at only here, so the size call before it still succeeds.
  if (info == nullptr || data == nullptr || Machine().versionReadFails) return 0;
  if (len < common::EncodedSize(*info)) return 0;
  common::Encode(*info, data);
  return 1;
}

BOOL VerQueryValueW(const void* block, const char16_t* subBlock, void** buffer, UINT* len) {
  const std::lock_guard<std::recursive_mutex> lock(Calls());
  // Tested here because making a string view of a null pointer would read through it. Query checks
  // the other pointers.
  if (subBlock == nullptr) return 0;
  return common::Query(block, subBlock, buffer, len) ? 1 : 0;
}

}  // namespace os
