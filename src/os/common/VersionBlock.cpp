/*
 * Packs translations and key/value texts into one flat block and finds them again by walking it.
 * EncodedSize and Encode both step by StringBytes, so the size announced is the size written.
 * Query takes the total from the header and then moves through the block with Reader, which
 * refuses any step past that total. What it finds is not copied: the result points into the block
 * and lives only as long as it does.
 */
#include "os/common/VersionBlock.h"

#include <cstring>

namespace os::common {
namespace {

// Layout, all fields 32-bit little-endian words unless said otherwise:
//   magic, total size in bytes, translation count, translations...,
//   string count, then per string: key chars, value chars, key (UTF-16),
//   NUL, value (UTF-16), NUL, padding to a 4-byte boundary.
constexpr std::uint32_t kMagic = 0x56534E56;  // "VNSV"

// Rounds up to a multiple of four: 10 becomes 12, and 12 stays 12.
std::size_t Padded(std::size_t bytes) { return (bytes + 3) & ~std::size_t{3}; }

// The 8 is the two count words. Key "ab" with value "c" takes (2+1+1+1)*2 = 10 bytes, padded to
// 12, so 20 in all.
std::size_t StringBytes(const VersionString& s) {
  return 8 + Padded((s.key.size() + 1 + s.value.size() + 1) * sizeof(char16_t));
}

class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool Word(std::uint32_t* out) {
    // Compared by subtraction, which cannot wrap because pos_ never passes size_.
    if (size_ - pos_ < 4) return false;
    std::memcpy(out, data_ + pos_, 4);
    pos_ += 4;
    return true;
  }
  bool Skip(std::size_t bytes) {
    if (size_ - pos_ < bytes) return false;
    pos_ += bytes;
    return true;
  }
  [[nodiscard]] const unsigned char* Here() const { return data_ + pos_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool EqualsKey(const unsigned char* chars, std::uint32_t count, std::u16string_view key) {
  if (count != key.size()) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    char16_t c = 0;
    // Copied out unit by unit, so the text is read without a cast to char16_t. The comparison is
    // exact, case included.
    std::memcpy(&c, chars + std::size_t{i} * 2, 2);
    if (c != key[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t EncodedSize(const VersionInfo& info) {
  // Magic, total and translation count make 12 bytes, the string count 4. An empty info thus gives
  // 16, the smallest total Query accepts.
  std::size_t bytes = 12 + 4 * info.translations.size() + 4;
  for (const auto& s : info.strings) bytes += StringBytes(s);
  return bytes;
}

void Encode(const VersionInfo& info, void* out) {
  auto* p = static_cast<unsigned char*>(out);
  const std::size_t total = EncodedSize(info);
  std::memset(p, 0, total);
  auto put = [&p](std::uint32_t w) {
    std::memcpy(p, &w, 4);
    p += 4;
  };
  // A text and its NUL (the block was cleared above, so the NUL is there).
  auto putText = [&p](std::u16string_view text) {
    for (const char16_t c : text) {
      std::memcpy(p, &c, 2);
      p += 2;
    }
    p += 2;
  };
  put(kMagic);
  put(static_cast<std::uint32_t>(total));
  put(static_cast<std::uint32_t>(info.translations.size()));
  for (std::uint32_t t : info.translations) put(t);
  put(static_cast<std::uint32_t>(info.strings.size()));
  for (const auto& s : info.strings) {
    unsigned char* start = p;
    put(static_cast<std::uint32_t>(s.key.size()));
    put(static_cast<std::uint32_t>(s.value.size()));
    putText(s.key);
    putText(s.value);
    // Steps over the padding, so the next record starts where Query will look for it.
    p = start + StringBytes(s);
  }
}

bool Query(const void* block, std::u16string_view subBlock, void** value, std::uint32_t* len) {
  if (block == nullptr || value == nullptr || len == nullptr) return false;
  const auto* data = static_cast<const unsigned char*>(block);
  std::uint32_t magic = 0;
  std::uint32_t total = 0;
  // These eight bytes are read before any length is known, so the block must hold at least that
  // many.
  std::memcpy(&magic, data, 4);
  std::memcpy(&total, data + 4, 4);
  if (magic != kMagic || total < 16) return false;
  Reader r(data, total);
  r.Skip(8);
  std::uint32_t translations = 0;
  if (!r.Word(&translations) || translations > total / 4) return false;
  const unsigned char* translationData = r.Here();
  if (!r.Skip(std::size_t{translations} * 4)) return false;

  if (subBlock == u"\\VarFileInfo\\Translation") {
    if (translations == 0) return false;
    *value = const_cast<unsigned char*>(translationData);
    *len = translations * 4;
    return true;
  }
  constexpr std::u16string_view kStrings = u"\\StringFileInfo\\";
  if (subBlock.substr(0, kStrings.size()) != kStrings) return false;
  // "\StringFileInfo\040904B0\FileDescription" leaves "040904B0\FileDescription", the form
  // VersionString::key has.
  const std::u16string_view key = subBlock.substr(kStrings.size());

  std::uint32_t count = 0;
  if (!r.Word(&count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t keyChars = 0;
    std::uint32_t valueChars = 0;
    if (!r.Word(&keyChars) || !r.Word(&valueChars)) return false;
    if (keyChars > total || valueChars > total) return false;
    const std::size_t body = Padded((std::size_t{keyChars} + 1 + valueChars + 1) * 2);
    const unsigned char* keyData = r.Here();
    if (!r.Skip(body)) return false;
    // The first match wins when a key occurs twice. An empty value still counts as found, with
    // length 0.
    if (EqualsKey(keyData, keyChars, key)) {
      *value = const_cast<unsigned char*>(keyData + (std::size_t{keyChars} + 1) * 2);
      *len = valueChars;
      return true;
    }
  }
  return false;
}

}  // namespace os::common
