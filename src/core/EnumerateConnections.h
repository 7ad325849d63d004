// The endpoint tables and the process lookups behind every row of the list.
// Plain functions over plain records; failures are a Boolean or an empty text.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/OsApi.h"

struct TConnection {
  std::uint8_t Protocol;  // 0 = TCP, 1 = UDP
  std::uint32_t ConnectionState;
  std::uint32_t LocalAddress;  // network byte order: first octet in the low byte
  std::uint32_t LocalRawPort;  // network-order port in the low 16 bits
  std::uint32_t RemoteAddress;
  std::uint32_t RemoteRawPort;
  std::uint32_t ProcessID;
};

using TConnectionArray = std::vector<TConnection>;

// Indexed by ConnectionState; index 0 is the (empty) state of every UDP row.
extern const std::array<std::u16string_view, 13> TcpStateNames;

// Appends every TCP row, then every UDP row. False when either table could
// not be read; when TCP fails, UDP is not read at all.
bool GetConnections(TConnectionArray& connections);
bool GetTcpConnections(TConnectionArray& connections);
bool GetUdpConnections(TConnectionArray& connections);

std::u16string IpAddressToStr(std::uint32_t address);
std::uint32_t RawPortToPort(std::uint32_t rawPort);

// The state's text; a state the table does not know shows its number.
std::u16string StateText(std::uint32_t state);

// The same two texts written over `text`, which keeps its room: a refresh
// makes them once per row into the places of the rows before.
void AssignIpAddress(std::u16string& text, std::uint32_t address);
void AssignStateText(std::u16string& text, std::uint32_t state);

// Full path of the process's executable, or empty.
std::u16string GetProcessFileName(std::uint32_t processId);

// The executable's path as GetProcessFileName gives it, and whether the file
// at that path here is the one the process runs. A process that sees another
// file system under the same path (another mount namespace, a container)
// runs a file whose description the path would not give.
// describedBy: where that is not so but the file the process runs is proven
// to be one at another path here (a sandboxed app's deployed file), that
// path; its description is the row's.
struct ProcessImage {
  std::u16string path;
  bool fileIsOurs = false;
  std::u16string describedBy;
};
ProcessImage GetProcessImage(std::uint32_t processId);

// The executable file name the snapshot holds for the process, or empty.
std::u16string GetSnapshotExeName(os::HANDLE snapshot, std::uint32_t processId);

// The snapshot's names by process id. A lookup walks on from where the last
// one stopped, up to the first entry of the pid asked for, keeping every
// name it passes: a refresh walks the snapshot at most once instead of once
// per row, and only as far as its rows need. Each answer is exactly
// GetSnapshotExeName's: the first entry of a repeated pid, empty for a pid
// the snapshot lacks or an invalid snapshot.
class SnapshotNames {
 public:
  explicit SnapshotNames(os::HANDLE snapshot) : snapshot_(snapshot) {}

  [[nodiscard]] const std::u16string& Find(std::uint32_t processId);

 private:
  // The snapshot's next entry; false at its end or when it cannot be walked.
  bool Next(os::ProcessEntry32W& entry);

  os::HANDLE snapshot_;
  std::mutex mutex_;  // rows are made on several threads
  bool started_ = false;
  bool ended_ = false;
  std::unordered_map<std::uint32_t, std::u16string> names_;
};

// "description / company", "description", or empty.
std::u16string GetFileDescription(std::u16string_view fileName);

// GetFileDescription read once per distinct path: rows of one refresh share
// a handful of executables. One lives for one refresh, so an upgraded file
// is read again next time; nothing is keyed by process id.
class Descriptions {
 public:
  [[nodiscard]] const std::u16string& Of(const std::u16string& fileName);

 private:
  // Rows are made on several threads. They share the cache, and one file's
  // version data is read at a time, so no OS layer needs version lookups
  // that are safe side by side.
  std::mutex mutex_;
  std::unordered_map<std::u16string, std::u16string> byPath_;
};

// The process snapshot for one refresh, released on every path.
class ProcessSnapshot {
 public:
  ProcessSnapshot();
  ~ProcessSnapshot();
  ProcessSnapshot(const ProcessSnapshot&) = delete;
  ProcessSnapshot& operator=(const ProcessSnapshot&) = delete;

  [[nodiscard]] os::HANDLE Handle() const { return handle_; }
  [[nodiscard]] bool Valid() const;

 private:
  os::HANDLE handle_;
};
