// librpm, bound at run time with dlopen/dlsym as the Windows program binds
// PSAPI. Reading the rpm database through the host's own librpm reads
// whichever backend that host's rpm wrote (sqlite, ndb, Berkeley DB) with
// the same checks rpm applies, and the Debian package gains no dependency:
// a machine without librpm simply has no rpm source.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace linuxos::packages::rpm {

// librpm's handles, opaque to us.
using Ts = void*;
using Iterator = void*;
using Header = void*;
using TagData = void*;

// The few calls a read needs. librpm keeps global state (macros, log) and is
// not safe to call from two threads: hold LibraryLock() around any use.
struct Api {
  int (*readConfigFiles)(const char* file, const char* target);
  int (*pushMacro)(void* context, const char* name, const char* options, const char* body,
                   int level);
  int (*popMacro)(void* context, const char* name);
  Ts (*tsCreate)();
  Ts (*tsFree)(Ts ts);
  int (*tsSetRootDir)(Ts ts, const char* rootDir);
  int (*tsOpenDB)(Ts ts, int mode);
  Iterator (*tsInitIterator)(Ts ts, std::int32_t tag, const void* key, std::size_t keyLength);
  Header (*nextIterator)(Iterator iterator);
  Iterator (*freeIterator)(Iterator iterator);
  const char* (*headerGetString)(Header header, std::int32_t tag);
  int (*headerGet)(Header header, std::int32_t tag, TagData data, std::uint32_t flags);
  TagData (*tdNew)();
  TagData (*tdFree)(TagData data);
  void (*tdFreeData)(TagData data);
  std::uint32_t (*tdCount)(TagData data);
  int (*tdNext)(TagData data);
  const char* (*tdGetString)(TagData data);
  std::uint32_t* (*tdGetUint32)(TagData data);
};

std::mutex& LibraryLock();

// The bound functions of the first listed library that loads with all of
// them and reads its configuration; nullptr when there is none. Loads once
// per name and never unloads (librpm keeps global state and exit hooks).
// Call with LibraryLock() held.
const Api* LoadApi();

// The library names tried, newest first (librpm.so.10, .9, .8, ...). Tests
// give names that do not exist, or a library without librpm's functions,
// to stand for a machine without librpm.
void SetLibraryNames(std::vector<std::string> names);

}  // namespace linuxos::packages::rpm
