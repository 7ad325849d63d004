// The sum a kept package image carries: the same whether the bytes come in
// one piece or many, and the same from the loop built for AVX-512 as from
// the plain one, so an image kept by one build or machine verifies on any.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "os/linux/packages/ImageChecksum.h"

namespace linuxos::packages::image {
namespace {

std::vector<std::byte> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<std::byte> bytes(size);
  for (std::byte& b : bytes) b = static_cast<std::byte>(random());
  return bytes;
}

std::uint64_t SumInPieces(std::span<const std::byte> bytes, std::size_t piece) {
  Checksum sum;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    sum.Add(bytes.subspan(at, std::min(piece, bytes.size() - at)));
  }
  return sum.Value();
}

TEST(ImageChecksumTest, PiecesOfAnySizeSumAsTheWhole) {
  for (const std::size_t size : {0, 1, 63, 64, 65, 1000, 65536 + 7}) {
    SCOPED_TRACE(size);
    const std::vector<std::byte> bytes = RandomBytes(size, static_cast<unsigned>(size));
    const std::uint64_t whole = SumInPieces(bytes, size == 0 ? 1 : size);
    for (const std::size_t piece : {1, 7, 64, 100, 4096}) {
      EXPECT_EQ(SumInPieces(bytes, piece), whole) << "pieces of " << piece;
    }
  }
}

TEST(ImageChecksumTest, DamageAndLengthChangeTheSum) {
  const std::vector<std::byte> bytes = RandomBytes(4096, 1);
  const std::uint64_t sound = SumInPieces(bytes, 4096);
  for (const std::size_t at : {0, 63, 64, 2047, 4095}) {
    std::vector<std::byte> damaged = bytes;
    damaged[at] ^= std::byte{0x10};
    EXPECT_NE(SumInPieces(damaged, 4096), sound) << "byte " << at;
  }
  // Zeros after the end are not the same bytes as no bytes.
  std::vector<std::byte> longer = bytes;
  longer.resize(4100);
  EXPECT_NE(SumInPieces(longer, 4100), sound);
}

TEST(ImageChecksumTest, TheWideLoopSumsAsThePlainOne) {
  const BlockLoop wide = WideBlocks();
  if (wide == nullptr) GTEST_SKIP() << "no AVX-512 loop on this CPU or in this build";
  for (const std::size_t blocks : {1, 2, 3, 8, 9, 1000, 4097}) {
    SCOPED_TRACE(blocks);
    const std::vector<std::byte> bytes = RandomBytes(blocks * 64, static_cast<unsigned>(blocks));
    std::uint64_t plainLanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint64_t wideLanes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PlainBlocks(plainLanes, bytes.data(), blocks);
    wide(wideLanes, bytes.data(), blocks);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(wideLanes[i], plainLanes[i]) << "lane " << i;
  }
}

}  // namespace
}  // namespace linuxos::packages::image
