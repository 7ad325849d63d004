// The load generator owns its descriptors with the Linux layer's owner.
#pragma once

#include "os/linux/UniqueFd.h"

namespace loadgen {

using Fd = linuxos::UniqueFd;

}  // namespace loadgen
