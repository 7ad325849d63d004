// The layout of an image is drawn at the top of PackageImage.h; Header,
// Slot and LayoutOf below are its definition.
#include "os/linux/packages/PackageImage.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "os/linux/packages/ImageChecksum.h"

namespace linuxos::packages::image {
namespace {

// Bump kVersion whenever the layout or HashOf changes: an image of another
// version is simply built again.
constexpr char kMagic[8] = {'v', 'a', 'n', 't', 'r', 'o', 'P', 'I'};
constexpr std::uint32_t kVersion = 5;
constexpr std::uint32_t kByteOrder = 0x01020304;  // reads back otherwise on another byte order
// Has all its bits set, so filling the slot table with 0xFF bytes frees it, and is far above
// kMaxPackages, so no package number can be mistaken for it.
constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
// Keeps the slot table at 2^28 * 16 bytes = 4 GB at most, so the products in LayoutOf stay far
// from wrapping.
constexpr std::uint64_t kMaxSlots = std::uint64_t{1} << 28;
constexpr std::uint64_t kMaxPackages = std::uint64_t{1} << 24;
// Aliases and units are small (a few hundred KB for a real database).
constexpr std::uint64_t kMaxMeta = std::uint64_t{1} << 28;
// Files per slot at most: misses stay short with linear probing, and the
// table of a real database (130,000 files) is 4 MB, not 8.
struct Ratio {
  std::uint64_t num;
  std::uint64_t den;
};
// Kept as two whole numbers so that the checks multiply instead of dividing: 16 slots take 10
// files (10 * 3 = 30 <= 16 * 2 = 32) but not 11 (33 > 32). The third left free is also what ends a
// probe for a name that is absent.
constexpr Ratio kMaxLoad{2, 3};

// Copied to and from the image as raw bytes. The fields leave no padding between them, so the
// checksum covers nothing but values; a change of order or width is a change of layout and needs a
// new kVersion.
struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t byteOrder;
  std::uint64_t totalSize;
  std::uint64_t slotCount;  // a power of two, at most kMaxLoad full
  std::uint64_t fileCount;
  std::uint32_t packageCount;
  std::uint32_t sourceSize;
  std::uint64_t textSize;
  std::uint64_t keysSize;
  std::uint64_t aliasSize;
  std::uint64_t unitSize;
  std::uint64_t id;
  std::uint64_t baseId;         // 0: a whole image
  std::uint64_t remapCount;     // 32-bit numbers, one per package of the base
  std::uint64_t answeredFiles;  // with the base's, for an overlay
  std::uint64_t infoCount;      // 0, or one PathInfo per slot
  std::uint64_t checksum;       // of the header, this field read as 0, and the page sums
};
static_assert(sizeof(Header) == 128);
constexpr std::size_t kChecksumAt = offsetof(Header, checksum);
static_assert(sizeof(PathInfo) == 12);

// The low bits of a name's hash choose where its probe starts; hashHigh keeps the upper 32, so
// most other names met on the way are passed over without reading their bytes. The offset counts
// from keysAt, not from the start of the image.
struct Slot {
  std::uint32_t hashHigh;
  std::uint32_t offset;
  std::uint32_t length;
  std::uint32_t package;  // kEmpty: a free slot
};
static_assert(sizeof(Slot) == 16);

static_assert(sizeof(PackageEntry) == 16);

// Rounds up to a multiple of 8: 170 becomes 176, and 176 stays as it is.
std::uint64_t Align8(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

// Where each region starts: the small ones first, so they are read in one
// go; every figure is checked against `limit` so that a damaged header
// cannot make an offset wrap around.
struct Layout {
  std::uint64_t packagesAt = sizeof(Header);
  std::uint64_t sourceAt = 0;
  std::uint64_t textAt = 0;
  std::uint64_t aliasAt = 0;
  std::uint64_t unitAt = 0;
  std::uint64_t remapAt = 0;
  std::uint64_t slotsAt = 0;
  std::uint64_t infoAt = 0;
  std::uint64_t keysAt = 0;
  std::uint64_t sumsAt = 0;  // the table of page sums: what comes before it is summed
  std::uint64_t pageCount = 0;
  std::uint64_t total = 0;
};

// Turns the sizes in a header into offsets, for writing and for reading alike, so both sides agree
// by construction. With 2 packages and a source of 10 bytes, sourceAt is 128 + 2 * 16 = 160 and
// textAt is Align8(170) = 176.
std::optional<Layout> LayoutOf(const Header& h, std::uint64_t limit) {
  // Sizes are bounded here, before the sums below use them. The slot count must be a power of two
  // because probing wraps with a mask (24 & 23 is 16, so 24 is refused). A whole image has no
  // remap table and cannot answer for more files than it holds; an overlay may, as its count
  // includes the base's, but it carries no infos.
  if (h.slotCount < 16 || h.slotCount > kMaxSlots || (h.slotCount & (h.slotCount - 1)) != 0 ||
      h.packageCount > kMaxPackages || h.textSize > limit || h.keysSize > limit ||
      h.aliasSize > kMaxMeta || h.unitSize > kMaxMeta || h.remapCount > kMaxPackages ||
      (h.baseId == 0 && (h.remapCount != 0 || h.answeredFiles > h.fileCount)) ||
      (h.infoCount != 0 && (h.infoCount != h.slotCount || h.baseId != 0)) ||
      h.fileCount > h.slotCount || h.fileCount * kMaxLoad.den > h.slotCount * kMaxLoad.num) {
    return std::nullopt;
  }
  Layout l;
  l.sourceAt = l.packagesAt + std::uint64_t{h.packageCount} * sizeof(PackageEntry);
  l.textAt = Align8(l.sourceAt + h.sourceSize);
  l.aliasAt = l.textAt + h.textSize;
  l.unitAt = l.aliasAt + h.aliasSize;
  l.remapAt = l.unitAt + h.unitSize;
  l.slotsAt = Align8(l.remapAt + h.remapCount * sizeof(std::uint32_t));
  l.infoAt = l.slotsAt + h.slotCount * sizeof(Slot);
  l.keysAt = l.infoAt + h.infoCount * sizeof(PathInfo);
  l.sumsAt = Align8(l.keysAt + h.keysSize);
  // Rounded up, since the last page may be partly filled. The table of sums lies outside the pages
  // it describes; the header's checksum covers it instead.
  l.pageCount = (l.sumsAt + kPageSize - 1) / kPageSize;
  l.total = l.sumsAt + l.pageCount * sizeof(std::uint64_t);
  if (l.total > limit) return std::nullopt;
  return l;
}

// Whether the header is one of this format for an image of `size` bytes.
bool Recognised(const Header& h, std::uint64_t size) {
  // The size stored in the header must be the real one, so a file cut short or grown is refused
  // before an offset from it is used.
  return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.version == kVersion &&
         h.byteOrder == kByteOrder && h.totalSize == size;
}

// What the header's checksum field holds: of the header, that field read
// as 0, and of the table of page sums.
std::uint64_t HeaderChecksum(Header h, std::span<const std::uint64_t> sums) {
  // The header came by value, so clearing the field leaves the caller's copy, and the checksum it
  // is to be compared with, as they were.
  h.checksum = 0;
  Checksum sum;
  sum.Add(std::as_bytes(std::span(&h, 1)));
  sum.Add(std::as_bytes(sums));
  return sum.Value();
}

// The sums of the pages of the bytes `pieces` hold in order.
std::vector<std::uint64_t> SumPages(std::initializer_list<std::span<const std::byte>> pieces) {
  // Pages are counted across the pieces, not within each: when the first piece ends half way
  // through a page, `filled` carries that half over and the next piece completes the same sum.
  std::vector<std::uint64_t> sums;
  Checksum page;
  std::size_t filled = 0;
  for (std::span<const std::byte> piece : pieces) {
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), kPageSize - filled);
      page.Add(piece.first(n));
      piece = piece.subspan(n);
      filled += n;
      if (filled == kPageSize) {
        sums.push_back(page.Value());
        page = Checksum();
        filled = 0;
      }
    }
  }
  // A last page that is not full has a sum too, which matches the rounding up of pageCount in
  // LayoutOf.
  if (filled != 0) sums.push_back(page.Value());
  return sums;
}

// Overwrites the bytes of `value` as they lie in the image, so T must be a plain struct or number
// whose every bit pattern is harmless to hold until it is checked.
template <typename T>
bool ReadInto(const Bytes& bytes, std::uint64_t at, T& value) {
  return bytes.Read(at, std::as_writable_bytes(std::span(&value, 1)));
}

bool ReadText(const Bytes& bytes, std::uint64_t at, std::uint64_t size, std::string& out) {
  // The memory is taken before the read can fail, so the size must already be bounded: by LayoutOf
  // for a region, by keysSize_ in View::Keys.
  out.resize(static_cast<std::size_t>(size));
  return bytes.Read(at, std::as_writable_bytes(std::span(out)));
}

// Whether bytes [at, at + key.size()) are `key`, read a piece at a time so
// that no lookup allocates.
bool BytesEqual(const Bytes& bytes, std::uint64_t at, std::string_view key) {
  // A name of 300 bytes is compared as 128, 128 and 44, stopping at the first piece that differs.
  // A failed read counts as a difference.
  std::byte piece[128];
  while (!key.empty()) {
    const std::size_t n = std::min(key.size(), sizeof piece);
    if (!bytes.Read(at, std::span(piece, n)) || std::memcmp(piece, key.data(), n) != 0) {
      return false;
    }
    at += n;
    key.remove_prefix(n);
  }
  return true;
}

// Spreads each input bit over the whole word, which matters because the low bits pick the slot and
// the high ones are the tag in it. Each step can be undone, so two different inputs cannot give
// the same result.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// The alias and unit regions: 32-bit numbers in this machine's byte order
// and texts led by their length.
class Writer {
 public:
  void Number(std::uint32_t n) { out_.append(reinterpret_cast<const char*>(&n), sizeof n); }
  // A text of 3 bytes takes 7: its length as a 32-bit number, then the bytes, with no terminator
  // or padding.
  void Text(std::string_view text) {
    Number(static_cast<std::uint32_t>(text.size()));
    out_ += text;
  }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Takes values off the front of the region in the order Writer put them. The texts it hands out
// are views into the input, which must outlive them.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool Number(std::uint32_t& n) {
    if (in_.size() < sizeof n) return false;
    std::memcpy(&n, in_.data(), sizeof n);
    in_.remove_prefix(sizeof n);
    return true;
  }
  bool Text(std::string_view& text) {
    std::uint32_t size = 0;
    // The length is compared with what is left before it is used. On false the length may already
    // be consumed, so a caller must give up rather than read on.
    if (!Number(size) || size > in_.size()) return false;
    text = in_.substr(0, size);
    in_.remove_prefix(size);
    return true;
  }
  [[nodiscard]] bool Done() const { return in_.empty(); }

 private:
  std::string_view in_;
};

// No count is written: View::Open reads pairs until the region is used up. A unit names its
// aliases by their place in this list, so the order must be kept.
std::string EncodeAliases(std::span<const Alias> aliases) {
  Writer w;
  for (const Alias& a : aliases) {
    w.Text(a.listed);
    w.Text(a.canonical);
  }
  return std::move(w.Out());
}

// View::Units reads these fields back in exactly this order; a field added, dropped or moved here
// must change there too, together with kVersion.
std::string EncodeUnits(std::span<const Unit> units) {
  Writer w;
  for (const Unit& u : units) {
    w.Text(u.source);
    w.Text(u.name);
    w.Text(u.stamp);
    w.Number(u.package);
    w.Number(u.keysBegin);
    w.Number(u.keysEnd);
    w.Number(static_cast<std::uint32_t>(u.aliases.size()));
    for (const std::uint32_t a : u.aliases) w.Number(a);
    w.Number(u.inBase ? 1 : 0);
  }
  return std::move(w.Out());
}

// The id ties an overlay to the one image it was made for. It does not depend on the content, so
// two images made from the same source still get different ids.
std::uint64_t NewImageId() {
  std::uint64_t id = 0;
  // Without waiting, the call can fail while the system's random pool is not ready early after
  // boot; time and process id then have to tell images apart.
  if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != sizeof id) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    id = Mix(static_cast<std::uint64_t>(now.tv_nsec) ^
             (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
             (static_cast<std::uint64_t>(::getpid()) << 44));
  }
  return id == 0 ? 1 : id;  // 0 stands for no base
}

}  // namespace

// The result is stored in images, both as slot position and as tag, so the writer and the lookup
// must compute it alike.
std::uint64_t HashOf(std::string_view key) {
  // The length is part of the start value because the tail is filled up with zeros: without it,
  // "a" and "a" followed by a zero byte would hash the same.
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ (key.size() * 0xff51afd7ed558ccdULL);
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + i, 8);
    h = (h ^ Mix(word)) * 0x100000001b3ULL;
  }
  std::uint64_t tail = 0;
  // Between 0 and 7 bytes are left here: a key of 20 bytes is hashed as two words of 8 and a tail
  // of 4.
  std::memcpy(&tail, key.data() + i, key.size() - i);
  return Mix(h ^ tail);
}

namespace {

// Lays out an image whose table `fill` writes: it is given the slots, all
// free, and the infos (null without them), and says how many slots it used
// and how many of those answer, or false when it cannot.
template <typename Fill>
std::shared_ptr<const MemoryBytes> Lay(std::string_view source,
                                       std::span<const PackageText> packages, std::string keys,
                                       std::span<const Alias> aliases, std::span<const Unit> units,
                                       const Layer* layer, std::uint64_t slotCount, bool withInfo,
                                       Fill fill) {
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  const std::string aliasBytes = EncodeAliases(aliases);
  const std::string unitBytes = EncodeUnits(units);
  if (aliasBytes.size() > kMaxMeta || unitBytes.size() > kMaxMeta) return nullptr;
  std::string text;
  std::vector<PackageEntry> entries;
  entries.reserve(packages.size());
  for (const PackageText& p : packages) {
    PackageEntry e{};
    e.summaryOffset = static_cast<std::uint32_t>(text.size());
    e.summaryLength = static_cast<std::uint32_t>(p.summary.size());
    text += p.summary;
    e.makerOffset = static_cast<std::uint32_t>(text.size());
    e.makerLength = static_cast<std::uint32_t>(p.maintainerName.size());
    text += p.maintainerName;
    // Checked after the casts above: an offset or length that did not fit in 32 bits implies a
    // text longer than kMax32, so an entry that was cut short does not get into an image.
    if (text.size() > kMax32) return nullptr;
    entries.push_back(e);
  }
  // These limits must hold before the casts to 32 bits below, which would otherwise drop the upper
  // bits without a word.
  if (source.size() > kMax32 || keys.size() > kMax32 || packages.size() > kMaxPackages ||
      slotCount > kMaxSlots) {
    return nullptr;
  }

  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.byteOrder = kByteOrder;
  h.slotCount = slotCount;
  h.packageCount = static_cast<std::uint32_t>(packages.size());
  h.sourceSize = static_cast<std::uint32_t>(source.size());
  h.textSize = text.size();
  h.keysSize = keys.size();
  h.aliasSize = aliasBytes.size();
  h.unitSize = unitBytes.size();
  h.id = NewImageId();
  if (layer != nullptr) {
    // A base id of 0 would mark the overlay as a whole image, and infos belong to whole images
    // alone.
    if (layer->baseId == 0 || layer->remap.size() > kMaxPackages || withInfo) return nullptr;
    h.baseId = layer->baseId;
    h.remapCount = layer->remap.size();
  }
  h.infoCount = withInfo ? h.slotCount : 0;
  // fileCount and answeredFiles are still 0, so this settles the sizes and offsets; how full the
  // table is can be judged only after `fill` has run.
  const std::optional<Layout> l = LayoutOf(h, std::uint64_t{1} << 40);
  if (!l) return nullptr;

  // Every byte before the names is written below, so none is cleared twice.
  const auto headSize = static_cast<std::size_t>(l->keysAt);
  auto head = std::make_unique_for_overwrite<std::byte[]>(headSize);
  std::memset(head.get(), 0, l->slotsAt);  // header, tables and the padding between them
  if (!entries.empty()) {
    std::memcpy(head.get() + l->packagesAt, entries.data(), entries.size() * sizeof(PackageEntry));
  }
  std::memcpy(head.get() + l->sourceAt, source.data(), source.size());
  std::memcpy(head.get() + l->textAt, text.data(), text.size());
  std::memcpy(head.get() + l->aliasAt, aliasBytes.data(), aliasBytes.size());
  std::memcpy(head.get() + l->unitAt, unitBytes.data(), unitBytes.size());
  if (layer != nullptr && !layer->remap.empty()) {
    std::memcpy(head.get() + l->remapAt, layer->remap.data(),
                layer->remap.size() * sizeof(std::uint32_t));
  }
  std::byte* const slots = head.get() + l->slotsAt;
  std::memset(slots, 0xFF, h.slotCount * sizeof(Slot));  // every slot free (package kEmpty)
  std::byte* const infos = withInfo ? head.get() + l->infoAt : nullptr;
  std::uint64_t used = 0;
  std::uint64_t answered = 0;
  // The names are passed before their padding and the page sums are added, so the range checks in
  // `fill` end at the last real name.
  if (!fill(std::string_view(keys), slots, infos, used, answered)) return nullptr;
  if (used > h.slotCount || used * kMaxLoad.den > h.slotCount * kMaxLoad.num) return nullptr;
  // Counted from the slots taken, not from the entries given: Make leaves out duplicates and
  // entries out of range.
  h.fileCount = used;
  h.totalSize = l->total;
  // An overlay's figure comes from its layer because it includes files answered by the base, which
  // this table does not hold.
  h.answeredFiles = layer != nullptr ? layer->answeredFiles : answered;
  std::memcpy(head.get(), &h, sizeof h);
  // Fills up to the next multiple of 8 with zeros: 13 bytes of names become 16, while keysSize in
  // the header still says 13. The sums can then be appended exactly at sumsAt.
  keys.resize(static_cast<std::size_t>(l->sumsAt - l->keysAt));  // the padding after the names
  // Summed with the header as written, its checksum still 0.
  const std::vector<std::uint64_t> sums =
      SumPages({std::span<const std::byte>(head.get(), headSize), std::as_bytes(std::span(keys))});
  if (sums.size() != l->pageCount) return nullptr;
  keys.append(reinterpret_cast<const char*>(sums.data()), sums.size() * sizeof(std::uint64_t));
  // The order matters: the page sums need the finished header with a zero checksum, and the
  // checksum needs the page sums. PageSums::Matches puts the zero back when it checks the first
  // page.
  h.checksum = HeaderChecksum(h, sums);
  std::memcpy(head.get() + kChecksumAt, &h.checksum, sizeof h.checksum);
  return std::make_shared<const MemoryBytes>(std::move(head), headSize, std::move(keys));
}

}  // namespace

std::shared_ptr<const MemoryBytes> Make(std::string_view source,
                                        std::span<const PackageText> packages, std::string keys,
                                        std::span<const FileEntry> files,
                                        std::span<const Alias> aliases, std::span<const Unit> units,
                                        const Layer* layer) {
  // Starts at the least LayoutOf accepts and doubles until the load fits: 10 files stay at 16
  // slots, 11 need 32, and 100 need 256 (128 * 2 = 256 is still below 100 * 3 = 300).
  std::uint64_t slotCount = 16;
  while (slotCount * kMaxLoad.num < files.size() * kMaxLoad.den) slotCount *= 2;
  const std::size_t packageCount = packages.size();
  return Lay(source, packages, std::move(keys), aliases, units, layer, slotCount, false,
             [&](std::string_view names, std::byte* slots, std::byte*, std::uint64_t& used,
                 std::uint64_t& answered) {
               const std::size_t mask = slotCount - 1;
               for (const FileEntry& f : files) {
                 // An entry out of range is left out and the rest are kept. kNoAnswer is let
                 // through: the name is then stored as known but without a package. The sum is
                 // made in 64 bits so that it cannot wrap.
                 if ((f.package >= packageCount && f.package != kNoAnswer) ||
                     std::uint64_t{f.offset} + f.length > names.size()) {
                   continue;
                 }
                 const std::string_view key = names.substr(f.offset, f.length);
                 const std::uint64_t hash = HashOf(key);
                 const auto high = static_cast<std::uint32_t>(hash >> 32);
                 // Tries the next slot when one is taken, going from the last back to the first:
                 // with 16 slots, 15 is followed by 0. It ends because slotCount was chosen to
                 // leave a third of the table free.
                 for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
                   Slot slot{};
                   std::memcpy(&slot, slots + i * sizeof(Slot), sizeof slot);
                   if (slot.package == kEmpty) {
                     slot = Slot{high, f.offset, f.length, f.package};
                     std::memcpy(slots + i * sizeof(Slot), &slot, sizeof slot);
                     ++used;
                     answered += f.package != kNoAnswer ? 1 : 0;
                     break;
                   }
                   // The same name is already stored, so the first entry given for a name wins and
                   // later ones are dropped.
                   if (slot.hashHigh == high && names.substr(slot.offset, slot.length) == key) {
                     break;
                   }
                 }
               }
               return true;
             });
}

// Copies a table the caller has already laid out, slot for slot. Locate finds a name only if it
// was placed by the same rule as in Make: start at HashOf & (size - 1), move forward to the first
// free slot, keep the upper 32 bits as hashHigh.
std::shared_ptr<const MemoryBytes> MakeWithTable(std::string_view source,
                                                 std::span<const PackageText> packages,
                                                 std::string keys, std::span<const TableSlot> table,
                                                 std::span<const Alias> aliases,
                                                 std::span<const Unit> units) {
  if (table.size() < 16 || (table.size() & (table.size() - 1)) != 0) return nullptr;
  const std::size_t packageCount = packages.size();
  return Lay(source, packages, std::move(keys), aliases, units, nullptr, table.size(), true,
             [&](std::string_view names, std::byte* slots, std::byte* infos, std::uint64_t& used,
                 std::uint64_t& answered) {
               for (std::size_t i = 0; i < table.size(); ++i) {
                 const TableSlot& t = table[i];
                 // Length 0 marks a free slot in the caller's table, so an empty name cannot be
                 // stored this way.
                 if (t.length == 0) continue;
                 if ((t.package >= packageCount && t.package != kNoAnswer) ||
                     std::uint64_t{t.offset} + t.length > names.size()) {
                   // Gives up on the whole image, where Make skips the entry: a slot left free
                   // here would end the probe early for names placed beyond it.
                   return false;
                 }
                 const Slot slot{t.hashHigh, t.offset, t.length, t.package};
                 std::memcpy(slots + i * sizeof(Slot), &slot, sizeof slot);
                 std::memcpy(infos + i * sizeof(PathInfo), &t.info, sizeof(PathInfo));
                 ++used;
                 answered += t.package != kNoAnswer ? 1 : 0;
               }
               return true;
             });
}

// Keeps the whole image in head_ and leaves names_ empty, so Read is served from the first part
// alone.
MemoryBytes::MemoryBytes(std::span<const std::byte> bytes)
    : head_(std::make_unique_for_overwrite<std::byte[]>(bytes.size())), headSize_(bytes.size()) {
  if (!bytes.empty()) std::memcpy(head_.get(), bytes.data(), bytes.size());
}

// Takes over the two buffers Lay has built, so a large image is not copied once more to join them.
MemoryBytes::MemoryBytes(std::unique_ptr<std::byte[]> head, std::size_t headSize, std::string names)
    : head_(std::move(head)), headSize_(headSize), names_(std::move(names)) {}

bool MemoryBytes::Read(std::uint64_t at, std::span<std::byte> out) const {
  // Compares with what is left instead of adding at and size, which could wrap for a large `at`.
  if (at > Size() || out.size() > Size() - at) return false;
  if (out.empty()) return true;  // out.data() may be null, which memcpy must not get
  // A read may span both parts: with a head of 1000 bytes, 20 bytes at 990 take 10 from the head
  // and 10 from the start of names_.
  if (at < headSize_) {
    const std::size_t n = std::min(out.size(), static_cast<std::size_t>(headSize_ - at));
    std::memcpy(out.data(), head_.get() + at, n);
    out = out.subspan(n);
    at += n;
  }
  if (!out.empty()) std::memcpy(out.data(), names_.data() + (at - headSize_), out.size());
  return true;
}

// In image order, so writing them one after the other gives the file. The spans point into this
// object and end with it.
std::vector<std::span<const std::byte>> MemoryBytes::Pieces() const {
  return {std::span<const std::byte>(head_.get(), headSize_), std::as_bytes(std::span(names_))};
}

std::optional<PageSums> PageSums::Read(const Bytes& raw) {
  Header h{};
  if (!ReadInto(raw, 0, h) || !Recognised(h, raw.Size())) return std::nullopt;
  const std::optional<Layout> l = LayoutOf(h, raw.Size());
  // The layout must fill the image exactly, so no bytes are left over that neither the sums nor
  // the checksum cover.
  if (!l || l->total != raw.Size()) return std::nullopt;
  PageSums sums;
  sums.sums_.resize(static_cast<std::size_t>(l->pageCount));
  if (!raw.Read(l->sumsAt, std::as_writable_bytes(std::span(sums.sums_))) ||
      HeaderChecksum(h, sums.sums_) != h.checksum) {
    return std::nullopt;
  }
  sums.summed_ = l->sumsAt;
  return sums;
}

bool PageSums::Matches(std::uint64_t number, std::span<const std::byte> page) const {
  if (number >= sums_.size()) return false;
  // The last page ends where the table of sums begins. Since that table follows directly, a page
  // read from a file may hold its first bytes too; they are cut off below before summing.
  const auto length =
      static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, summed_ - number * kPageSize));
  if (page.size() < length) return false;
  page = page.first(length);
  Checksum sum;
  if (number == 0) {
    // The header's own checksum was 0 when the pages were summed. The first
    // page holds the whole header: an image is never shorter.
    const std::byte zero[sizeof(std::uint64_t)]{};
    // Added in three parts, though Lay summed the page without this break: Checksum must give the
    // same value however its input is divided.
    sum.Add(page.first(kChecksumAt));
    sum.Add(zero);
    sum.Add(page.subspan(kChecksumAt + sizeof zero));
  } else {
    sum.Add(page);
  }
  return sum.Value() == sums_[number];
}

bool Verify(const Bytes& bytes) {
  const std::optional<PageSums> sums = PageSums::Read(bytes);
  if (!sums) return false;
  // Read a few pages at a time: a large image is neither kept whole nor in
  // the pages a lookup keeps (FileBytes reads this much straight).
  constexpr std::size_t kPiece = 16 * kPageSize;
  const auto piece = std::make_unique_for_overwrite<std::byte[]>(kPiece);
  const std::uint64_t size = bytes.Size();
  for (std::uint64_t number = 0; number < sums->PageCount();) {
    const std::uint64_t at = number * kPageSize;
    // Measured to the end of the image, so the last piece may include the table of sums; the inner
    // loop stops at the page count and does not take it for pages.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - at));
    if (!bytes.Read(at, std::span(piece.get(), n))) return false;
    for (std::size_t within = 0; within < n && number < sums->PageCount();
         within += kPageSize, ++number) {
      const std::size_t length = std::min(kPageSize, n - within);
      if (!sums->Matches(number, std::span<const std::byte>(piece.get() + within, length))) {
        return false;
      }
    }
  }
  return true;
}

// Checks the shape of the image, not its sums, which are left to PageSums and Verify. The small
// tables are read into memory here; slots, infos, names and units stay in `bytes` until they are
// asked for.
std::optional<View> View::Open(std::shared_ptr<const Bytes> bytes) {
  Header h{};
  if (!bytes || !ReadInto(*bytes, 0, h) || !Recognised(h, bytes->Size())) return std::nullopt;
  const std::optional<Layout> l = LayoutOf(h, bytes->Size());
  if (!l || l->total != bytes->Size()) return std::nullopt;

  View view;
  view.packages_.resize(h.packageCount);
  if (!bytes->Read(l->packagesAt, std::as_writable_bytes(std::span(view.packages_))) ||
      !ReadText(*bytes, l->sourceAt, h.sourceSize, view.source_) ||
      !ReadText(*bytes, l->textAt, h.textSize, view.text_)) {
    return std::nullopt;
  }
  // The package table is small: check it whole, so lookups need not.
  for (const PackageEntry& e : view.packages_) {
    if (std::uint64_t{e.summaryOffset} + e.summaryLength > h.textSize ||
        std::uint64_t{e.makerOffset} + e.makerLength > h.textSize) {
      return std::nullopt;
    }
  }
  std::string aliasBytes;
  if (!ReadText(*bytes, l->aliasAt, h.aliasSize, aliasBytes)) return std::nullopt;
  for (Reader r(aliasBytes); !r.Done();) {
    std::string_view listed;
    std::string_view canonical;
    if (!r.Text(listed) || !r.Text(canonical)) return std::nullopt;
    view.aliases_.emplace_back(listed, canonical);
  }
  view.remap_.resize(static_cast<std::size_t>(h.remapCount));
  if (!bytes->Read(l->remapAt, std::as_writable_bytes(std::span(view.remap_)))) return std::nullopt;
  // Each number must name a package of this image or be kNoAnswer, so a number taken from this
  // table needs no further check.
  for (const std::uint32_t p : view.remap_) {
    if (p >= view.packages_.size() && p != kNoAnswer) return std::nullopt;
  }
  // Moved only now, because the reads above still go through `bytes`.
  view.bytes_ = std::move(bytes);
  view.unitsAt_ = l->unitAt;
  view.unitsSize_ = h.unitSize;
  view.slotsAt_ = l->slotsAt;
  view.slotCount_ = h.slotCount;
  view.infoAt_ = l->infoAt;
  view.hasInfo_ = h.infoCount != 0;
  view.keysAt_ = l->keysAt;
  view.keysSize_ = h.keysSize;
  view.fileCount_ = h.fileCount;
  view.answeredFiles_ = h.answeredFiles;
  view.id_ = h.id;
  view.baseId_ = h.baseId;
  return view;
}

// Gives nothing both for a name that is not in the table and for one stored with kNoAnswer; Probe
// tells the two apart.
std::optional<PackageText> View::Find(std::string_view key) const {
  const std::optional<std::uint32_t> package = Probe(key);
  if (!package || *package == kNoAnswer) return std::nullopt;
  return Package(*package);
}

std::optional<std::uint32_t> View::Probe(std::string_view key) const {
  std::uint64_t slot = 0;
  std::uint32_t package = 0;
  if (!Locate(key, slot, package)) return std::nullopt;
  return package;
}

std::optional<PathInfo> View::Info(std::string_view key) const {
  if (!hasInfo_) return std::nullopt;
  std::uint64_t slot = 0;
  std::uint32_t package = 0;
  // A name that is not found gives an info with kNoUnit, while an image without infos, or an info
  // that cannot be read, gives nothing at all.
  if (!Locate(key, slot, package)) return PathInfo{kNoUnit, 0, 0};
  PathInfo info{};
  // The infos run parallel to the slots, so the slot number is enough: the info of slot 5 is 60
  // bytes into the region.
  if (!ReadInto(*bytes_, infoAt_ + slot * sizeof(PathInfo), info)) return std::nullopt;
  return info;
}

bool View::Locate(std::string_view key, std::uint64_t& at, std::uint32_t& package) const {
  const std::uint64_t hash = HashOf(key);
  const auto high = static_cast<std::uint32_t>(hash >> 32);
  const std::uint64_t mask = slotCount_ - 1;
  std::uint64_t i = hash & mask;
  // Bounded by the table's size: a damaged image may have no free slot.
  for (std::uint64_t probes = 0; probes < slotCount_; ++probes, i = (i + 1) & mask) {
    Slot slot{};
    if (!ReadInto(*bytes_, slotsAt_ + i * sizeof(Slot), slot)) return false;
    // A free slot ends the search: had the name been stored, it would have been put here at the
    // latest.
    if (slot.package == kEmpty) return false;
    // The cheap comparisons come first, so the name's bytes are read only when tag and length
    // agree. A slot that points outside the names is passed over like another name's.
    if (slot.hashHigh != high || slot.length != key.size() ||
        std::uint64_t{slot.offset} + slot.length > keysSize_) {
      continue;
    }
    if (!BytesEqual(*bytes_, keysAt_ + slot.offset, key)) continue;
    if (slot.package >= packages_.size() && slot.package != kNoAnswer) return false;
    at = i;
    package = slot.package;
    return true;
  }
  return false;
}

// The texts are views into text_, so they must not outlive this View. Open has checked the
// offsets, and a number beyond the table gives two empty texts.
PackageText View::Package(std::uint32_t number) const {
  if (number >= packages_.size()) return {};
  const PackageEntry& e = packages_[number];
  const std::string_view text(text_);
  return PackageText{text.substr(e.summaryOffset, e.summaryLength),
                     text.substr(e.makerOffset, e.makerLength)};
}

std::optional<StoredUnits> View::Units() const {
  StoredUnits stored;
  // Held by pointer because the units' texts are views into it: moving StoredUnits then leaves the
  // characters where they are, which a short string held directly would not.
  stored.text = std::make_unique<std::string>();
  if (!ReadText(*bytes_, unitsAt_, unitsSize_, *stored.text)) return std::nullopt;
  for (Reader r(*stored.text); !r.Done();) {
    Unit u{};
    std::uint32_t aliasCount = 0;
    // The alias count is limited before the list is sized by it, so a damaged count cannot ask for
    // a huge allocation.
    if (!r.Text(u.source) || !r.Text(u.name) || !r.Text(u.stamp) || !r.Number(u.package) ||
        !r.Number(u.keysBegin) || !r.Number(u.keysEnd) || !r.Number(aliasCount) ||
        u.package >= packages_.size() || u.keysBegin > u.keysEnd || aliasCount > aliases_.size()) {
      return std::nullopt;
    }
    u.aliases.resize(aliasCount);
    for (std::uint32_t& a : u.aliases) {
      if (!r.Number(a) || a >= aliases_.size()) return std::nullopt;
    }
    std::uint32_t inBase = 0;
    // Written as 0 or 1, so another value means damage, and a unit can lie in the base only when
    // this image has one.
    if (!r.Number(inBase) || inBase > 1 || (inBase == 1 && baseId_ == 0)) return std::nullopt;
    u.inBase = inBase == 1;
    // A unit in the base is checked against the base when it is read.
    if (!u.inBase && u.keysEnd > keysSize_) return std::nullopt;
    stored.units.push_back(std::move(u));
  }
  return stored;
}

// The names in [begin, end), counted from the start of the names region. An empty range gives an
// empty string, not a failure.
std::optional<std::string> View::Keys(std::uint32_t begin, std::uint32_t end) const {
  std::string out;
  if (begin > end || end > keysSize_ || !ReadText(*bytes_, keysAt_ + begin, end - begin, out)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace linuxos::packages::image
