/*
 * Takes single text values out of two formats: top-level fields of a YAML mapping and one header
 * of an assertion. The YAML side pulls libyaml events one at a time and tracks only the nesting
 * depth and whether a key or a value comes next, so no document tree is built. Parser and Event
 * free what libyaml allocated on every return path. Both sides cut a value to kMaxValue bytes.
 */
#include "os/linux/apps/SnapMeta.h"

#include <yaml.h>

#include <memory>

namespace linuxos::apps {
namespace {

// Running out of events gives nothing at all, not the fields found so far.
constexpr std::size_t kMaxEvents = 1U << 20U;
constexpr std::size_t kMaxValue = 4096;

struct Parser {
  yaml_parser_t parser{};
  bool ready = false;
  Parser() { ready = yaml_parser_initialize(&parser) != 0; }
  ~Parser() {
    if (ready) yaml_parser_delete(&parser);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

struct Event {
  yaml_event_t event{};
  // Set only after a successful parse, so the destructor never deletes an event that was not
  // filled.
  bool held = false;
  ~Event() {
    if (held) yaml_event_delete(&event);
  }
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
};

std::string ScalarOf(const yaml_event_t& event) {
  const auto* value = reinterpret_cast<const char*>(event.data.scalar.value);
  // Copied because the scalar's memory goes with its event at the end of the loop turn.
  std::string text(value, std::min(event.data.scalar.length, kMaxValue));
  return text;
}

}  // namespace

std::optional<SnapYaml> ParseSnapYaml(std::string_view yaml) {
  Parser parser;
  if (!parser.ready) return std::nullopt;
  yaml_parser_set_input_string(&parser.parser, reinterpret_cast<const unsigned char*>(yaml.data()),
                               yaml.size());
  SnapYaml result;
  int depth = 0;                 // collections open
  bool keyNext = true;           // at depth 1: the next scalar is a key
  std::string* value = nullptr;  // where the top-level value goes
  bool sawMapping = false;
  for (std::size_t count = 0; count < kMaxEvents; ++count) {
    Event event;
    if (yaml_parser_parse(&parser.parser, &event.event) == 0) return std::nullopt;
    event.held = true;
    switch (event.event.type) {
      case YAML_STREAM_END_EVENT:
      case YAML_DOCUMENT_END_EVENT:
        // Only the first document counts.
        if (!sawMapping) return std::nullopt;
        return result;
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT:
        if (depth == 0 && event.event.type != YAML_MAPPING_START_EVENT) return std::nullopt;
        if (depth == 0) sawMapping = true;
        if (depth == 1 && keyNext) value = nullptr;  // a collection as a key names nothing
        ++depth;
        break;
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT:
        --depth;
        // For "apps: {a: 1}" the key "apps" clears `keyNext`, "a" and "1" are skipped at depth 2,
        // and the closing brace sets it again for the next key.
        if (depth == 1) keyNext = !keyNext;  // a whole collection was one node
        break;
      case YAML_SCALAR_EVENT:
        if (depth == 0) return std::nullopt;
        if (depth != 1) break;
        if (keyNext) {
          const std::string key = ScalarOf(event.event);
          // Another key resets the target to null, so its value is dropped and can't land in the
          // field before it. A repeated key overwrites the earlier value.
          value = key == "name"      ? &result.name
                  : key == "title"   ? &result.title
                  : key == "summary" ? &result.summary
                                     : nullptr;
        } else if (value != nullptr) {
          *value = ScalarOf(event.event);
        }
        keyNext = !keyNext;
        break;
      case YAML_ALIAS_EVENT:
        // An alias is never followed: as a key it names nothing, as a value
        // it gives nothing.
        if (depth == 1 && keyNext) value = nullptr;
        if (depth == 1) keyNext = !keyNext;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::string AssertionHeader(std::string_view assertion, std::string_view key) {
  std::size_t at = 0;
  while (at < assertion.size()) {
    const std::size_t end = std::min(assertion.find('\n', at), assertion.size());
    const std::string_view line = assertion.substr(at, end - at);
    if (line.empty()) break;  // the headers end; the body or signature follows
    // The ": " must follow the key directly, so "snap" does not match "snap-id: x". For "type:
    // account" the value starts at 4 + 2 = 6. The first match wins, and an empty value looks the
    // same as a missing header.
    if (line.size() > key.size() + 1 && line.substr(0, key.size()) == key &&
        line.substr(key.size(), 2) == ": ") {
      return std::string(line.substr(key.size() + 2, kMaxValue));
    }
    at = end + 1;
  }
  return {};
}

}  // namespace linuxos::apps
