// Joins socket inodes to the processes holding them: one scan of
// <root>/[0-9]*/fd/* per refresh. The TCP and UDP reads of one refresh share
// the scan when it is recent and, for every socket of the second read, either
// found its holder or saw that socket exist before it started.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "os/linux/Endpoint.h"

namespace linuxos {

// Sets pid of every record: the lowest pid holding its inode, or 0 when the
// inode is 0 or no readable fd directory holds it. `existing` lists sockets
// read just before this call (the other table's dump): a scan that knows they
// already existed may serve that table's read as well.
void AssignOwners(std::span<EndpointRecord> records, const std::string& procRoot,
                  std::span<const EndpointRecord> existing = {});

// How many fd scans this process has made, for tests that count them.
std::uint64_t OwnerScanCount();

// Called after every scan; null (the default) calls nothing. Tests use it to
// change the machine between the scan and the lookups that follow it.
void SetAfterScanHook(void (*hook)());

// The start time (field 22 of /proc/PID/stat) that the latest scan read for
// a process it found holding a socket; nothing for any other pid. A pid
// whose start time differs now has been given to another process since.
std::optional<std::uint64_t> ScannedStartTime(std::uint32_t pid);

}  // namespace linuxos
