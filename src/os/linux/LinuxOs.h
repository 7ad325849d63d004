// Settings of the Linux layer that tests need: where it reads /proc and
// keeps the package index, and a switch that makes any single operation
// fail or be missing. The program itself never changes them. Tests change
// where it reads and keeps things through testing::ScopedSettings
// (tests/os/linux/ScopedSettings.h), which puts them back.
#pragma once

#include <mutex>
#include <string>

namespace linuxos {

// Default "/proc". Tests point it at a fixture tree.
void SetProcRoot(std::string root);
const std::string& ProcRoot();

// Drops what a table read keeps for the read that follows it (the pending
// table of a size call, the UDP table the TCP read listed) and ends the
// sharing of the latest fd scan: the next read of either table is made
// afresh. Tests that bind a socket and then read one table call it first.
void DropKeptTables();

// Where each package source reads its database is not here but in the
// one list of sources, with the directories of its line (SetDatabaseDir,
// packages/PackageSource.h).

// Where the package index is kept between runs. Default: the user's cache
// directory (packages/IndexStore.h); "" keeps nothing. Tests point it at a temp dir.
void SetIndexStoreDir(std::string dir);
const std::string& IndexStoreDir();

// Held by every lookup in the package index and the installed apps'
// caches: a refresh makes its rows on several threads, and those lookups
// serve one at a time. Recursive, as one lookup may lead to another.
std::recursive_mutex& AppLookupLock();

// Drops the package index held in memory, so the next lookup finds it as a
// new process would: in the store, or by reading the database.
void ForgetPackageIndex();

// Makes the next lookup check the databases' stamps (and try again a source
// that could not be read) at once, instead of when its interval is over.
void RecheckPackageIndex();

// Seconds added to the wall clock by which a database file's change counts
// as settled (packages/PackageFiles.h); tests move it on instead of waiting.
void SetStampClockAhead(long long seconds);
long long StampClockAhead();

enum class Op : unsigned {
  GetExtendedTcpTable,
  GetExtendedUdpTable,
  Netlink,              // the socket-diagnostics dump; failing it forces the /proc/net reader
  NetlinkBothFamilies,  // the one-request TCP dump; failing it asks family by family
  OpenProcess,
  EnumProcessModules,
  GetModuleFileNameExW,
  CreateToolhelp32Snapshot,
  Process32FirstW,
  Process32NextW,
  GetFileVersionInfoSizeW,
  GetFileVersionInfoW,
  VerQueryValueW,
  Count
};

enum class Fault { None, Fail, Unavailable };

// Fail: the call reports failure. Unavailable: for the functions bound at run
// time, GetProcAddress does not find it; for the others, the same as Fail.
void SetFault(Op op, Fault fault);
Fault FaultOf(Op op);
bool Failing(Op op);  // FaultOf(op) != Fault::None
void ClearFaults();

}  // namespace linuxos
