// The version-information reader over damaged blocks. The block's own size
// word is what the reader trusts (GetFileVersionInfoW wrote it for a block of
// that size), so the harness keeps that word within the bytes it has; every
// other byte is the fuzzer's. The first byte picks the sub-block asked for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "os/common/VersionBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::u16string subBlock;
  switch (data[0] % 4) {
    case 0:
      subBlock = u"\\VarFileInfo\\Translation";
      break;
    case 1:
      subBlock = u"\\StringFileInfo\\040904B0\\FileDescription";
      break;
    case 2:
      subBlock = u"\\StringFileInfo\\040904B0\\CompanyName";
      break;
    default:
      subBlock = u"\\StringFileInfo\\";
      for (std::size_t i = 1; i < size && i < 9; ++i) subBlock += static_cast<char16_t>(data[i]);
      break;
  }
  // Whole words only, at least the magic and the size: what a block always has.
  const std::size_t blockBytes = std::max<std::size_t>(8, (size - 1) & ~std::size_t{3});
  std::vector<std::uint32_t> block(blockBytes / 4, 0);
  std::memcpy(block.data(), data + 1, std::min(size - 1, blockBytes));
  if (block[1] > blockBytes) block[1] = static_cast<std::uint32_t>(blockBytes);

  void* value = nullptr;
  std::uint32_t len = 0;
  if (!os::common::Query(block.data(), subBlock, &value, &len)) return 0;
  const auto begin = reinterpret_cast<std::uintptr_t>(block.data());
  const auto at = reinterpret_cast<std::uintptr_t>(value);
  const std::size_t bytes = subBlock == u"\\VarFileInfo\\Translation" ? len : std::size_t{len} * 2;
  fuzz::Require(at >= begin && at + bytes <= begin + block[1]);
  return 0;
}
