/*
 * Drives the organization policy and shared snippet commands through the fixture's calls and
 * checks answers, rejections and stored rows. The policy is one record that is there from the
 * start: tests replace it with update, read it back, or change its columns by SQL to reach states
 * the commands do not produce here. Snippets are rows of their own, created, listed, changed and
 * deleted by id. The last test skips the commands and asks enforce_org_policy on the same pool, so
 * what update stored is what the check reads.
 */
#include <cctype>
#include <string>
#include <vector>

#include "services/enterprise/assistant_policy.h"
#include "tests/unit/inventory_test_fixture.h"

namespace korvelt {
namespace {

using json = nlohmann::json;

class EnterpriseTest : public testing_support::InventoryTest {
 protected:
  json update(json input) { return ok("enterprise_org_update", {{"input", std::move(input)}}); }
  json create(json input) { return ok("enterprise_shared_snippets_create", {{"input", std::move(input)}}); }
  // Keeps the order in which the list command answers, so comparing the result also checks the
  // sorting.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& s : ok("enterprise_shared_snippets_list")) out.push_back(s["name"]);
    return out;
  }
};

TEST_F(EnterpriseTest, FreshPolicyAndItsWholeReplacement) {
  const json fresh = ok("enterprise_org_get");
  EXPECT_EQ(fresh["id"], "default");
  EXPECT_EQ(fresh["orgName"], "");
  EXPECT_EQ(fresh["allowedProviders"], json::array());
  EXPECT_EQ(fresh["requireLocalOnlyProd"], false);
  EXPECT_EQ(fresh["trustedToolkitPublicKey"], nullptr);
  EXPECT_TRUE(fresh["updatedAt"].is_number_integer());

  // The input is untidy on purpose: blanks around texts are trimmed, while lists keep their
  // blanks, empty items and duplicates.
  const json stored = update({{"orgName", "  Acme  "},
                              {"orgSlug", " acme "},
                              {"allowedProviders", {" ollama ", "", "ollama"}},
                              {"blockedTools", {"mcp"}},
                              {"requireLocalOnlyProd", true},
                              {"auditExportPath", "   "},
                              {"sharedReportsPath", " /srv/reports "},
                              {"trustedToolkitPublicKey", " ssh-ed25519 AAAA x "}});
  EXPECT_EQ(stored["orgName"], "Acme");
  EXPECT_EQ(stored["orgSlug"], "acme");
  EXPECT_EQ(stored["allowedProviders"], (json{" ollama ", "", "ollama"})) << "kept exactly as received";
  EXPECT_EQ(stored["requireLocalOnlyProd"], true);
  // An optional text of nothing but blanks is stored as null, not as an empty string.
  EXPECT_EQ(stored["auditExportPath"], nullptr);
  EXPECT_EQ(stored["sharedReportsPath"], "/srv/reports");
  EXPECT_EQ(stored["trustedToolkitPublicKey"], "ssh-ed25519 AAAA x");
  EXPECT_EQ(ok("enterprise_org_get"), stored);

  // Only the two names are sent, so the path and the provider list stored above fall back to null
  // and to an empty list.
  const json cleared = update({{"orgName", "Acme"}, {"orgSlug", ""}});
  EXPECT_EQ(cleared["sharedReportsPath"], nullptr) << "a field left out clears it";
  EXPECT_EQ(cleared["allowedProviders"], json::array());
  // A tab and a space trim to nothing. The read that follows shows that the rejected update left
  // the stored row as it was.
  EXPECT_EQ(rejected("enterprise_org_update", {{"input", {{"orgName", " \t"}, {"orgSlug", ""}}}}),
            error("VALIDATION", "Organization name is required."));
  EXPECT_EQ(ok("enterprise_org_get")["orgName"], "Acme");
}

TEST_F(EnterpriseTest, StoredColumnsReadLeniently) {
  // Raw column texts and the list each must read as. One item that is no string empties the whole
  // list: ["a",1] gives [] and not ["a"]. Blanks around a proper list do no harm.
  const struct {
    const char* stored;
    json expected;
  } lists[] = {
      {"{\"a\":1}", json::array()}, {"5", json::array()}, {"[\"a\",1]", json::array()},
      {"null", json::array()},      {" [\"a\", \"b\"] ", {"a", "b"}},
  };
  for (const auto& c : lists) {
    // The flag is set to 2 to show that a number other than 1 reads as true as well.
    sql(std::string("UPDATE enterprise_org SET allowed_providers_json = '") + c.stored +
        "', require_local_only_prod = 2");
    const json org = ok("enterprise_org_get");
    EXPECT_EQ(org["allowedProviders"], c.expected) << c.stored;
    EXPECT_EQ(org["requireLocalOnlyProd"], true);
  }
  // With the row gone, an empty name still gets the validation error, so the input is checked
  // before the row is looked for; only the valid name "A" gets as far as the missing row.
  sql("DELETE FROM enterprise_org");
  EXPECT_EQ(rejected("enterprise_org_get"), not_found("Organization settings"));
  EXPECT_EQ(rejected("enterprise_org_update", {{"input", {{"orgName", ""}, {"orgSlug", ""}}}}),
            error("VALIDATION", "Organization name is required."));
  EXPECT_EQ(rejected("enterprise_org_update", {{"input", {{"orgName", "A"}, {"orgSlug", ""}}}}),
            not_found("Organization settings"));
}

TEST_F(EnterpriseTest, SharedSnippetsLifecycle) {
  EXPECT_EQ(ok("enterprise_shared_snippets_list"), json::array());
  const json beta = create({{"name", " beta "}, {"command", " uptime "}, {"description", "  "}, {"tags", {"b", "", "b"}}});
  const std::string id = beta["id"];
  // Fatal if wrong, because the fixed positions read below need all 36 characters.
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The groups are 8-4-4-4-12 characters long, which puts the hyphens at 8, 13, 18 and 23. Every
    // other position must hold a digit or a lowercase a to f.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    EXPECT_TRUE(hyphen ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) && !std::isupper(id[i])) << id;
  }
  EXPECT_EQ(id[14], '4') << "a version-4 UUID";
  // Position 19 opens the fourth group and carries the UUID variant, whose leading bits 10 leave
  // only 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_EQ(beta["name"], "beta");
  EXPECT_EQ(beta["command"], "uptime");
  EXPECT_EQ(beta["description"], nullptr);
  EXPECT_EQ(beta["tags"], (json{"b", "", "b"}));
  create({{"name", "Alpha"}, {"command", "ls"}, {"tags", json::array()}});
  create({{"name", "gamma"}, {"command", "ls"}, {"tags", json::array()}});
  create({{"name", "gamma"}, {"command", "pwd"}, {"tags", json::array()}});
  // Created as beta, Alpha, gamma, gamma: the list goes by name and not by creation, and two
  // snippets may share a name.
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta", "gamma", "gamma"}));

  const json updated = ok("enterprise_shared_snippets_update",
                          {{"id", beta["id"]}, {"input", {{"name", "Beta"}, {"command", "w"}, {"tags", {"x"}}}}});
  EXPECT_EQ(updated["tags"], (json{"x"}));
  EXPECT_EQ(ok("enterprise_shared_snippets_delete", {{"id", beta["id"]}}), nullptr);
  // The first delete answered null; the second finds no row and is rejected, so deleting is not
  // silently repeatable.
  EXPECT_EQ(rejected("enterprise_shared_snippets_delete", {{"id", beta["id"]}}), not_found("Shared snippet"));

  // Name and command are both blank here, so getting the name's message shows that the name is
  // checked first.
  const json blank = {{"name", " "}, {"command", ""}, {"tags", json::array()}};
  EXPECT_EQ(rejected("enterprise_shared_snippets_create", {{"input", blank}}),
            error("VALIDATION", "Shared snippet name is required."));
  EXPECT_EQ(rejected("enterprise_shared_snippets_create",
                     {{"input", {{"name", "n"}, {"command", " "}, {"tags", json::array()}}}}),
            error("VALIDATION", "Shared snippet command is required."));
  // The id does not exist either, yet the name's error comes back: input is validated before the
  // snippet is looked up.
  EXPECT_EQ(rejected("enterprise_shared_snippets_update", {{"id", "missing"}, {"input", blank}}),
            error("VALIDATION", "Shared snippet name is required."));
  EXPECT_EQ(rejected("enterprise_shared_snippets_update",
                     {{"id", beta["id"].get<std::string>()}, {"input", {{"name", "n"}, {"command", "c"}}}}),
            not_found("Shared snippet"));
  // Four were created and one deleted, so the rejected creates and updates added nothing.
  EXPECT_EQ(count("enterprise_shared_snippets"), 3);
  // An object is valid JSON but no list, and reads as no tags instead of failing the whole list
  // command.
  sql("UPDATE enterprise_shared_snippets SET tags = '{}'");
  EXPECT_EQ(ok("enterprise_shared_snippets_list")[0]["tags"], json::array());
}

TEST_F(EnterpriseTest, PolicyAsTheAssistantAppliesIt) {
  // Reduces the result to its message, where an empty string means that the policy allows the
  // request.
  const auto check = [&](const std::string& provider, std::vector<std::string> tags, const std::string& mode) {
    auto result = enforce_org_policy(pool(), {provider, std::move(tags), mode});
    return result ? std::string() : result.error().message;
  };
  EXPECT_EQ(check("anthropic", {"prod"}, "mcp"), "") << "an empty policy allows everything";
  update({{"orgName", "Acme"},
          {"orgSlug", ""},
          {"allowedProviders", {"anthropic", "openai_compatible"}},
          {"blockedTools", {"MCP"}},
          {"requireLocalOnlyProd", true}});
  const std::string local_only = "Production-tagged hosts require a local-only AI provider per organization policy.";
  // Providers match exactly, so "Anthropic" is blocked although "anthropic" is listed. Production
  // tags ignore case but must match whole: "Prod" and "PRODUCTION" count, "production-eu" and
  // "prod1" do not. The last case passes in mode "mcp" because the blocked tool is spelled "MCP".
  const struct {
    std::string provider;
    std::vector<std::string> tags;
    std::string mode;
    std::string message;
  } cases[] = {
      {"echo", {}, "ask", "Organization policy blocks provider 'echo'."},
      {"Anthropic", {}, "ask", "Organization policy blocks provider 'Anthropic'."},
      {"anthropic", {"web", "Prod"}, "ask", local_only},
      {"anthropic", {"PRODUCTION"}, "ask", local_only},
      {"anthropic", {"production-eu", "prod1"}, "ask", ""},
      {"openai_compatible", {"prod"}, "mcp", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.provider, c.tags, c.mode), c.message) << c.provider;

  // Leaving out the providers and the local-only flag resets both, so only the tool block is left.
  // It needs mode "mcp" and a production tag together; the two calls after the first lack one of
  // them each.
  update({{"orgName", "Acme"}, {"orgSlug", ""}, {"blockedTools", {"mcp"}}});
  EXPECT_EQ(check("anthropic", {"prod"}, "mcp"), "Organization policy blocks MCP mode on production-tagged hosts.");
  EXPECT_EQ(check("anthropic", {"prod"}, "ask"), "");
  EXPECT_EQ(check("anthropic", {"staging"}, "mcp"), "");
  // Without a policy row the check answers with an error instead of allowing the request.
  sql("DELETE FROM enterprise_org");
  EXPECT_EQ(check("anthropic", {}, "ask"), "Organization settings was not found.");
}

}  // namespace
}  // namespace korvelt
