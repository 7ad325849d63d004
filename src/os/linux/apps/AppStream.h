// AppStream metadata: a metainfo file (one <component>) or a collection
// (<components>, as in app-info/xmls/<id>.xml.gz). Read with expat, with no
// document type allowed: no entity is ever defined, so none is expanded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace linuxos::apps {

struct AppStreamText {
  std::string name;
  std::string summary;
  std::string developer;  // <developer><name>, else <developer_name>
};

// The texts of the component with id `appId` (or "<appId>.desktop"; a
// metainfo file's one component whatever its id when `appId` is empty).
// Japanese (xml:lang="ja") where given, else the untranslated text;
// whitespace runs fold into one space. Nothing for a malformed document.
std::optional<AppStreamText> ParseAppStream(std::string_view xml, std::string_view appId);

// The gzip (or zlib) stream inflated, when whole and at most `limit` bytes.
std::optional<std::string> Gunzip(std::string_view compressed, std::size_t limit);

}  // namespace linuxos::apps
