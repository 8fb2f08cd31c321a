/*
 * Checks the rules behind the file commands by calling the functions directly, without a server or
 * files on disk. Most tests walk a table of inputs and expected results, covering path and name
 * handling, FTP endpoint checks, listing order, parsing of FTP listing lines and the checks on a
 * transfer request. Functions that can refuse return either a value or an error, and the tests
 * compare the error's sentence word for word. The home folder comes from environment variables,
 * which are shared by the whole process, so tests that change them must put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/files/file_listing.h"
#include "services/files/file_operations.h"
#include "services/files/file_paths.h"
#include "services/files/ftp/ftp_listing_parser.h"
#include "services/files/ftp/ftp_folder_listing.h"
#include "services/files/ftp_target.h"

namespace korvelt {
namespace {

// Sets HOME for the lifetime of the object and puts the earlier state back afterwards, even when a
// failed assertion leaves the test early. An empty optional means HOME was not set at all, which
// is not the same as being set to an empty text.
class HomeScope {
 public:
  explicit HomeScope(const char* home) {
    // The value is copied into a string before setenv runs, because the pointer from getenv may no
    // longer be valid once the variable changes.
    if (const char* old = std::getenv("HOME")) saved_ = old;
    setenv("HOME", home, 1);
  }
  ~HomeScope() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(FilePathRulesTest, LocalPathsResolveAgainstTheHomeFolder) {
  HomeScope home("/home/ann");
  // Blanks are trimmed first, then empty text and a lone "~" mean the home folder, absolute paths
  // stay, and the rest is joined to the home folder.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "/home/ann"},           {"   ", "/home/ann"},           {" ~ ", "/home/ann"},
      {"~/notes", "/home/ann/~/notes"},  // "~" is special only on its own
      {"docs/a", "/home/ann/docs/a"}, {"/etc/hosts", "/etc/hosts"}, {"  /srv  ", "/srv"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_local_path(c.text);
    ASSERT_TRUE(resolved) << c.text;
    EXPECT_EQ(resolved->string(), c.expected) << c.text;
  }
  // The length is given explicitly; built from the literal alone, the string would end at the zero
  // byte and hold just "a". System calls would cut the path at the same place, so it is refused.
  auto nul = resolve_local_path(std::string("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "That path is not allowed.");
}

TEST(FilePathRulesTest, PathTextsReplaceEachByteThatIsNoCharacter) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  // Each bad byte gets its own mark instead of one for the whole sequence: the cut E2 82 becomes
  // two marks, the four bytes past U+10FFFF become four. The literal "a\x80" is split from "b"
  // because a hex escape would otherwise take the b as another digit.
  const struct {
    const char* reason;
    std::string raw;
    std::string shown;
  } cases[] = {
      {"plain and multi-byte names stay", "/tmp/caf\xC3\xA9-\xF0\x9F\x93\x81", "/tmp/caf\xC3\xA9-\xF0\x9F\x93\x81"},
      {"a stray continuation byte", "a\x80" "b", "a" + r + "b"},
      {"a cut sequence: one mark a byte", "a\xE2\x82", "a" + r + r},
      {"an overlong two-byte form", "\xC0\xAF", r + r},
      {"an overlong three-byte form", "\xE0\x80\xAF", r + r + r},
      {"a surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"a lead byte that starts nothing", "\xFFz", r + "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_text(std::filesystem::path(c.raw)), c.shown) << c.reason;
}

TEST(FilePathRulesTest, HomeFallsBackToUserProfileThenRoot) {
  // HOME is set but empty, which must count as missing, or the lookup would never reach
  // USERPROFILE. The same holds for an empty USERPROFILE, which falls through to "/".
  HomeScope home("");
  unsetenv("USERPROFILE");
  EXPECT_EQ(home_dir(), "/");
  setenv("USERPROFILE", "", 1);
  EXPECT_EQ(home_dir(), "/");
  setenv("USERPROFILE", "/profiles/bo", 1);
  EXPECT_EQ(home_dir(), "/profiles/bo");
  unsetenv("USERPROFILE");
}

TEST(FilePathRulesTest, RemotePathsAreTrimmedAndJoinedWithOneSlash) {
  EXPECT_EQ(normalize_remote_path("  "), "/");
  // Only outer blanks go. The trailing slash stays, and the next case shows that doubled slashes
  // and ".." stay too, since the text is not resolved on this side.
  EXPECT_EQ(normalize_remote_path(" /srv/app/ "), "/srv/app/");
  EXPECT_EQ(normalize_remote_path("a//b/../c"), "a//b/../c");
  EXPECT_EQ(join_remote_path("/", "etc"), "/etc");
  EXPECT_EQ(join_remote_path("/srv", "etc"), "/srv/etc");
  EXPECT_EQ(join_remote_path("", "etc"), "/etc");
  // A slash is added only when the base does not end in one. The two slashes already there are not
  // merged, so the result is "/srv//etc".
  EXPECT_EQ(join_remote_path("/srv//", "etc"), "/srv//etc");
}

TEST(FilePathRulesTest, FileNamesFromTheUserAndFromServers) {
  // Names typed by a user are trimmed and then checked, so "   " ends up empty and is refused.
  // Only "." and ".." are special among dot names; "..." and ".hidden" pass.
  const struct {
    std::string name;
    bool accepted;
    std::string kept;
  } user_names[] = {
      {" report.txt ", true, "report.txt"}, {"...", true, "..."}, {".hidden", true, ".hidden"},
      {"", false, ""}, {"   ", false, ""}, {".", false, ""}, {"..", false, ""}, {"a/b", false, ""},
      {"a\\b", false, ""}, {std::string("a\0b", 3), false, ""},
  };
  for (const auto& c : user_names) {
    auto name = validate_file_name(c.name);
    EXPECT_EQ(name.has_value(), c.accepted) << c.name;
    // One comparison covers both outcomes: the kept name where it is accepted, the error sentence
    // where it is not.
    EXPECT_EQ(name ? *name : name.error().message, c.accepted ? c.kept : "That file name is not allowed.");
  }
  // Listed names are taken as they are; line breaks could forge lines or paths.
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "a\rb", "a\nb", std::string("a\0b", 3),
                                std::string(256, 'n'), std::string(60000, 'n')}) {
    EXPECT_FALSE(is_safe_listed_name(bad)) << bad.size();
  }
  // Blanks around a listed name must survive: trimmed, it would point at a different file or at
  // none.
  EXPECT_TRUE(is_safe_listed_name(" spaced "));
  // 255 bytes is the longest name accepted; the list above refuses 256.
  EXPECT_TRUE(is_safe_listed_name(std::string(255, 'n')));
  std::filesystem::path out;
  EXPECT_FALSE(join_listed_name("/dest", "..", out));
  // The blanks of " x " are still there in the joined path. This has to be an ASSERT, as out is
  // meaningful only after success.
  ASSERT_TRUE(join_listed_name("/dest", " x ", out));
  EXPECT_EQ(out, "/dest/ x ");
}

TEST(FtpEndpointRulesTest, ChecksInOrderAndKeepsThePasswordAsTyped) {
  // FileEndpoint is filled by position, with the password ahead of the address and the user last.
  // The lambda takes them in a more natural order, so a change to the struct's field order must be
  // followed here.
  const auto endpoint = [](std::optional<std::string> address, std::optional<std::string> user,
                           std::optional<std::string> password, std::optional<std::uint16_t> port) {
    return FileEndpoint{"ftp", "/", std::nullopt, std::move(password), std::move(address), port, std::move(user)};
  };
  // The first row lacks both address and user and must complain about the address, which fixes
  // their order. A password of blanks only is refused, though blanks around a real one are kept.
  const struct {
    FileEndpoint input;
    std::string message;
  } refused[] = {
      {endpoint(" ", std::nullopt, "pw", 21), "Enter the FTP server address."},
      {endpoint("srv", " ", "pw", 21), "Enter the FTP username."},
      {endpoint("srv", "ann", "   ", 21), "Enter the FTP password."},
      {endpoint("srv", "ann", "pw", 0), "FTP port must be between 1 and 65535."},
  };
  for (const auto& c : refused) {
    auto target = validate_ftp_endpoint(c.input);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error().message, c.message);
  }
  auto target = validate_ftp_endpoint(endpoint(" srv ", " ann ", " secret ", std::nullopt));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->address, "srv");
  EXPECT_EQ(target->username, "ann");
  EXPECT_EQ(target->password, " secret ");
  // No port was given, so the FTP default 21 is filled in. A port of 0 is different: it was given,
  // and is refused above.
  EXPECT_EQ(target->port, 21);
  EXPECT_EQ(validate_ftp_endpoint(endpoint("srv", "ann", "pw", 65535))->port, 65535);
}

// Keeps the order of the entries, so one comparison checks both which names are there and how they
// are sorted.
std::vector<std::string> names_of(const std::vector<FileEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(FileListingOrderTest, FoldersThenLinksThenTheRestByLowerCasedName) {
  // The entry of kind "dir" sorts with the files, since only "directory" counts as a folder here.
  // "Ärger" comes last because its first byte lies above all ASCII letters.
  std::vector<FileEntry> entries{{"index.html", "", "file", 1}, {"Docs", "", "directory", {}},
                                 {"link", "", "symlink", {}},   {"docs", "", "directory", {}},
                                 {"b", "", "dir", {}},          {"Ärger", "", "file", 1},
                                 {"a", "", "file", 1}};
  sort_file_entries(entries);
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"Docs", "docs", "link", "a", "b", "index.html", "Ärger"}));
  // Equal after lower-casing, these two must keep the order they came in. Together with the
  // reversed pair above, this shows that the sort is stable and has no hidden tie-break by case.
  std::vector<FileEntry> twins{{"docs", "", "directory", {}}, {"Docs", "", "directory", {}}};
  sort_file_entries(twins);
  EXPECT_EQ(names_of(twins), (std::vector<std::string>{"docs", "Docs"}));
}

TEST(FtpListingTest, UnixAndMsDosLinesBecomeEntries) {
  // Six of the twelve lines become entries. The total line, the blank line, "." and "..", and the
  // line in no known format drop out without being counted as skipped; that count is for real
  // entries whose name is refused.
  const std::vector<std::string> lines{
      "total 12",
      "",
      "drwxr-xr-x    2 ann  staff     4096 Jan 05 12:00 Photos",
      "-rw-r--r--    1 ann  staff  5000000000 Mar  1  2023 big file.iso",
      "lrwxrwxrwx    1 ann  staff        7 Feb 10 09:15 latest -> Photos",
      "-rw-r--r--    1 ann  staff       10 Feb 10 09:15 padded ",
      "drwxr-xr-x    2 ann  staff     4096 Jan 05 12:00 .",
      "drwxr-xr-x    2 ann  staff     4096 Jan 05 12:00 ..",
      "01-02-24  03:04PM       <DIR>          Windows Folder",
      "12-31-2023  11:59       1234 notes.txt",
      "-rw-r--r--    1 ann  staff       10 Feb 10 09:15 back\\slash",
      "this line is in no format",
  };
  const RemoteListing listing = ftp_list_dir("/pub", lines, 5000);
  EXPECT_FALSE(listing.truncated);
  EXPECT_EQ(listing.skipped, 1u);  // only the name with a backslash
  ASSERT_EQ(listing.entries.size(), 6u);
  // The link loses its " -> Photos" part, while the trailing blank of "padded " stays, because it
  // belongs to the name.
  EXPECT_EQ(names_of(listing.entries),
            (std::vector<std::string>{"Photos", "Windows Folder", "latest", "big file.iso", "notes.txt", "padded "}));
  EXPECT_EQ(listing.entries[0].path, "/pub/Photos");
  EXPECT_FALSE(listing.entries[0].size);
  EXPECT_EQ(listing.entries[2].kind, "symlink");
  // The server's line gives the link a size of 7, yet no size is passed on; folders are treated
  // alike, as Photos shows.
  EXPECT_FALSE(listing.entries[2].size);
  // Larger than 32 bits can hold, so a narrower type anywhere along the way would spoil the
  // number.
  EXPECT_EQ(listing.entries[3].size, 5000000000ull);
  EXPECT_EQ(listing.entries[4].size, 1234u);
  EXPECT_EQ(listing.entries[5].size, 10u);
}

TEST(FtpListingTest, TheLimitKeepsTheFirstEntriesOfTheReply) {
  std::vector<std::string> lines;
  // The names run backwards, f5 down to f0, so that the server's order and the sorted order
  // differ.
  for (int i = 0; i < 6; ++i) lines.push_back("-rw-r--r-- 1 u g 1 Jan 01 2020 f" + std::to_string(5 - i));
  const RemoteListing exact = ftp_list_dir("/", std::vector<std::string>(lines.begin(), lines.begin() + 5), 5);
  EXPECT_FALSE(exact.truncated);
  const RemoteListing over = ftp_list_dir("/", lines, 5);
  EXPECT_TRUE(over.truncated);
  // f0 is gone because it came sixth in the reply. The cut happens before sorting; sorting first
  // would have dropped f5 instead.
  EXPECT_EQ(names_of(over.entries), (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5"}));
}

TEST(TransferRequestRulesTest, EndpointKeysIgnorePasswords) {
  FileEndpoint a{"ftp", "/", std::nullopt, "one", " srv ", std::nullopt, "ann"};
  // Differs from the first endpoint in password, in blanks around the names and in naming port 21
  // outright. None of these make it another server, so the keys must match.
  FileEndpoint b{"ftp", "/", std::nullopt, "two", "srv", 21, " ann "};
  EXPECT_EQ(endpoint_key(a), endpoint_key(b));
  b.port = 2121;
  EXPECT_NE(endpoint_key(a), endpoint_key(b));
  FileEndpoint sftp;
  sftp.protocol = "sftp";
  sftp.host_id = "h1";
  sftp.password = "pw";
  EXPECT_EQ(endpoint_key(sftp), "sftp:h1");
  sftp.protocol = "SFTP";
  // In upper case the protocol is not recognised, so the key is just its text and the host id
  // plays no part.
  EXPECT_EQ(endpoint_key(sftp), "SFTP");
}

TEST(TransferRequestRulesTest, AFolderIsNeverCopiedIntoItselfOnOneEndpoint) {
  const auto sftp_endpoint = [](std::string path, std::string host_id) {
    FileEndpoint endpoint;
    endpoint.protocol = "sftp";
    endpoint.path = std::move(path);
    endpoint.host_id = std::move(host_id);
    return endpoint;
  };
  const FileEndpoint host = sftp_endpoint("", "h1");
  const auto request = [&](std::string item_path, std::string kind, std::string destination,
                           std::string destination_host = "h1") {
    FileEndpoint to = sftp_endpoint(std::move(destination), std::move(destination_host));
    return TransferRequest{host, {{std::move(item_path), "x", std::move(kind)}}, to};
  };
  // Paths are compared by whole components: "/srv/app-old" merely begins with the same letters and
  // is allowed. Trailing slashes make no difference, the root contains every destination, and the
  // same path on host h2 is another place. Copying a.txt into its own folder "/srv" passes this
  // check.
  const struct {
    TransferRequest input;
    bool refused;
  } cases[] = {
      {request("/srv/app", "directory", "/srv/app"), true},
      {request("/srv/app", "directory", "/srv/app/sub"), true},
      {request("/srv/app/", "dir", "/srv/app/sub/"), true},
      {request("/srv/app", "directory", "/srv/app-old"), false},
      {request("/", "directory", "/tmp"), true},
      {request("/srv/app", "directory", "/srv/app/sub", "h2"), false},
      {request("/srv/a.txt", "file", "/srv/a.txt"), true},
      {request("/srv/a.txt", "file", "/srv"), false},
  };
  for (const auto& c : cases) {
    auto checked = check_transfer_request(c.input);
    EXPECT_EQ(!checked, c.refused) << c.input.items[0].path << " -> " << c.input.destination.path;
    if (!checked) {
      EXPECT_EQ(checked.error().message, "Cannot copy a folder into itself. Open a different destination folder.");
    }
  }
  // Source and destination are the same endpoint here, yet the empty selection is what gets
  // reported.
  auto empty = check_transfer_request(TransferRequest{host, {}, host});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Select at least one file or folder to copy.");
}

}  // namespace
}  // namespace korvelt
