// A process whose module path names its file only in its own view of the
// file system: column 8 keeps that path, column 9 is the description of
// the host path the OS layer proved to be the running file, and nothing
// else's.
#include <gtest/gtest.h>

#include "core/Columns.h"
#include "core/FakeMachine.h"
#include "core/Refresh.h"
#include "tools/PlainList.h"

namespace {

class HostImage : public FakeMachineTest {};

const std::u16string kApp = u"App \u2014 Does things";
const std::u16string kMaker = u"Maker";
const std::u16string kOther = u"Other";
constexpr std::uint32_t kTranslation = os::common::Translation(0x0409, 0x04B0);

TEST_F(HostImage, TheProvenHostPathDescribesTheRowAndThePathStays) {
  struct Case {
    const char* what;
    bool foreign;
    std::u16string hostPath;
    std::u16string shown;
  };
  const Case cases[] = {
      {"sandboxed, proven", true, u"/deploy/files/bin/app", kApp + u" / " + kMaker},
      {"sandboxed, nothing proven", true, u"", u""},
      // A process in our own view is described by its own path; a host path
      // the layer gave would not replace it.
      {"ours", false, u"/deploy/files/bin/app", kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Reset();
    M().tcp = {TcpRow(2, 80, 7)};
    M().processes[7] = {true, false, false, u"/app/bin/app", c.foreign};
    if (!c.hostPath.empty()) M().hostPaths[7] = c.hostPath;
    M().versions[u"/deploy/files/bin/app"] = Version(kTranslation, &kApp, &kMaker);
    // What the sandbox's path names here, if anything, is never used.
    M().versions[u"/app/bin/app"] = Version(kTranslation, &kOther, nullptr);
    PlainList list;
    RefreshConnectionList(list);
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0][ColumnOf(Field::Executable)], u"/app/bin/app");
    EXPECT_EQ(list.Rows()[0][ColumnOf(Field::Other)], c.shown);
  }
}

}  // namespace
