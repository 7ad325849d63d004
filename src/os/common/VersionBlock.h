// The version-information block of the layers that are not Windows: a flat,
// self-describing encoding of translations and string values, built by
// GetFileVersionInfoW and read by VerQueryValueW. Reading checks every
// length against the block's size, so a damaged block answers "not found".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os::common {

struct VersionString {
  std::u16string key;  // "040904B0\\FileDescription"
  std::u16string value;
};

struct VersionInfo {
  std::vector<std::uint32_t> translations;  // language id | code page << 16, as stored
  std::vector<VersionString> strings;
};

// Size in bytes of the encoded block.
std::size_t EncodedSize(const VersionInfo& info);

// Writes the block into out (at least EncodedSize bytes, 4-byte aligned).
void Encode(const VersionInfo& info, void* out);

// VerQueryValueW over an encoded block of `size` bytes (the size is read from
// the block itself). On success *value points into the block and *len is
// bytes for "\VarFileInfo\Translation", characters without the NUL for
// "\StringFileInfo\KEY\Name".
bool Query(const void* block, std::u16string_view subBlock, void** value, std::uint32_t* len);

// Encodes a translation entry from its language id and code page.
constexpr std::uint32_t Translation(std::uint16_t language, std::uint16_t codePage) {
  return static_cast<std::uint32_t>(language) | (static_cast<std::uint32_t>(codePage) << 16);
}

}  // namespace os::common
