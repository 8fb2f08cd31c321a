/*
 * Checks how hosts and groups are created, updated, reordered and deleted, and what happens to the
 * rows that refer to them. Rows come either from the create functions, when input handling is
 * under test, or from raw SQL, when a test needs fixed ids, the time 100 or values that do not
 * convert. Many tests pair an expected error with a count on the table, to show that the refused
 * call left nothing behind. Reordering takes a list of ids and uses each index as the position.
 */
#include <gtest/gtest.h>

#include "storage/repositories/groups_repository.h"
#include "storage/repositories/hosts_repository.h"
#include "tests/support/log_capture.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::LogCapture;
using HostsRepositoryTest = testing_support::StoreTest;

// The tags are deliberately out of order, so that sorting them is visible. The group, key, jump
// host and login method keep the defaults of HostInput.
HostInput host_input(std::string label) {
  HostInput input;
  input.label = std::move(label);
  input.address = "10.0.0.1";
  input.port = 22;
  input.username = "root";
  input.tags = {"prod", "db"};
  return input;
}

// Ids in the order the listing gives them. A failed read is recorded and yields an empty list.
std::vector<std::string> host_ids(const db::DbPool& pool) {
  auto hosts = list_hosts(pool);
  EXPECT_TRUE(hosts);
  std::vector<std::string> ids;
  if (hosts)
    for (const auto& host : *hosts) ids.push_back(host.id);
  return ids;
}

TEST_F(HostsRepositoryTest, CreatedHostsReadBackNormalisedAndGoLast) {
  auto input = host_input("  web  ");
  input.auth_method = AuthMethod::kPassword;
  // No such key exists, yet the create succeeds and the host has no key: with password login the
  // key id is dropped rather than looked up.
  input.key_id = "ignored-for-passwords";
  input.color = "#a1b2c3";
  auto first = create_host(pool(), input);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->label, "web");
  EXPECT_EQ(first->tags, (std::vector<std::string>{"db", "prod"}));
  EXPECT_EQ(first->color, "#A1B2C3");
  EXPECT_FALSE(first->key_id);
  EXPECT_FALSE(first->last_used_at);
  EXPECT_EQ(first->sort_order, 0);
  EXPECT_EQ(first->created_at, first->updated_at);
  // Searching backwards from position 0 can only match at the start, so this tests for the prefix.
  EXPECT_EQ(first->id.rfind("host_", 0), 0u);
  // The sorted order is also what is stored, not merely what is returned.
  EXPECT_EQ(text("SELECT tags AS v FROM hosts"), R"(["db","prod"])");

  auto second = create_host(pool(), host_input("db"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sort_order, 1);
  ASSERT_TRUE(delete_host(pool(), second->id));
  auto third = create_host(pool(), host_input("cache"));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->sort_order, 1);  // the freed largest position is taken again

  // The label is trimmed before it is checked, so a lone blank counts as missing.
  EXPECT_EQ(create_host(pool(), host_input(" ")).error(), AppError::validation("Host label is required."));
}

TEST_F(HostsRepositoryTest, HostsWithEqualPositionsListByLabelIgnoringAsciiCase) {
  insert_host("h1", "gamma");
  insert_host("h2", "alpha");
  insert_host("h3", "Beta");
  // The positions are equal, so the label decides. A plain byte comparison would put "Beta" first,
  // because capitals sort before small letters.
  EXPECT_EQ(host_ids(pool()), (std::vector<std::string>{"h2", "h3", "h1"}));
}

TEST_F(HostsRepositoryTest, ReferencesAreCheckedInOrderBeforeAnythingIsWritten) {
  insert_host("jump", "jump");
  insert_key_row("k1");
  // Builds a fresh input for each case, so that one case's changes do not leak into the next.
  auto with = [](auto change) {
    auto input = host_input("web");
    change(input);
    return input;
  };
  const struct {
    const char* why;
    HostInput input;
    AppError error;
  } cases[] = {
      {"group first", with([](HostInput& i) {
         // The group and the key are both unknown, and only the group is reported.
         i.group_id = "nope";
         i.auth_method = AuthMethod::kKey;
         i.key_id = "nope";
       }),
       AppError::not_found("Group")},
      {"then the key", with([](HostInput& i) {
         // Here the key and the jump host are both unknown, and the key is reported.
         i.auth_method = AuthMethod::kKey;
         i.key_id = "nope";
         i.proxy_jump_host_id = "nope";
       }),
       AppError::not_found("Key")},
      {"then the jump host", with([](HostInput& i) { i.proxy_jump_host_id = "gone"; }),
       AppError::not_found("ProxyJump host")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create_host(pool(), c.input).error(), c.error) << c.why;
  }
  // Just the jump host inserted above remains, so none of the refused creates left a row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM hosts"), 1);

  // The same fields pass once they name existing rows.
  auto keyed = create_host(pool(), with([](HostInput& i) {
                             i.auth_method = AuthMethod::kKey;
                             i.key_id = "k1";
                             i.proxy_jump_host_id = "jump";
                           }));
  ASSERT_TRUE(keyed) << keyed.error().message;
  EXPECT_EQ(keyed->key_id, "k1");
  EXPECT_EQ(keyed->proxy_jump_host_id, "jump");
}

TEST_F(HostsRepositoryTest, UpdatesCheckReferencesBeforeTheRowAndNeverNameThemselves) {
  auto host = create_host(pool(), host_input("web"));
  ASSERT_TRUE(host);
  // The host does exist, so it is refused for naming itself and not because the lookup fails.
  auto self = host_input("web");
  self.proxy_jump_host_id = host->id;
  EXPECT_EQ(update_host(pool(), host->id, self).error(),
            AppError::validation("A host cannot use itself as a ProxyJump host."));

  // Both the host and the group are missing. The error names the group, which shows that
  // references are checked before the row; with valid references the missing host is reported
  // next.
  auto bad_group = host_input("web");
  bad_group.group_id = "nope";
  EXPECT_EQ(update_host(pool(), "host_missing", bad_group).error(), AppError::not_found("Group"));
  EXPECT_EQ(update_host(pool(), "host_missing", host_input("web")).error(), AppError::not_found("Host"));

  auto renamed = update_host(pool(), host->id, host_input("web-2"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->label, "web-2");
  // An update keeps the position and the creation time.
  EXPECT_EQ(renamed->sort_order, host->sort_order);
  EXPECT_EQ(renamed->created_at, host->created_at);
}

TEST_F(HostsRepositoryTest, AReorderIsAllOrNothing) {
  insert_host("a", "a");
  insert_host("b", "b");
  insert_host("c", "c");
  const AppError missing = AppError::not_found("Host");
  // The unknown id is third, so b would already have position 1 when the call fails. The count of
  // 0 shows that this was rolled back.
  EXPECT_EQ(reorder_hosts(pool(), {"c", "b", "unknown", "a"}).error(), missing);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM hosts WHERE sort_order != 0"), 0);  // earlier updates undone

  ASSERT_TRUE(reorder_hosts(pool(), {}));
  // The positions are the indexes 0 to 3. c is written twice, first 0 and then 3, while a gets 1
  // and b gets 2.
  ASSERT_TRUE(reorder_hosts(pool(), {"c", "a", "b", "c"}));
  EXPECT_EQ(host_ids(pool()), (std::vector<std::string>{"a", "b", "c"}));  // c ends at its last position, 3
  EXPECT_EQ(count("SELECT sort_order AS n FROM hosts WHERE id = 'c'"), 3);
  // Reordering hosts leaves updated_at alone, unlike reordering groups.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM hosts WHERE updated_at != 100"), 0);
}

TEST_F(HostsRepositoryTest, TouchingAHostMarksItUsedNow) {
  insert_host("h1", "web");
  auto touched = touch_host(pool(), "h1");
  ASSERT_TRUE(touched);
  ASSERT_TRUE(touched->last_used_at);
  // One moment is written to both columns.
  EXPECT_EQ(*touched->last_used_at, touched->updated_at);
  EXPECT_GT(touched->updated_at, 100);
  EXPECT_EQ(touch_host(pool(), "nope").error(), AppError::not_found("Host"));
}

TEST_F(HostsRepositoryTest, StoredRowsThatDoNotConvertReadAsADatabaseFailure) {
  const struct {
    const char* why;
    const char* change;
  } cases[] = {
      {"a port above 65535", "port = 70000"},
      {"tags that are an object", "tags = '{\"a\":1}'"},
      {"tags holding a number", "tags = '[\"a\", 1]'"},
      {"a method with a capital", "auth_method = 'Key', key_id = NULL"},
      {"a method with a trailing blank", "auth_method = 'key '"},
  };
  // This valid row stays throughout: a single bad row fails the whole listing, yet the good host
  // can still be read by itself.
  insert_host("good", "good");
  for (const auto& c : cases) {
    insert_host("bad", "bad");
    exec(std::string("UPDATE hosts SET ") + c.change + " WHERE id = 'bad'", true);
    LogCapture capture;
    EXPECT_EQ(get_host(pool(), "bad").error(), AppError::database()) << c.why;
    EXPECT_EQ(list_hosts(pool()).error(), AppError::database()) << c.why;
    EXPECT_TRUE(capture.lines().empty()) << c.why;
    // Removed so that the next round can insert the same id again.
    exec("DELETE FROM hosts WHERE id = 'bad'");
  }
  EXPECT_TRUE(get_host(pool(), "good"));
}

TEST_F(HostsRepositoryTest, DeletingAHostClearsOrRemovesWhatReferredToIt) {
  insert_host("h1", "target");
  insert_host("h2", "via");
  // Sets up both kinds of reference to h1. The jump host and the conversation merely point at it;
  // the port forward and the profile belong to it, and the run and step hang below the profile.
  exec(
      "UPDATE hosts SET proxy_jump_host_id = 'h1' WHERE id = 'h2';"
      "INSERT INTO ai_conversations (id, title, mode, host_id, created_at, updated_at)"
      " VALUES ('c', 't', 'ask', 'h1', 1, 1);"
      "INSERT INTO port_forwards (id, host_id, label, kind, bind_port, created_at, updated_at)"
      " VALUES ('f', 'h1', 'db', 'local', 5432, 1, 1);"
      "INSERT INTO deploy_profiles (id, name, host_id, local_path, remote_path, created_at, updated_at)"
      " VALUES ('p', 'site', 'h1', '/src', '/srv', 1, 1);"
      "INSERT INTO deploy_runs (id, profile_id, started_at) VALUES ('r', 'p', 1);"
      "INSERT INTO deploy_run_steps (id, run_id, step_index, kind, target, summary, command, risk)"
      " VALUES ('s', 'r', 0, 'sync', 'local', 's', 'c', 'read')");
  ASSERT_TRUE(delete_host(pool(), "h1"));
  // Deleting a host that is already gone is an error, not a silent success.
  EXPECT_EQ(delete_host(pool(), "h1").error(), AppError::not_found("Host"));
  EXPECT_EQ(text("SELECT proxy_jump_host_id AS v FROM hosts WHERE id = 'h2'"), std::nullopt);
  EXPECT_EQ(text("SELECT host_id AS v FROM ai_conversations"), std::nullopt);
  // Counts cannot be negative, so a sum of 0 means that all four tables are empty.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM port_forwards) + (SELECT COUNT(*) FROM deploy_profiles) + "
                  "(SELECT COUNT(*) FROM deploy_runs) + (SELECT COUNT(*) FROM deploy_run_steps) AS n"),
            0);
}

using GroupsRepositoryTest = testing_support::StoreTest;

TEST_F(GroupsRepositoryTest, GroupNamesAreUniqueIgnoringAsciiCaseOnly) {
  auto prod = create_group(pool(), {"prod", std::nullopt});
  ASSERT_TRUE(prod);
  EXPECT_EQ(prod->sort_order, 0);
  EXPECT_EQ(create_group(pool(), {"Prod", std::nullopt}).error(),
            AppError::conflict("A record with those details already exists."));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM groups"), 1);
  // Outside ASCII, capital and small letters count as different, so these two names do not clash.
  ASSERT_TRUE(create_group(pool(), {"\xC3\x89quipe", std::nullopt}));  // É
  auto small = create_group(pool(), {"\xC3\xA9quipe", "#00ff00"});     // é
  ASSERT_TRUE(small);
  // prod has 0 and the first accented name has 1, so the refused "Prod" did not use up a position.
  EXPECT_EQ(small->sort_order, 2);
  EXPECT_EQ(small->color, "#00FF00");
}

TEST_F(GroupsRepositoryTest, UpdatesDeletesAndMissingGroups) {
  auto group = create_group(pool(), {"ops", std::nullopt});
  ASSERT_TRUE(group);
  auto renamed = update_group(pool(), group->id, {"ops-2", "#123456"});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "ops-2");
  EXPECT_EQ(renamed->color, "#123456");

  insert_host("h1", "web");
  // Puts the host into the group, to show that deleting the group keeps the host and only clears
  // its link.
  exec("UPDATE hosts SET group_id = '" + group->id + "'");
  ASSERT_TRUE(delete_group(pool(), group->id));
  auto host = get_host(pool(), "h1");
  ASSERT_TRUE(host);
  EXPECT_FALSE(host->group_id);

  const AppError missing = AppError::not_found("Group");
  EXPECT_EQ(get_group(pool(), group->id).error(), missing);
  EXPECT_EQ(update_group(pool(), group->id, {"x", std::nullopt}).error(), missing);
  EXPECT_EQ(delete_group(pool(), group->id).error(), missing);
}

TEST_F(GroupsRepositoryTest, AReorderSetsPositionsAndUpdateTimesOrNothing) {
  exec(
      "INSERT INTO groups (id, name, created_at, updated_at) VALUES ('a', 'a', 100, 100), ('b', 'B', 100, 100),"
      " ('c', 'c', 100, 100)");
  // c would get position 0, which it already has, so a write left behind could only be seen in
  // updated_at. That is why the count looks at both columns.
  EXPECT_EQ(reorder_groups(pool(), {"c", "missing"}).error(), AppError::not_found("Group"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM groups WHERE updated_at != 100 OR sort_order != 0"), 0);

  // A partial list is accepted. b is left out and keeps both its position and its time.
  ASSERT_TRUE(reorder_groups(pool(), {"c", "a"}));
  auto groups = list_groups(pool());
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[0].id, "b");  // never named: still 0, and B before c ignoring case
  EXPECT_EQ((*groups)[1].id, "c");  // position 0
  EXPECT_EQ((*groups)[2].id, "a");  // position 1
  EXPECT_EQ((*groups)[0].updated_at, 100);
  EXPECT_GT((*groups)[1].updated_at, 100);
}

}  // namespace
}  // namespace korvelt
