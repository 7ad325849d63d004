// Process identification against the real OS: our own path through PSAPI,
// our own version resource through the version functions, another process
// in the tool-help snapshot.
#include <gtest/gtest.h>

#include <fstream>

#include "core/EnumerateConnections.h"
#include "core/RuntimeBinding.h"
#include "os/windows/Child.h"

namespace {

// Copies unit by unit: wchar_t is 16 bits on Windows, so surrogate pairs come through unchanged.
std::u16string U16(const std::wstring& text) { return {text.begin(), text.end()}; }

// The length test has to come first: with a shorter text the subtraction would wrap round and
// compare would throw.
bool EndsWith(const std::u16string& text, const std::u16string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Far above the pids Windows hands out in practice, so no process is expected to hold it.
constexpr std::uint32_t kNoSuchPid = 0xFFFFFFF0u;

TEST(Binding, AllFiveFunctionsAreFoundInPsapiAndKernel32) {
  ForgetProcessFunctions();
  const ProcessFunctionTable& fns = ProcessFunctions();
  EXPECT_NE(fns.EnumProcessModules, nullptr);
  EXPECT_NE(fns.GetModuleFileNameExW, nullptr);
  EXPECT_NE(fns.CreateToolhelp32Snapshot, nullptr);
  EXPECT_NE(fns.Process32FirstW, nullptr);
  EXPECT_NE(fns.Process32NextW, nullptr);
}

TEST(Binding, MissingLibraryOrFunctionIsNull) {
  EXPECT_EQ(os::LoadLibraryW(u"vantro-no-such-library.dll"), nullptr);
  os::HMODULE kernel32 = os::LoadLibraryW(u"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(os::GetProcAddress(kernel32, "VantroNoSuchFunction"), nullptr);
}

TEST(ProcessFileName, OwnProcessGivesThisExesPath) {
  const std::u16string path = GetProcessFileName(GetCurrentProcessId());
  EXPECT_TRUE(EndsWith(path, U16(FileNameOf(OwnPath())))) << std::string(path.begin(), path.end());
  EXPECT_GT(path.size(), FileNameOf(OwnPath()).size());  // a full path, not a bare name
}

TEST(ProcessFileName, ProcessesThatCannotBeOpenedGiveEmptyText) {
  // Pid 0 is the system idle process, which exists but which OpenProcess refuses; the other pid
  // stands for no process at all.
  for (std::uint32_t pid : {kNoSuchPid, 0u}) {
    SCOPED_TRACE(pid);
    EXPECT_EQ(GetProcessFileName(pid), u"");
  }
}

TEST(ProcessFileName, AnotherProcessGivesItsPath) {
  const TChild child;
  ASSERT_TRUE(child.Running());
  EXPECT_TRUE(EndsWith(GetProcessFileName(child.Pid()), U16(FileNameOf(OwnPath()))));
}

TEST(SnapshotExeName, AnotherProcessIsFoundByItsBareName) {
  const TChild child;
  ASSERT_TRUE(child.Running());
  // A snapshot is fixed when it is taken, so the child has to be running before this line.
  const ProcessSnapshot snapshot;
  ASSERT_TRUE(snapshot.Valid());
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), child.Pid()), U16(FileNameOf(OwnPath())));
  // The child runs the same exe, so both pids give the same name; the unknown pid below shows that
  // a miss gives empty text.
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), GetCurrentProcessId()),
            U16(FileNameOf(OwnPath())));
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), kNoSuchPid), u"");
}

TEST(SnapshotExeName, EndedProcessIsNotInALaterSnapshot) {
  // Declared outside the block so that the number outlives the child. The block's end runs the
  // destructor, which waits for the process to end before the snapshot is taken.
  DWORD pid = 0;
  {
    const TChild child;
    ASSERT_TRUE(child.Running());
    pid = child.Pid();
  }
  const ProcessSnapshot snapshot;
  EXPECT_EQ(GetSnapshotExeName(snapshot.Handle(), pid), u"");
}

TEST(SnapshotExeName, EntrySizeMustBeThePlatformsOwn) {
  // The 32-bit size of the record is refused by 64-bit tool help, which is
  // why the core sets dwSize from the record it passes.
  const ProcessSnapshot snapshot;
  ASSERT_TRUE(snapshot.Valid());
  const ProcessFunctionTable& fns = ProcessFunctions();
  os::ProcessEntry32W entry{};
  entry.dwSize = sizeof(entry);
  EXPECT_NE(fns.Process32FirstW(snapshot.Handle(), &entry), 0);
  // Four fixed bytes short of nothing but the pointer-sized heap id and its padding: the 64-bit
  // record takes 568 bytes, 12 more than this. The handle and the entry are the ones that just
  // worked, so the size alone causes the refusal.
  entry.dwSize = 556;
  EXPECT_EQ(fns.Process32FirstW(snapshot.Handle(), &entry), 0);
}

TEST(FileDescription, OwnVersionResourceGivesDescriptionAndCompany) {
  EXPECT_EQ(GetFileDescription(GetProcessFileName(GetCurrentProcessId())),
            u"Windows layer tests / Vantro test bench");
}

TEST(FileDescription, FilesWithoutVersionInformationGiveEmptyText) {
  const std::wstring plain = OwnPath() + L".plain.txt";
  { std::ofstream(plain.c_str()) << "no version here\n"; }
  // The stream above was a temporary, so the file is written and closed by now. EXPECT rather than
  // ASSERT lets a failure go on to the DeleteFileW below.
  EXPECT_EQ(GetFileDescription(U16(plain)), u"");
  DeleteFileW(plain.c_str());
  EXPECT_EQ(GetFileDescription(U16(OwnPath() + L".missing")), u"");
  EXPECT_EQ(GetFileDescription(u""), u"");
}

}  // namespace
