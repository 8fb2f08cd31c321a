/*
 * Tests the way from a catalog entry to an installed toolkit: an id picks an entry, its source
 * names a bundled folder, that folder is installed, and a record of the install is kept. Most
 * tests build their own resources folder with a catalog and small toolkits, and go through the
 * fixture's commands. The last two look at how the resources folder is found from the executable's
 * place, and install what the tree ships. A catalog or bundle must be on disk before the command
 * that reads it.
 */
#include <fstream>
#include <string>
#include <vector>

#include "services/marketplace/marketplace_service.h"
#include "services/resources/resource_dir.h"
#include "tests/unit/toolkits_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;
using testing_support::ScopedResourceDir;

// Leaves out "tags", which lets the catalog test see what a missing list turns into.
json entry(const std::string& id, const std::string& source) {
  return {{"id", id}, {"name", id}, {"description", ""}, {"author", ""}, {"version", "1"}, {"source", source}};
}

// A resources folder of its own: a catalog and bundled toolkit folders.
class MarketplaceTest : public testing_support::ToolkitsTest {
 protected:
  // Only the folder is made, so a test that writes no catalog sees the missing-file error.
  void SetUp() override { std::filesystem::create_directories(resources() / "marketplace"); }

  std::filesystem::path resources() const { return folder() / "resources"; }

  void write_catalog_text(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next command reads it. A second call replaces the catalog.
    std::ofstream(resources() / "marketplace" / "catalog.json", std::ios::binary) << text;
  }
  void write_catalog(const json& entries) {
    write_catalog_text(json{{"version", 1}, {"updatedAt", "today"}, {"toolkits", entries}}.dump());
  }
  // The folder name and the manifest id are separate, so a test can tell which of the two the code
  // goes by. The manifest asks for the snippets permission and contributes one snippet; the extra
  // braces around it make an array of one object.
  void bundle(const std::string& folder_name, const std::string& id) {
    const auto dir = resources() / "toolkits" / folder_name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manifest.json") << json{{"id", id},
                                                 {"name", id},
                                                 {"version", "1"},
                                                 {"author", ""},
                                                 {"permissions", {{"snippets", true}}},
                                                 {"contributes", {{"snippets", {{{"id", "s"}, {"name", "S"}, {"command", "ls"}}}}}}};
  }

  // Initialised with the fixture object, after the base class that supplies folder() but before
  // SetUp, so the path it is given does not exist yet.
  ScopedResourceDir scoped{resources()};
};

TEST_F(MarketplaceTest, BundledSourceIsOneFolderNameUnderTheBundledToolkits) {
  bundle("good", "good");
  // The leading space is part of the folder's name, and shows that the text after the prefix is
  // not trimmed.
  bundle(" spaced", "spaced");
  std::ofstream(resources() / "toolkits" / "a-file") << "x";
  const std::string invalid = "Invalid bundled toolkit source.";
  const std::string only_bundled = "Only bundled toolkit sources are supported.";
  // Blanks around the whole source are dropped, while those after "bundled:" belong to the name.
  // The prefix is case-sensitive. A name with a separator or "..", even in the middle as in
  // "go..od", is refused before any lookup. The NUL case counts 12 characters, the NUL and the x,
  // 14 in all; without the length the literal would end early and resolve to "good".
  const struct {
    std::string source;
    std::string message;  // empty: resolves
  } cases[] = {
      {"bundled:good", ""},
      {" \tbundled:good \n", ""},
      {"bundled: spaced", ""},
      {"bundled: good", "Bundled toolkit ' good' was not found."},
      {"bundled:", invalid},
      {"bundled:.", invalid},
      {"bundled:..", invalid},
      {"bundled:go..od", invalid},
      {"bundled:../../etc", invalid},
      {"bundled:good/../good", invalid},
      {"bundled:a/b", invalid},
      {"bundled:a\\b", invalid},
      {std::string("bundled:good\0x", 14), invalid},
      {"bundled:a-file", "Bundled toolkit 'a-file' was not found."},
      {"bundled:missing", "Bundled toolkit 'missing' was not found."},
      {"Bundled:good", only_bundled},
      {"https://example.invalid/toolkit.zip", only_bundled},
      {"/abs/path", only_bundled},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_bundled_toolkit_source(resources(), c.source);
    if (c.message.empty()) {
      EXPECT_TRUE(resolved) << c.source;
    } else {
      // Must stop here on success, since there is no error to read then.
      ASSERT_FALSE(resolved) << c.source;
      EXPECT_EQ(resolved.error(), AppError::validation(c.message)) << c.source;
    }
  }
}

TEST_F(MarketplaceTest, CatalogListsItsEntriesAndRefusesAMissingOrInvalidFile) {
  EXPECT_EQ(rejected("marketplace_catalog_list"),
            error("SETUP", "Bundled marketplace catalog.json is missing from the install."));
  // The entry has an id but lacks other fields, and that one entry makes the whole catalog
  // invalid. Installing reads the same file, so it fails the same way although the id is present.
  write_catalog_text(R"({"version":1,"updatedAt":"x","toolkits":[{"id":"a"}]})");
  EXPECT_EQ(rejected("marketplace_catalog_list"), error("VALIDATION", "Marketplace catalog.json is invalid."));
  EXPECT_EQ(rejected("marketplace_install", {{"catalogId", "a"}}),
            error("VALIDATION", "Marketplace catalog.json is invalid."));
  write_catalog(json{entry("b", "bundled:b"), entry("a", "bundled:a")});
  const json list = ok("marketplace_catalog_list");
  ASSERT_EQ(list.size(), 2u);
  // Entries keep the order of the file; they are not sorted by id.
  EXPECT_EQ(list[0]["id"], "b");
  EXPECT_EQ(list[0]["tags"], json::array());
}

TEST_F(MarketplaceTest, InstallsAnEntryAndRecordsEachInstall) {
  bundle("first", "tk");
  bundle("second", "tk-other");
  // Two entries share an id so that the test can see which one is taken. The bad source does not
  // spoil the catalog: it is checked only when that entry is installed.
  write_catalog(json{entry("dup", "bundled:first"), entry("dup", "bundled:second"), entry("bad", "bundled:../x")});
  // Ids are matched with their case.
  EXPECT_EQ(rejected("marketplace_install", {{"catalogId", "DUP"}}), not_found("Marketplace catalog entry"));
  EXPECT_EQ(rejected("marketplace_install", {{"catalogId", "bad"}}),
            error("VALIDATION", "Invalid bundled toolkit source."));

  const json first = ok("marketplace_install", {{"catalogId", "dup"}});
  EXPECT_EQ(first["manifestId"], "tk") << "the first entry of that id";
  const std::string folder_text = (resources() / "toolkits" / "first").string();
  EXPECT_EQ(first["sourcePath"], folder_text);
  EXPECT_EQ(rejected("marketplace_install", {{"catalogId", "dup"}}),
            error("VALIDATION", "This toolkit is already installed. Unload it first to reload."));
  // Three installs have failed by now, for an unknown id, a bad source and a toolkit already
  // present; only the one that succeeded has a row.
  EXPECT_EQ(count("marketplace_installs"), 1) << "a failed install records nothing";

  // Unloading lets the toolkit be installed again but leaves the earlier install record in place,
  // so two are listed below.
  ok("toolkit_unload", {{"id", first["id"]}});
  const json second = ok("marketplace_install", {{"catalogId", "dup"}});
  // Both installs can carry the same time, which would leave their order open. Moving the first
  // back by 5 makes the second surely the newer one.
  sql("UPDATE marketplace_installs SET installed_at = installed_at - 5 WHERE installed_toolkit_id = '" +
      first["id"].get<std::string>() + "'");
  const json installs = ok("marketplace_installs_list");
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_EQ(installs[0]["installedToolkitId"], second["id"]) << "newest first";
  EXPECT_EQ(installs[1]["installedToolkitId"], first["id"]);
  EXPECT_EQ(installs[0]["catalogId"], "dup");
  EXPECT_EQ(installs[0]["sourcePath"], folder_text);
  EXPECT_TRUE(installs[0]["id"].get<std::string>().starts_with("mkt-"));
  EXPECT_NE(installs[0]["id"], installs[1]["id"]);
}

TEST_F(MarketplaceTest, SampleToolkitIsTheBundledSampleLinuxFolder) {
  // No catalog is written in this test: the sample is found by its folder alone, whose name
  // differs from the manifest id "sample".
  EXPECT_EQ(rejected("toolkit_load_sample"),
            error("VALIDATION", "Bundled sample-linux toolkit is missing from the install."));
  bundle("sample-linux", "sample");
  EXPECT_EQ(ok("toolkit_load_sample")["sourcePath"], (resources() / "toolkits" / "sample-linux").string());
  EXPECT_EQ(rejected("toolkit_load_sample"),
            error("VALIDATION", "This toolkit is already installed. Unload it first to reload."));
}

TEST(ResourceDir, FoundBesideTheExecutableWithoutABuildPath) {
  const auto root = testing_support::make_store_dir();
  std::filesystem::create_directories(root / "tree" / "build" / "tests");
  std::filesystem::create_directories(root / "tree" / "resources");
  std::filesystem::create_directories(root / "prefix" / "bin");
  std::filesystem::create_directories(root / "prefix" / "share" / "korvelt-terminal");
  std::ofstream(root / "tree" / "resources" / "README.md") << "resources";
  // The search climbs from the executable's folder: resources/ is two levels up from build/tests
  // and one from build.
  EXPECT_EQ(resource_dir_for(root / "tree" / "build" / "tests"), root / "tree" / "resources");
  EXPECT_EQ(resource_dir_for(root / "tree" / "build"), root / "tree" / "resources");
  EXPECT_EQ(resource_dir_for(root / "prefix" / "bin"), root / "prefix" / "share" / "korvelt-terminal");
  // Neither "elsewhere" nor "gone" exists, so the returned path is not proof of a folder; readers
  // must cope with its absence.
  EXPECT_EQ(resource_dir_for(root / "elsewhere" / "bin", root / "gone"), root / "elsewhere" / "share" / "korvelt-terminal")
      << "nothing found: the installed place, which each reader reports as missing";
  EXPECT_EQ(resource_dir_for(root / "elsewhere" / "bin", root / "tree" / "resources"), root / "tree" / "resources")
      << "a build folder outside the tree: the tree it was configured from";
  EXPECT_EQ(resource_dir_for(root / "prefix" / "bin", root / "tree" / "resources"),
            root / "prefix" / "share" / "korvelt-terminal")
      << "the installed layout comes first";
  std::filesystem::remove_all(root);
}

// The catalog and toolkits that ship in the tree's resources/, found as the program finds
// them when it runs from the build tree.
class ShippedCatalogTest : public testing_support::ToolkitsTest {};

TEST_F(ShippedCatalogTest, EveryBundledEntryInstallsAndTheSampleIsOneOfThem) {
  // The test is about the folder found without help, so it stops if this variable is set.
  ASSERT_EQ(std::getenv("KORVELT_RESOURCE_DIR"), nullptr);
  const json catalog = ok("marketplace_catalog_list");
  ASSERT_FALSE(catalog.empty());
  for (const auto& item : catalog) {
    // Names the entry in the message of a failure inside the loop.
    SCOPED_TRACE(item["id"].get<std::string>());
    const json toolkit = ok("marketplace_install", {{"catalogId", item["id"]}});
    EXPECT_EQ(toolkit["signatureStatus"], "unsigned");
    EXPECT_FALSE(toolkit["snippetIds"].empty());
  }
  // Every entry was installed beside the others, each with its own record, so no two of them
  // clash.
  EXPECT_EQ(ok("marketplace_installs_list").size(), catalog.size());
  // The refusal is the proof that one of the entries installed above is the sample.
  EXPECT_EQ(rejected("toolkit_load_sample"),
            error("VALIDATION", "This toolkit is already installed. Unload it first to reload."));
  EXPECT_FALSE(ok("toolkit_prompts_list").empty());
}

}  // namespace
}  // namespace korvelt
