/*
 * Tests start-up of the local database from the folder and file modes up to the app's setup hook.
 * open_database prepares the folder, opens the store and applies the migrations, recording each in
 * a ledger table that later starts compare with the build's own list. Tests then open sound,
 * altered or damaged stores and check the exact error, what was logged and what is left on disk.
 * The last ones cover how the folder is found from the environment and whether setup registers the
 * store. Environment, umask and file rights outlive a single call, so tests that change them put
 * them back.
 */
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "app/app.h"
#include "base/whole_file.h"
#include "services/lifecycle.h"
#include "storage/app_state.h"
#include "storage/data_directory.h"
#include "storage/migrations/migrator.h"
#include "tests/support/core_harness.h"
#include "tests/support/log_capture.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::LogCapture;
using testing_support::make_store_dir;
using testing_support::StoreTest;

constexpr std::string_view kSetupSentence = "Korvelt Terminal could not prepare its local database.";

// One ledger row as stored. The checksum ties the row to the text of its migration; the last two
// fields are written when a migration is applied, which makes them useful for noticing that one
// ran again.
struct LedgerRow {
  std::int64_t version;
  std::string description;
  std::int64_t success;
  std::vector<unsigned char> checksum;
  std::int64_t execution_time;
  std::string installed_on;
};

// Returns the ledger in version order, so callers can match it by index with
// embedded_migrations(). A failed query is reported as a test failure and gives an empty list.
std::vector<LedgerRow> read_ledger(const db::DbPool& pool) {
  auto rows = pool.fetch_all(
      "SELECT version, description, success, checksum, execution_time, installed_on FROM schema_migrations "
      "ORDER BY version",
      [](db::RowReader& row) {
        LedgerRow ledger{row.integer("version"), row.text("description"),       row.integer("success"),
                         row.blob("checksum"),   row.integer("execution_time"), row.text("installed_on")};
        return row.finish(std::move(ledger));
      });
  EXPECT_TRUE(rows);
  return rows ? *rows : std::vector<LedgerRow>{};
}

// Leaves out the tables SQLite makes for itself, whose names start with sqlite_, so the set can be
// compared exactly with what the migrations create.
std::set<std::string> table_names(const db::DbPool& pool) {
  auto rows = pool.fetch_all("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                             [](db::RowReader& row) { return row.finish(row.text("name")); });
  EXPECT_TRUE(rows);
  return rows ? std::set<std::string>(rows->begin(), rows->end()) : std::set<std::string>{};
}

using StoreStartupTest = StoreTest;

TEST_F(StoreStartupTest, AFreshDatabaseHoldsEveryTableAndTheLedgerOfAllMigrations) {
  const std::set<std::string> expected = {"groups",
                                          "keys",
                                          "hosts",
                                          "snippets",
                                          "known_hosts",
                                          "settings",
                                          "schema_meta",
                                          "ai_settings",
                                          "ai_conversations",
                                          "ai_messages",
                                          "ai_audit",
                                          "ai_memory",
                                          "ai_tool_invocations",
                                          "ai_timeline_events",
                                          "mcp_servers",
                                          "ai_workspaces",
                                          "ai_toolkit_installs",
                                          "ai_runbooks",
                                          "port_forwards",
                                          "enterprise_org",
                                          "enterprise_shared_snippets",
                                          "marketplace_catalog_cache",
                                          "marketplace_installs",
                                          "deploy_profiles",
                                          "deploy_runs",
                                          "deploy_run_steps",
                                          "schema_migrations"};
  // The sets must be equal, so a migration that adds or drops a table needs its change made in the
  // list above as well.
  EXPECT_EQ(table_names(pool()), expected);
  EXPECT_TRUE(std::filesystem::exists(dir() / "korvelt.db"));

  const auto ledger = read_ledger(pool());
  const auto migrations = embedded_migrations();
  // This count rises with each added migration. It is asserted because the loop below uses ledger
  // positions to index the migrations.
  ASSERT_EQ(ledger.size(), 16u);
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    // Versions run from 1 without gaps: the entry at index 0 is version 1 and the one at index 15
    // is version 16.
    EXPECT_EQ(ledger[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(ledger[i].description, migrations[i].description);
    EXPECT_EQ(ledger[i].success, 1);
    // The digest is computed again from the embedded SQL, so the ledger must hold the checksum of
    // the very text that is built in.
    const auto digest = migration_checksum(migrations[i].sql);
    EXPECT_EQ(ledger[i].checksum, std::vector<unsigned char>(digest.begin(), digest.end()));
    EXPECT_GE(ledger[i].execution_time, 0);
  }
  EXPECT_EQ(migrations[2].description, "ai a1");
  EXPECT_EQ(migrations[9].description, "platform extensions");
}

TEST_F(StoreStartupTest, MigrationsLeaveTheMarkersAndTheirRows) {
  const std::pair<const char*, const char*> markers[] = {
      {"version", "1"}, {"ai_version", "platform_v1"}, {"ai_a1_version", "a1"}, {"deploy_version", "d3"}};
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM schema_meta"), 4);
  for (const auto& [key, value] : markers) {
    EXPECT_EQ(text(std::string("SELECT value AS v FROM schema_meta WHERE key = '") + key + "'"), value) << key;
  }
  // This row comes from the migrations themselves. It is still the single settings row because
  // get_settings, which adds the default one, has not been called here.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM settings WHERE id = 'app' AND theme = 'system' AND font_size = 14 "
                  "AND config = '{}' AND default_user IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM settings"), 1);
  // typeof checks how the value is stored: SQLite can keep text in a column declared as an
  // integer, and a comparison of the other columns would not show it.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM enterprise_org WHERE id = 'default' AND org_name = '' "
                  "AND allowed_providers_json = '[]' AND require_local_only_prod = 0 "
                  "AND typeof(updated_at) = 'integer'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_settings"), 0);
}

TEST_F(StoreStartupTest, PlanModeConversationsCanBeStored) {
  // The insert is the actual check: the mode plan has to pass the constraints of the final schema.
  exec("INSERT INTO ai_conversations (id, title, mode, created_at, updated_at) VALUES ('c1', 'Plan', 'plan', 1, 1)");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ai_conversations WHERE mode = 'plan'"), 1);
}

TEST_F(StoreStartupTest, ASecondStartChangesNothing) {
  const auto before = read_ledger(pool());
  // Opens the same folder a second time while the fixture's pool is still open, so the second
  // start must find its work already done.
  auto again = open_database(dir());
  ASSERT_TRUE(again) << again.error().message;
  const auto after = read_ledger(again->pool);
  again->pool.close();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].checksum, before[i].checksum);
    // The checksums would match even if the migrations had run again; the stored duration and
    // install time are what show that the rows were left alone.
    EXPECT_EQ(after[i].execution_time, before[i].execution_time);
    EXPECT_EQ(after[i].installed_on, before[i].installed_on);
  }
}

TEST_F(StoreStartupTest, ALedgerThisBuildCannotTrustFailsStartUpWithTheSetupSentence) {
  // The three ways in which a ledger can disagree with the build: a version it does not contain, a
  // checksum that differs from its text, and a migration marked as not completed.
  const struct {
    const char* why;
    const char* sql;
  } cases[] = {
      {"a version this build lacks",
       "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
       "VALUES (9999, 'later', 1, x'00', 1)"},
      {"a changed migration text", "UPDATE schema_migrations SET checksum = x'00' WHERE version = 3"},
      {"a half-applied migration", "UPDATE schema_migrations SET success = 0 WHERE version = 14"},
  };
  for (const auto& c : cases) {
    // The fixture's own pool stays open and is used both to alter the ledger and to repair it,
    // since open_database gives no pool when it fails.
    exec(c.sql);
    LogCapture capture;
    auto state = open_database(dir());
    ASSERT_FALSE(state) << c.why;
    EXPECT_EQ(state.error(), AppError::setup(std::string(kSetupSentence))) << c.why;
    EXPECT_EQ(capture.matching("ERROR database migration failed").size(), 1u) << c.why;
    // The tables can still be read after the refused start, and no host has appeared.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM hosts"), 0) << c.why;
    // Back to a sound ledger for the next case.
    exec("DELETE FROM schema_migrations WHERE version = 9999; UPDATE schema_migrations SET success = 1");
    // Version 3 sits at index 2. Its true checksum is written back in each pass, which changes
    // nothing in the cases that left it alone but keeps the second case from failing the third for
    // the wrong reason.
    const auto sql3 = migration_checksum(embedded_migrations()[2].sql);
    auto restored = pool().execute("UPDATE schema_migrations SET checksum = ? WHERE version = 3",
                                   std::span<const unsigned char>(sql3));
    ASSERT_TRUE(restored);
  }
}

TEST(StoreMigrationTest, AFailingMigrationRollsBackAloneAndFailsStartUp) {
  const auto dir = make_store_dir();
  // The second migration creates its table and then fails on the missing one. Its first statement
  // has therefore already worked when the error comes, and a rollback is needed to remove it.
  const Migration migrations[] = {
      {1, "first", "CREATE TABLE first_table (id TEXT);"},
      {2, "second", "CREATE TABLE second_table (id TEXT); INSERT INTO missing_table VALUES (1);"},
  };
  LogCapture capture;
  auto state = open_database(dir, migrations);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), AppError::setup(std::string(kSetupSentence)));
  EXPECT_EQ(capture.matching("database migration failed").size(), 1u);
  EXPECT_TRUE(capture.matching("missing_table").empty());  // the detail stays out of the log

  // Reopens with the first migration alone. A ledger row left behind for version 2 would be a
  // version unknown to this list and would fail the start, so success here also shows that the
  // failed migration recorded nothing.
  auto reopened = open_database(dir, std::span(migrations, 1));
  ASSERT_TRUE(reopened);
  const auto tables = table_names(reopened->pool);
  EXPECT_TRUE(tables.contains("first_table"));
  EXPECT_FALSE(tables.contains("second_table"));
  EXPECT_EQ(read_ledger(reopened->pool).size(), 1u);
  reopened->pool.close();
  std::filesystem::remove_all(dir);
}

TEST(StoreStartupFailureTest, AFolderOrFileThatCannotBeUsedFailsStartUp) {
  const auto dir = make_store_dir();
  // Two obstacles are prepared: a plain file where a parent folder is needed, and a folder that
  // bears the database's name.
  std::ofstream(dir / "plain-file") << "x";
  std::filesystem::create_directories(dir / "db-is-folder" / "korvelt.db");
  LogCapture capture;

  // Fails while the folder is being created, before any database work, and is reported through the
  // returned error without a log line.
  auto under_file = open_database(dir / "plain-file" / "data");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), AppError::setup("The application data directory could not be created."));
  EXPECT_TRUE(capture.lines().empty());

  auto unopenable = open_database(dir / "db-is-folder");
  ASSERT_FALSE(unopenable);
  EXPECT_EQ(unopenable.error().code, std::string_view(error_code::kSetup));
  // The message has to say what is in the way, not merely that the file could not be opened.
  EXPECT_NE(unopenable.error().message.find("is a folder"), std::string::npos) << unopenable.error().message;
  std::filesystem::remove_all(dir);
}

// A sound store with enough rows to fill some pages, closed, its log folded back into
// the file.
void write_sound_store(const std::filesystem::path& folder) {
  auto state = open_database(folder);
  ASSERT_TRUE(state) << state.error().message;
  // Each name is at least 127 characters long, so 400 of them come to over 50,000 bytes, more than
  // twelve pages of 4096. That leaves pages in the middle of the file for the damage cases to hit.
  for (int i = 0; i < 400; ++i) {
    const std::string id = "group-" + std::to_string(i);
    ASSERT_TRUE(state->pool.execute("INSERT INTO groups (id, name, sort_order, created_at, updated_at) "
                                    "VALUES (?, ?, 0, 1, 1)",
                                    id, id + std::string(120, 'x')));
  }
  state->pool.close();
  // The log must be gone: in WAL mode a page found there is read in place of the one in the main
  // file, and could hide the damage done to it.
  ASSERT_FALSE(std::filesystem::exists(folder / "korvelt.db-wal"));
}

void overwrite(const std::filesystem::path& file, std::uintmax_t offset, std::size_t length) {
  // Opening for both reading and writing keeps the contents; output alone would empty the file.
  // The bytes are replaced in place, so the size stays the same when the range lies within the
  // file.
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream << std::string(length, '\xa5');
}

// As root, a folder's mode alone stops nothing: the check then runs with an ordinary
// user's file rights (this thread only), as a desktop user would start the program.
class OrdinaryFileRights {
 public:
  OrdinaryFileRights() {
    // An ordinary user already has ordinary rights, and nothing is changed or restored. For root
    // only the file-system ids change; the effective user stays root, which is what lets the
    // destructor switch back. On Linux, leaving file-system user 0 also drops the capabilities
    // that override file modes.
    if (::geteuid() != 0) return;
    ::setfsgid(65534);
    ::setfsuid(65534);
    dropped_ = true;
  }
  ~OrdinaryFileRights() {
    if (!dropped_) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }

 private:
  bool dropped_ = false;
};

// A store found damaged or unusable at start is never written, stays where it is, and
// the sentence names it with its reason and what to do; "try again" would not help.
TEST(StoreStartupFailureTest, ADamagedOrUnusableStoreIsNamedAndLeftAsItWas) {
  namespace fs = std::filesystem;
  using fs::perms;
  // One way to spoil a sound store, with the words the error must contain. The damage function
  // gets the data folder after the store in it has been closed.
  struct Case {
    const char* why;
    std::function<void(const fs::path& folder)> damage;
    bool named_by_folder;  // the sentence names the data folder rather than the file
    const char* reason;
    // Set for the cases that rest on file modes, which root would pass straight through.
    bool ordinary_user = false;
    const char* engine_says = "";  // what the engine's report must contain
  };
  const Case cases[] = {
      {"garbage in the middle",
       [](const fs::path& folder) {
         // Integer division rounds down to the start of the middle page: with 21 pages, 21 / 2
         // gives page index 10 and offset 40960. One whole page is overwritten and the header
         // stays readable.
         const auto size = fs::file_size(folder / "korvelt.db");
         overwrite(folder / "korvelt.db", (size / 4096 / 2) * 4096, 4096);
       },
       false, "is damaged"},
      {"a broken header", [](const fs::path& folder) { overwrite(folder / "korvelt.db", 0, 16); }, false,
       "is not a database", false, "(the engine reports: file is not a database)."},
      {"half a file",
       [](const fs::path& folder) {
         // The header survives the cut, so the file still looks like a database, but half of its
         // pages are missing.
         fs::resize_file(folder / "korvelt.db", fs::file_size(folder / "korvelt.db") / 2);
       },
       false, "is damaged"},
      {"a read-only data folder",
       [](const fs::path& folder) {
         // File and folder both lose their write permission, and the sentence is expected to name
         // the folder. The execute bits stay, so the file inside can still be reached and
         // examined.
         fs::permissions(folder / "korvelt.db", perms::owner_read | perms::group_read | perms::others_read);
         fs::permissions(folder, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                     perms::others_read | perms::others_exec);
       },
       true, "is read-only", true},
      {"a read-only file",
       [](const fs::path& folder) {
         // The store's folder is made for its owner alone, so it is opened up here to let the
         // ordinary user in. The file's own mode is then the one thing in the way.
         fs::permissions(folder, perms::all);
         fs::permissions(folder / "korvelt.db", perms::owner_read | perms::group_read | perms::others_read);
       },
       false, "is read-only", true},
      {"a folder where the file should be",
       [](const fs::path& folder) {
         // The folder is given something inside, which the end of the test looks for to show that
         // nothing was cleared away to make room for a database.
         fs::remove(folder / "korvelt.db");
         fs::create_directories(folder / "korvelt.db" / "inside");
       },
       false, "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto dir = make_store_dir();
    // Execute permission for others lets the ordinary user pass through this folder to the data
    // folder below it.
    fs::permissions(dir, perms::owner_all | perms::group_exec | perms::others_exec);
    const fs::path folder = dir / "data";
    write_sound_store(folder);
    c.damage(folder);
    const auto file = folder / "korvelt.db";
    // Taken after the damage, because the promise is that the damaged bytes stay as they are. It
    // is empty when a folder stands in place of the file.
    const auto before = fs::is_regular_file(file) ? read_whole_file(file) : std::nullopt;

    // Holds a placeholder error so that the result can be assigned inside the block below and
    // still be read after it.
    Result<AppState> state = fail(AppError::setup("not run"));
    {
      // The lowered rights last for the opening alone. Reading the file again and clearing up
      // afterwards need the test's own rights back.
      std::optional<OrdinaryFileRights> rights;
      if (c.ordinary_user) rights.emplace();
      state = open_database(folder);
    }
    ASSERT_FALSE(state) << "the program would start on it";
    const std::string& sentence = state.error().message;
    EXPECT_EQ(state.error().code, std::string_view(error_code::kSetup));
    // The path must be followed directly by its reason, as in a path ending in korvelt.db and then
    // the words is damaged, so naming the wrong one of folder and file fails.
    EXPECT_NE(sentence.find((c.named_by_folder ? folder : file).string() + " " + c.reason), std::string::npos)
        << sentence;
    EXPECT_NE(sentence.find(c.engine_says), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("try again"), std::string::npos) << sentence;
    EXPECT_TRUE(sentence.ends_with("then start Korvelt Terminal again.")) << sentence;
    if (before) {
      EXPECT_EQ(read_whole_file(file), before) << "the damaged file was written";
    } else {
      EXPECT_TRUE(fs::is_directory(file / "inside"));
    }
    // Some cases took write permission away from the folder; without it the owner could not delete
    // what is inside. The error code form keeps a failed clean-up from throwing out of the test.
    fs::permissions(folder, perms::owner_all);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
}

// Keeps the nine read, write and execute bits. A set-group-id bit inherited from a parent folder
// would otherwise upset the exact comparisons.
std::filesystem::perms mode_of(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

// Hosts, history and the database are the user's alone, whatever the umask says.
TEST(StoreStartupFilesTest, TheDataFolderAndDatabaseFilesAreTheOwnersAlone) {
  using std::filesystem::perms;
  const auto dir = make_store_dir();
  // Under this umask, files usually come out as 0644 and folders as 0755, readable by others. The
  // stricter modes expected below therefore have to be set by the program itself.
  const mode_t previous = ::umask(022);
  const auto folder = dir / "nested" / "data";
  auto state = open_database(folder);
  ASSERT_TRUE(state);
  // A write in WAL mode brings the log and shared-memory files into being, and they stay while the
  // pool is open, so their modes can be checked.
  ASSERT_TRUE(state->pool.execute("INSERT INTO groups (id, name, sort_order, created_at, updated_at) "
                                  "VALUES ('g', 'g', 0, 1, 1)"));
  EXPECT_EQ(mode_of(folder), perms::owner_all);
  for (const char* name : {"korvelt.db", "korvelt.db-wal", "korvelt.db-shm"}) {
    ASSERT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_EQ(mode_of(folder / name), perms::owner_read | perms::owner_write) << name;
  }
  state->pool.close();

  // Files an older run left readable to everyone are tightened at the next start.
  for (const char* name : {"korvelt.db", "korvelt.db-wal", "korvelt.db-shm"}) {
    // Closing the pool can remove the two side files. Empty ones are put in their place so that
    // the next start finds three files to tighten.
    if (!std::filesystem::exists(folder / name)) std::ofstream{folder / name};
    std::filesystem::permissions(folder / name, perms::owner_read | perms::owner_write | perms::group_read |
                                                    perms::others_read);
  }
  auto again = open_database(folder);
  ASSERT_TRUE(again);
  for (const char* name : {"korvelt.db", "korvelt.db-wal", "korvelt.db-shm"}) {
    EXPECT_EQ(mode_of(folder / name), perms::owner_read | perms::owner_write) << name;
  }
  again->pool.close();
  ::umask(previous);
  std::filesystem::remove_all(dir);
}

// Sets environment variables for one scope and puts the old values back.
class EnvironmentScope {
 public:
  // Sets a variable, or removes it when the value is null. The old value is saved only at the
  // first change of a name, so setting it twice in one scope still restores what was there before
  // the scope; an empty optional records that the variable did not exist.
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Variables that did not exist before are removed again rather than left set to an empty text.
  ~EnvironmentScope() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(AppDataDirTest, ResolvesFromTheEnvironmentInOrder) {
  // The program's own variable wins and is used as it stands, while the XDG folder and the home
  // folder get the application's name added. An empty value counts as unset, and a relative XDG
  // path is passed over: relative/xdg leads to the folder under /home/u/.local/share.
  const struct {
    const char* data_dir;
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/tmp/override", "/xdg", "/home/u", "/tmp/override"},
      {nullptr, "/xdg", "/home/u", "/xdg/com.korveltterminal.desktop"},
      {"", "", "/home/u", "/home/u/.local/share/com.korveltterminal.desktop"},
      {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share/com.korveltterminal.desktop"},
  };
  for (const auto& c : cases) {
    // A new scope for each case puts the environment back before the next one sets its own values.
    EnvironmentScope scope;
    scope.set("KORVELT_DATA_DIR", c.data_dir);
    scope.set("XDG_DATA_HOME", c.xdg);
    scope.set("HOME", c.home);
    auto resolved = resolve_app_data_dir();
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->string(), c.expected);
  }
}

TEST(StoreSetupHookTest, SetupCreatesTheDatabaseAndRegistersTheStore) {
  // The capture has to exist before the harness, whose construction runs the setup that logs the
  // line checked below.
  LogCapture capture;
  testing_support::CoreHarness core;
  auto state = core.app().registry().find<AppState>();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(std::filesystem::exists(core.data_dir() / "korvelt.db"));
  EXPECT_EQ(capture.matching("INFO local database initialized").size(), 1u);
  EXPECT_TRUE(capture.matching("rsync").empty());
}

// After a failed setup, a lookup of the store must give null, so other code cannot come upon a
// store that never opened.
TEST(StoreSetupHookTest, AStoreThatCannotStartRegistersNothing) {
  const auto dir = make_store_dir();
  std::ofstream(dir / "plain-file") << "x";
  EnvironmentScope scope;
  // The data directory points at a plain file, so it cannot be created as a folder and setup fails
  // before there is a database.
  scope.set("KORVELT_DATA_DIR", (dir / "plain-file").c_str());
  App app(std::make_shared<RecordingEventSink>(), 1);
  auto setup = setup_app(app);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().message, "The application data directory could not be created.");
  EXPECT_EQ(app.registry().find<AppState>(), nullptr);
  // The workers are joined while the app and its folder still exist; the folder is removed only
  // after that.
  app.join_workers();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvelt
