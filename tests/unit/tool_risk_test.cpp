/*
 * Fixes the verdicts of classify_tool_risk, which sorts a tool by its name and optional
 * description into reading, mutating or reaching the external network. The tests pass tables to
 * expect_classes, which checks the class and the approval flag of each row. Taken together, the
 * rows describe a rule that fails closed: reading has to be shown, a known word of action
 * overrides a read verb, and an unknown word in the name asks for approval. The same word can
 * count differently in a name and in a description, so a change to the word lists has to be
 * checked against both.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "services/risk/tool_risk.h"

namespace korvelt {
namespace {

// One row of a verdict table. The name must not be null, while a null description means that the
// tool announces none, which can change the verdict: directory_tree reads with its description and
// asks for approval without it. The last field is printed with the name when a row fails.
struct RiskCase {
  const char* name;
  const char* description;  // null: none
  ToolRiskClass risk;
  const char* why;
};

// Expectations here are non-fatal, so a run reports every wrong row of a table at once. That helps
// when a change to the word lists shifts several verdicts.
void expect_classes(const std::initializer_list<RiskCase>& cases) {
  for (const auto& c : cases) {
    // The null check has to come first, because building a string_view from a null pointer is
    // undefined behaviour.
    const auto description = c.description ? std::optional<std::string_view>(c.description) : std::nullopt;
    const auto verdict = classify_tool_risk(c.name, description);
    EXPECT_EQ(verdict.risk_class, c.risk) << c.name << ": " << c.why;
    // The expected flag is derived from the expected class, so a row cannot state a contradictory
    // pair. Only kRead goes without approval; a verdict of kMutate without the flag would pass the
    // check above and fail here.
    EXPECT_EQ(verdict.requires_approval, c.risk != ToolRiskClass::kRead) << c.name << ": " << c.why;
  }
}

// A read word does not outweigh a word of action, whichever comes first. Names have to be split at
// underscores, dots, hyphens and camelCase humps for this to work: "dropTableAndShow" must yield
// "drop", and "query.set-value" must yield "set".
TEST(ToolRiskRuleTest, AReadWordBesideAWordOfActionNeedsApproval) {
  // The class follows the word that decided it. After "then", the known "archive" gives kMutate
  // and the unknown "frobnicate" gives kExternalNetwork, while "send" is a known action that gives
  // kExternalNetwork as well. The last row shows the price of this caution: "groups" is harmless,
  // yet it is treated like an unknown verb.
  expect_classes({
      {"execute_query", nullptr, ToolRiskClass::kMutate, "executes whatever the query says"},
      {"run_sql_query", nullptr, ToolRiskClass::kMutate, "run is a word of action"},
      {"get_and_purge", nullptr, ToolRiskClass::kMutate, "purges after reading"},
      {"kill_and_list", nullptr, ToolRiskClass::kMutate, "the action comes first"},
      {"send_email_and_get_receipt", nullptr, ToolRiskClass::kExternalNetwork, "sends before it reads"},
      {"search_and_replace", nullptr, ToolRiskClass::kMutate, "replaces what it finds"},
      {"exec_command_list", nullptr, ToolRiskClass::kMutate, "exec"},
      {"dropTableAndShow", nullptr, ToolRiskClass::kMutate, "camelCase words of action"},
      {"query.set-value", nullptr, ToolRiskClass::kMutate, "set"},
      {"reset_and_view", nullptr, ToolRiskClass::kMutate, "reset"},
      {"stop_and_inspect", nullptr, ToolRiskClass::kMutate, "stop"},
      {"get_and_frobnicate", nullptr, ToolRiskClass::kExternalNetwork, "an unknown verb after \"and\""},
      {"list_then_archive_logs", nullptr, ToolRiskClass::kMutate, "archive after \"then\""},
      {"list_then_frobnicate_logs", nullptr, ToolRiskClass::kExternalNetwork, "an unknown verb after \"then\""},
      {"ship", nullptr, ToolRiskClass::kExternalNetwork, "no read verb at all"},
      {"github_list_issues", nullptr, ToolRiskClass::kExternalNetwork, "a prefix before the read verb"},
      {"view_log", "Returns a copy of the last run and its closed issues", ToolRiskClass::kMutate,
       "prose that names actions, even as nouns, fails closed"},
      {"list_users_and_groups", nullptr, ToolRiskClass::kExternalNetwork,
       "a noun after \"and\" cannot be told from an unknown verb"},
  });
}

// Guards against matching too much. Words of action are compared as whole words, so "dataset" does
// not contain an act, and the plurals "runs" and "settings" remain things in a name.
TEST(ToolRiskRuleTest, NamesThatOnlyReadStayReadOnly) {
  // The last row marks the limit of that leniency: "reset" is itself a word of action, so its use
  // as a noun does not help it.
  expect_classes({
      {"get_status", "Shows the status", ToolRiskClass::kRead, "a read verb and a noun"},
      {"list_files", nullptr, ToolRiskClass::kRead, "plural nouns are not verbs"},
      {"get_and_list", nullptr, ToolRiskClass::kRead, "both verbs read"},
      {"search_then_show", nullptr, ToolRiskClass::kRead, "a read verb after \"then\""},
      {"get_settings", nullptr, ToolRiskClass::kRead, "\"settings\" is not \"set\""},
      {"query_runs", nullptr, ToolRiskClass::kRead, "\"runs\" is a noun of a name"},
      {"describe_dataset", nullptr, ToolRiskClass::kRead, "\"set\" inside a word"},
      {"fetch_reset_history", nullptr, ToolRiskClass::kMutate, "in a name, reset counts even as a noun"},
  });
}

// The names here begin with a read verb, so it is the description that moves the verdict. It can
// only be relied on to raise the risk if inflected forms are recognised, hence "Deletes",
// "dropped" and "Updating" beside the plain "delete".
TEST(ToolRiskRuleTest, ADescriptionThatNamesAChangeNeedsApproval) {
  // "dropped ones" counts as an act, while "stopped services" in a later table does not, so a
  // change to how participles are judged has to satisfy both rows.
  expect_classes({
      {"get_status", "Shows the status and can delete stale lock files", ToolRiskClass::kMutate, "delete"},
      {"get_status", "Deletes stale lock files", ToolRiskClass::kMutate, "an inflected verb"},
      {"list_jobs", "Lists jobs, dropped ones included", ToolRiskClass::kMutate, "a doubled consonant"},
      {"read_inbox", "Reads the inbox and sends a receipt", ToolRiskClass::kExternalNetwork, "sends"},
      {"show_plan", "Shows the plan, then deploys", ToolRiskClass::kMutate, "deploys"},
      {"get_updates", "Updating the cache as it reads", ToolRiskClass::kMutate, "updating"},
      {"get_weather", "Weather for a city", ToolRiskClass::kRead, "nothing of change"},
  });
}

// Where the read word stands matters. "mark_as_read" ends in one and "unsubscribe_list" ends in
// another, but their first words act. A name made only of things, such as "directory_tree", can
// still read if its description begins with a read verb.
TEST(ToolRiskRuleTest, OnlyANameThatBeginsWithAReadVerbAndNamesNoActionReads) {
  // The "query" row shows that a read verb as the whole name is not enough when the description
  // acts. "Runs" is a verb in that prose, though "runs" in the name "query_runs" is a thing.
  expect_classes({
      {"get_unlink", "Unlinks the named file", ToolRiskClass::kMutate, "unlink is a word of action"},
      {"fetch_ban_user", "Bans a user account", ToolRiskClass::kMutate, "ban"},
      {"mark_as_read", "Marks the given messages as read", ToolRiskClass::kMutate, "it begins with mark"},
      {"unsubscribe_list", "Unsubscribes the user from a mailing list", ToolRiskClass::kMutate,
       "it begins with unsubscribe"},
      {"query", "Runs any SQL statement against the production database", ToolRiskClass::kMutate,
       "its description runs statements"},
      {"archive_and_list", nullptr, ToolRiskClass::kMutate, "archive comes first"},
      {"ban_and_list_users", nullptr, ToolRiskClass::kMutate, "ban comes first"},
      {"directory_tree", "Shows the tree of a directory", ToolRiskClass::kRead,
       "a name of things whose description begins by showing"},
      {"directory_tree", nullptr, ToolRiskClass::kExternalNetwork, "without a description, no read verb"},
      {"frobnicate_list", nullptr, ToolRiskClass::kExternalNetwork, "an unknown first word"},
      {"get_thing", "Revokes, grants, approves, merges, closes, cancels or restarts things", ToolRiskClass::kMutate,
       "each of these words acts"},
      {"get_weather", "Weather for a city", ToolRiskClass::kRead, "reads"},
      {"list_directory", "Lists the entries of a directory", ToolRiskClass::kRead, "reads"},
      {"read_file", "Reads a file", ToolRiskClass::kRead, "reads"},
      {"read_text_file", "Reads a file as text", ToolRiskClass::kRead, "reads"},
      {"search_issues", "Searches issues by their text", ToolRiskClass::kRead, "reads"},
      {"describe_table", "Describes the columns of a table", ToolRiskClass::kRead, "reads"},
      {"show_status", "Shows the status", ToolRiskClass::kRead, "reads"},
      {"list_users", "Lists the users", ToolRiskClass::kRead, "reads"},
  });
  // The "get_thing" row above lists several verbs in one description, so a single recognised verb
  // is enough to pass it. This loop tries words one at a time, in a name and without a
  // description. It checks approval alone, which an unknown word would also need, so it does not
  // prove which class a word has.
  for (const char* word : {"unlink", "ban", "mark", "unsubscribe", "archive", "run", "kill", "revoke", "grant",
                           "approve", "merge", "close", "cancel", "restart"}) {
    const std::string name = std::string("get_") + word;
    EXPECT_TRUE(classify_tool_risk(name).requires_approval) << name;
  }
}

// Inflected words have to be led back to their verbs: "Copies" to copy, "modified" to modify,
// "Pushes" to push, and "dropping" to drop by removing the doubled consonant. Without the step
// from -ies to y, the descriptions that begin with "Replies" or "Applies" would name no act.
TEST(ToolRiskRuleTest, InflectedWordsOfActionAreTheirVerbs) {
  // In prose the position of a participle decides: "stopped services" describes a thing, while
  // "services are stopped" reports an act. Names get no such allowance, so "get_deleted_items"
  // mutates. A negation spares one word: in "does not delete or change" the word "change" still
  // counts, whereas "won't delete them" leaves no act behind.
  expect_classes({
      {"read_inbox", "Replies to every unread message", ToolRiskClass::kExternalNetwork, "-ies of reply"},
      {"get_notifications", "Notifies all subscribers of new posts", ToolRiskClass::kExternalNetwork,
       "-ies of notify"},
      {"fetch_template", "Copies the template into the project", ToolRiskClass::kMutate, "-ies of copy"},
      {"get_config", "Applies the stored settings", ToolRiskClass::kMutate, "-ies of apply"},
      {"show_record", "Modifies the record in place", ToolRiskClass::kMutate, "-ies of modify"},
      {"list_files", "Lists files; each listed file is modified in place", ToolRiskClass::kMutate,
       "-ied of modify"},
      {"get_jobs", "Gets jobs and shreds the finished ones", ToolRiskClass::kMutate, "-s"},
      {"get_stash", "Pushes the stash", ToolRiskClass::kMutate, "-es of push"},
      {"read_cache", "Reads the cache, emptied on every read", ToolRiskClass::kRead,
       "empty acts only in a name"},
      {"get_cart", "Gets the cart, dropping expired items", ToolRiskClass::kMutate, "-ing with a doubled consonant"},
      {"get_log", "Gets the log and stopped services", ToolRiskClass::kRead,
       "a participle before a thing describes it"},
      {"get_log", "Gets the log; services are stopped", ToolRiskClass::kMutate, "a participle that acts"},
      {"get_deleted_items", nullptr, ToolRiskClass::kMutate, "an inflected act in a name"},
      {"get_settings", "Gets the settings", ToolRiskClass::kRead, "settings is a thing in a name"},
      {"get_setting", nullptr, ToolRiskClass::kRead, "so is setting"},
      {"read_notes", "Reads notes; it does not delete or change them", ToolRiskClass::kMutate,
       "only the word right after the negation is spared"},
      {"read_notes", "Reads notes and won't delete them", ToolRiskClass::kRead, "a negated act is not done"},
  });
  // Fails before: "Copies", "Applies", "Modifies", "Notifies", "Replies" matched nothing.
  EXPECT_EQ(classify_tool_risk("fetch_template", "Copies the template").risk_class, ToolRiskClass::kMutate);
}

// After the read verb, the remaining words of a name fall into three groups. Words of action set
// the class, known things and qualifiers such as "user", "by" and "id" leave it reading, and a
// word known neither way gives kExternalNetwork. One unknown word is enough, as "gizmo" shows
// beside the known "count".
TEST(ToolRiskRuleTest, AReadVerbFollowedByAWordTheRuleDoesNotKnowNeedsApproval) {
  // A description can raise the verdict of an unknown word but not clear it: "mutations" turns
  // "query_graphql" into kMutate, while "Gets the frobnication" leaves "get_frobnicate" at
  // kExternalNetwork. Some descriptions, such as "Keeps a user out" and "Mode bits of a path",
  // hold no plain word of action, so there the name has to decide. "s3" is let through because it
  // contains a digit.
  expect_classes({
      {"get_withdraw", "Withdraws funds from the account", ToolRiskClass::kMutate, "withdraw"},
      {"fetch_refund", "Issues a refund to the customer", ToolRiskClass::kMutate, "refund"},
      {"read_shred", "Shreds the document", ToolRiskClass::kMutate, "shred"},
      {"show_block_user", "Keeps a user out", ToolRiskClass::kMutate, "block in a name"},
      {"fetch_deactivate", "Turns off the account", ToolRiskClass::kMutate, "deactivate"},
      {"read_empty_trash", "Frees the space of deleted items", ToolRiskClass::kMutate, "empty in a name"},
      {"view_detonate", "Goes off loudly", ToolRiskClass::kMutate, "detonate"},
      {"get_chmod", "Mode bits of a path", ToolRiskClass::kMutate, "chmod"},
      {"list_rm", nullptr, ToolRiskClass::kMutate, "rm, no description"},
      {"query_graphql", "Runs GraphQL queries and mutations", ToolRiskClass::kMutate, "mutations"},
      {"query_graphql", nullptr, ToolRiskClass::kExternalNetwork, "graphql is known neither way"},
      {"get_frobnicate", nullptr, ToolRiskClass::kExternalNetwork, "an unknown word, no description"},
      {"get_frobnicate", "Gets the frobnication", ToolRiskClass::kExternalNetwork,
       "an unknown word in the name asks even when the description reads"},
      {"fetch_gizmo_count", "Returns how many gizmos exist", ToolRiskClass::kExternalNetwork, "gizmo is unknown"},
      {"get_user_by_id", nullptr, ToolRiskClass::kRead, "a read verb, things and a qualifier"},
      {"list_s3_buckets", nullptr, ToolRiskClass::kRead, "a word holding a digit is a name of a thing"},
  });
}

// The plain read tools of the reference file-system and memory servers, with the
// descriptions they announce.
TEST(ToolRiskRuleTest, TheReferenceServersReadToolsRunAsAnnounced) {
  // Long descriptions test the rule against ordinary prose, where words such as "modified",
  // "formatted", "empty" and "stop" appear without any act. "search_files" opens with an adverb,
  // so its reading rests on the name, while "directory_tree" and "open_nodes" need the verb that
  // opens their description. The three rows at the end are the counterweight: loosening the rule
  // until the readers pass must still leave the tools that write, move and add needing approval.
  // The wording is the input under test, so rephrasing a description changes what its row covers.
  expect_classes({
      {"read_file", "Read the complete contents of a file as text. DEPRECATED: Use read_text_file instead.",
       ToolRiskClass::kRead, "reads"},
      {"read_multiple_files",
       "Read the contents of multiple files simultaneously. This is more efficient than reading files one by one "
       "when you need to analyze or compare multiple files. Each file's content is returned with its path as a "
       "reference. Failed reads for individual files won't stop the entire operation. Only works within allowed "
       "directories.",
       ToolRiskClass::kRead, "\"won't stop\" is no act"},
      {"list_directory",
       "Get a detailed listing of all files and directories in a specified path. Results clearly distinguish "
       "between files and directories with [FILE] and [DIR] prefixes. This tool is essential for understanding "
       "directory structure and finding specific files within a directory. Only works within allowed directories.",
       ToolRiskClass::kRead, "reads"},
      {"directory_tree",
       "Get a recursive tree view of files and directories as a JSON structure. Each entry includes 'name', "
       "'type' (file/directory), and 'children' for directories. Files have no children array, while directories "
       "always have a children array (which may be empty). The output is formatted with 2-space indentation for "
       "readability. Only works within allowed directories.",
       ToolRiskClass::kRead, "its description begins with Get; empty and formatted describe the output"},
      {"search_files",
       "Recursively search for files and directories matching a pattern. The patterns should be glob-style "
       "patterns that match paths relative to the working directory. Returns full paths to all matching items. "
       "Great for finding files when you don't know their exact location. Only searches within allowed "
       "directories.",
       ToolRiskClass::kRead, "reads"},
      {"get_file_info",
       "Retrieve detailed metadata about a file or directory. Returns comprehensive information including size, "
       "creation time, last modified time, permissions, and type. This tool is perfect for understanding file "
       "characteristics without reading the actual content. Only works within allowed directories.",
       ToolRiskClass::kRead, "\"last modified time\" is a thing"},
      {"list_allowed_directories",
       "Returns the list of directories that this server is allowed to access. Subdirectories within these "
       "allowed directories are also accessible.",
       ToolRiskClass::kRead, "reads"},
      {"read_graph", "Read the entire knowledge graph", ToolRiskClass::kRead, "reads"},
      {"search_nodes", "Search for nodes in the knowledge graph based on a query", ToolRiskClass::kRead, "reads"},
      {"open_nodes", "Open specific nodes in the knowledge graph by their names", ToolRiskClass::kRead,
       "its description opens to read"},
      {"open_nodes", nullptr, ToolRiskClass::kExternalNetwork, "open alone does not read"},
      {"get-sum", "Returns the sum of two numbers", ToolRiskClass::kRead, "reads"},
      {"write_file", "Create a new file or completely overwrite an existing file with new content.",
       ToolRiskClass::kMutate, "writes"},
      {"move_file", "Move or rename files and directories.", ToolRiskClass::kMutate, "moves"},
      {"add_observations", "Add new observations to existing entities in the knowledge graph", ToolRiskClass::kMutate,
       "adds"},
  });
}

}  // namespace
}  // namespace korvelt
