// /proc/PID/stat, cmdline and comm as a process can make them: its name may
// hold ')', spaces, newlines and any bytes; its arguments may be rewritten.
// The input is split at the first two 0xFF bytes into stat, cmdline and
// comm; the first byte says whether an exe link target (the stat text) is there.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "os/linux/ProcFiles.h"

namespace {

std::string_view NextPart(std::string_view& rest) {
  const std::size_t cut = std::min(rest.find('\xFF'), rest.size());
  const std::string_view part = rest.substr(0, cut);
  rest.remove_prefix(std::min(cut + 1, rest.size()));
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool exeReadable = (data[0] & 1) != 0;
  std::string_view rest = fuzz::AsText(data + 1, size - 1);
  const std::string_view stat = NextPart(rest);
  const std::string_view cmdline = NextPart(rest);
  const std::string_view commFile = rest;

  if (const std::optional<linuxos::StatFields> fields = linuxos::ParseStat(stat)) {
    fuzz::RequireInside(fields->comm, stat);
  }
  const std::string_view comm = linuxos::CommFromCommFile(commFile);
  fuzz::RequireInside(comm, commFile);
  const std::string_view argv0 = linuxos::Argv0(cmdline);
  fuzz::RequireInside(argv0, cmdline);
  fuzz::Require(argv0.find('\0') == std::string_view::npos);

  const std::optional<std::string> exe =
      exeReadable ? std::optional<std::string>(std::string(stat)) : std::nullopt;
  const std::string_view name = linuxos::SnapshotName(exe, cmdline, comm);
  if (exe && !exe->empty()) {
    fuzz::RequireInside(name, *exe);
    fuzz::Require(name.find('/') == std::string_view::npos);
  } else if (!name.empty()) {
    const auto inside = [&](std::string_view whole) {
      const auto b = reinterpret_cast<std::uintptr_t>(whole.data());
      const auto p = reinterpret_cast<std::uintptr_t>(name.data());
      return p >= b && p + name.size() <= b + whole.size();
    };
    fuzz::Require(inside(cmdline) || inside(comm));
  }
  return 0;
}
