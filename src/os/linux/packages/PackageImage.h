// The package index as one flat block of bytes, kept in memory and, between
// runs, in a file ("dpkg-index", IndexStore.h), so that a new process
// answers its first lookup without reading the package databases. All in
// this machine's byte order; each region starts where the one before it
// ends, at the offsets LayoutOf (PackageImage.cpp) works out from the
// header's counts and sizes; "(to 8)" pads to a multiple of 8 bytes.
//
//        +--------------------------------------------------------------+
//      0 | header, 128 bytes: magic "vantroPI", version, byte order,    |
//        | total size, slotCount, fileCount, packageCount, the sizes of |
//        | the regions below, id, base id (0: whole), remapCount,       |
//        | files answered, infoCount, checksum of itself and the sums   |
//        +--------------------------------------------------------------+
//    128 | packages: packageCount x PackageEntry (16 bytes)             |
//        |   summary offset | summary length | maker offset | length  --+--> texts
//        +--------------------------------------------------------------+
//        | source: the state of the databases the image was made from   |
//        +- - - - - - - - - - - - - - - - - - - - - - - - - - - (to 8) -+
//        | texts: the packages' summaries and makers                    |
//        | aliases: (listed, canonical) directories, /bin -> /usr/bin   |
//        | units: the databases' parts (source, name, stamp, package,   |
//        |   its run of names), so a later build skips unchanged parts  |
//        | remap: an overlay's only, remapCount x u32: for each package |
//        |   of its base, that package's number here, or kNoAnswer      |
//        +- - - - - - - - - - - - - - - - - - - - - - - - - - - (to 8) -+
//        | slots: slotCount x Slot (16 bytes), a power of two, at most  |
//        |   two thirds used, found at HashOf(path) % slotCount or the  |
//        |   next free one after it:                                    |
//        |   hash >> 32 | name offset | name length | package (or free) |--+
//        +--------------------------------------------------------------+  |
//        | counts: a whole image's only, infoCount (= slotCount) x      |  |
//        |   PathInfo (12 bytes), beside each slot: first part that     |  |
//        |   lists its path | lines listing it | runs of its children   |  |
//        +--------------------------------------------------------------+  |
//        | names: the paths, each ended by '\n'                 <-------+--+
//        +- - - - - - - - - - - - - - - - - - - - - - - - - - - (to 8) -+
//        | page sums: one u64 for each kPageSize bytes above, the last  |
//        |   page as far as they go (the header's checksum read as 0)   |
//        +--------------------------------------------------------------+
//        = total size
//
// An image is whole, or an overlay over a whole one (its base): after a
// package changed, the new answers for the paths that change are kept in a
// small image of their own instead of writing the whole one again (see
// IndexBuilder::Finish). An overlay holds every package's texts, every part
// of the databases (naming those whose paths stay in the base) and, for the
// paths it holds, the answer, or that there is none any more:
//
//        dpkg-index-overlay                   dpkg-index
//        +------------------------+           +------------------------+
//        | header: base id A -----+---------> | header: id A           |
//        | packages, texts: all   |           | packages, texts        |
//        | remap                  | <-- n --- | slots, counts, names:  |
//        | slots, names: the      |           |   every path the parts |
//        |   paths that changed,  |           |   listed when it was   |
//        |   answer or none       |           |   made                 |
//        +------------------------+           +------------------------+
//
// A lookup asks the overlay's slots first. A path it does not hold is asked
// of the base, whose package number n goes through remap to a package of
// the overlay (or to kNoAnswer), whose texts answer.
//
// An image read back may be cut short, stale or damaged: a flipped bit
// there would give a wrong answer that looks right. So it keeps a checksum
// (ImageChecksum.h) of each page of kPageSize bytes, the unit a kept file is
// read in (IndexStore.cpp), in a table at its end, and the header keeps one
// of itself and that table. A file is opened by checking the header and the
// table only (PageSums::Read: a few kilobytes, where summing the whole 17 MB
// image of a large database cost 2-3 ms of every start), and each page is
// compared with its sum when it is first read, before any byte of it is
// used; Verify checks a whole image at once. Independently, Open checks the
// header and every package entry, and each lookup checks the slots it
// touches, so that even an image that was never checked gives "not found",
// never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace linuxos::packages {

// A package's summary and its maintainer's name; views into an index.
struct PackageText {
  std::string_view summary;
  std::string_view maintainerName;
};

namespace image {

// The unit an image is summed in, and read in from a file.
inline constexpr std::size_t kPageSize = 16384;

// Random access to an image's bytes, wherever they are kept.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  virtual ~Bytes() = default;
  [[nodiscard]] virtual std::uint64_t Size() const = 0;
  // Copies [at, at + out.size()) into out; false when it cannot be read.
  virtual bool Read(std::uint64_t at, std::span<std::byte> out) const = 0;
  // The bytes in order, when they are in memory; nothing otherwise.
  [[nodiscard]] virtual std::vector<std::span<const std::byte>> Pieces() const { return {}; }
  // Whether every byte Read gives out was compared with its page's sum
  // first (a kept file): such an image needs no whole check to be trusted.
  [[nodiscard]] virtual bool ChecksPages() const { return false; }
  // Whether a read met a page that does not match its sum, or could no
  // longer read one: what was read before stands, but the image misses
  // where it should answer, and must be made again.
  [[nodiscard]] virtual bool Damaged() const { return false; }
};

class MemoryBytes final : public Bytes {
 public:
  // An image in one piece.
  explicit MemoryBytes(std::span<const std::byte> bytes);
  // An image as Make lays it out: all that comes before the file names,
  // then the names, kept where they were built instead of copied.
  MemoryBytes(std::unique_ptr<std::byte[]> head, std::size_t headSize, std::string names);

  [[nodiscard]] std::uint64_t Size() const override { return headSize_ + names_.size(); }
  bool Read(std::uint64_t at, std::span<std::byte> out) const override;
  [[nodiscard]] std::vector<std::span<const std::byte>> Pieces() const override;

 private:
  std::unique_ptr<std::byte[]> head_;
  std::size_t headSize_;
  std::string names_;
};

// The same on every run, unlike std::hash, so a stored table stays valid.
std::uint64_t HashOf(std::string_view key);

// A FileEntry package saying that a path has no answer: a directory of a
// whole image, or, in an overlay, a path that has none whatever the base says.
inline constexpr std::uint32_t kNoAnswer = 0xFFFFFFFE;
inline constexpr std::uint32_t kNoUnit = 0xFFFFFFFF;

// How a whole image's parts list a path, beside its entry: what an overlay
// needs to tell what remains of it when parts are gone, without reading
// the parts that stay.
// Lines are counted, not parts: a part may list a path twice (as /bin/x
// and /usr/bin/x on a merged-/usr system), and what matters is only
// whether parts that stay list it, which counts of lines tell as well.
struct PathInfo {
  std::uint32_t firstUnit;  // the first part (in Units()) that lists it, or kNoUnit
  std::uint32_t listers;    // lines of parts that list it
  std::uint32_t children;   // runs of lines, within a part, of paths directly in it
};

// One file of a package: bytes [offset, offset + length) of the key buffer.
struct FileEntry {
  std::uint32_t offset;
  std::uint32_t length;
  std::uint32_t package;
};

// A directory as a database lists it (a symbolic link on this machine, in
// a directory that is itself canonical) and the canonical directory it
// stands for: /bin and /usr/bin on a merged-/usr system.
struct Alias {
  std::string_view listed;
  std::string_view canonical;
};

// One part of a package database (dpkg: one .list file) and where its
// listed paths are in the names region: bytes [keysBegin, keysEnd), each
// path followed by '\n'. Kept so that a later build can take over the
// parts that did not change instead of reading them again.
struct Unit {
  std::string_view source;  // the database's name, "dpkg"
  std::string_view name;    // "" for a database read all at once
  std::string_view stamp;   // changes whenever the part changes
  std::uint32_t package;
  std::uint32_t keysBegin;
  std::uint32_t keysEnd;
  std::vector<std::uint32_t> aliases;  // indexes of the aliases its paths went through
  bool inBase = false;                 // an overlay's unit whose paths are in its base
};

// What makes an image an overlay.
struct Layer {
  std::uint64_t baseId = 0;  // the Id() of the base it lies over
  // For each package of the base, the number of the same package in the
  // overlay, or kNoAnswer for one that no part of the base now answers for.
  std::span<const std::uint32_t> remap;
  // Files the base and overlay answer for together.
  std::uint64_t answeredFiles = 0;
};

// Lays out an image; `keys` becomes its last region. A key listed twice
// stays with its first package. `source` says what the index was made from
// (compared when it is reused). Null when a region would not fit the
// format's 32-bit offsets.
std::shared_ptr<const MemoryBytes> Make(std::string_view source,
                                        std::span<const PackageText> packages, std::string keys,
                                        std::span<const FileEntry> files,
                                        std::span<const Alias> aliases = {},
                                        std::span<const Unit> units = {},
                                        const Layer* layer = nullptr);

// One slot of a table its caller lays out as Make would (at HashOf(key)
// modulo the number of slots, or the next free slot after it), so that a
// builder that has placed every path once need not place them again.
struct TableSlot {
  std::uint32_t hashHigh = 0;  // HashOf(key) >> 32
  std::uint32_t offset = 0;
  std::uint32_t length = 0;  // 0: a free slot (no key is empty)
  std::uint32_t package = kNoAnswer;
  PathInfo info{kNoUnit, 0, 0};
};

// A whole image over a table laid out by its caller (a power of two of at
// least 16 slots, at most two thirds used), which keeps every slot's
// PathInfo. Null when the table is not such a table or a region would not
// fit the format.
std::shared_ptr<const MemoryBytes> MakeWithTable(std::string_view source,
                                                 std::span<const PackageText> packages,
                                                 std::string keys, std::span<const TableSlot> table,
                                                 std::span<const Alias> aliases,
                                                 std::span<const Unit> units);

// The sums of an image's pages, for a reader that checks each page as it
// reads it (IndexStore.cpp).
class PageSums {
 public:
  PageSums() = default;
  // From the header and the table of sums of the image `raw` holds, read
  // as they are; nothing when the header is not one of this format for
  // raw's size, or it and the table do not match the header's checksum.
  static std::optional<PageSums> Read(const Bytes& raw);
  // Whether `page`, the image's bytes of page `number` (kPageSize of them,
  // fewer for the last), match its sum. Bytes of the table in it were
  // checked by Read; a page wholly within the table matches nothing.
  [[nodiscard]] bool Matches(std::uint64_t number, std::span<const std::byte> page) const;
  // The pages summed: every one that holds bytes before the table.
  [[nodiscard]] std::uint64_t PageCount() const { return sums_.size(); }

 private:
  std::vector<std::uint64_t> sums_;
  std::uint64_t summed_ = 0;  // where the table starts
};

// Whether the bytes are an image of this format whose header, table and
// every page match their sums: read through once (about 2.5 ms for 13 MB,
// reading included). False also when they cannot be read.
bool Verify(const Bytes& bytes);

// The units of an image; their texts are views into `text`, which stays
// where it is when this moves.
struct StoredUnits {
  std::unique_ptr<std::string> text;
  std::vector<Unit> units;
};

// Where a package's two texts are in the image's text region.
struct PackageEntry {
  std::uint32_t summaryOffset;
  std::uint32_t summaryLength;
  std::uint32_t makerOffset;
  std::uint32_t makerLength;
};

// A checked view of an image. The small parts (packages, their texts, the
// source) are copied when it opens; slots and names are read as looked up.
class View {
 public:
  static std::optional<View> Open(std::shared_ptr<const Bytes> bytes);

  // The package that lists `key`, or nothing (also when the bytes cannot
  // be read). The texts live as long as the view. For an overlay, only what
  // it holds itself.
  [[nodiscard]] std::optional<PackageText> Find(std::string_view key) const;
  // The number of the package that lists `key`; kNoAnswer when an overlay
  // says it has none; nothing when the image does not hold the key.
  [[nodiscard]] std::optional<std::uint32_t> Probe(std::string_view key) const;
  // How the parts list `key`: all zero and kNoUnit when no part lists it
  // or a path in it; nothing when the image keeps no such record.
  [[nodiscard]] std::optional<PathInfo> Info(std::string_view key) const;
  // Chosen at random when the image is made: an overlay names its base so.
  [[nodiscard]] std::uint64_t Id() const { return id_; }
  // 0 for a whole image.
  [[nodiscard]] std::uint64_t BaseId() const { return baseId_; }
  [[nodiscard]] const std::vector<std::uint32_t>& Remap() const { return remap_; }
  [[nodiscard]] std::size_t KeysSize() const { return keysSize_; }
  // Where the names region starts in Image().
  [[nodiscard]] std::uint64_t KeysAt() const { return keysAt_; }
  [[nodiscard]] std::string_view Source() const { return source_; }
  // Of an overlay: the files it and its base answer for together.
  [[nodiscard]] std::size_t FileCount() const { return answeredFiles_; }
  [[nodiscard]] const Bytes& Image() const { return *bytes_; }
  // Read when the view opens: a handful on a real machine.
  // (listed, canonical) pairs.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& Aliases() const {
    return aliases_;
  }
  [[nodiscard]] std::size_t PackageCount() const { return packages_.size(); }
  [[nodiscard]] PackageText Package(std::uint32_t number) const;
  // Read on demand (only a build that takes parts over needs them); nothing
  // when they cannot be read or do not fit the image.
  [[nodiscard]] std::optional<StoredUnits> Units() const;
  // Names region bytes [begin, end), or nothing.
  [[nodiscard]] std::optional<std::string> Keys(std::uint32_t begin, std::uint32_t end) const;

 private:
  View() = default;
  // The slot that holds `key` and its package; false when there is none.
  bool Locate(std::string_view key, std::uint64_t& slot, std::uint32_t& package) const;

  std::shared_ptr<const Bytes> bytes_;
  std::vector<PackageEntry> packages_;
  std::string text_;
  std::string source_;
  std::vector<std::pair<std::string, std::string>> aliases_;
  std::uint64_t unitsAt_ = 0;
  std::uint64_t unitsSize_ = 0;
  std::uint64_t slotsAt_ = 0;
  std::uint64_t slotCount_ = 0;
  std::uint64_t infoAt_ = 0;
  bool hasInfo_ = false;
  std::uint64_t keysAt_ = 0;
  std::uint64_t keysSize_ = 0;
  std::size_t fileCount_ = 0;
  std::size_t answeredFiles_ = 0;
  std::uint64_t id_ = 0;
  std::uint64_t baseId_ = 0;
  std::vector<std::uint32_t> remap_;
};

}  // namespace image
}  // namespace linuxos::packages
