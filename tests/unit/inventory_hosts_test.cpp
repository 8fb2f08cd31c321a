/*
 * Tests the host commands from JSON input to stored row and back. A typical test builds an input
 * with host_input, changes some fields, sends it through the core and compares the answer or the
 * exact error; sql sets up rows, positions and times that the commands do not offer. The checks
 * run in a fixed order that many tests rely on: field validation, then references to group, key
 * and ProxyJump host, then the existence of the host being updated. Two tests ask for the list as
 * a table of columns, whole or in parts, and rebuild the objects to compare them with the plain
 * list. The last test runs without a store.
 */
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::CoreHarness;
using json = nlohmann::json;

// Smallest input the host commands accept here: password login with no key, group or ProxyJump
// host, so a test adds just the fields it is about.
json host_input(const std::string& label) {
  return {{"label", label},  {"address", "10.0.0.1"}, {"port", 22},         {"username", "deploy"},
          {"tags", json::array()}, {"authMethod", "password"}};
}

class InventoryHostsTest : public testing_support::InventoryTest {
 protected:
  json create(const json& input) { return ok("hosts_create", {{"input", input}}); }
  std::string create_id(const std::string& label) { return create(host_input(label))["id"]; }
  // Writes the key row straight into the table, without a key command. Fingerprint and keychain id
  // are built from the id, so two keys with different ids do not share them.
  void add_key(const std::string& id) {
    sql("INSERT INTO keys (id, name, fingerprint, algorithm, public_key, keychain_id, created_at) VALUES ('" + id +
        "', 'k', 'fp-" + id + "', 'ed25519', 'ssh-ed25519 AAAA', 'key:" + id + "', 1)");
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& host : ok("hosts_list")) out.push_back(host["label"]);
    return out;
  }
};

TEST_F(InventoryHostsTest, FirstFailingCheckWins) {
  struct Case {
    const char* name;
    // Merged over a valid input, so fields that are not named keep their good values.
    json change;
    const char* message;
  };
  // Strings with a NUL inside are given an explicit length, 13 for 8 + 1 + 4 bytes, because a
  // plain literal would end at the NUL. A username of just a tab is reported as missing, while
  // control characters inside a text get their own message: blankness is tested on the trimmed
  // text first.
  const std::vector<Case> cases = {
      {"blank label before everything", {{"label", "  "}, {"address", ""}, {"port", 0}}, "Host label is required."},
      {"blank address before username", {{"address", " "}, {"username", ""}}, "Host address is required."},
      {"blank username before port", {{"username", "\t"}, {"port", 0}}, "Username is required."},
      {"port before key", {{"port", 0}, {"authMethod", "key"}}, "Port must be between 1 and 65535."},
      {"key before colour", {{"authMethod", "key"}, {"keyId", "  "}, {"color", "red"}},
       "Select a private key for key authentication."},
      {"colour", {{"color", "#abc"}}, "Color must be a six-digit hexadecimal value."},
      {"NUL inside the address", {{"address", std::string("10.0.0.1\0evil", 13)}},
       "Host address must not contain control characters."},
      {"escape inside the address", {{"address", "web\x1b[2J"}}, "Host address must not contain control characters."},
      {"tab inside the address", {{"address", "web\t.lan"}}, "Host address must not contain control characters."},
      {"address before username", {{"address", "a\nb"}, {"username", "c\nd"}},
       "Host address must not contain control characters."},
      {"NUL inside the username", {{"username", std::string("root\0x", 6)}}, "Username must not contain control characters."},
      {"bell inside the username", {{"username", "ro\aot"}}, "Username must not contain control characters."},
      {"control characters before the port", {{"username", "r\x01t"}, {"port", 0}},
       "Username must not contain control characters."},
      {"validation before references", {{"groupId", "missing"}, {"color", "a1b2c3"}},
       "Color must be a six-digit hexadecimal value."},
  };
  for (const auto& c : cases) {
    json input = host_input("web");
    input.update(c.change);
    EXPECT_EQ(rejected("hosts_create", {{"input", input}}), error("VALIDATION", c.message)) << c.name;
    // The id does not exist, yet the validation message is expected, so an update validates its
    // input before it looks for the host.
    EXPECT_EQ(rejected("hosts_update", {{"id", "nope"}, {"input", input}}), error("VALIDATION", c.message))
        << c.name;
  }
  EXPECT_EQ(count("hosts"), 0);
}

TEST_F(InventoryHostsTest, ReferencesAreCheckedInOrderInsideTheWrite) {
  add_key("key_1");
  struct Case {
    const char* name;
    json change;
    json expected;
  };
  // Each row has one bad reference fewer than the row before: the first has three, the second
  // leaves out the group, and the third also names a real key. The error therefore moves from
  // group to key to ProxyJump host.
  const std::vector<Case> cases = {
      {"group first", {{"groupId", "g"}, {"authMethod", "key"}, {"keyId", "k"}, {"proxyJumpHostId", "p"}},
       not_found("Group")},
      {"key next", {{"authMethod", "key"}, {"keyId", "k"}, {"proxyJumpHostId", "p"}}, not_found("Key")},
      {"ProxyJump host last", {{"authMethod", "key"}, {"keyId", "key_1"}, {"proxyJumpHostId", "p"}},
       not_found("ProxyJump host")},
  };
  for (const auto& c : cases) {
    json input = host_input("web");
    input.update(c.change);
    EXPECT_EQ(rejected("hosts_create", {{"input", input}}), c.expected) << c.name;
  }
  // A failed reference check must leave no host behind.
  EXPECT_EQ(count("hosts"), 0);

  // A key id with password login is dropped before the checks.
  json input = host_input("web");
  input["keyId"] = "no-such-key";
  EXPECT_TRUE(create(input)["keyId"].is_null());
}

TEST_F(InventoryHostsTest, ProxyJumpSelfReferenceAndCycles) {
  const std::string a = create_id("a");
  const std::string b = create_id("b");
  json input = host_input("a");
  // Pointing a host at itself is a validation error, although the id does exist.
  input["proxyJumpHostId"] = a;
  EXPECT_EQ(rejected("hosts_update", {{"id", a}, {"input", input}}),
            error("VALIDATION", "A host cannot use itself as a ProxyJump host."));
  std::string other_case = a;
  // Ids are compared with exact case. The changed id no longer equals the host's own, so the
  // self-reference check passes it, and the lookup then finds no such host. This relies on
  // generated ids not starting with a capital H.
  other_case[0] = 'H';
  input["proxyJumpHostId"] = other_case;
  EXPECT_EQ(rejected("hosts_update", {{"id", a}, {"input", input}}), not_found("ProxyJump host"));

  input["proxyJumpHostId"] = b;
  EXPECT_EQ(ok("hosts_update", {{"id", a}, {"input", input}})["proxyJumpHostId"], b);
  // Closing the loop from b back to a is accepted: only a direct reference to itself is refused,
  // so code that follows these links must expect cycles.
  json back = host_input("b");
  back["proxyJumpHostId"] = a;
  EXPECT_EQ(ok("hosts_update", {{"id", b}, {"input", back}})["proxyJumpHostId"], a);
}

// The same unknown host id gives two errors: Host while the references are fine, and Group once
// the input names a missing group.
TEST_F(InventoryHostsTest, UpdateOfUnknownIdReportsBadReferencesFirst) {
  json input = host_input("web");
  EXPECT_EQ(rejected("hosts_update", {{"id", "host_9"}, {"input", input}}), not_found("Host"));
  input["groupId"] = "missing";
  EXPECT_EQ(rejected("hosts_update", {{"id", "host_9"}, {"input", input}}), not_found("Group"));
  EXPECT_EQ(count("hosts"), 0);
}

TEST_F(InventoryHostsTest, NewHostGoesAfterTheLargestPosition) {
  EXPECT_EQ(ok("hosts_list"), json::array());
  EXPECT_EQ(create(host_input("first"))["sortOrder"], 0);
  const std::string b = create_id("b");
  const std::string c = create_id("c");
  // The gaps separate the largest position from the number of hosts: three rows exist with 7 as
  // the highest, so the next host gets 8 and not 3.
  sql("UPDATE hosts SET sort_order = 5 WHERE id = '" + b + "'");
  sql("UPDATE hosts SET sort_order = 7 WHERE id = '" + c + "'");
  EXPECT_EQ(create(host_input("d"))["sortOrder"], 8);
}

TEST_F(InventoryHostsTest, ListOrdersByPositionThenLabelIgnoringCase) {
  const std::string beta = create_id("Beta");
  const std::string alpha = create_id("alpha");
  const std::string gamma = create_id("gamma");
  // Alpha and Beta share position 1, so the label decides between them, and gamma goes first by
  // position. With exact case Beta would come before alpha, since capitals sort lower.
  sql("UPDATE hosts SET sort_order = 1");
  sql("UPDATE hosts SET sort_order = 0 WHERE id = '" + gamma + "'");
  EXPECT_EQ(labels(), (std::vector<std::string>{"gamma", "alpha", "Beta"}));
}

// The list is written as its rows are read: a bad row after good ones rejects the call
// instead of answering with the hosts before it.
TEST_F(InventoryHostsTest, AnUnreadableHostLastInTheListRejectsTheWholeList) {
  create_id("a");
  create_id("b");
  // The newest host has the largest position, so it is read after the two good ones.
  const std::string last = create_id("c");
  sql("UPDATE hosts SET tags = '{\"x\":1}' WHERE id = '" + last + "'");
  EXPECT_EQ(rejected("hosts_list"), error("DATABASE", "The local database operation failed. Please try again."));
  // Repairing the column brings the list back, which shows that the failed call left the rows as
  // they were.
  sql("UPDATE hosts SET tags = '[]' WHERE id = '" + last + "'");
  EXPECT_EQ(labels(), (std::vector<std::string>{"a", "b", "c"}));
}

// The page takes the list as a table of columns: the values of each key in row order, or one
// value that every host shares; paired with the keys, each row is the host of the list of
// objects, key for key in the same order. A list that fails is no table at all.
TEST_F(InventoryHostsTest, TheListAsATableHoldsTheHostsOfTheListOfObjects) {
  using ordered = nlohmann::ordered_json;
  // Each call gets a form of its own, since the core writes its findings into it. They are copied
  // out afterwards, so a flag from an earlier call cannot linger in the caller's variable.
  const auto as_table = [this](ListForm& noted) {
    auto form = std::make_shared<ListForm>(ListForm{.tables_read = true});
    auto answer = core.call("hosts_list", "{}", form);
    noted = *form;
    return answer;
  };
  // Turns a table back into a list of objects. It uses ordered JSON because the order of the keys
  // is part of what is compared.
  const auto records_of = [](const ordered& table) {
    const auto& keys = table["keys"];
    const auto& columns = table["columns"];
    EXPECT_EQ(columns.size(), keys.size());
    ordered records = ordered::array();
    // The number of rows comes from count, because columns that hold one shared value do not
    // reveal it.
    for (std::size_t row = 0; row < table["count"].get<std::size_t>(); ++row) {
      ordered record = ordered::object();
      for (std::size_t k = 0; k < keys.size(); ++k) {
        // An array holds one value per row; anything else is shared by all rows. A value that is
        // itself an array, such as the tags, would be ambiguous as a shared one.
        record[keys[k].get<std::string>()] = columns[k].is_array() ? columns[k].at(row) : columns[k];
      }
      records.push_back(record);
    }
    return records;
  };

  ListForm form;
  // An empty list is still a table: it names its 16 keys and has no rows.
  auto empty = as_table(form);
  ASSERT_TRUE(empty.ok) << empty.body;
  EXPECT_TRUE(form.wrote_table);
  EXPECT_EQ(records_of(ordered::parse(empty.body)), ordered::array());
  EXPECT_EQ(ordered::parse(empty.body)["keys"].size(), 16u);

  const std::string group = ok("groups_create", {{"input", {{"name", "racks"}}}})["id"];
  // The three hosts are chosen to differ: one fills most optional fields and has quotes in its
  // label, one has only been touched and so has a last use, and one has a label outside ASCII.
  // Text escaping and columns with both nulls and values are covered this way.
  json full = host_input("Web \"east\"\n");
  full.update({{"groupId", group}, {"tags", {"db", "prod"}}, {"notes", "rack 7"}, {"color", "#a1b2c3"}});
  ok("hosts_create", {{"input", full}});
  ok("hosts_touch", {{"id", create_id("plain")}});
  create_id("älter");

  auto table = as_table(form);
  ASSERT_TRUE(table.ok) << table.body;
  EXPECT_TRUE(form.wrote_table);
  const auto objects = core.call("hosts_list");
  ASSERT_TRUE(objects.ok) << objects.body;
  // The texts are compared, not parsed values, so a changed key order or number format would fail
  // too.
  EXPECT_EQ(records_of(ordered::parse(table.body)).dump(), objects.body);
  // What no host has set is sent once; what differs, and every list of tags, once a host.
  const auto columns = ordered::parse(table.body)["columns"];
  // Columns are addressed by position here, so adding or moving a key in the host record shifts
  // these indexes.
  EXPECT_TRUE(columns[11].is_null()) << "proxyJumpHostId";
  EXPECT_TRUE(columns[1].is_array()) << "label";
  EXPECT_TRUE(columns[6].is_array()) << "tags";

  // A single unreadable row turns the answer into an ordinary error object, and the form must not
  // claim that a table was written.
  sql("UPDATE hosts SET tags = '{\"x\":1}' WHERE label = 'plain'");
  auto failed = as_table(form);
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(form.wrote_table);
  EXPECT_EQ(json::parse(failed.body), error("DATABASE", "The local database operation failed. Please try again."));
}

// A caller that takes parts gets each full part ahead of the reply, as a table of its own,
// and the reply holds the rows after them: together, in order, the hosts of the list of
// objects. A list that fails after some parts went is still no table.
TEST_F(InventoryHostsTest, ALongListGoesAheadOfItsReplyInParts) {
  using ordered = nlohmann::ordered_json;
  // Appends to records instead of returning a new list, so the parts and the reply can be joined
  // in the order they came.
  const auto records_of = [](const ordered& table, ordered& records) {
    const auto& keys = table["keys"];
    const auto& columns = table["columns"];
    for (std::size_t row = 0; row < table["count"].get<std::size_t>(); ++row) {
      ordered record = ordered::object();
      for (std::size_t k = 0; k < keys.size(); ++k) {
        record[keys[k].get<std::string>()] = columns[k].is_array() ? columns[k].at(row) : columns[k];
      }
      records.push_back(record);
    }
  };
  struct Case {
    int hosts;
    std::vector<std::size_t> part_counts;
    std::size_t reply_count;
  };
  // With two rows to a part, five hosts go out as 2 and 2 with one left for the reply. Two hosts
  // fill one part, which is sent even though no row follows, and the reply is then a table with no
  // rows.
  const std::vector<Case> cases = {{1, {}, 1}, {2, {2}, 0}, {5, {2, 2}, 1}, {6, {2, 2, 2}, 0}};
  int made = 0;
  for (const auto& c : cases) {
    // Hosts made for one case stay for the next, so the host counts in the table must not go down.
    for (; made < c.hosts; ++made) create_id("h" + std::to_string(made));
    std::vector<std::string> parts;
    auto form = std::make_shared<ListForm>(ListForm{.tables_read = true, .part_rows = 2,
                                                    .send_part = [&parts](std::string part) { parts.push_back(part); }});
    auto answer = core.call("hosts_list", "{}", form);
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_TRUE(form->wrote_table);
    // The count kept in the form has to agree with the parts that really arrived.
    EXPECT_EQ(form->parts_sent, parts.size());
    ordered records = ordered::array();
    std::vector<std::size_t> counts;
    for (const auto& part : parts) {
      counts.push_back(ordered::parse(part)["count"]);
      records_of(ordered::parse(part), records);
    }
    EXPECT_EQ(counts, c.part_counts) << c.hosts << " hosts";
    EXPECT_EQ(ordered::parse(answer.body)["count"], c.reply_count) << c.hosts << " hosts";
    records_of(ordered::parse(answer.body), records);
    // Parts and reply joined must give the same text as the plain list, so no host is lost,
    // repeated or moved at a part boundary.
    EXPECT_EQ(records.dump(), core.call("hosts_list").body) << c.hosts << " hosts";
  }

  // Of h0 to h5 the fifth is damaged. The four before it fill two parts that have already been
  // sent when the read fails, so a receiver must be ready to discard parts once the reply is an
  // error.
  sql("UPDATE hosts SET tags = '{\"x\":1}' WHERE label = 'h4'");
  std::size_t sent = 0;
  auto form = std::make_shared<ListForm>(
      ListForm{.tables_read = true, .part_rows = 2, .send_part = [&sent](const std::string&) { ++sent; }});
  auto failed = core.call("hosts_list", "{}", form);
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(form->wrote_table);
  EXPECT_EQ(sent, 2u);
}

TEST_F(InventoryHostsTest, ReorderIsAllOrNothing) {
  const std::string a = create_id("a");
  const std::string b = create_id("b");
  const std::string c = create_id("c");
  const json before = ok("hosts_list");

  // The index in the list becomes the position: b moves to 0 and a to 1.
  EXPECT_TRUE(ok("hosts_reorder", {{"orderedIds", {b, a}}}).is_null());
  const json after = ok("hosts_list");
  EXPECT_EQ(labels(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(after[0]["sortOrder"], 0);
  EXPECT_EQ(after[1]["sortOrder"], 1);
  EXPECT_EQ(after[2]["sortOrder"], 2);  // not named: unchanged
  // Reordering hosts leaves their update times alone.
  for (const auto& host : before) {
    EXPECT_EQ(ok("hosts_get", {{"id", host["id"]}})["updatedAt"], host["updatedAt"]);
  }

  // c comes first and would have moved to 0 before the unknown id is met, so a partial write would
  // show in the list.
  EXPECT_EQ(rejected("hosts_reorder", {{"orderedIds", {c, "ghost", a}}}), not_found("Host"));
  EXPECT_EQ(ok("hosts_list"), after);

  EXPECT_TRUE(ok("hosts_reorder", {{"orderedIds", json::array()}}).is_null());
  EXPECT_EQ(ok("hosts_list"), after);

  // a appears at 0 and at 2, and the last index is the one that stays.
  ok("hosts_reorder", {{"orderedIds", {a, b, a}}});
  EXPECT_EQ(ok("hosts_get", {{"id", a}})["sortOrder"], 2);
  EXPECT_EQ(ok("hosts_get", {{"id", b}})["sortOrder"], 1);
}

TEST_F(InventoryHostsTest, InputIsStoredCleaned) {
  json input = host_input("  web  ");
  // The first spelling wins, so Prod is kept and prod dropped. The blank goes too, and sorting
  // without regard to case puts db first.
  input["tags"] = {" Prod", "db", "prod", ""};
  input["color"] = " #a1b2c3 ";
  input["notes"] = "   ";
  const json host = create(input);
  EXPECT_EQ(host["label"], "web");
  EXPECT_EQ(host["tags"], json({"db", "Prod"}));
  EXPECT_EQ(host["color"], "#A1B2C3");
  EXPECT_TRUE(host["notes"].is_null());
  // Reads the column itself, because the command's answer cannot show how the tags are stored: as
  // compact JSON text. The outer result tells whether the query worked and the inner one whether a
  // row was found, hence the two tests and the double dereference.
  auto stored = pool().fetch_optional("SELECT tags FROM hosts", [](db::RowReader& row) {
    return row.finish(row.text("tags"));
  });
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, R"(["db","Prod"])");
}

TEST_F(InventoryHostsTest, UpdateRewritesInputAndKeepsTheRest) {
  json input = host_input("web");
  input["notes"] = "rack 4";
  const json created = create(input);
  const std::string id = created["id"];
  // Known values for the fields an update must not touch, and an old update time that must grow.
  sql("UPDATE hosts SET sort_order = 9, created_at = 100, updated_at = 100, last_used_at = 50");
  // A field left out of the input is cleared, not kept: an update replaces the whole input, so a
  // caller has to send the notes again to keep them.
  input.erase("notes");
  input["label"] = "web-2";
  const json updated = ok("hosts_update", {{"id", id}, {"input", input}});
  EXPECT_EQ(updated["label"], "web-2");
  EXPECT_TRUE(updated["notes"].is_null());
  EXPECT_EQ(updated["sortOrder"], 9);
  EXPECT_EQ(updated["createdAt"], 100);
  EXPECT_EQ(updated["lastUsedAt"], 50);
  EXPECT_GT(updated["updatedAt"].get<std::int64_t>(), 100);
}

TEST_F(InventoryHostsTest, TouchStampsOneInstant) {
  const std::string id = create_id("web");
  const json touched = ok("hosts_touch", {{"id", id}});
  // Both times come out equal, so one touch counts as a single moment.
  EXPECT_EQ(touched["lastUsedAt"], touched["updatedAt"]);
  // Ids passed as command arguments are matched exactly. A space before or after is not trimmed,
  // unlike the key id inside a host input.
  EXPECT_EQ(rejected("hosts_touch", {{"id", " " + id}}), not_found("Host"));
  EXPECT_EQ(rejected("hosts_get", {{"id", id + " "}}), not_found("Host"));
  EXPECT_EQ(rejected("hosts_delete", {{"id", " " + id}}), not_found("Host"));
}

TEST_F(InventoryHostsTest, DeleteFollowsTheForeignKeys) {
  const std::string target = create_id("target");
  const std::string jumper = create_id("jumper");
  json input = host_input("jumper");
  input["proxyJumpHostId"] = target;
  ok("hosts_update", {{"id", jumper}, {"input", input}});
  // Port forwards and deploy profiles are inserted directly, to give the target dependent rows of
  // two more kinds.
  sql("INSERT INTO port_forwards (id, host_id, label, kind, bind_port, created_at, updated_at) VALUES ('pf', '" +
      target + "', 'db', 'local', 5432, 1, 1)");
  sql("INSERT INTO deploy_profiles (id, name, host_id, local_path, remote_path, created_at, updated_at) VALUES "
      "('dp', 'site', '" + target + "', '/src', '/srv', 1, 1)");

  EXPECT_TRUE(ok("hosts_delete", {{"id", target}}).is_null());
  // The host that jumped through the target survives and merely loses the reference, while the
  // forwards and profiles that belong to the target are deleted with it.
  EXPECT_TRUE(ok("hosts_get", {{"id", jumper}})["proxyJumpHostId"].is_null());
  EXPECT_EQ(count("port_forwards"), 0);
  EXPECT_EQ(count("deploy_profiles"), 0);
  EXPECT_EQ(rejected("hosts_delete", {{"id", target}}), not_found("Host"));
}

TEST_F(InventoryHostsTest, AKeyInUseCannotBeDeletedUnderItsHost) {
  add_key("key_1");
  json input = host_input("web");
  input["authMethod"] = "key";
  // The padding is removed before the key is looked up, otherwise the reference check would find
  // no such key.
  input["keyId"] = " key_1 ";
  EXPECT_EQ(create(input)["keyId"], "key_1");
  // The statement goes straight to the database, so it is the schema that refuses to remove a key
  // while a host refers to it, whatever command code runs above.
  EXPECT_FALSE(pool().execute("DELETE FROM keys WHERE id = 'key_1'"));
  EXPECT_EQ(count("keys"), 1);
}

// One command from each of six areas is called on a core built without its store. The calls must
// answer with a failure that names the missing object and the command.
TEST(InventoryWithoutStoreTest, CommandsNameTheMissingState) {
  CoreHarness core(false);
  for (const char* command : {"hosts_list", "groups_list", "snippets_list", "known_hosts_list", "settings_get",
                              "workspaces_list"}) {
    auto answer = core.call(command);
    EXPECT_FALSE(answer.ok) << command;
    // This failure is a bare JSON string, not the error object with a code that the other tests
    // expect, so a caller has to handle both shapes.
    EXPECT_EQ(nlohmann::json::parse(answer.body),
              "shared object `state` is not available for command `" + std::string(command) + "`");
  }
}

}  // namespace
}  // namespace korvelt
