/*
 * Parses AppStream XML with expat callbacks into a list of components, picks the one that answers
 * the requested id, and inflates compressed metadata in memory. The callbacks share one Reader,
 * handed to expat as user data: Start pushes the element's name and chooses the field its text
 * belongs to, Characters gathers the text, and End stores it and pops the name. A component joins
 * the finished list at its own end tag, and the choice between components waits until the whole
 * document has parsed.
 */
#include "os/linux/apps/AppStream.h"

#include <expat.h>
#include <zlib.h>

#include <array>
#include <memory>
#include <vector>

namespace linuxos::apps {
namespace {

constexpr std::size_t kMaxDepth = 64;

// A text field with its Japanese and untranslated values.
struct Localised {
  std::string plain;
  std::string japanese;
  // Set once a value was stored, even an empty one; End checks both flags so that the first value
  // of each kind counts.
  bool hasPlain = false;
  bool hasJapanese = false;
  [[nodiscard]] std::string Best() const { return hasJapanese ? japanese : plain; }
};

struct Component {
  std::string id;
  Localised name;
  Localised summary;
  Localised developerName;  // <developer><name>
  Localised developerOld;   // <developer_name>
};

struct Reader {
  XML_Parser parser = nullptr;
  std::vector<std::string> path;  // element names from the root
  std::optional<Component> current;
  std::vector<Component> done;
  std::string text;
  // Points into `current`, so End clears it before that component is moved out and reset.
  Localised* field = nullptr;  // the field `text` goes to
  bool japanese = false;
  bool refused = false;
};

std::string_view Local(const XML_Char* name) { return name; }

// Expat passes names and values alternately, ended by a null. The first language attribute
// decides: "ja" and "ja_JP" are Japanese, "jam" is not.
bool IsJapanese(const XML_Char** attributes) {
  for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (Local(attributes[i]) == "xml:lang" || Local(attributes[i]) == "lang") {
      return Local(attributes[i + 1]) == "ja" || Local(attributes[i + 1]).substr(0, 3) == "ja_";
    }
  }
  return false;
}

// True for a language attribute of any value, so Start can drop a text marked "en", which is
// neither untranslated nor Japanese.
bool Translated(const XML_Char** attributes) {
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (Local(attributes[i]) == "xml:lang" || Local(attributes[i]) == "lang") return true;
  }
  return false;
}

// XML_FALSE makes the stop final: the parse can't be resumed and XML_Parse reports an error.
void Stop(Reader& reader) {
  reader.refused = true;
  XML_StopParser(reader.parser, XML_FALSE);
}

void XMLCALL Start(void* data, const XML_Char* element, const XML_Char** attributes) {
  auto& reader = *static_cast<Reader*>(data);
  if (reader.path.size() >= kMaxDepth) return Stop(reader);
  const std::string_view name = element;
  const std::size_t depth = reader.path.size();  // of this element's parent
  const bool inComponents = depth == 1 && reader.path[0] == "components";
  // A component counts only as the root or directly under a <components> root; the same name
  // deeper down doesn't start a new one.
  if (name == "component" && (depth == 0 || inComponents)) reader.current.emplace();
  reader.path.emplace_back(name);
  if (!reader.current) return;
  // Fields are the component's own children (and its developer's name).
  const std::size_t componentDepth = reader.path[0] == "components" ? 2 : 1;
  // Levels below the component: components/component/name gives 3 - 2 = 1, and
  // component/developer/name gives 3 - 1 = 2. It can't wrap, because `current` is only set once
  // the component's own level is on the path.
  const std::size_t own = reader.path.size() - componentDepth;
  Localised* field = nullptr;
  if (own == 1 && name == "name") field = &reader.current->name;
  if (own == 1 && name == "summary") field = &reader.current->summary;
  if (own == 1 && name == "developer_name") field = &reader.current->developerOld;
  if (own == 2 && name == "name" && reader.path[reader.path.size() - 2] == "developer") {
    field = &reader.current->developerName;
  }
  // Every element inside a component starts afresh, so a field that contains a child element loses
  // its target and is not stored.
  reader.text.clear();
  reader.field = nullptr;
  if (field != nullptr && (!Translated(attributes) || IsJapanese(attributes))) {
    reader.field = field;
    reader.japanese = IsJapanese(attributes);
  }
}

// A blank is only remembered, then written before the next visible character, which drops leading
// and trailing ones: "  Foo \n Bar " becomes "Foo Bar".
std::string Folded(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

// The element is still on the path here and is popped last, so `own` has the same value as it had
// in Start.
void XMLCALL End(void* data, const XML_Char* element) {
  auto& reader = *static_cast<Reader*>(data);
  const std::string_view name = element;
  if (reader.current) {
    const std::size_t componentDepth = reader.path[0] == "components" ? 2 : 1;
    const std::size_t own = reader.path.size() - componentDepth;
    // Unlike the texts below, a repeated id replaces the earlier one.
    if (own == 1 && name == "id") reader.current->id = Folded(reader.text);
    if (reader.field != nullptr) {
      Localised& field = *reader.field;
      if (reader.japanese && !field.hasJapanese) {
        field.japanese = Folded(reader.text);
        field.hasJapanese = true;
      } else if (!reader.japanese && !field.hasPlain) {
        field.plain = Folded(reader.text);
        field.hasPlain = true;
      }
      reader.field = nullptr;
    }
    // Zero levels below the component means that its own end tag was reached.
    if (own == 0) {
      reader.done.push_back(std::move(*reader.current));
      reader.current.reset();
    }
  }
  reader.text.clear();
  if (!reader.path.empty()) reader.path.pop_back();
}

void XMLCALL Characters(void* data, const XML_Char* chars, int length) {
  auto& reader = *static_cast<Reader*>(data);
  // Expat may deliver one text in several pieces. The size is checked before appending, so the
  // last piece may pass 65536 bytes; later ones are dropped without failing the parse.
  if (reader.text.size() < 65536) reader.text.append(chars, static_cast<std::size_t>(length));
}

// Any document type is refused: entities could only be defined there.
void XMLCALL Doctype(void* data, const XML_Char* /*name*/, const XML_Char* /*sysid*/,
                     const XML_Char* /*pubid*/, int /*hasInternalSubset*/) {
  Stop(*static_cast<Reader*>(data));
}

void XMLCALL Entity(void* data, const XML_Char* /*name*/, int /*parameter*/,
                    const XML_Char* /*value*/, int /*length*/, const XML_Char* /*base*/,
                    const XML_Char* /*systemId*/, const XML_Char* /*publicId*/,
                    const XML_Char* /*notation*/) {
  Stop(*static_cast<Reader*>(data));
}

// "org.example.App" is answered by that id and by "org.example.App.desktop"; an empty `appId`
// accepts any component.
bool Matches(const std::string& id, std::string_view appId) {
  if (appId.empty()) return true;
  return id == appId || id == std::string(appId) + ".desktop";
}

}  // namespace

std::optional<AppStreamText> ParseAppStream(std::string_view xml, std::string_view appId) {
  // XML_Parse takes the length as an int, so a larger size would not survive the cast below.
  if (xml.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                       &XML_ParserFree);
  if (!parser) return std::nullopt;
  Reader reader;
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), &Start, &End);
  XML_SetCharacterDataHandler(parser.get(), &Characters);
  XML_SetStartDoctypeDeclHandler(parser.get(), &Doctype);
  XML_SetEntityDeclHandler(parser.get(), &Entity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // The whole document goes in as one final piece, so a truncated one is an error rather than a
  // wait for more input.
  const XML_Status status =
      XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  if (status != XML_STATUS_OK || reader.refused) return std::nullopt;
  for (const Component& component : reader.done) {
    // A metainfo file has its one component; a collection is searched.
    const bool single = reader.done.size() == 1 && appId.empty();
    if (!single && !Matches(component.id, appId)) continue;
    // The newer developer element wins by being present, even when its text is empty.
    AppStreamText text{component.name.Best(), component.summary.Best(),
                       component.developerName.hasPlain || component.developerName.hasJapanese
                           ? component.developerName.Best()
                           : component.developerOld.Best()};
    // The first matching component decides: without a name the answer is nothing, and later
    // matches aren't tried.
    if (text.name.empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> Gunzip(std::string_view compressed, std::size_t limit) {
  z_stream stream{};
  // 15 + 32: a gzip or zlib header, found by its first bytes.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;
  // Made only after inflateInit2 succeeded; it frees zlib's state on every return below.
  const std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&stream, &inflateEnd);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), UINT32_MAX));
  if (compressed.size() > UINT32_MAX) return std::nullopt;
  std::string out;
  std::array<char, 65536> chunk{};
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    // Running out of input before the stream's end also lands here, as zlib then reports
    // Z_BUF_ERROR.
    if (result != Z_OK && result != Z_STREAM_END) return std::nullopt;
    const std::size_t made = chunk.size() - stream.avail_out;
    // Checked before appending, so `out` never exceeds the limit. With a limit of 100000, a second
    // full chunk would make 131072 and the result is nothing.
    if (out.size() + made > limit) return std::nullopt;
    out.append(chunk.data(), made);
    if (result == Z_STREAM_END) return out;
    if (made == 0 && stream.avail_in == 0) return std::nullopt;  // cut short
  }
}

}  // namespace linuxos::apps
