// Joins socket inodes to the processes holding them: one scan of
// <root>/[0-9]*/fd/* per table read at most; the TCP and UDP reads of one
// refresh share a scan when it is recent and knows all of the second's sockets.
#pragma once

#include <span>
#include <string>

#include "os/linux/Endpoint.h"

namespace linuxos {

// Sets pid of every record: the lowest pid holding its inode, or 0 when the
// inode is 0 or no readable fd directory holds it.
void AssignOwners(std::span<EndpointRecord> records, const std::string& procRoot);

}  // namespace linuxos
