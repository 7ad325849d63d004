// The parsers of the installed-app sources against tables of good and
// malformed input: cut, huge, wrongly encoded, and entity tricks that must
// never be expanded.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "os/linux/apps/AppStream.h"
#include "os/linux/apps/AppText.h"
#include "os/linux/apps/DesktopEntry.h"
#include "os/linux/apps/FlatpakRef.h"
#include "os/linux/apps/Mounts.h"
#include "os/linux/apps/SnapMeta.h"

namespace linuxos::apps {
namespace {

// Holds several traps at once: a translated name, a summary broken over two lines with extra
// spaces, an escaped ampersand, and name elements inside developer and description that must not
// replace the component's own.
const std::string kMetainfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<component type="desktop-application">
  <id>org.example.Echo</id>
  <name>Echo</name>
  <name xml:lang="de">Widerhall</name>
  <summary>Answers   on
    a port</summary>
  <developer id="org.example"><name>Example &amp; Co</name></developer>
  <description><p><name>not this</name></p></description>
</component>
)";

TEST(AppStreamParser, ReadsNameSummaryAndDeveloper) {
  // An empty expected value means the whole document is refused, not that its texts are blank; a
  // missing summary or developer gives an empty string instead.
  struct Case {
    const char* what;
    std::string xml;
    std::string appId;
    std::optional<AppStreamText> expected;
  };
  // Ten letters, repeated ten times, then ten times again: &c; would grow to 1000 characters if
  // expanded. The document is refused as a whole rather than returned without a name.
  const std::string billion =
      "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<component><id>x</id><name>&c;</name><summary>s</summary></component>";
  // The entity names a local file. Nothing may come back, so file contents can never end up as an
  // app's name.
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
      "<component><id>x</id><name>&e;</name></component>";
  // A thousand opening brackets without a tag name: no element ever opens, and the parser must
  // still return with nothing.
  const std::string deep = std::string(1000, '<') + "x";
  // Fifty unknown elements inside one another are tolerated and do not disturb the name read
  // before them.
  std::string nested = "<component><id>x</id><name>n</name>";
  for (int i = 0; i < 50; ++i) nested += "<d>";
  for (int i = 0; i < 50; ++i) nested += "</d>";
  nested += "</component>";
  // The Japanese text wins whether it comes after the plain one, as with name, or before it, as
  // with summary. The id must match the requested app, with or without a .desktop ending, so one
  // app's metadata cannot describe another. The cut case ends after the complete name element,
  // which shows that a usable beginning is not enough.
  const Case cases[] = {
      {"metainfo", kMetainfo, "org.example.Echo",
       AppStreamText{"Echo", "Answers on a port", "Example & Co"}},
      {"id with .desktop", "<component><id>org.a.B.desktop</id><name>B</name></component>",
       "org.a.B", AppStreamText{"B", "", ""}},
      {"older developer_name, Japanese preferred",
       "<component><id>a</id><name>A</name><name xml:lang=\"ja\">エー</name>"
       "<summary xml:lang=\"ja\">要約</summary><summary>Sum</summary>"
       "<developer_name>Dev</developer_name></component>",
       "a", AppStreamText{"エー", "要約", "Dev"}},
      {"collection, the matching component",
       "<components version=\"0.8\"><component><id>other</id><name>O</name></component>"
       "<component><id>a</id><name>A</name><summary>S</summary></component></components>",
       "a", AppStreamText{"A", "S", ""}},
      {"collection without it",
       "<components><component><id>o</id><name>O</name></component></components>", "a",
       std::nullopt},
      {"another app's metainfo", "<component><id>evil</id><name>E</name></component>", "a",
       std::nullopt},
      {"no name", "<component><id>a</id><summary>S</summary></component>", "a", std::nullopt},
      {"cut", kMetainfo.substr(0, kMetainfo.size() / 2), "org.example.Echo", std::nullopt},
      {"billion laughs", billion, "x", std::nullopt},
      {"external entity", external, "x", std::nullopt},
      {"undefined entity", "<component><id>x</id><name>&nope;</name></component>", "x",
       std::nullopt},
      {"latin-1 bytes said to be UTF-8",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><component><id>x</id><name>\xe9t\xe9</name>"
       "</component>",
       "x", std::nullopt},
      {"too deep", deep, "x", std::nullopt},
      {"nested within limits", nested, "x", AppStreamText{"n", "", ""}},
      {"empty", "", "x", std::nullopt},
      {"not XML", "Name=Echo\n", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<AppStreamText> got = ParseAppStream(c.xml, c.appId);
    // Presence is compared first; when both sides are empty there are no fields to look at.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->name, c.expected->name);
    EXPECT_EQ(got->summary, c.expected->summary);
    EXPECT_EQ(got->developer, c.expected->developer);
  }
}

// Makes the compressed input in memory. Adding 16 to the window bits of 15 asks zlib for a gzip
// header and trailer instead of its own format.
std::string Gzip(const std::string& data) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // A single deflate call with Z_FINISH must complete the stream, so the buffer is sized from the
  // upper bound at the start and trimmed to total_out afterwards.
  std::string out(deflateBound(&s, data.size()) + 64, '\0');
  // The cast is needed for zlib's non-const input pointer; deflate only reads from it.
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

TEST(AppStreamGzip, InflatesOnlyWholeStreamsWithinTheLimit) {
  const std::string text = kMetainfo;
  const std::string gz = Gzip(text);
  // 8 MiB of one letter compress to very little, so only the inflated size can give it away
  // against the 1 MiB limit used below.
  const std::string bomb = Gzip(std::string(8U << 20U, 'a'));
  struct Case {
    const char* what;
    std::string input;
    std::size_t limit;
    std::optional<std::string> expected;
  };
  std::string flipped = gz;
  // XOR with a non-zero value is certain to change the byte. Damage in the middle shows up either
  // as invalid compressed data or as a wrong checksum in the trailer.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  // Cutting 9 bytes removes the 8-byte gzip trailer and one byte of compressed data. The limit is
  // inclusive: output of exactly that size is returned, and output beyond it gives nothing rather
  // than a shortened text.
  const Case cases[] = {
      {"whole", gz, 1U << 20U, text},
      {"cut", gz.substr(0, gz.size() - 9), 1U << 20U, std::nullopt},
      {"damaged", flipped, 1U << 20U, std::nullopt},
      {"not gzip", text, 1U << 20U, std::nullopt},
      {"empty", "", 1U << 20U, std::nullopt},
      {"inflates past the limit", bomb, 1U << 20U, std::nullopt},
      {"exactly the limit", gz, text.size(), text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Gunzip(c.input, c.limit), c.expected);
  }
}

TEST(SnapYamlParser, TopLevelScalarsOnly) {
  struct Case {
    const char* what;
    std::string yaml;
    std::optional<SnapYaml> expected;
  };
  // 20000 entries under apps, with the wanted keys ahead of them; size alone is no reason to
  // refuse a file.
  std::string huge = "name: n\nsummary: s\napps:\n";
  for (int i = 0; i < 20000; ++i) huge += "  a" + std::to_string(i) + ": {command: x}\n";
  // Three levels of nine would make 729 items if the aliases were followed. The title is such an
  // alias and stays empty, while the name and summary after and before it are still read.
  const std::string laughs =
      "a: &a [x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
      "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b]\nname: n\ntitle: *c\nsummary: s\n";
  // Only keys of the outermost mapping count, and a missing one gives an empty string. In the
  // folded summary the line break becomes a space and the final newline is kept. A collection used
  // as a key is skipped with its value, so neither the name inside it nor the word title is taken.
  // A syntax error discards what was already read, as with the bad indentation case.
  const Case cases[] = {
      {"plain", "name: echo\nversion: '1'\ntitle: Echo\nsummary: Answers on a port\n",
       SnapYaml{"echo", "Echo", "Answers on a port"}},
      {"nested keys of the same names are not top level",
       "name: echo\napps:\n  echo:\n    name: other\n    summary: no\nsummary: yes\n",
       SnapYaml{"echo", "", "yes"}},
      {"quoted and folded", "name: \"e\"\nsummary: >\n  two\n  lines\n",
       SnapYaml{"e", "", "two lines\n"}},
      {"aliases are not followed", laughs, SnapYaml{"n", "", "s"}},
      {"a collection as a key", "? [name, x]\n: title\nname: n\n", SnapYaml{"n", "", ""}},
      {"huge but well formed", huge, SnapYaml{"n", "", "s"}},
      {"not a mapping", "- name: n\n", std::nullopt},
      {"a scalar", "just text", std::nullopt},
      {"cut inside a quote", "name: \"ech", std::nullopt},
      {"bad indentation", "name: n\n  summary: s\n x: [\n", std::nullopt},
      {"invalid UTF-8", "name: \xff\xfe\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<SnapYaml> got = ParseSnapYaml(c.yaml);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->name, c.expected->name);
    EXPECT_EQ(got->title, c.expected->title);
    EXPECT_EQ(got->summary, c.expected->summary);
  }
}

TEST(SnapAssertion, HeadersUpToTheBody) {
  // The same key occurs three times: as a header, indented inside a list, and after the blank line
  // that ends the headers. Only the first may be returned.
  const std::string assertion =
      "type: account\nauthority-id: canonical\naccount-id: abc\ndisplay-name: Maker Inc.\n"
      "validation: verified\nlist:\n  - display-name: nested\n\nbody\ndisplay-name: "
      "signature part\n";
  EXPECT_EQ(AssertionHeader(assertion, "display-name"), "Maker Inc.");
  EXPECT_EQ(AssertionHeader(assertion, "account-id"), "abc");
  // Keys match in full, so a mere beginning of display-name finds nothing.
  EXPECT_EQ(AssertionHeader(assertion, "display"), "");
  EXPECT_EQ(AssertionHeader(assertion, "body"), "");
  // A blank line at the very start means there are no headers at all.
  EXPECT_EQ(AssertionHeader("\ndisplay-name: x\n", "display-name"), "");
  // A last line without a newline still gives its value.
  EXPECT_EQ(AssertionHeader("display-name: x", "display-name"), "x");
}

TEST(DesktopEntryParser, NameCommentAndProgram) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<DesktopEntry> expected;
  };
  // TryExec wins over Exec, and arguments such as %U are dropped from the program. In the quoted
  // case the file holds four backslashes: the string escapes halve them to two, the quoting rules
  // to one. An unclosed quote loses only the program, whereas a hidden entry, a link, a missing
  // name or a different first group loses the whole entry.
  const Case cases[] = {
      {"plain",
       "[Desktop Entry]\nType=Application\nName=Echo\nComment=Answers\nExec=/opt/echo/bin/echo "
       "%U\n",
       DesktopEntry{"Echo", "Answers", "/opt/echo/bin/echo"}},
      {"Japanese preferred, TryExec first",
       "# c\n[Desktop Entry]\nName=Echo\nName[ja]=エコー\nComment=A\nComment[ja]=応答\n"
       "Exec=/x %f\nTryExec=/opt/e\n",
       DesktopEntry{"エコー", "応答", "/opt/e"}},
      {"quoted Exec with escapes",
       "[Desktop Entry]\nName=E\nExec=\"/opt/My App/bin/e\\\\\\\\x \\\"q\\\"\" --flag\n",
       DesktopEntry{"E", "", "/opt/My App/bin/e\\x \"q\""}},
      {"actions do not count",
       "[Desktop Entry]\nName=E\nExec=/a\n[Desktop Action new]\nName=New\nExec=/b\n",
       DesktopEntry{"E", "", "/a"}},
      {"first of a repeated key", "[Desktop Entry]\nName=A\nName=B\nExec=/a\n",
       DesktopEntry{"A", "", "/a"}},
      {"CRLF", "[Desktop Entry]\r\nName=A\r\nExec=/a\r\n", DesktopEntry{"A", "", "/a"}},
      {"unclosed quote", "[Desktop Entry]\nName=E\nExec=\"/opt/e\n", DesktopEntry{"E", "", ""}},
      {"hidden", "[Desktop Entry]\nName=E\nHidden=true\nExec=/a\n", std::nullopt},
      {"a link", "[Desktop Entry]\nType=Link\nName=E\nURL=x\n", std::nullopt},
      {"another first group", "[Other]\nName=E\n[Desktop Entry]\nName=F\n", std::nullopt},
      {"no name", "[Desktop Entry]\nExec=/a\n", std::nullopt},
      {"cut", "[Desktop Ent", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<DesktopEntry> got = ParseDesktopEntry(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->name, c.expected->name);
    EXPECT_EQ(got->comment, c.expected->comment);
    EXPECT_EQ(got->program, c.expected->program);
  }
}

TEST(FlatpakRefs, FromMountInfoAndCgroup) {
  const std::string commit(64, 'a');
  // In a mountinfo line the fourth field is the directory inside the source file system and the
  // fifth is where it is mounted. The app is recognised by the deploy path that is mounted on
  // /app; the root mount put before this line must be passed over.
  const std::string line = "812 790 0:31 /var/lib/flatpak/app/org.example.Echo/x86_64/stable/" +
                           commit + "/files /app ro,nosuid - ext4 /dev/sda1 rw\n";
  const std::optional<FlatpakRef> ref = RefOfMountInfo("1 0 0:1 / / rw - ext4 a rw\n" + line);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->appId, "org.example.Echo");
  EXPECT_EQ(ref->arch, "x86_64");
  EXPECT_EQ(ref->branch, "stable");
  EXPECT_EQ(ref->commit, commit);

  // A removed deployment keeps only app id and commit, joined by a hyphen, so arch and branch are
  // not checked here.
  const std::optional<FlatpakRef> removed = RefOfDeployFiles(
      "/home/u/.local/share/flatpak/.removed/org.example.Echo-" + commit + "/files");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->appId, "org.example.Echo");
  EXPECT_EQ(removed->commit, commit);

  struct Bad {
    const char* what;
    std::string path;
  };
  // Each path breaks one part of the expected shape: a commit that is not hex, a parent reference
  // in place of the app id, a different last directory, missing arch and branch, or a removed
  // entry with no commit after the id.
  const Bad bad[] = {
      {"not a commit", "/i/app/a/x86_64/stable/NOTHEX/files"},
      {"dot dot", "/i/app/../x86_64/stable/" + commit + "/files"},
      {"not files", "/i/app/a/x86_64/stable/" + commit + "/export"},
      {"too short", "/app/a/" + commit + "/files"},
      {"removed without commit", "/i/.removed/org.example.Echo/files"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_FALSE(RefOfDeployFiles(b.path));
  }

  struct Cgroup {
    const char* text;
    std::optional<std::string> appId;
  };
  // The scope name must be app-flatpak-, the app id, a hyphen, digits and .scope. Thus a.b-1 gives
  // a.b, while a missing number or x1 gives nothing, and a slash cannot be part of an id. The
  // second case has another hierarchy's line first and no final newline.
  const Cgroup cgroups[] = {
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-flatpak-org.example.Echo-4242.scope\n",
       "org.example.Echo"},
      {"12:pids:/\n0::/app-flatpak-a.b-1.scope", "a.b"},
      {"0::/app-flatpak-a.b.scope\n", std::nullopt},
      {"0::/app-flatpak-a.b-x1.scope\n", std::nullopt},
      {"0::/app-flatpak-a/b-1.scope\n", std::nullopt},
      {"0::/snap.firefox.firefox-1234.scope\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Cgroup& c : cgroups) {
    SCOPED_TRACE(c.text);
    const std::optional<FlatpakRef> got = RefOfCgroup(c.text);
    // Reduces the result to its app id so that a missing reference and a wrong id are both caught
    // by one comparison.
    EXPECT_EQ(got ? std::optional<std::string>(got->appId) : std::nullopt, c.appId);
  }
}

TEST(MountTable, EscapesTypesAndMalformedLines) {
  // \040 is octal for a space. The number of optional fields such as master:1 varies, so the type
  // is found after the lone dash. A line without that dash, with a relative mount point or with no
  // fields is skipped, and the lines around it still count.
  const std::vector<Mount> mounts = ParseMountInfo(
      "36 35 98:0 /mnt1 /mnt\\040two rw,noatime master:1 - ext3 /dev/root rw\n"
      "37 35 0:50 / /home/u/fuse rw shared:2 - fuse.sshfs host: rw\n"
      "garbage line\n"
      "38 35 0:51 / relative rw - tmpfs t rw\n"
      "39 35 0:52 / /no/dash rw ext4 x rw\n");
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].id, 36u);
  EXPECT_EQ(mounts[0].point, "/mnt two");
  EXPECT_EQ(mounts[0].root, "/mnt1");
  EXPECT_EQ(mounts[0].fsType, "ext3");
  EXPECT_EQ(mounts[1].fsType, "fuse.sshfs");
  // Types whose file access may depend on a server or a user process. A subtype after a dot, as in
  // fuse.sshfs, counts like fuse itself.
  for (const char* waits : {"fuse", "fuse.sshfs", "fuseblk", "nfs", "nfs4", "cifs", "9p"}) {
    EXPECT_TRUE(MayWait(waits)) << waits;
  }
  // fusectl begins with fuse but is a kernel-local file system, so comparing only the first
  // letters would be wrong.
  for (const char* local : {"ext4", "btrfs", "squashfs", "tmpfs", "overlay", "xfs", "fusectl"}) {
    EXPECT_FALSE(MayWait(local)) << local;
  }
}

TEST(AppTextJoin, NameAndSummary) {
  // The dash appears only between two non-empty parts; when one is missing the other stands alone.
  EXPECT_EQ(Described("Echo", "Answers"), "Echo \u2014 Answers");
  EXPECT_EQ(Described("Echo", ""), "Echo");
  EXPECT_EQ(Described("", "Answers"), "Answers");
}

}  // namespace
}  // namespace linuxos::apps
