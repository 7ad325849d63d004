// The stack canary's value and the checks' failure path, in place of
// libssp's. libssp seeds its canary through CryptAcquireContext, which loads
// the crypto provider's DLLs, and their own imports are looked for beside
// the exe first: a planted copy there would be loaded into the program.
// The value here is mixed from the clock, the counters, the ids and the
// stack's randomised address, as the platform's own compilers seed theirs.
#include <windows.h>
#include <x86intrin.h>

#include <cstdint>

namespace {

// Ends the process at once, as a failed security check does on Windows:
// nothing on the smashed stack is trusted any more.
[[noreturn]] __attribute__((no_stack_protector)) void Fail() {
  OutputDebugStringA("vantro: stack smashing detected, or a checked copy overran");
  TerminateProcess(GetCurrentProcess(), 0xC0000409);  // STATUS_STACK_BUFFER_OVERRUN
  __builtin_trap();
}

}  // namespace

extern "C" {

// Non-zero from the start; replaced before main and before any
// constructor of the program's own.
std::uintptr_t __stack_chk_guard = 0x2f8d5b1c6e3a9740u;

[[noreturn]] __attribute__((no_stack_protector)) void __stack_chk_fail() { Fail(); }
// The _FORTIFY_SOURCE checks (libssp's __memcpy_chk and the others) end here.
[[noreturn]] __attribute__((no_stack_protector)) void __chk_fail() { Fail(); }

}  // extern "C"

namespace {

__attribute__((constructor(101), no_stack_protector)) void SeedStackGuard() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  std::uintptr_t value = (std::uintptr_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  value ^= std::uintptr_t{GetCurrentProcessId()} << 32 | GetCurrentThreadId();
  value ^= static_cast<std::uintptr_t>(counter.QuadPart) << 16;
  value ^= __rdtsc();
  value ^= reinterpret_cast<std::uintptr_t>(&value);
  // A zero low byte: a string copied over the canary cannot rebuild it.
  __stack_chk_guard = value & ~std::uintptr_t{0xFF};
}

}  // namespace
