// A programmable OS layer for the core's tests: tables, processes, a process
// snapshot and version resources that a test sets up, plus switches that make
// any single operation fail or be missing. It also counts open handles, so a
// test can see that everything opened was closed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/OsApi.h"
#include "os/common/VersionBlock.h"

namespace fake {

struct Process {
  bool openable = true;        // OpenProcess gives a handle
  bool modulesFail = false;    // EnumProcessModules fails
  bool fileNameFails = false;  // GetModuleFileNameExW fails
  std::u16string path;         // the first module's full path
  bool foreignFile = false;    // ProcessImageIsLocal answers FALSE
};

struct SnapshotEntry {
  std::uint32_t pid = 0;
  std::u16string exeFile;
};

struct State {
  std::vector<os::MibTcpRowOwnerPid> tcp;
  std::vector<os::MibUdpRowOwnerPid> udp;
  bool tcpFails = false;  // the fill call returns an error other than "too small"
  bool udpFails = false;
  // Rows added to the table after each size call, for this many size calls
  // (-1: every time); models a table that grows during the read.
  int tcpGrowthsLeft = 0;
  int udpGrowthsLeft = 0;

  std::map<std::uint32_t, Process> processes;
  // What ProcessImageHostPath gives for a process id (none: 0).
  std::map<std::uint32_t, std::u16string> hostPaths;
  std::vector<SnapshotEntry> snapshot;
  bool snapshotFails = false;  // CreateToolhelp32Snapshot gives an invalid handle

  std::map<std::u16string, os::common::VersionInfo> versions;
  bool versionReadFails = false;  // GetFileVersionInfoW fails after the size call

  // Exported names ("EnumProcessModules", "Process32NextW", ...) and library
  // names ("PSAPI.dll") that cannot be had.
  std::set<std::string> missing;

  // Counters the tests read.
  int tcpSizeCalls = 0;
  int tcpFillCalls = 0;
  int udpFillCalls = 0;
  int openHandles = 0;
  int openProcessCalls = 0;
  int endLookupsCalls = 0;  // EndProcessLookups
  int openingsAtEnd = -1;   // openProcessCalls at the latest EndProcessLookups
  int snapshotWalkSteps = 0;
  int versionSizeCalls = 0;  // GetFileVersionInfoSizeW
  int versionReadCalls = 0;  // GetFileVersionInfoW
  std::uint32_t lastEnumModulesBytes = 0;
};

// The one fake machine. Reset() puts it back to an empty, working state.
State& Machine();
void Reset();

}  // namespace fake
