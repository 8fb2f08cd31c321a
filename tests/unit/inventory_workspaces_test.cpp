/*
 * Exercises saved workspaces, whose snapshot is kept as JSON text in ai_workspaces.snapshot_json.
 * The snapshot rules are checked in both directions: a bad input is refused before it is stored,
 * and bad stored text makes reads fail. Most tests send JSON commands, while the nesting test
 * hands built structs straight to the repository functions. Raw SQL puts rows into states the
 * commands would refuse, or gives them known timestamps.
 */
#include <string>
#include <vector>

#include "records/json/json_value.h"
#include "storage/repositories/workspaces_repository.h"
#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

// Session ids run s0, s1 and so on, so the tabs stay distinct whatever the count.
json tabs(int count) {
  json out = json::array();
  for (int i = 0; i < count; ++i) {
    out.push_back({{"sessionId", "s" + std::to_string(i)}, {"hostId", "h"}, {"hostLabel", "web"}, {"cols", 80},
                   {"rows", 24}});
  }
  return out;
}

// The default arguments give a snapshot that is accepted. Only seven keys are sent; the stored
// record has fifteen, so the others must be filled in by the core.
json snapshot(int tab_count = 1, int version = 1) {
  return {{"version", version},          {"tabs", tabs(tab_count)},        {"aiPanelOpen", false},
          {"aiConversationIds", json::array()}, {"pinnedSnippetIds", {"snippet_1"}}, {"memoryEntryIds", json::array()},
          {"mcpEnabledServerIds", json::array()}};
}

class InventoryWorkspacesTest : public testing_support::InventoryTest {
 protected:
  // A missing description is sent as an explicit null here, while create_rejected leaves the key
  // out altogether.
  json create(const std::string& name, const json& snap = snapshot(), json description = nullptr) {
    return ok("workspaces_create", {{"input", {{"name", name}, {"description", description}, {"snapshot", snap}}}});
  }
  json create_rejected(const std::string& name, const json& snap) {
    return rejected("workspaces_create", {{"input", {{"name", name}, {"snapshot", snap}}}});
  }
  // The text goes between single quotes in the SQL, so the snapshot must not contain one. No
  // snapshot check runs on this path, which is how bad rows get in.
  void store_snapshot(const json& id, const std::string& text) {
    sql("UPDATE ai_workspaces SET snapshot_json = '" + text + "' WHERE id = '" + id.get<std::string>() + "'");
  }
};

// Written out by hand because the fixture's error() is protected and can't be called at namespace
// scope. The same errors are expected from writes and from reads of stored text.
const json kTooManyTabs = {{"code", "VALIDATION"}, {"message", "Workspace may include at most 32 tab descriptors."}};
const json kBadVersion = {{"code", "VALIDATION"}, {"message", "Unsupported workspace snapshot version."}};
const json kInvalid = {{"code", "VALIDATION"}, {"message", "Workspace snapshot JSON is invalid."}};

TEST_F(InventoryWorkspacesTest, SnapshotRuleOnCreate) {
  EXPECT_EQ(ok("workspaces_list"), json::array());
  EXPECT_EQ(create("full", snapshot(32))["snapshot"]["tabs"].size(), 32u);
  EXPECT_EQ(create_rejected("over", snapshot(33)), kTooManyTabs);
  EXPECT_EQ(create_rejected("v2", snapshot(1, 2)), kBadVersion);
  // Both rules are broken here, and the version error wins, so the version is checked before the
  // tabs are counted.
  EXPECT_EQ(create_rejected("v2 over", snapshot(33, 2)), kBadVersion);
  EXPECT_EQ(create_rejected("  ", snapshot()), error("VALIDATION", "Workspace name is required."));
  // Only the 32-tab workspace was stored; none of the refused creates left a row.
  EXPECT_EQ(count("ai_workspaces"), 1);
}

TEST_F(InventoryWorkspacesTest, SnapshotRoundTripKeepsWhatTheCoreDoesNotCheck) {
  json snap = snapshot();
  // Keys are given as b then a, yet the stored text below has a first, because nlohmann's default
  // object type keeps its keys sorted.
  snap["tabs"][0]["layout"] = {{"b", 1}, {"a", {1, 2}}};
  snap["tabs"][0]["extra"] = true;
  snap["monitoringWidgets"] = {{{"kind", "cpu"}}};
  snap["activeHostId"] = "host_1";
  snap["unknown"] = "dropped";
  const json workspace = create("layout", snap);
  EXPECT_EQ(workspace["snapshot"]["pinnedSnippetIds"], json({"snippet_1"}));
  EXPECT_EQ(workspace["snapshot"]["activeHostId"], "host_1");
  EXPECT_EQ(workspace["snapshot"]["monitoringWidgets"], snap["monitoringWidgets"]);
  // Unknown keys are dropped at the top level and inside a tab, while the contents of layout and
  // monitoringWidgets pass through whole.
  EXPECT_FALSE(workspace["snapshot"].contains("unknown"));
  EXPECT_FALSE(workspace["snapshot"]["tabs"][0].contains("extra"));
  // Keys absent from the input come back with a default: an array for a list, null for an optional
  // id.
  EXPECT_TRUE(workspace["snapshot"]["deployProfileIds"].is_array());
  EXPECT_TRUE(workspace["snapshot"]["activeDeployProfileId"].is_null());

  // No WHERE clause is needed, as this test has created just one workspace.
  auto stored = pool().fetch_optional("SELECT snapshot_json FROM ai_workspaces", [](db::RowReader& row) {
    return row.finish(row.text("snapshot_json"));
  });
  ASSERT_TRUE(stored && *stored);
  EXPECT_NE((*stored)->find(R"("layout":{"a":[1,2],"b":1})"), std::string::npos) << **stored;
  EXPECT_EQ(json::parse(**stored).size(), 15u);
  EXPECT_EQ(ok("workspaces_get", {{"id", workspace["id"]}}), workspace);
}

TEST_F(InventoryWorkspacesTest, BadStoredSnapshotsFailReadsButNotDelete) {
  const json good = create("good");
  const json bad = create("bad");
  store_snapshot(bad["id"], json(snapshot(1, 2)).dump());
  EXPECT_EQ(rejected("workspaces_get", {{"id", bad["id"]}}), kBadVersion);
  // One unreadable row fails the whole list, although the "good" row is intact.
  EXPECT_EQ(rejected("workspaces_list"), kBadVersion);
  // The new snapshot is valid, so this error can only come from the stored one: an update reads
  // the existing row first.
  EXPECT_EQ(rejected("workspaces_update", {{"id", bad["id"]}, {"snapshot", snapshot()}}), kBadVersion);

  // A missing required key is reported as invalid JSON content, not as a version or count error.
  json no_tabs = snapshot();
  no_tabs.erase("tabs");
  store_snapshot(bad["id"], no_tabs.dump());
  EXPECT_EQ(rejected("workspaces_list"), kInvalid);
  store_snapshot(bad["id"], json(snapshot(33)).dump());
  EXPECT_EQ(rejected("workspaces_get", {{"id", bad["id"]}}), kTooManyTabs);

  // Delete must not parse the snapshot. Otherwise a bad row could not be removed this way and
  // would go on blocking the list.
  EXPECT_TRUE(ok("workspaces_delete", {{"id", bad["id"]}}).is_null());
  EXPECT_EQ(ok("workspaces_list").size(), 1u);
  EXPECT_EQ(rejected("workspaces_delete", {{"id", bad["id"]}}), not_found("Workspace"));
  EXPECT_EQ(rejected("workspaces_get", {{"id", "nope"}}), not_found("Workspace"));
}

// Counts the brackets: depth 1 gives [] and depth 3 gives [[[]]]. The loop starts at 1 because the
// first array is already one level.
json nested_arrays(int depth) {
  json value = json::array();
  for (int i = 1; i < depth; ++i) value = json::array({std::move(value)});
  return value;
}

// Built as a struct, so the layout doesn't pass through the dispatcher's JSON arguments and the
// repository alone decides what is too deep.
WorkspaceSnapshot snapshot_with_layout(int layout_depth) {
  WorkspaceSnapshot snapshot;
  snapshot.version = 1;
  WorkspaceTab tab;
  tab.session_id = "s";
  tab.layout = korvelt::json::JsonValue(nested_arrays(layout_depth));
  snapshot.tabs.push_back(std::move(tab));
  return snapshot;
}

// The stored text nests the layout three levels down (snapshot, tabs, tab); a text the
// reader refuses must never reach the table, or every later list fails.
TEST_F(InventoryWorkspacesTest, OnlyTextThatReadsBackIsStored) {
  const std::string kept = create("kept")["id"];
  // With the three outer levels, 125 makes 128 levels in all, which is accepted, and 126 makes
  // 129, which is refused. 400 is far past the edge.
  for (const int depth : {125, 126, 400}) {
    const bool fits = depth <= 125;
    auto created = create_workspace(pool(), WorkspaceInput{"w" + std::to_string(depth), {}, snapshot_with_layout(depth)});
    EXPECT_EQ(created.has_value(), fits) << depth;
    if (!created) {
      EXPECT_EQ(created.error().message, "Workspace snapshot JSON is invalid.") << depth;
    }
    WorkspaceChanges changes;
    changes.snapshot = snapshot_with_layout(depth);
    // The same depth is tried on an existing row. After a refusal the list must still load, so
    // "kept" has to hold on to its earlier readable snapshot.
    auto updated = update_workspace(pool(), kept, std::move(changes));
    EXPECT_EQ(updated.has_value(), fits) << depth;
    // Only the 125-level create was stored.
    EXPECT_EQ(ok("workspaces_list").size(), 2u) << depth;
  }
  EXPECT_EQ(count("ai_workspaces"), 2);
}

// Trimming and the case-blind comparison both apply: "  Ops  " is stored as "Ops", and both "ops"
// and "OPS" then conflict with it.
TEST_F(InventoryWorkspacesTest, NamesAreTrimmedAndUniqueIgnoringCase) {
  const json ops = create("  Ops  ");
  EXPECT_EQ(ops["name"], "Ops");
  const json conflict = error("CONFLICT", "A record with those details already exists.");
  EXPECT_EQ(create_rejected("ops", snapshot()), conflict);
  const json dev = create("dev");
  EXPECT_EQ(rejected("workspaces_update", {{"id", dev["id"]}, {"name", "OPS"}}), conflict);
  // A blank name in an update keeps the old name, while a create with a blank name is refused.
  EXPECT_EQ(ok("workspaces_update", {{"id", dev["id"]}, {"name", "   "}})["name"], "dev");
}

TEST_F(InventoryWorkspacesTest, DescriptionsKeepTheirSpacesWhereTheyShould) {
  const json blank = create("a", snapshot(), "   ");
  // Three spaces become an empty string on create, not null, while an update stores "  x  " with
  // its spaces.
  EXPECT_EQ(blank["description"], "");
  EXPECT_EQ(ok("workspaces_update", {{"id", blank["id"]}, {"description", "  x  "}})["description"], "  x  ");
  // Null in an update means "leave it as it is", so it can't be used to clear a description.
  EXPECT_EQ(ok("workspaces_update", {{"id", blank["id"]}, {"description", nullptr}})["description"], "  x  ");
  EXPECT_TRUE(create("b")["description"].is_null());
}

TEST_F(InventoryWorkspacesTest, UpdateWithOnlySomeFields) {
  const json first = create("first", snapshot(2), "notes");
  const json second = create("second");
  // Known old timestamps put "first" behind "second" (10 against 20), so its move to the top of
  // the list can only come from the update below.
  sql("UPDATE ai_workspaces SET created_at = 10, updated_at = 10 WHERE id = '" + first["id"].get<std::string>() +
      "'");
  sql("UPDATE ai_workspaces SET updated_at = 20 WHERE id = '" + second["id"].get<std::string>() + "'");

  // An update with only an id changes no content but still sets a new updatedAt.
  const json touched = ok("workspaces_update", {{"id", first["id"]}});
  EXPECT_EQ(touched["name"], "first");
  EXPECT_EQ(touched["description"], "notes");
  EXPECT_EQ(touched["snapshot"], first["snapshot"]);
  EXPECT_EQ(touched["createdAt"], 10);
  EXPECT_GT(touched["updatedAt"].get<std::int64_t>(), 20);
  EXPECT_EQ(ok("workspaces_list")[0]["id"], first["id"]);

  const json resnapped = ok("workspaces_update", {{"id", first["id"]}, {"snapshot", snapshot(5)}});
  EXPECT_EQ(resnapped["snapshot"]["tabs"].size(), 5u);
  EXPECT_EQ(resnapped["name"], "first");
  EXPECT_EQ(rejected("workspaces_update", {{"id", first["id"]}, {"snapshot", snapshot(33)}}), kTooManyTabs);
  EXPECT_EQ(rejected("workspaces_update", {{"id", first["id"]}, {"snapshot", snapshot(1, 2)}}), kBadVersion);
  // Still five tabs: the two refused updates left the stored snapshot untouched.
  EXPECT_EQ(ok("workspaces_get", {{"id", first["id"]}})["snapshot"]["tabs"].size(), 5u);
  EXPECT_EQ(rejected("workspaces_update", {{"id", "nope"}, {"name", "x"}}), not_found("Workspace"));
}

}  // namespace
}  // namespace korvelt
