// Joins socket inodes to the processes holding them: one scan of
// <root>/[0-9]*/fd/* per refresh. The TCP read enters the UDP sockets listed
// just before its scan too, so the UDP read that follows shares the scan
// when every socket it lists was known to it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "os/linux/Endpoint.h"

namespace linuxos {

// Drops the records of a socket already listed (a dump read in parts while
// sockets come and go can list one twice; it keeps its first place), then
// sets the pid of every record: the lowest pid holding its inode, or 0 when
// the inode is 0 or no readable fd directory holds it. All the tables given
// are served by one scan: the latest one, once, when it is recent and its
// tables listed every socket given here; else a new one.
void AssignOwners(std::initializer_list<std::vector<EndpointRecord>*> tables,
                  const std::string& procRoot);

// The latest scan has served the table read with it a second time (a list
// kept from that read): it serves no further read.
void EndScanSharing();

// How many fd scans this process has made, for tests that count them.
std::uint64_t OwnerScanCount();

// Called after every scan; null (the default) calls nothing. Tests use it to
// change the machine between the scan and the lookups that follow it.
void SetAfterScanHook(void (*hook)());

// The start time (field 22 of /proc/PID/stat) that the latest scan read for
// a process it found holding a listed socket; nothing for any other pid. A
// pid whose start time differs now has been given to another process since.
// kUnknownStartTime, which no process has, when the holder's start time
// could not be read (it ended during the scan).
std::optional<std::uint64_t> ScannedStartTime(std::uint32_t pid);
inline constexpr std::uint64_t kUnknownStartTime = UINT64_MAX;

// The exe link of the process the latest scan found holding a listed
// socket under this pid, held open (O_PATH) since the scan: readlinkat(fd,
// "") reads what that very process runs now, and fails once it has ended,
// whoever has its pid by then. -1 when none is held: another pid, a
// process whose start time was not read, more holders than the scan keeps
// links for, or a /proc that is not the kernel's, or after ReleaseExeLinks.
// Valid until the next scan or ReleaseExeLinks.
int ScannedExeLink(std::uint32_t pid);

// Closes the exe links the latest scan holds; what else it learnt stays.
void ReleaseExeLinks();

}  // namespace linuxos
