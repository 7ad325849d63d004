// The checksum a package image keeps of each of its pages, and of its
// header and their table (PackageImage.h): written when the image is made
// and compared before a page read back from a file is used, so that a
// flipped bit on disk means the index is built again instead of a wrong
// description.
//
// Eight lanes, each taking an 8-byte word with one multiply and one
// rotation: about 9 GB/s on one core, so summing the image of a large
// database (13 MB) costs about 1.5 ms, reading it included about 2.5 ms.
// On an x86-64 CPU with AVX-512 the eight lanes fit one register, and a
// build of the same loop for it sums about three times as fast; it is
// chosen at run time and gives the same sums (tests compare the two).
// Each step is a bijection of the lane for a given word and of the word
// for a given lane, and the lanes are folded bijectively: damage within one
// aligned 8-byte word always changes the sum; any other damage goes unseen
// with a chance of about 2^-64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace linuxos::packages::image {

// The lanes' loop over `count` whole blocks of 64 bytes at `at`.
using BlockLoop = void (*)(std::uint64_t* lanes, const std::byte* at, std::size_t count);
// The loop for any CPU.
void PlainBlocks(std::uint64_t* lanes, const std::byte* at, std::size_t count);
// The loop built for AVX-512; null when this CPU or this build has none.
BlockLoop WideBlocks();

class Checksum {
 public:
  Checksum();
  // Bytes in order, in pieces of any size.
  void Add(std::span<const std::byte> bytes);
  // Of all bytes added so far (their count included).
  [[nodiscard]] std::uint64_t Value() const;

 private:
  static constexpr std::size_t kLanes = 8;
  static constexpr std::size_t kBlock = kLanes * sizeof(std::uint64_t);

  void Blocks(const std::byte* at, std::size_t count);

  std::uint64_t lanes_[kLanes];
  std::byte pending_[kBlock];
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace linuxos::packages::image
