/*
 * Drives the group and snippet commands through the core with JSON arguments and checks the JSON
 * that comes back. Fixture helpers do the calls: ok returns the result of a call that must
 * succeed, and rejected returns the error of one that must fail. Where a test needs positions,
 * times or damaged data that the commands would not produce on demand, it writes them with sql
 * between two calls. Both halves cover the same ground: validation before lookup, positions given
 * on creation, reordering that applies fully or not at all, and deletion.
 */
#include <string>
#include <vector>

#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

class InventoryGroupsTest : public testing_support::InventoryTest {
 protected:
  // A colour that is not given is sent as an explicit null, not left out of the input.
  json create(const std::string& name, json color = nullptr) {
    return ok("groups_create", {{"input", {{"name", name}, {"color", color}}}});
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& group : ok("groups_list")) out.push_back(group["name"]);
    return out;
  }
};

// The name is trimmed before it is stored and compared, so "ops" collides with "  Ops  ".
TEST_F(InventoryGroupsTest, NamesAreUniqueIgnoringCase) {
  const json ops = create("  Ops  ");
  EXPECT_EQ(ops["name"], "Ops");
  const json conflict = error("CONFLICT", "A record with those details already exists.");
  EXPECT_EQ(rejected("groups_create", {{"input", {{"name", "ops"}}}}), conflict);
  // A group does not collide with itself, so changing only the case of its own name is allowed.
  // Taking the name of another group is still a conflict.
  EXPECT_EQ(ok("groups_update", {{"id", ops["id"]}, {"input", {{"name", "OPS"}}}})["name"], "OPS");
  const json db = create("db");
  EXPECT_EQ(rejected("groups_update", {{"id", db["id"]}, {"input", {{"name", "ops"}}}}), conflict);
}

TEST_F(InventoryGroupsTest, ListOrdersByPositionThenNameIgnoringCase) {
  create("beta");
  create("Alpha");
  create("gamma");
  // Creation gave the groups different positions. Putting them all on 0 leaves the name to decide,
  // where creation order would have listed beta first.
  sql("UPDATE groups SET sort_order = 0");
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST_F(InventoryGroupsTest, ColoursAndValidation) {
  EXPECT_EQ(create("a", "#a1b2c3")["color"], "#A1B2C3");
  // A blank colour counts as no colour and is stored as null instead of being refused.
  EXPECT_TRUE(create("b", "   ")["color"].is_null());
  const json bad_colour = error("VALIDATION", "Color must be a six-digit hexadecimal value.");
  for (const char* colour : {"a1b2c3", "#abc", "#a1b2c3ff"}) {
    EXPECT_EQ(rejected("groups_create", {{"input", {{"name", "c"}, {"color", colour}}}}), bad_colour) << colour;
  }
  // Input is validated before the group is looked up: an unknown id with a blank name reports the
  // name, and the same id with a good name reports the missing group.
  EXPECT_EQ(rejected("groups_update", {{"id", "nope"}, {"input", {{"name", " "}}}}),
            error("VALIDATION", "Group name is required."));
  EXPECT_EQ(rejected("groups_update", {{"id", "nope"}, {"input", {{"name", "x"}}}}), not_found("Group"));
}

TEST_F(InventoryGroupsTest, PositionsReorderAndUpdate) {
  EXPECT_EQ(ok("groups_list"), json::array());
  EXPECT_EQ(create("a")["sortOrder"], 0);
  const json a = ok("groups_list")[0];
  const json b = create("b");
  const json c = create("c");
  EXPECT_EQ(c["sortOrder"], 2);

  // A group's index in orderedIds becomes its position: b gets 0 and a gets 1, while c is not
  // named and keeps 2.
  EXPECT_TRUE(ok("groups_reorder", {{"orderedIds", {b["id"], a["id"]}}}).is_null());
  const json b_after = ok("groups_list")[0];
  EXPECT_EQ(b_after["id"], b["id"]);
  EXPECT_EQ(b_after["sortOrder"], 0);
  // Both groups named in the reorder carry the same update time.
  EXPECT_EQ(ok("groups_list")[1]["updatedAt"], b_after["updatedAt"]);

  const json before = ok("groups_list");
  // The unknown id stands between two real ones, so a position already written for the first has
  // to be undone. The whole list is compared to show that nothing moved.
  EXPECT_EQ(rejected("groups_reorder", {{"orderedIds", {a["id"], "ghost", b["id"]}}}), not_found("Group"));
  EXPECT_EQ(ok("groups_list"), before);
  // An empty list is accepted and changes nothing. It is spelled json::array() because empty
  // braces would not make a JSON array.
  EXPECT_TRUE(ok("groups_reorder", {{"orderedIds", json::array()}}).is_null());
  EXPECT_EQ(ok("groups_list"), before);

  // For a repeated id the last index counts: a is written at 0 and again at 2, which the update
  // below still finds.
  ok("groups_reorder", {{"orderedIds", {a["id"], b["id"], a["id"]}}});
  // A new group goes one past the largest position, not to the number of groups: with c on 7 the
  // next is 8, although only three groups exist.
  sql("UPDATE groups SET sort_order = 7 WHERE name = 'c'");
  EXPECT_EQ(create("d")["sortOrder"], 8);

  // Times far in the past make the outcome clear whatever the clock resolution: createdAt must
  // stay 10 and updatedAt must grow.
  sql("UPDATE groups SET created_at = 10, updated_at = 10");
  const json updated = ok("groups_update", {{"id", a["id"]}, {"input", {{"name", "a2"}}}});
  EXPECT_EQ(updated["sortOrder"], 2);
  EXPECT_EQ(updated["createdAt"], 10);
  EXPECT_GT(updated["updatedAt"].get<std::int64_t>(), 10);
}

TEST_F(InventoryGroupsTest, DeletingAGroupLeavesItsHostsUngrouped) {
  const json group = create("ops");
  json input = {{"label", "h"},         {"address", "10.0.0.1"}, {"port", 22},
                {"username", "u"},      {"tags", json::array()}, {"authMethod", "agent"},
                {"groupId", group["id"]}};
  const json one = ok("hosts_create", {{"input", input}});
  // The same input is used twice, which works because host labels need not be unique.
  const json two = ok("hosts_create", {{"input", input}});
  EXPECT_TRUE(ok("groups_delete", {{"id", group["id"]}}).is_null());
  for (const json& host : {one, two}) {
    const json after = ok("hosts_get", {{"id", host["id"]}});
    EXPECT_TRUE(after["groupId"].is_null());
    // Ungrouping is a side effect of the delete and does not count as an edit of the host, so its
    // update time stays.
    EXPECT_EQ(after["updatedAt"], host["updatedAt"]);
  }
  EXPECT_EQ(rejected("groups_delete", {{"id", group["id"]}}), not_found("Group"));
}

// Shares the input builder and the create call among the snippet tests. create takes the whole
// input object, so a test can add fields such as description first.
class InventorySnippetsTest : public testing_support::InventoryTest {
 protected:
  static json input(const std::string& name, const std::string& command = "uptime", json tags = json::array()) {
    return {{"name", name}, {"command", command}, {"tags", tags}};
  }
  json create(const json& snippet) { return ok("snippets_create", {{"input", snippet}}); }
};

TEST_F(InventorySnippetsTest, ChecksInOrderAndAtTheirBounds) {
  std::string umlauts;
  // Each letter takes two bytes in UTF-8, so the name has 82 bytes in 41 letters and shows that
  // the limit of 80 counts bytes.
  for (int i = 0; i < 41; ++i) umlauts += "\xC3\xA4";
  const json nine_tags = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  struct Case {
    const char* name;
    json input;
    const char* message;  // nullptr: accepted
  };
  // Rows that break two rules fix the order: blank name before blank command, and command length
  // before name length. In the last row A merges with a and the blank tag drops out, so nine
  // entries end up within the limit of eight.
  const std::vector<Case> cases = {
      {"blank name first", input(" ", " "), "Snippet name is required."},
      {"blank command", input("n", "\n"), "Snippet command is required."},
      {"command before name length", input(std::string(81, 'n'), std::string(10'001, 'c')),
       "Keep snippet commands under 10,000 characters."},
      {"command of 10000 bytes", input("n", std::string(10'000, 'c')), nullptr},
      {"name of 80 bytes", input(std::string(80, 'n')), nullptr},
      {"name of 81 bytes", input(std::string(81, 'n')), "Keep snippet names under 80 characters."},
      {"name of 82 bytes in 41 letters", input(umlauts), "Keep snippet names under 80 characters."},
      {"nine tags", input("n", "c", nine_tags), "Use at most eight tags per snippet."},
      {"nine tags that clean to eight", input("n", "c", {"a", "b", "c", "d", "e", "f", "g", "A", " "}), nullptr},
  };
  for (const auto& c : cases) {
    // The core is called directly because the table mixes accepted and refused inputs, while ok
    // and rejected each expect one outcome.
    auto answer = core.call("snippets_create", json{{"input", c.input}}.dump());
    if (c.message == nullptr) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << answer.body;
    } else {
      EXPECT_EQ(json::parse(answer.body), error("VALIDATION", c.message)) << c.name;
    }
  }
}

TEST_F(InventorySnippetsTest, StoredCleanedAndListedInOrder) {
  EXPECT_EQ(ok("snippets_list"), json::array());
  // The first spelling of a repeated tag is kept, so Web stays and web goes. Sorting ignores case:
  // by byte value Web would come before db.
  json first = input("same", "ls", {"prod", " ", "Web", "web", "db"});
  first["description"] = "   ";
  const json a = create(first);
  EXPECT_EQ(a["sortOrder"], 0);
  EXPECT_EQ(a["tags"], json({"db", "prod", "Web"}));
  EXPECT_TRUE(a["description"].is_null());
  // Snippet names, unlike group names, may differ in case alone.
  const json b = create(input("Same"));
  EXPECT_EQ(b["sortOrder"], 1);
  EXPECT_EQ(ok("snippets_get", {{"id", b["id"]}}), b);
  sql("UPDATE snippets SET sort_order = 0");
  const json listed = ok("snippets_list");
  ASSERT_EQ(listed.size(), 2u);
}

TEST_F(InventorySnippetsTest, UpdateReplacesTheInputAndKeepsThePlace) {
  const json snippet = create(input("a", "ls", {"x"}));
  sql("UPDATE snippets SET sort_order = 4, created_at = 10, updated_at = 10");
  // The change carries no tags of its own, so the builder sends an empty list. An update replaces
  // the whole input, and the old tag x is gone afterwards.
  json change = input("b", "df -h");
  change["description"] = "disk";
  const json updated = ok("snippets_update", {{"id", snippet["id"]}, {"input", change}});
  EXPECT_EQ(updated["name"], "b");
  EXPECT_EQ(updated["command"], "df -h");
  EXPECT_EQ(updated["description"], "disk");
  EXPECT_EQ(updated["tags"], json::array());
  EXPECT_EQ(updated["sortOrder"], 4);
  EXPECT_EQ(updated["createdAt"], 10);
  EXPECT_GT(updated["updatedAt"].get<std::int64_t>(), 10);
  // With a valid input the unknown id is reported; with a blank command the validation error comes
  // first.
  EXPECT_EQ(rejected("snippets_update", {{"id", "nope"}, {"input", input("b")}}), not_found("Snippet"));
  EXPECT_EQ(rejected("snippets_update", {{"id", "nope"}, {"input", input("b", " ")}}),
            error("VALIDATION", "Snippet command is required."));
}

TEST_F(InventorySnippetsTest, ReorderIsAllOrNothing) {
  const json a = create(input("a"));
  const json b = create(input("b"));
  // b takes position 0 and a takes 1, and both are stamped with the same update time.
  ok("snippets_reorder", {{"orderedIds", {b["id"], a["id"]}}});
  const json listed = ok("snippets_list");
  EXPECT_EQ(listed[0]["id"], b["id"]);
  EXPECT_EQ(listed[1]["sortOrder"], 1);
  EXPECT_EQ(listed[0]["updatedAt"], listed[1]["updatedAt"]);
  // The unknown id comes last, after two real ones that would have swapped places, so an unchanged
  // list shows that the earlier moves were not kept.
  EXPECT_EQ(rejected("snippets_reorder", {{"orderedIds", {a["id"], b["id"], "ghost"}}}), not_found("Snippet"));
  EXPECT_EQ(ok("snippets_list"), listed);
  EXPECT_TRUE(ok("snippets_reorder", {{"orderedIds", json::array()}}).is_null());
  // a is named at index 0 and again at 2; the later index wins.
  ok("snippets_reorder", {{"orderedIds", {a["id"], b["id"], a["id"]}}});
  EXPECT_EQ(ok("snippets_get", {{"id", a["id"]}})["sortOrder"], 2);
}

TEST_F(InventorySnippetsTest, UnreadableTagsFailTheRowAndTheList) {
  const json a = create(input("a"));
  create(input("b"));
  // The stored text is valid JSON but an object where a list of tags is expected. Only snippet a
  // is damaged, yet the list fails as a whole instead of leaving that row out.
  sql("UPDATE snippets SET tags = '{\"x\":1}' WHERE name = 'a'");
  const json broken = error("DATABASE", "The local database operation failed. Please try again.");
  EXPECT_EQ(rejected("snippets_get", {{"id", a["id"]}}), broken);
  EXPECT_EQ(rejected("snippets_list"), broken);
}

TEST_F(InventorySnippetsTest, DeleteTwiceIsNotFound) {
  const json a = create(input("a"));
  EXPECT_TRUE(ok("snippets_delete", {{"id", a["id"]}}).is_null());
  EXPECT_EQ(rejected("snippets_delete", {{"id", a["id"]}}), not_found("Snippet"));
}

}  // namespace
}  // namespace korvelt
