#include "os/linux/packages/ImageChecksum.h"

#include <algorithm>
#include <cstring>

namespace linuxos::packages::image {
namespace {

// Odd, so that multiplying by them is a bijection.
constexpr std::uint64_t kLaneFactor = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kFoldFactor = 0xC2B2AE3D27D4EB4FULL;

constexpr std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

constexpr std::uint64_t Step(std::uint64_t lane, std::uint64_t word) {
  return Rotl((lane ^ word) * kLaneFactor, 29);
}

// The loop itself, compiled into each build of it.
template <std::size_t kLanes>
[[gnu::always_inline]] inline void SumBlocks(std::uint64_t* lanes, const std::byte* at,
                                             std::size_t count) {
  // Kept in locals so that the compiler holds the lanes in registers.
  std::uint64_t lane[kLanes];
  std::memcpy(lane, lanes, sizeof lane);
  for (std::size_t b = 0; b < count; ++b, at += kLanes * sizeof(std::uint64_t)) {
    for (std::size_t i = 0; i < kLanes; ++i) {
      std::uint64_t word = 0;
      std::memcpy(&word, at + i * sizeof word, sizeof word);
      lane[i] = Step(lane[i], word);
    }
  }
  std::memcpy(lanes, lane, sizeof lane);
}

constexpr std::size_t kLaneCount = 8;

#if defined(__x86_64__) && defined(__GNUC__)
#define VANTRO_WIDE_BLOCKS 1
[[gnu::target("arch=x86-64-v4")]] void WideLoop(std::uint64_t* lanes, const std::byte* at,
                                                std::size_t count) {
  SumBlocks<kLaneCount>(lanes, at, count);
}
#endif

}  // namespace

void PlainBlocks(std::uint64_t* lanes, const std::byte* at, std::size_t count) {
  SumBlocks<kLaneCount>(lanes, at, count);
}

BlockLoop WideBlocks() {
#ifdef VANTRO_WIDE_BLOCKS
  // The CPU's answers (libgcc also asks whether the system saves the
  // AVX-512 registers); what a virtual CPU or valgrind hides is not used.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    return &WideLoop;
  }
#endif
  return nullptr;
}

Checksum::Checksum() : pending_{} {
  for (std::size_t i = 0; i < kLanes; ++i) lanes_[i] = kFoldFactor * (i + 1);
}

void Checksum::Blocks(const std::byte* at, std::size_t count) {
  static_assert(kLanes == kLaneCount);
  static const BlockLoop wide = WideBlocks();
  static const BlockLoop loop = wide != nullptr ? wide : &PlainBlocks;
  loop(lanes_, at, count);
}

void Checksum::Add(std::span<const std::byte> bytes) {
  total_ += bytes.size();
  if (pendingSize_ != 0) {
    const std::size_t n = std::min(bytes.size(), kBlock - pendingSize_);
    std::memcpy(pending_ + pendingSize_, bytes.data(), n);
    pendingSize_ += n;
    bytes = bytes.subspan(n);
    if (pendingSize_ < kBlock) return;
    Blocks(pending_, 1);
    pendingSize_ = 0;
  }
  const std::size_t whole = bytes.size() / kBlock;
  if (whole != 0) Blocks(bytes.data(), whole);
  bytes = bytes.subspan(whole * kBlock);
  if (!bytes.empty()) std::memcpy(pending_, bytes.data(), bytes.size());
  pendingSize_ = bytes.size();
}

std::uint64_t Checksum::Value() const {
  // The last partial block, filled with zeros; the count tells it from one
  // that really ended in zeros.
  Checksum last = *this;
  if (last.pendingSize_ != 0) {
    std::memset(last.pending_ + last.pendingSize_, 0, kBlock - last.pendingSize_);
    last.Blocks(last.pending_, 1);
  }
  std::uint64_t h = total_;
  for (const std::uint64_t lane : last.lanes_) h = Rotl((h ^ lane) * kFoldFactor, 31);
  h ^= h >> 33;
  h *= kLaneFactor;
  h ^= h >> 29;
  return h;
}

}  // namespace linuxos::packages::image
