#include "os/linux/packages/PackageIndex.h"

#include "os/linux/packages/DpkgSource.h"
#include "os/linux/packages/IndexBuilder.h"

namespace linuxos::packages {
namespace {

// Aliases followed for one lookup at most: each step replaces a link by
// its target, and a machine's chains of directory links are short.
constexpr int kMaxAliasSteps = 8;

// The stamp recorded for a source that could not be read: it equals no
// real stamp, so the next check reads that source again.
constexpr std::string_view kUnread = "(unread)";

// Each source as "name\0stamp\0"; read back to tell which sources kept
// their state.
std::unordered_map<std::string_view, std::string_view> StampsIn(std::string_view state) {
  std::unordered_map<std::string_view, std::string_view> stamps;
  while (!state.empty()) {
    const std::size_t nameEnd = state.find('\0');
    if (nameEnd == std::string_view::npos) break;
    const std::size_t stampEnd = state.find('\0', nameEnd + 1);
    if (stampEnd == std::string_view::npos) break;
    stamps.emplace(state.substr(0, nameEnd), state.substr(nameEnd + 1, stampEnd - nameEnd - 1));
    state.remove_prefix(stampEnd + 1);
  }
  return stamps;
}

}  // namespace

std::vector<SourceState> PresentSources(
    const std::vector<std::unique_ptr<PackageSource>>& sources) {
  std::vector<SourceState> present;
  for (const auto& source : sources) {
    if (!source->Present()) continue;
    std::string stamp = source->Stamp();
    if (!stamp.empty()) present.push_back({source.get(), std::move(stamp)});
  }
  return present;
}

std::string StateOf(std::span<const SourceState> sources) {
  std::string state;
  for (const SourceState& s : sources) {
    state += s.source->Name();
    state += '\0';
    state += s.stamp;
    state += '\0';
  }
  return state;
}

PackageIndex::PackageIndex(image::View view, std::optional<image::View> base)
    : view_(std::move(view)), base_(std::move(base)) {
  for (const auto& [listed, canonical] : view_.Aliases()) aliases_.emplace(listed, canonical);
}

std::optional<PackageIndex> PackageIndex::Build(std::span<const SourceState> sources,
                                                const PackageIndex* previous,
                                                unsigned overlayPercent) {
  // A damaged page of the previous index is never used, but a build that
  // met one may have been told less than the index holds (a part's names,
  // whether a path was listed): what it made is dropped.
  if (previous != nullptr && !previous->Damaged()) {
    std::optional<PackageIndex> built = BuildOn(sources, previous, overlayPercent);
    if (!previous->Damaged()) return built;
  }
  return BuildOn(sources, nullptr, overlayPercent);
}

std::optional<PackageIndex> PackageIndex::BuildOn(std::span<const SourceState> sources,
                                                  const PackageIndex* previous,
                                                  unsigned overlayPercent) {
  IndexBuilder builder(previous != nullptr ? &previous->view_ : nullptr,
                       previous != nullptr ? &previous->Base() : nullptr);
  const auto previousStamps = previous != nullptr
                                  ? StampsIn(previous->Source())
                                  : std::unordered_map<std::string_view, std::string_view>();
  std::vector<SourceState> recorded(sources.begin(), sources.end());
  bool any = false;
  for (SourceState& s : recorded) {
    builder.BeginSource(s.source->Name());
    const auto kept = previousStamps.find(s.source->Name());
    if (kept != previousStamps.end() && kept->second == s.stamp && builder.ReuseSource()) {
      any = true;
      continue;
    }
    if (s.source->Read(builder)) {
      any = true;
      continue;
    }
    // Not read (a writer held it, descriptors ran short): what the previous
    // index knew of it still answers, and it is tried again next time.
    builder.DiscardSource();
    s.stamp = kUnread;
    any = (previous != nullptr && builder.ReuseSource()) || any;
  }
  if (!any) return std::nullopt;
  std::shared_ptr<const image::MemoryBytes> bytes =
      builder.Finish(StateOf(recorded), previous != nullptr ? overlayPercent : 0);
  if (!bytes) return std::nullopt;
  std::optional<image::View> view = image::View::Open(std::move(bytes));
  if (!view) return std::nullopt;
  if (view->BaseId() == 0) return PackageIndex(std::move(*view));
  if (previous == nullptr || view->BaseId() != previous->Base().Id()) return std::nullopt;
  return PackageIndex(std::move(*view), previous->Base());
}

std::optional<PackageIndex> PackageIndex::Build(const std::string& root, std::string_view source) {
  const DpkgSource dpkg(root);
  IndexBuilder builder(nullptr);
  builder.BeginSource(dpkg.Name());
  if (!dpkg.Read(builder)) return std::nullopt;
  std::shared_ptr<const image::MemoryBytes> bytes = builder.Finish(source);
  if (!bytes) return std::nullopt;
  // Made here, in memory: nothing to verify, unlike an image read back.
  std::optional<image::View> view = image::View::Open(std::move(bytes));
  if (!view) return std::nullopt;
  return PackageIndex(std::move(*view));
}

namespace {

// Whether the image may answer: checked whole now unless each page is
// checked as it is read.
bool Sound(const image::View& view) {
  return view.Image().ChecksPages() ? !view.Image().Damaged() : image::Verify(view.Image());
}

}  // namespace

std::optional<PackageIndex> PackageIndex::FromImage(std::shared_ptr<const image::Bytes> bytes) {
  std::optional<image::View> view = image::View::Open(std::move(bytes));
  if (!view || view->BaseId() != 0 || !Sound(*view)) return std::nullopt;
  return PackageIndex(std::move(*view));
}

std::optional<PackageIndex> PackageIndex::FromLayers(std::shared_ptr<const image::Bytes> base,
                                                     std::shared_ptr<const image::Bytes> overlay) {
  std::optional<image::View> under = image::View::Open(std::move(base));
  std::optional<image::View> over = image::View::Open(std::move(overlay));
  if (!under || !over || under->BaseId() != 0 || over->BaseId() != under->Id() ||
      over->Remap().size() != under->PackageCount()) {
    return std::nullopt;
  }
  // The small overlay first: when it is the damaged one, the base is read
  // through only once, by the FromImage that follows.
  if (!Sound(*over) || !Sound(*under)) return std::nullopt;
  return PackageIndex(std::move(*over), std::move(*under));
}

bool PackageIndex::Damaged() const {
  return view_.Image().Damaged() || (base_ && base_->Image().Damaged());
}

// The overlay's answer where it has one, else the base's in the overlay's
// numbering of packages.
std::optional<PackageText> PackageIndex::FindExactly(std::string_view path) const {
  if (!base_) return view_.Find(path);
  if (const std::optional<std::uint32_t> own = view_.Probe(path)) {
    if (*own == image::kNoAnswer) return std::nullopt;
    return view_.Package(*own);
  }
  const std::optional<std::uint32_t> under = base_->Probe(path);
  if (!under || *under >= view_.Remap().size()) return std::nullopt;
  const std::uint32_t package = view_.Remap()[*under];
  if (package == image::kNoAnswer) return std::nullopt;
  return view_.Package(package);
}

std::optional<PackageText> PackageIndex::Find(std::string_view path) const {
  if (std::optional<PackageText> found = FindExactly(path)) return found;
  if (aliases_.empty()) return std::nullopt;
  std::string_view current = path;
  for (int step = 0; step < kMaxAliasSteps; ++step) {
    // The longest prefix, ending at a '/' or at the end, that is an alias.
    std::size_t end = current.size();
    auto alias = aliases_.end();
    while (end > 1) {
      alias = aliases_.find(current.substr(0, end));
      if (alias != aliases_.end()) break;
      end = current.rfind('/', end - 1);
      if (end == std::string_view::npos) break;
    }
    if (alias == aliases_.end()) return std::nullopt;
    scratch_ = alias->second;
    scratch_ += current.substr(end);
    joined_.swap(scratch_);
    current = joined_;
    if (std::optional<PackageText> found = FindExactly(current)) return found;
  }
  return std::nullopt;
}

}  // namespace linuxos::packages
