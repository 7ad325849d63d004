// OpenProcess and the two process-status functions. A process handle holds
// the pid and the exe link target read while opening, so one row costs one
// readlink and the module functions make no syscall of their own.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "os/linux/Handles.h"
#include "os/linux/LinuxOs.h"
#include "os/linux/ProcFiles.h"
#include "os/linux/ProcessOps.h"
#include "text/Utf.h"

namespace linuxos {
namespace {

class ProcessObject final : public Object {
 public:
  ProcessObject(os::DWORD pid, std::optional<std::string> exe) : pid_(pid), exe_(std::move(exe)) {}
  [[nodiscard]] const std::optional<std::string>& Exe() const { return exe_; }
  // The one module handle this process gives out: an address only this
  // handle owns, so a module of another handle is told apart.
  [[nodiscard]] os::HMODULE Module() { return &exe_; }
  [[nodiscard]] os::DWORD Pid() const { return pid_; }

 private:
  os::DWORD pid_;
  std::optional<std::string> exe_;
};

std::string ProcessDir(os::DWORD pid) {
  std::string dir = ProcRoot();
  dir += '/';
  dir += std::to_string(pid);
  return dir;
}

}  // namespace

os::BOOL EnumProcessModules(os::HANDLE process, os::HMODULE* modules, os::DWORD bytes,
                            os::DWORD* bytesNeeded) {
  if (Failing(Op::EnumProcessModules)) return 0;
  auto* object = Lookup<ProcessObject>(process);
  if (object == nullptr || modules == nullptr || bytes < sizeof(os::HMODULE)) return 0;
  // A zombie, a kernel thread or another user's process has no readable exe link.
  if (!object->Exe()) return 0;
  modules[0] = object->Module();
  if (bytesNeeded != nullptr) *bytesNeeded = sizeof(os::HMODULE);
  return 1;
}

os::DWORD GetModuleFileNameExW(os::HANDLE process, os::HMODULE module, char16_t* fileName,
                               os::DWORD size) {
  if (Failing(Op::GetModuleFileNameExW)) return 0;
  auto* object = Lookup<ProcessObject>(process);
  if (object == nullptr || fileName == nullptr || size == 0 || !object->Exe()) return 0;
  if (module != nullptr && module != object->Module()) return 0;
  const std::u16string path = text::Utf8ToUtf16(*object->Exe());
  std::size_t chars = std::min<std::size_t>(path.size(), size - 1);
  // A cut path never ends on the first half of a surrogate pair, so the text
  // stays valid UTF-16.
  if (chars < path.size() && chars > 0 && path[chars - 1] >= 0xD800 && path[chars - 1] <= 0xDBFF) {
    --chars;
  }
  std::copy_n(path.data(), chars, fileName);
  fileName[chars] = u'\0';
  return static_cast<os::DWORD>(chars);
}

}  // namespace linuxos

namespace os {

HANDLE OpenProcess(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, DWORD processId) {
  if (linuxos::Failing(linuxos::Op::OpenProcess)) return nullptr;
  // Pid 0 stands for "no owner" in the tables (TIME_WAIT, another user's
  // socket); like the idle process on Windows it cannot be opened.
  if (processId == 0) return nullptr;
  const std::string dir = linuxos::ProcessDir(processId);
  std::optional<std::string> exe = linuxos::ReadLink(dir + "/exe");
  // Without a readable exe link the process may still be alive (a zombie, a
  // kernel thread, another user's); only then does its directory need a look.
  if (!exe && ::access(dir.c_str(), F_OK) != 0) return nullptr;
  if (exe && exe->empty()) exe.reset();
  return linuxos::Register(std::make_unique<linuxos::ProcessObject>(processId, std::move(exe)));
}

BOOL ProcessImageIsLocal(HANDLE process) {
  return linuxos::Lookup<linuxos::ProcessObject>(process) != nullptr ? 1 : 0;
}

}  // namespace os
