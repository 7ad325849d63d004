// The plain lists of vantro-rows and the tests: the printed list writes the
// same lines FormatRow makes of the kept rows, escapes included.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/PlainList.h"
#include "tools/PrintedList.h"

namespace {

// Owns a temporary file and closes it at the end of the test. It cannot be copied, since two
// owners would close the same file twice. The file is null when it could not be created, so tests
// check it before use.
struct TempStream {
  TempStream() : file(std::tmpfile()) {}
  ~TempStream() {
    if (file != nullptr) std::fclose(file);
  }
  TempStream(const TempStream&) = delete;
  TempStream& operator=(const TempStream&) = delete;
  std::string Contents() const {
    std::string out;
    // Reading must start from the beginning, and a stream just written to needs a reposition or
    // flush before it may be read.
    std::rewind(file);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
    return out;
  }
  std::FILE* file;
};

TEST(ListTextTest, EscapesAndEncodesEachText) {
  struct Case {
    std::u16string text;
    std::string line;
  };
  const Case cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
      {u"\\\\", "\\\\\\\\"},
      {u"/usr/bin/ｶﾀｶﾅ 日本", "/usr/bin/ｶﾀｶﾅ 日本"},
      {u"\U0001F600\t\U0001F600", "\xF0\x9F\x98\x80\\t\xF0\x9F\x98\x80"},
      {std::u16string(u"x\xD83D\ty"), "x\xEF\xBF\xBD\\ty"},  // a lone surrogate before a tab
      {std::u16string(u"\xDE00\\"), "\xEF\xBF\xBD\\\\"},
      // A plain ASCII start, then the first character that is not.
      {u"\x7F/opt/caf\u00E9", "\x7F/opt/caf\xC3\xA9"},
      {std::u16string(u"/usr/bin/x\xD83D"), "/usr/bin/x\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FormatRow({c.text}), c.line);
    // As the middle cell, the text must leave exactly two real tabs in the line, those between the
    // cells; its own tabs come out as a backslash and a t.
    EXPECT_EQ(FormatRow({u"TCP", c.text, u"9"}), "TCP\t" + c.line + "\t9");
  }
}

// Plain runs are copied eight characters at a time: a character to escape
// or encode at any place of a long text, and in the last short run, must
// end the run there, whichever list writes the line.
TEST(ListTextTest, ACharacterToEscapeEndsThePlainRunWhereverItIs) {
  const std::u16string plain = u"abcdefghijklmnopqrstu";
  const std::pair<char16_t, std::string> others[] = {
      {u'\t', "\\t"},
      {u'\n', "\\n"},
      {u'\r', "\\r"},
      {u'\\', "\\\\"},
      {u'\x7F', "\x7F"},
      {u'\x80', "\xC2\x80"},
      {u'\x100', "\xC4\x80"},
      {u'\xFF41', "\xEF\xBD\x81"},
      {u'\xD83D', "\xEF\xBF\xBD"},  // a lone surrogate
  };
  for (const auto& [c, encoded] : others) {
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::u16string text = plain;
      text[at] = c;
      std::string line(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(at));
      line += encoded;
      line.append(plain.begin() + static_cast<std::ptrdiff_t>(at) + 1, plain.end());
      SCOPED_TRACE(line);
      EXPECT_EQ(FormatRow({text}), line);
      TempStream stream;
      ASSERT_NE(stream.file, nullptr);
      PrintedList printed(stream.file);
      printed.AddRow(u"TCP");
      printed.AppendSubText(text);
      ASSERT_TRUE(printed.Finish());
      EXPECT_EQ(stream.Contents(), "TCP\t" + line + "\n");
    }
  }
}

TEST(ListTextTest, PrintedListWritesTheLinesOfTheKeptRows) {
  // Enough rows to be written in several pieces.
  std::vector<std::vector<std::u16string>> rows;
  // The remainders vary the lengths: row 0 has two empty texts there, row 299 has five tabs and
  // 299 x's.
  for (int i = 0; i < 5000; ++i) {
    rows.push_back({i % 2 ? u"UDP" : u"TCP", u"127.0.0.1", std::u16string(i % 7, u'\t'),
                    u"/opt/a b\\c", std::u16string(i % 300, u'x'), u""});
  }
  PlainList kept;
  TempStream stream;
  ASSERT_NE(stream.file, nullptr);
  PrintedList printed(stream.file);
  for (ConnectionList* list :
       {static_cast<ConnectionList*>(&kept), static_cast<ConnectionList*>(&printed)}) {
    list->Clear();
    list->AppendSubText(u"no row yet");  // ignored by both
    for (const auto& row : rows) {
      list->AddRow(row[0]);
      for (std::size_t i = 1; i < row.size(); ++i) list->AppendSubText(row[i]);
    }
  }
  // Finish comes before the stream is read back, so that rows still held by the list are in the
  // file.
  ASSERT_TRUE(printed.Finish());
  std::string expected;
  for (const auto& row : kept.Rows()) expected += FormatRow(row) + "\n";
  EXPECT_EQ(stream.Contents(), expected);
  EXPECT_EQ(kept.Rows().size(), rows.size());
}

TEST(ListTextTest, PrintedListWithoutRowsPrintsNothingAndReportsAFailedStream) {
  TempStream stream;
  ASSERT_NE(stream.file, nullptr);
  PrintedList empty(stream.file);
  empty.Clear();
  EXPECT_TRUE(empty.Finish());
  EXPECT_EQ(stream.Contents(), "");

  // On Linux this device opens normally but refuses written data for lack of space, so the error
  // may appear only when buffered output is flushed. Finish has to report it.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  PrintedList failing(full);
  failing.AddRow(u"TCP");
  EXPECT_FALSE(failing.Finish());
  std::fclose(full);
}

}  // namespace
