/*
 * Reads a desktop entry in one pass over its lines and reduces it to a name, a comment and a
 * program. Values have their string escapes undone as they are read; only after the loop are the
 * Japanese ones preferred and Exec's own quoting undone, so the two layers of escaping stay apart.
 */
#include "os/linux/apps/DesktopEntry.h"

namespace linuxos::apps {
namespace {

constexpr std::size_t kMaxValue = 4096;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The escapes of a string value: \s \n \t \r \\; any other backslash stays.
std::string Unescaped(std::string_view value) {
  std::string out;
  // Longer values are cut off. The cap is tested before each step, so a kept backslash pair can
  // end one byte past it.
  for (std::size_t i = 0; i < value.size() && out.size() < kMaxValue; ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    if (next == 's' || next == 'n' || next == 't' || next == 'r' || next == '\\') {
      out += next == 's'   ? ' '
             : next == 'n' ? '\n'
             : next == 't' ? '\t'
             : next == 'r' ? '\r'
                           : '\\';
    } else {
      out += '\\';  // not an escape of a string value: Exec's quoting may need it
      out += next;
    }
  }
  return out;
}

}  // namespace

// `"/opt/My App/run" %U` gives /opt/My App/run; without quotes the word ends at the first space or
// tab.
std::string ExecProgram(std::string_view exec) {
  exec = Trim(exec);
  std::string word;
  if (!exec.empty() && exec.front() == '"') {
    for (std::size_t i = 1; i < exec.size(); ++i) {
      if (exec[i] == '"') return word;
      // Inside quotes a backslash makes the next character literal, so \" doesn't close the word.
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      word += exec[i];
    }
    return {};  // an unclosed quote names nothing
  }
  const std::size_t end = exec.find_first_of(" \t");
  return std::string(exec.substr(0, end));
}

std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text) {
  DesktopEntry entry;
  std::string name;
  std::string nameJa;
  std::string comment;
  std::string commentJa;
  std::string exec;
  std::string tryExec;
  bool inGroup = false;
  bool sawGroup = false;
  bool application = true;
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline ends at the text's size; `at` then passes the size and the
    // loop stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = Trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Only the first group may be [Desktop Entry]; later groups are actions.
      inGroup = !sawGroup && line == "[Desktop Entry]";
      if (inGroup) sawGroup = true;
      if (!inGroup && !sawGroup) return std::nullopt;
      continue;
    }
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string value = Unescaped(Trim(line.substr(equals + 1)));
    // The first of a repeated key counts.
    const auto set = [&](std::string& field) {
      // An empty value leaves the field open, so a later non-empty one still fills it.
      if (field.empty()) field = value;
    };
    if (key == "Name") set(name);
    if (key == "Name[ja]" || key == "Name[ja_JP]") set(nameJa);
    if (key == "Comment") set(comment);
    if (key == "Comment[ja]" || key == "Comment[ja_JP]") set(commentJa);
    if (key == "Exec") set(exec);
    if (key == "TryExec") set(tryExec);
    // An entry without a Type key is accepted; once false, the flag stays false.
    if (key == "Type" && value != "Application") application = false;
    if (key == "Hidden" && value == "true") application = false;
  }
  if (!sawGroup || !application) return std::nullopt;
  entry.name = nameJa.empty() ? name : nameJa;
  entry.comment = commentJa.empty() ? comment : commentJa;
  // TryExec is taken whole, spaces included, while Exec is cut down to its first word.
  entry.program = !tryExec.empty() ? tryExec : ExecProgram(exec);
  if (entry.name.empty()) return std::nullopt;
  return entry;
}

}  // namespace linuxos::apps
