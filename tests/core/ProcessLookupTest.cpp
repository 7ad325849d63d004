/*
 * Checks how a row's process texts are found: the module path, the name from a process snapshot
 * and the description from a version resource. Each test fills the fake machine through M(), calls
 * the lookup and expects an empty text wherever a step fails. Function bindings outlive a single
 * call, so a test that changes the missing functions midway must forget them first. The fixture
 * also checks after each test that no handle stayed open.
 */
#include <gtest/gtest.h>

#include "core/EnumerateConnections.h"
#include "core/FakeMachine.h"

namespace {

class ProcessLookup : public FakeMachineTest {};

TEST_F(ProcessLookup, PathComesFromTheFirstModuleWithRoomForOnePlatformHandle) {
  M().processes[1234] = {true, false, false, u"C:\\Program Files\\App\\app.exe"};
  EXPECT_EQ(GetProcessFileName(1234), u"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(M().lastEnumModulesBytes, sizeof(void*));
}

TEST_F(ProcessLookup, AnyFailedStepGivesAnEmptyPath) {
  // Pids 1 to 3 each differ in one flag from the working {true, false, false}; pid 4 has no entry
  // at all.
  M().processes[1] = {false, false, false, u"/hidden"};
  M().processes[2] = {true, true, false, u"/nomodules"};
  M().processes[3] = {true, false, true, u"/noname"};
  for (std::uint32_t pid : {1u, 2u, 3u, 4u}) EXPECT_EQ(GetProcessFileName(pid), u"") << pid;
}

TEST_F(ProcessLookup, APathLongerThanTheBufferIsCutAtItsEnd) {
  const std::u16string longPath = u"/" + std::u16string(2000, u'x');
  M().processes[7] = {true, false, false, longPath};
  const std::u16string path = GetProcessFileName(7);
  // The path has 2001 characters, a slash and 2000 x's; the first 1023 come back and the tail is
  // lost.
  EXPECT_EQ(path.size(), 1023u);
  EXPECT_EQ(path, longPath.substr(0, 1023));
}

TEST_F(ProcessLookup, MissingModuleFunctionsGiveEmptyPathsButStillCloseTheProcess) {
  M().processes[5] = {true, false, false, u"/bin/true"};
  for (const char* missing : {"EnumProcessModules", "GetModuleFileNameExW", "PSAPI.dll"}) {
    fake::Machine().missing = {missing};
    // Without this, a function bound in the previous round would still be found and the missing
    // one would go unnoticed.
    ForgetProcessFunctions();
    EXPECT_EQ(GetProcessFileName(5), u"") << missing;
    // Checked in each round, so that a leaked handle is tied to the function that was missing.
    EXPECT_EQ(M().openHandles, 0) << missing;
  }
}

TEST_F(ProcessLookup, SnapshotNameIsTheFirstEntryOfThatProcess) {
  M().snapshot = {{4, u"System"}, {900, u"first.exe"}, {900, u"second.exe"}};
  ProcessSnapshot snapshot;
  ASSERT_TRUE(snapshot.Valid());
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 900), u"first.exe");
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 4), u"System");
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 5), u"");
}

TEST_F(ProcessLookup, NoSnapshotFunctionsOrAnInvalidSnapshotGiveEmptyNames) {
  M().snapshot = {{1, u"init"}, {2, u"two"}};
  for (const char* missing : {"CreateToolhelp32Snapshot", "Process32FirstW", "kernel32.dll"}) {
    M().missing = {missing};
    ForgetProcessFunctions();
    ProcessSnapshot snapshot;
    EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 1), u"") << missing;
  }
  // With the functions back, the empty name below can come only from the failed snapshot.
  M().missing.clear();
  M().snapshotFails = true;
  ForgetProcessFunctions();
  ProcessSnapshot invalid;
  EXPECT_FALSE(invalid.Valid());
  EXPECT_EQ(GetSnapshotExeName(invalid.Handle(), 1), u"");
}

TEST_F(ProcessLookup, WithoutProcess32NextOnlyTheFirstEntryCanMatch) {
  M().snapshot = {{1, u"init"}, {2, u"two"}};
  // No forgetting is needed here: SetUp did it and nothing has been bound since.
  M().missing = {"Process32NextW"};
  ProcessSnapshot snapshot;
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 1), u"init");
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), 2), u"");
}

// The description's cases, each a resource and the text it gives.
struct DescriptionCase {
  const char* name;
  os::common::VersionInfo info;
  const char16_t* expected;
};

const std::u16string kDesc = u"Example Tool";
const std::u16string kCompany = u"Example Corp";
// Present but empty, unlike the null pointer that leaves a string out of the resource.
const std::u16string kEmpty;
constexpr std::uint32_t kJapaneseUnicode = os::common::Translation(0x0411, 0x04B0);
constexpr std::uint32_t kEnglishAnsi = os::common::Translation(0x0409, 0x04E4);

// The second translation's texts carry a suffix, so a lookup that took them would show it. With
// false, the first translation is still listed but has no strings, which shows whether the lookup
// falls back to the second.
os::common::VersionInfo TwoTranslations(bool descriptionInFirst) {
  os::common::VersionInfo info = Version(kEnglishAnsi, descriptionInFirst ? &kDesc : nullptr,
                                         descriptionInFirst ? &kCompany : nullptr);
  const os::common::VersionInfo second = Version(kJapaneseUnicode, &kDesc, &kCompany);
  info.translations.push_back(second.translations[0]);
  for (const auto& s : second.strings) {
    info.strings.push_back({s.key, s.value + u" (second)"});
  }
  return info;
}

TEST_F(ProcessLookup, DescriptionTexts) {
  os::common::VersionInfo noTranslation = Version(kJapaneseUnicode, &kDesc, &kCompany);
  // The strings stay in the resource; only the list that leads to their keys is emptied.
  noTranslation.translations.clear();

  // The description decides: without one the company is not shown either, while an empty one still
  // gives the separator and the company.
  const DescriptionCase cases[] = {
      {"description and company", Version(kJapaneseUnicode, &kDesc, &kCompany),
       u"Example Tool / Example Corp"},
      {"description alone", Version(kJapaneseUnicode, &kDesc, nullptr), u"Example Tool"},
      {"company alone", Version(kJapaneseUnicode, nullptr, &kCompany), u""},
      {"empty description", Version(kJapaneseUnicode, &kEmpty, &kCompany), u" / Example Corp"},
      {"no translation", noTranslation, u""},
      {"nothing at all", Version(kEnglishAnsi, nullptr, nullptr), u""},
      {"first of two translations", TwoTranslations(true), u"Example Tool / Example Corp"},
      {"only the second has it", TwoTranslations(false), u""},
  };
  for (const auto& c : cases) {
    // The same path gets a new resource for each case, so the lookup must read it again on each
    // call.
    M().versions[u"/bin/tool"] = c.info;
    EXPECT_EQ(GetFileDescription(u"/bin/tool"), c.expected) << c.name;
  }
}

TEST_F(ProcessLookup, NoFileOrAFailedReadGivesAnEmptyDescription) {
  // The resource is valid, so the last check's empty text comes from the failed read alone.
  M().versions[u"/bin/tool"] = Version(kJapaneseUnicode, &kDesc, &kCompany);
  EXPECT_EQ(GetFileDescription(u""), u"");
  EXPECT_EQ(GetFileDescription(u"/bin/other"), u"");
  M().versionReadFails = true;
  EXPECT_EQ(GetFileDescription(u"/bin/tool"), u"");
}

}  // namespace
