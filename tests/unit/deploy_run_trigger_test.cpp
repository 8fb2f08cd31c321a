// Who started a run, as deploy_run_start reads it from its arguments.
#include "tests/unit/deploy_test_fixture.h"

namespace korvelt {
namespace {

using testing_support::json;

using DeployRunTriggerTest = testing_support::DeployFixture;

TEST_F(DeployRunTriggerTest, OnlyTheExactAssistantWordMarksARunAsTheAssistants) {
  struct Case {
    const char* why;
    std::optional<std::string> triggered_by;
    const char* recorded;
  };
  const Case cases[] = {
      {"the assistant's proposal", "ai_proposal", "ai_proposal"},
      {"the word in capitals is another word", "AI_PROPOSAL", "user"},
      {"no word at all", std::nullopt, "user"},
      {"any other word", "assistant", "user"},
  };
  json input = profile_input(make_repo("site", "x").string(), (base_ / "never").string(), "rsync");
  input["buildLocal"] = true;
  input["buildCommand"] = "exit 3";  // the run ends at its first step, before any transfer
  const std::string profile = create_profile(input);
  for (const Case& c : cases) {
    json args = {{"profileId", profile}};
    if (c.triggered_by) args["triggeredBy"] = *c.triggered_by;
    const json run = ok("deploy_run_start", {{"args", args}});
    EXPECT_EQ(run["triggeredBy"], c.recorded) << c.why;
    EXPECT_EQ(wait_run_end(run["id"])["triggeredBy"], c.recorded) << c.why;
  }
}

}  // namespace
}  // namespace korvelt
