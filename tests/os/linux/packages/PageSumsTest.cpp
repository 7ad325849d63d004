// The page sums of a package image: a reader of a kept file checks the
// header and the table of sums when it opens it, and each page when it
// reads it. Damage anywhere must be caught by one of them, and damage in a
// page by that page's sum alone, so that the pages a run never reads need
// not be summed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/linux/packages/PackageImage.h"

namespace linuxos::packages::image {
namespace {

// An image of several pages: a table of 8,192 slots and 3,000 names.
std::vector<std::byte> SeveralPages() {
  const std::vector<PackageText> packages = {{"first package", "Maker One"},
                                             {"second package", "Maker Two"}};
  std::string keys;
  std::vector<FileEntry> files;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::string key = "/usr/share/vantro-test/some-directory/file-" + std::to_string(i);
    files.push_back(
        {static_cast<std::uint32_t>(keys.size()), static_cast<std::uint32_t>(key.size()), i % 2});
    keys += key + "\n";
  }
  const auto made = Make("source", packages, keys, files);
  std::vector<std::byte> bytes(made ? made->Size() : 0);
  if (made) {
    EXPECT_TRUE(made->Read(0, bytes));
  }
  return bytes;
}

std::span<const std::byte> PageOf(const std::vector<std::byte>& bytes, std::uint64_t number) {
  const std::size_t at = number * kPageSize;
  return std::span(bytes).subspan(at, std::min(kPageSize, bytes.size() - at));
}

TEST(PageSumsTest, ASoundImageMatchesPageByPage) {
  const std::vector<std::byte> bytes = SeveralPages();
  ASSERT_GT(bytes.size(), 8 * kPageSize);
  const MemoryBytes memory(bytes);
  const std::optional<PageSums> sums = PageSums::Read(memory);
  ASSERT_TRUE(sums);
  EXPECT_EQ(sums->PageCount(), (bytes.size() + kPageSize - 1) / kPageSize);
  for (std::uint64_t n = 0; n < sums->PageCount(); ++n) {
    EXPECT_TRUE(sums->Matches(n, PageOf(bytes, n))) << "page " << n;
    // A page's sum is of its own place: another page's bytes do not match.
    if (n > 0) {
      EXPECT_FALSE(sums->Matches(n, PageOf(bytes, n - 1))) << "page " << n;
    }
  }
  EXPECT_FALSE(sums->Matches(sums->PageCount(), PageOf(bytes, 0)));
  EXPECT_FALSE(sums->Matches(1, PageOf(bytes, 1).first(kPageSize - 1))) << "a page cut short";
  EXPECT_TRUE(Verify(memory));
}

TEST(PageSumsTest, DamageIsCaughtAtOpenOrByItsPageAlone) {
  const std::vector<std::byte> sound = SeveralPages();
  ASSERT_FALSE(sound.empty());
  const std::optional<PageSums> soundSums = PageSums::Read(MemoryBytes(sound));
  ASSERT_TRUE(soundSums);
  const std::size_t tableAt = sound.size() - soundSums->PageCount() * sizeof(std::uint64_t);
  // Every byte of the header and of the table, and bytes all through the
  // pages between them (dozens in each).
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < 128; ++at) places.push_back(at);
  for (std::size_t at = 128; at < tableAt; at += 509) places.push_back(at);
  for (std::size_t at = tableAt; at < sound.size(); ++at) places.push_back(at);
  for (const std::size_t at : places) {
    SCOPED_TRACE(at);
    std::vector<std::byte> damaged = sound;
    damaged[at] ^= std::byte{0x04};
    const MemoryBytes memory(damaged);
    EXPECT_FALSE(Verify(memory));
    const std::optional<PageSums> sums = PageSums::Read(memory);
    if (at < 128 || at >= tableAt) {
      EXPECT_FALSE(sums) << "the header and the table are checked at open";
      continue;
    }
    ASSERT_TRUE(sums);
    const std::uint64_t page = at / kPageSize;
    EXPECT_FALSE(sums->Matches(page, PageOf(damaged, page)));
    const std::uint64_t other = page == 0 ? 1 : page - 1;
    EXPECT_TRUE(sums->Matches(other, PageOf(damaged, other))) << "only its own page";
  }
}

TEST(PageSumsTest, AnImageOfAnotherSizeIsRefused) {
  const std::vector<std::byte> sound = SeveralPages();
  ASSERT_FALSE(sound.empty());
  for (const std::size_t size : {std::size_t{0}, std::size_t{127}, std::size_t{128},
                                 sound.size() / 2, sound.size() - 8, sound.size() - 1}) {
    SCOPED_TRACE(size);
    const MemoryBytes cut(std::span<const std::byte>(sound).first(size));
    EXPECT_FALSE(PageSums::Read(cut));
    EXPECT_FALSE(Verify(cut));
  }
  std::vector<std::byte> grown = sound;
  grown.resize(sound.size() + 8);
  EXPECT_FALSE(PageSums::Read(MemoryBytes(grown)));
}

}  // namespace
}  // namespace linuxos::packages::image
