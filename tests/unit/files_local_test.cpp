/*
 * Drives the file commands on the local disk from JSON request to finished result. The tests lay
 * out real files, folders and links below a home folder, send a command through the harness, then
 * check two things: the JSON answer or error text, and what is on disk afterwards. Errors are
 * matched by code as well as sentence: VALIDATION where the request itself is refused, SETUP where
 * the disk gets in the way or the keyring is not ready. Several tests build on their own earlier
 * steps, so the order of statements inside a test matters.
 */
#include <gtest/gtest.h>

#include "tests/support/core_harness.h"
#include "tests/unit/files_test_fixture.h"

namespace korvelt {
namespace {

using files_test::FilesCore;
using files_test::item;
using files_test::local_endpoint;
using files_test::read_file;
using files_test::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

// Nothing is checked or filled in here, so a test can pass a bogus endpoint or an empty item list
// and see which complaint the command raises.
json transfer(const json& source, const json& items, const json& destination) {
  return {{"request", {{"source", source}, {"items", items}, {"destination", destination}}}};
}

// The mkdir, delete and transfer calls carry input that is wrong in other ways too: an unknown
// protocol, the name "..", an empty selection. Getting the keyring answer for them shows that this
// check runs ahead of the request checks.
TEST(FilesLocalTest, EveryFileCommandNeedsTheSecretStoreFirst) {
  testing_support::CoreHarness core(false);
  const json bogus = {{"protocol", "nope"}, {"path", ""}};
  const std::pair<const char*, json> calls[] = {
      {"files_list", {{"endpoint", local_endpoint("/")}}},
      {"files_mkdir", {{"request", {{"endpoint", bogus}, {"name", ".."}}}}},
      {"files_delete", {{"request", {{"endpoint", bogus}, {"items", json::array()}}}}},
      {"files_transfer", transfer(bogus, json::array(), bogus)},
      {"sftp_read_file", {{"hostId", "h"}, {"remotePath", "/"}}},
  };
  for (const auto& [command, args] : calls) {
    const auto answer = core.call(command, args.dump());
    // The whole body is compared as text, so the order of the keys and the absence of blanks
    // count, not just the code and message.
    EXPECT_EQ(answer.body, R"({"code":"SETUP","message":"Keyring is not initialised."})") << command;
  }
}

// Each of the first three requests has two faults, a protocol nobody accepts and a bad name or
// empty selection. The message that comes back tells which check ran first.
TEST(FilesLocalTest, RequestChecksComeBeforeTheProtocol) {
  FilesCore files;
  // Upper case is deliberate: protocol names are matched exactly, so "LOCAL" is as unknown as any
  // other word.
  const json bogus = {{"protocol", "LOCAL"}, {"path", ""}};
  EXPECT_EQ(files.error("files_mkdir", {{"request", {{"endpoint", bogus}, {"name", ".."}}}}, "VALIDATION"),
            "That file name is not allowed.");
  EXPECT_EQ(files.error("files_delete", {{"request", {{"endpoint", bogus}, {"items", json::array()}}}}, "VALIDATION"),
            "Select at least one file or folder to delete.");
  EXPECT_EQ(files.error("files_transfer", transfer(bogus, json::array(), bogus), "VALIDATION"),
            "Select at least one file or folder to copy.");
  EXPECT_EQ(files.error("files_list", {{"endpoint", bogus}}, "VALIDATION"),
            "Choose this computer, a saved server, or FTP.");
  // One item is enough to get past the empty-selection check, so now the bad source protocol
  // shows. A valid destination does not help, since both sides must be known.
  EXPECT_EQ(files.error("files_transfer", transfer(bogus, json::array({item("/a", "a", "file")}), local_endpoint("/")),
                        "VALIDATION"),
            "Choose this computer, a saved server, or FTP on both sides.");
  // An empty host id counts as no server chosen, so the request is refused before any connection
  // could matter.
  EXPECT_EQ(files.error("files_list", {{"endpoint", {{"protocol", "sftp"}, {"path", ""}, {"hostId", ""}}}},
                        "VALIDATION"),
            "Choose a saved server.");
}

TEST(FilesLocalTest, ListsAFolderSortedWithKindsAndSizes) {
  FilesCore files;
  const fs::path folder = files.home() / "site";
  write_file(folder / "index.html", "12345");
  fs::create_directories(folder / "Docs");
  // "Docs" and "docs" are two folders only where the file system tells case apart; elsewhere the
  // count of four below would not hold.
  fs::create_directories(folder / "docs");
  // The target does not exist. The entry must still be listed, which works only if the listing
  // looks at the link itself and does not follow it.
  fs::create_symlink(folder / "missing", folder / "dangling");
  write_file(folder / " ", "");  // a name of blanks only is never listed
  // The blanks around "site" are trimmed and the relative rest is resolved against the home
  // folder, so the answer's path is absolute.
  const json listing = files.ok("files_list", {{"endpoint", local_endpoint("  site ")}});
  EXPECT_EQ(listing["path"], folder.string());
  EXPECT_EQ(listing["truncated"], false);
  std::vector<std::string> names;
  for (const auto& entry : listing["entries"]) names.push_back(entry["name"]);
  ASSERT_EQ(names.size(), 4u);
  // Only places 2 and 3 are checked by name. The two folders are equal once lower-cased, so which
  // comes first depends on the order the directory was read in.
  EXPECT_EQ(names[2], "dangling");
  EXPECT_EQ(names[3], "index.html");
  EXPECT_EQ(listing["entries"][2]["kind"], "symlink");
  // A link has no size of its own to show, so the field is null instead of 0, which would look
  // like an empty file.
  EXPECT_TRUE(listing["entries"][2]["size"].is_null());
  EXPECT_EQ(listing["entries"][3]["size"], 5);
  EXPECT_EQ(listing["entries"][3]["path"], (folder / "index.html").string());

  // Opening a file as a folder is a fault in the request, hence VALIDATION, while the missing path
  // below is a failed disk access, hence SETUP.
  EXPECT_EQ(files.error("files_list", {{"endpoint", local_endpoint(folder / "index.html")}}, "VALIDATION"),
            (folder / "index.html").string() + " is a file. Open its folder instead.");
  EXPECT_TRUE(files.error("files_list", {{"endpoint", local_endpoint(folder / "nothing")}}, "SETUP")
                  .starts_with("Could not open " + (folder / "nothing").string() + ": No such file or directory"));
}

// Exactly 5000 entries are a complete listing; the flag may turn true only when a further entry
// exists. A check that fired on reaching the limit would wrongly mark the first listing as cut.
TEST(FilesLocalTest, TheListingLimitStopsAtTheFirstEntryBeyondIt) {
  FilesCore files;
  const fs::path folder = files.home() / "many";
  fs::create_directories(folder);
  for (int i = 0; i < 5000; ++i) write_file(folder / ("f" + std::to_string(i)), "");
  json listing = files.ok("files_list", {{"endpoint", local_endpoint(folder)}});
  EXPECT_EQ(listing["entries"].size(), 5000u);
  EXPECT_EQ(listing["truncated"], false);
  write_file(folder / "one more", "");
  // Entry 5001 is dropped and only sets the flag. Which 5000 names survive is not checked, since
  // that depends on the order the directory is read in.
  listing = files.ok("files_list", {{"endpoint", local_endpoint(folder)}});
  EXPECT_EQ(listing["entries"].size(), 5000u);
  EXPECT_EQ(listing["truncated"], true);
}

TEST(FilesLocalTest, MakesOneFolderAndRefusesExistingOrOrphanedOnes) {
  FilesCore files;
  const json endpoint = local_endpoint(files.home());
  // The name is trimmed before use, so "  new  " makes the folder "new". Success has no data to
  // report and answers null.
  EXPECT_EQ(files.ok("files_mkdir", {{"request", {{"endpoint", endpoint}, {"name", "  new  "}}}}), nullptr);
  EXPECT_TRUE(fs::is_directory(files.home() / "new"));
  // Asking for a folder that is already there is an error, not a quiet success, so the caller
  // can't mistake an old folder for a fresh one.
  EXPECT_TRUE(files.error("files_mkdir", {{"request", {{"endpoint", endpoint}, {"name", "new"}}}}, "SETUP")
                  .starts_with("Could not create the folder: File exists (os error 17)"));
  // The parent "gone" does not exist and is not made on the way: the command creates one level
  // only.
  EXPECT_TRUE(files.error("files_mkdir",
                          {{"request", {{"endpoint", local_endpoint(files.home() / "gone")}, {"name", "x"}}}}, "SETUP")
                  .starts_with("Could not create the folder: "));
}

TEST(FilesLocalTest, DeletingALinkedFolderRemovesTheLinkOnly) {
  FilesCore files;
  const fs::path kept = files.home() / "kept";
  write_file(kept / "inside.txt", "x");
  fs::create_symlink(kept, files.home() / "link");
  write_file(files.home() / "tree" / "a" / "b.txt", "x");
  // This link sits inside a tree that is deleted recursively. If the walk went through it,
  // inside.txt would vanish along with the tree.
  fs::create_symlink(kept, files.home() / "tree" / "inner-link");
  const json items = json::array({item((files.home() / "link").string(), "link", "symlink"),
                                  item((files.home() / "tree").string(), "tree", "directory")});
  // The endpoint path is empty, which stands for the home folder; what gets deleted is given by
  // the full path in each item.
  EXPECT_EQ(files.ok("files_delete", {{"request", {{"endpoint", local_endpoint("")}, {"items", items}}}}), nullptr);
  // symlink_status looks at the link itself. A plain exists() follows it, and would also say false
  // for a link left dangling, hiding the case where the target was deleted instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(files.home() / "link")));
  EXPECT_FALSE(fs::exists(files.home() / "tree"));
  EXPECT_EQ(read_file(kept / "inside.txt"), "x");
}

TEST(FilesLocalTest, CopiesTreesReplacingFilesAndSkippingLinks) {
  FilesCore files;
  const fs::path source = files.home() / "src";
  write_file(source / "a.txt", "new");
  write_file(source / "sub" / "b.bin", files_test::pattern_bytes(300000));
  fs::create_directories(source / "sub" / "empty");
  fs::create_symlink(source, source / "sub" / "loop");  // followed, it would nest forever
  fs::create_symlink(source / "a.txt", source / "a-link");
  fs::create_symlink(files.home(), source / "home-link");  // holds the destination, yet only a link
  const fs::path destination = files.home() / "out";
  // The old text is longer than the new one on purpose. Writing "new" over it without cutting the
  // file would leave "new contents", which the read below would catch.
  write_file(destination / "src" / "a.txt", "old contents");
  // This file has no counterpart in the source. A copy merges into an existing folder, so it must
  // survive; replacing the folder as a whole would lose it.
  write_file(destination / "src" / "own.txt", "mine");
  const json summary = files.ok("files_transfer", transfer(local_endpoint(""), json::array({item(source, "src", "directory")}),
                                                          local_endpoint(destination)));
  // Files are a.txt and sub/b.bin. Folders are src, sub and sub/empty, with src counted although
  // it already existed at the destination. Skipped are the three links: loop, a-link and
  // home-link.
  EXPECT_EQ(summary, json({{"files", 2}, {"directories", 3}, {"skipped", 3}, {"message", nullptr}}));
  EXPECT_EQ(read_file(destination / "src" / "a.txt"), "new");
  EXPECT_EQ(read_file(destination / "src" / "own.txt"), "mine");
  EXPECT_EQ(read_file(destination / "src" / "sub" / "b.bin"), files_test::pattern_bytes(300000));
  // A skipped link leaves nothing behind, not even a link of the same name.
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "src" / "sub" / "loop")));
  // The selected link points at the home folder, which contains the destination. Were it resolved
  // first, this would look like a folder copied into itself and be refused; as a link it is merely
  // counted as skipped.
  EXPECT_EQ(files.ok("files_transfer", transfer(local_endpoint(""),
                                                json::array({item(source / "home-link", "home-link", "symlink")}),
                                                local_endpoint(destination))),
            json({{"files", 0}, {"directories", 0}, {"skipped", 1}, {"message", nullptr}}))
      << "a selected link to a folder holding the destination is skipped too";
}

// What is replaced keeps what it was: a private file stays private, a hard-linked one
// stays one file under both names.
TEST(FilesLocalTest, ACopyOverAFileKeepsItsModeAndLinks) {
  FilesCore files;
  write_file(files.home() / "src" / "private.txt", "new");
  write_file(files.home() / "src" / "linked.txt", "new");
  const fs::path out = files.home() / "out";
  write_file(out / "private.txt", "old");
  // Owner-only access is set before the copy. A replacement created as a new file would get
  // default permissions and open the content to others.
  fs::permissions(out / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
  write_file(out / "linked.txt", "old");
  // The second name lies outside the destination. The copy has to write into the existing file:
  // putting a new file in its place by a rename would leave elsewhere.txt with the old text and
  // split the pair.
  fs::create_hard_link(out / "linked.txt", files.home() / "elsewhere.txt");
  const json items = json::array({item(files.home() / "src" / "private.txt", "private.txt", "file"),
                                  item(files.home() / "src" / "linked.txt", "linked.txt", "file")});
  EXPECT_EQ(files.ok("files_transfer", transfer(local_endpoint(""), items, local_endpoint(out)))["files"], 2);
  EXPECT_EQ(read_file(out / "private.txt"), "new");
  EXPECT_EQ(fs::status(out / "private.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(files.home() / "elsewhere.txt"), "new");
  EXPECT_TRUE(fs::equivalent(out / "linked.txt", files.home() / "elsewhere.txt"));
}

// A link inside the destination, where the copy would make a folder or write a file, is
// refused in a sentence that names it; what it points at is left as it was.
TEST(FilesLocalTest, ALinkWhereTheCopyWritesIsRefused) {
  struct Row {
    const char* name;
    const char* link_at;  // below the destination
    bool folder_source;
  };
  // The three rows cover a link where the top folder goes, a link one level down inside a folder
  // being copied, and a link where a single file goes.
  for (const Row& row : {Row{"a folder's place", "p", true}, Row{"a folder's place below", "src/p", true},
                         Row{"a file's place", "p", false}}) {
    // The rows use the same names below the home folder, so each needs a core of its own; a link
    // left at out/p by the first row would make create_symlink throw in the third.
    FilesCore files;
    const fs::path elsewhere = files.home() / "elsewhere";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "p", "old");
    const fs::path destination = files.home() / "out";
    const fs::path link = destination / row.link_at;
    fs::create_directories(link.parent_path());
    // The link's target has the same kind as the source, so following it would work without any
    // error. Only an explicit refusal keeps the copy out.
    fs::create_symlink(row.folder_source ? elsewhere : elsewhere / "p", link);
    const fs::path source = files.home() / "src";
    if (row.folder_source) {
      write_file(source / "p" / "secret.txt", "secret");
    } else {
      write_file(source / "p", "new");
    }
    const bool below = std::string(row.link_at).starts_with("src/");
    // Selecting src makes the copy land in out/src, so a link at out/src/p is met during the walk.
    // Selecting src/p puts the copy at out/p, where the link is met at once.
    const fs::path selected = below ? source : source / "p";
    const json request = transfer(local_endpoint(""),
                                  json::array({item(selected, selected.filename(), row.folder_source ? "directory" : "file")}),
                                  local_endpoint(destination));
    EXPECT_EQ(files.error("files_transfer", request, "SETUP"),
              "Could not write " + link.string() + ": it is a link, and a copy never writes through a link.")
        << row.name;
    // This is where a folder copy would have landed had it gone through the link; the check on "p"
    // below does the same for the file row.
    EXPECT_FALSE(fs::exists(elsewhere / "secret.txt")) << row.name;
    EXPECT_EQ(read_file(elsewhere / "p"), "old") << row.name;
  }
}

// A file where a copy would make or open a folder is refused in a sentence that names the
// place, and the file is left as it was.
TEST(FilesLocalTest, AFileWhereACopyNeedsAFolderIsNamed) {
  struct Row {
    const char* name;
    const char* file_at;      // below the home folder
    const char* destination;  // below the home folder
    const char* sentence;     // "~" is the home folder
  };
  // In the first row the destination is fine and the file blocks a folder within it, so the full
  // place is named. In the other two the destination itself can't be made or opened, and the
  // system's own reason follows instead.
  for (const Row& row : {
           Row{"in a folder's place", "out/p", "out",
               "Could not create the folder ~/out/p: something that is not a folder is in its place."},
           Row{"in the destination's place", "out", "out",
               "Could not create the destination folder: Not a directory (os error 20)"},
           Row{"as the destination's parent", "out", "out/inner",
               "Could not create the destination folder: Not a directory (os error 20)"},
       }) {
    FilesCore files;
    write_file(files.home() / "src" / "p" / "a.txt", "new");
    write_file(files.home() / row.file_at, "old");
    const json request = transfer(local_endpoint(""), json::array({item(files.home() / "src" / "p", "p", "directory")}),
                                  local_endpoint(files.home() / row.destination));
    std::string sentence = row.sentence;
    // The home path is known only at run time, so the table writes "~" and the first one found is
    // replaced. Sentences without it stay as they are.
    if (const auto home = sentence.find('~'); home != std::string::npos) {
      sentence.replace(home, 1, files.home().string());
    }
    EXPECT_EQ(files.error("files_transfer", request, "SETUP"), sentence) << row.name;
    EXPECT_EQ(read_file(files.home() / row.file_at), "old") << row.name;
  }
}

TEST(FilesLocalTest, RefusesCopiesOntoThemselves) {
  FilesCore files;
  const fs::path source = files.home() / "src";
  write_file(source / "a.txt", "keep me");
  // The kind is passed separately from the path, so a test can claim a kind that differs from what
  // is on disk.
  const auto into = [&](const fs::path& item_path, const std::string& kind, const fs::path& destination) {
    return transfer(local_endpoint(""), json::array({item(item_path, item_path.filename(), kind)}),
                    local_endpoint(destination));
  };
  // The item says "file" although src is a folder, and the refusal still comes: the claimed kind
  // must not be a way around it. The destination "deeper" need not exist either.
  EXPECT_EQ(files.error("files_transfer", into(source, "file", source / "deeper"), "VALIDATION"),
            "Cannot copy a folder into itself. Open a different destination folder.");
  EXPECT_EQ(files.error("files_transfer", into(source, "directory", source), "VALIDATION"),
            "Cannot copy a folder into itself. Open a different destination folder.");
  // Into its own folder: the same file, reported in the copy form and left whole.
  EXPECT_TRUE(files.error("files_transfer", into(source / "a.txt", "file", source), "SETUP")
                  .starts_with("Could not copy " + (source / "a.txt").string() + ": "));
  // Opening the target for writing before noticing that it is the source would have emptied the
  // file.
  EXPECT_EQ(read_file(source / "a.txt"), "keep me");
  // The root has no last path component, so there is nothing to name the copy after. This is
  // reported ahead of the complaint about copying a folder into itself.
  EXPECT_EQ(files.error("files_transfer", into("/", "file", files.home() / "x"), "VALIDATION"),
            "That local path has no file name.");
}

TEST(FilesLocalTest, DepthAndFileCountLimits) {
  // The first two limits are the ones exercised: 3 levels of depth and 4 files, small enough to
  // reach with a handful of entries.
  FilesCore files(TransferLimits{3, 4, 5000, 131072});
  fs::path deep = files.home() / "d0";
  // Builds d0/d1/d2/d3. Counting d0 as level 0, d3 is level 3 and just allowed, while a file
  // inside it is level 4.
  for (int i = 1; i <= 3; ++i) deep /= "d" + std::to_string(i);
  write_file(deep / "f.txt", "x");  // the file is 4 levels below d0
  const json copy_deep =
      transfer(local_endpoint(""), json::array({item(files.home() / "d0", "d0", "directory")}), local_endpoint("out"));
  EXPECT_EQ(files.error("files_transfer", copy_deep, "VALIDATION"), "That folder is nested too deeply to copy.");
  EXPECT_FALSE(fs::exists(files.home() / "out" / "d0")) << "the refused branch leaves no empty folders";
  fs::remove(deep / "f.txt");
  // With the file gone the deepest entry is d3 at level 3, so the same request passes and reports
  // four folders, d0 to d3. The limit is inclusive.
  EXPECT_EQ(files.ok("files_transfer", copy_deep)["directories"], 4);

  for (int i = 0; i < 4; ++i) write_file(files.home() / "four" / ("f" + std::to_string(i)), "x");
  const json exactly = transfer(local_endpoint(""), json::array({item(files.home() / "four", "four", "directory")}),
                                local_endpoint("out2"));
  // Four files meet the limit exactly and pass, so only a fifth may be refused.
  EXPECT_EQ(files.ok("files_transfer", exactly)["files"], 4);
  fs::create_directories(files.home() / "four" / "zz-empty");
  write_file(files.home() / "more.txt", "x");
  // Neither item holds more than four files, but together they hold five. The limit applies to the
  // transfer as a whole, not to each selected item.
  const json over = transfer(local_endpoint(""),
                             json::array({item(files.home() / "four", "four", "directory"),
                                          item(files.home() / "more.txt", "more.txt", "file")}),
                             local_endpoint("out3"));
  EXPECT_EQ(files.error("files_transfer", over, "VALIDATION"), "That transfer has too many files.");
}

}  // namespace
}  // namespace korvelt
