// The Windows headers the layer needs, and the one conversion
// between the program's UTF-16 texts and the platform's wide characters.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include "os/OsApi.h"

namespace winos {

// wchar_t is a 16-bit UTF-16 unit on Windows, exactly char16_t's shape.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline ::DWORD* Dword(os::DWORD* value) { return reinterpret_cast<::DWORD*>(value); }

}  // namespace winos
