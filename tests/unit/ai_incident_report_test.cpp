/*
 * Calls the incident report commands through CoreHarness and checks their JSON answers and the
 * files they leave. Tests of the generated report insert timeline events, messages or audit rows
 * directly with SQL, then look for the expected Markdown. Shared and PDF reports are looked up in
 * incident-reports under the data folder, whereas an export needs a path that was first chosen
 * through a SaveDialog placed in the registry. The helpers generate and refused check for success
 * or failure and hand back parsed JSON.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/save_dialog.h"
#include "base/whole_file.h"
#include "services/ai/incident_files.h"
#include "storage/app_state.h"
#include "tests/support/core_harness.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CoreHarness;

// GoogleTest builds a new fixture for each test, so core_ and rows_ start afresh. Table rows
// within one test share the database, and what is inserted for one of them is there for the
// others.
class IncidentReportTest : public ::testing::Test {
 protected:
  // The reference is good only as long as the AppState in the registry lives.
  const db::DbPool& pool() { return core_.app().registry().find<AppState>()->pool; }

  void add_event(const std::string& session, std::int64_t at, const std::string& title,
                 std::optional<std::string> host = {}, std::optional<std::string> command = {},
                 std::optional<std::string> detail = {}) {
    // The values follow the column list (detail, command, host), not the parameters (host,
    // command, detail). All three have the same type, so a swap would compile. A failed ASSERT
    // leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(pool().execute(
        "INSERT INTO ai_timeline_events (id, session_id, event_type, title, detail, command, host_label, created_at) "
        "VALUES (?, ?, 'note', ?, ?, ?, ?, ?)",
        "ev-" + std::to_string(++rows_), session, title, detail, command, host, at));
  }

  void add_message(const std::string& conversation, const std::string& role, const std::string& content, std::int64_t at) {
    // Several messages can name the same conversation: the first call creates the row, and later
    // ones leave it as it is.
    ASSERT_TRUE(pool().execute(
        "INSERT OR IGNORE INTO ai_conversations (id, title, mode, created_at, updated_at) VALUES (?, 't', 'ask', 0, 0)",
        conversation));
    ASSERT_TRUE(pool().execute(
        "INSERT INTO ai_messages (id, conversation_id, role, content, created_at) VALUES (?, ?, ?, ?, ?)",
        "m-" + std::to_string(++rows_), conversation, role, content, at));
  }

  void add_audit(const std::string& action, std::int64_t at, const std::string& label, const std::string& command) {
    ASSERT_TRUE(pool().execute(
        "INSERT INTO ai_audit (id, action, target_label, command, result_status, created_at) VALUES (?, ?, ?, ?, 'ok', ?)",
        "a-" + std::to_string(++rows_), action, label, command, at));
  }

  json generate(const json& args) {
    const auto answer = core_.call("ai_incident_report_generate", args.dump());
    // EXPECT rather than ASSERT, because ASSERT works only in functions that return void. After a
    // failure the error body is parsed and returned, and the caller's checks then fail on it.
    EXPECT_TRUE(answer.ok) << answer.body;
    return json::parse(answer.body);
  }

  json refused(std::string_view command, const json& args) {
    const auto answer = core_.call(command, args.dump());
    EXPECT_FALSE(answer.ok) << command << " " << args.dump() << ": " << answer.body;
    return json::parse(answer.body);
  }

  CoreHarness core_;
  // One counter serves all three tables, so ids don't repeat within a test: ev-1, then m-2, then
  // a-3.
  int rows_ = 0;
};

// Tests match this text up to its last line break as the end of the report, so a new checklist
// item has to be added here too.
const std::string kChecklist =
    "## RCA checklist\n\n"
    "- [ ] Confirm first failure signal in timeline\n"
    "- [ ] Validate hypothesis with read-only probes\n"
    "- [ ] Document customer/user impact\n"
    "- [ ] Capture remediation and prevention items\n";

TEST_F(IncidentReportTest, ASessionWithoutEventsGivesTheFrameOfTheReport) {
  const auto answer = core_.call("ai_incident_report_generate", R"({"sessionId":" s-1 "})");
  ASSERT_TRUE(answer.ok) << answer.body;
  const auto report = json::parse(answer.body);
  // The time comes from the clock, so it is taken from the answer and put into the expected text.
  // The test thereby proves that the Markdown and the field show the same number.
  const auto generated = report["generatedAt"].get<std::int64_t>();
  EXPECT_GT(generated, 0);
  const std::string markdown = "# Incident report \u2014 session s-1\n\nGenerated: " + std::to_string(generated) +
                               "\n\n_No timeline events recorded._\n" + kChecklist;
  // Compares the raw body, because comparing parsed objects would ignore the order of keys. The
  // dump calls supply the quotes and escapes of the strings.
  EXPECT_EQ(answer.body, R"({"title":)" + json("Incident report \u2014 session s-1").dump() + R"(,"markdown":)" + json(markdown).dump() + R"(,"generatedAt":)" + std::to_string(generated) +
                             R"(,"eventCount":0})")
      << "the keys in their order";
}

TEST_F(IncidentReportTest, TitlesAndEventsAreRenderedAsMarkdown) {
  // Time 0 must show as "unknown", while other times print as the plain number. This event has no
  // host, command or detail, so the report must leave out those lines instead of printing them
  // empty.
  add_event("s-1", 0, "Started");
  add_event("s-1", 1700000001, "Restarted nginx", "web-1", "systemctl restart nginx", "Took 2 s.");
  add_event("s-other", 5, "Elsewhere");
  const struct {
    const char* reason;
    json title;
    std::string heading;
  } titles[] = {
      {"no title", nullptr, "# Incident report \u2014 session s-1\n"},
      {"a blank title", "   ", "# Incident report \u2014 session s-1\n"},
      {"a title with blanks around it", "  Outage  ", "# Outage\n"},
  };
  for (const auto& c : titles) {
    const auto report = generate({{"sessionId", "s-1"}, {"title", c.title}});
    const std::string markdown = report["markdown"];
    EXPECT_TRUE(markdown.starts_with(c.heading)) << c.reason << ": " << markdown;
    // Drops "# " in front and the line feed at the end: "# Outage\n" has 9 characters, and 9 - 3 =
    // 6 of them from position 2 give "Outage".
    EXPECT_EQ(report["title"], c.heading.substr(2, c.heading.size() - 3)) << c.reason;
    EXPECT_EQ(report["eventCount"], 2) << c.reason;
    // One search that spans both events and the checklist heading also fixes their order and shows
    // that nothing stands between them.
    EXPECT_NE(markdown.find("## Timeline\n\n"
                            "### unknown \u2014 Started\n- **Type:** note\n\n"
                            "### 1700000001 \u2014 Restarted nginx\n- **Type:** note\n- **Host:** web-1\n"
                            "- **Command:** `systemctl restart nginx`\n\nTook 2 s.\n\n"
                            "## RCA checklist"),
              std::string::npos)
        << c.reason << ": " << markdown;
    EXPECT_EQ(markdown.find("Elsewhere"), std::string::npos) << "only the session's events";
  }
}

TEST_F(IncidentReportTest, AssistantAnswersBecomeExcerpts) {
  for (int i = 1; i <= 5; ++i) add_message("c-5", "assistant", "answer " + std::to_string(i), i);
  // Older than all the answers, so it would take one of the three places if roles were not told
  // apart.
  add_message("c-5", "user", "question", 0);
  add_message("c-long", "assistant", std::string(1199, 'x') + "\u00e9" + std::string(3800, 'y'), 1);
  add_message("c-user", "user", "only a question", 1);
  const auto excerpt = [](const std::string& text) { return text + "\n\n---\n\n"; };
  const struct {
    const char* reason;
    json conversation;
    std::string section;  // empty: no excerpts
  } cases[] = {
      {"the three oldest answers", "c-5",
       "\n## AI analysis excerpts\n\n" + excerpt("answer 1") + excerpt("answer 2") + excerpt("answer 3")},
      {"1200 characters of a long answer", "c-long",
       "\n## AI analysis excerpts\n\n" + excerpt(std::string(1199, 'x') + "\u00e9")},
      {"no answers in the conversation", "c-user", ""},
      {"a blank conversation id is no conversation", "  ", ""},
      {"an unknown conversation is no error", "c-missing", ""},
      {"no conversation", nullptr, ""},
  };
  for (const auto& c : cases) {
    const std::string markdown = generate({{"sessionId", "s"}, {"conversationId", c.conversation}})["markdown"];
    // The excerpts belong between the empty timeline and the checklist. With an empty section the
    // two must meet, with no heading left over.
    const std::string expected = "_No timeline events recorded._\n" + c.section + kChecklist;
    EXPECT_TRUE(markdown.ends_with(expected)) << c.reason << ": " << markdown;
  }
}

TEST_F(IncidentReportTest, PlanDecisionsOfTheNewestAuditRowsAreListed) {
  add_audit("plan_approve", 1, "old-host", "ls");  // the 41st newest row: left out
  // These 36 rows and the four added below fill the 40 newest places, which pushes the row at time
  // 1 out. Adding or removing a row here shifts that limit.
  for (int i = 0; i < 36; ++i) add_audit("chat", 10 + i, "", "");
  add_audit("plan_approve", 100, "web-1", "uptime");
  add_audit("plan_reject", 101, "", "rm -rf /tmp/x");
  add_audit("mcp_plan_execute", 102, "db", "");
  add_audit("chat", 103, "", "");
  const std::string markdown = generate({{"sessionId", "s"}})["markdown"];
  // Decisions appear newest first, and the chat rows are skipped although they count towards the
  // 40. An empty command still prints its pair of backticks, and an empty label leaves two blanks
  // before the dash.
  EXPECT_NE(markdown.find("## Approved actions (audit)\n\n"
                          "- **mcp_plan_execute** db \u2014 ``\n"
                          "- **plan_reject**  \u2014 `rm -rf /tmp/x`\n"
                          "- **plan_approve** web-1 \u2014 `uptime`\n\n" +
                          kChecklist),
            std::string::npos)
      << markdown;
  EXPECT_EQ(markdown.find("old-host"), std::string::npos) << "only the 40 newest rows count";
}

TEST_F(IncidentReportTest, ABlankSessionIsRefused) {
  const auto error = refused("ai_incident_report_generate", {{"sessionId", " \t"}});
  EXPECT_EQ(error, (json{{"code", "VALIDATION"}, {"message", "session_id is required."}}));
}

TEST(ReportFileNameTest, NamesStayBaseNamesInsideTheReportsFolder) {
  // Characters are replaced one by one, not byte by byte: after "-bersicht" the blank, the long
  // dash, the blank and the emoji give four dashes. An extension that differs from the wanted one
  // is kept and the wanted one added, so "notes.md" becomes "notes.md.pdf".
  const struct {
    const char* reason;
    std::string filename;
    std::string extension;
    std::string name;
  } cases[] = {
      {"a blank becomes a dash each", "my  report", ".md", "my--report.md"},
      {"the extension in capitals is kept", "Report.MD", ".md", "Report.MD"},
      {"no extension gets one", "plain", ".md", "plain.md"},
      {"parent steps and slashes stay inside", "../../etc/passwd", ".md", "..-..-etc-passwd.md"},
      {"an absolute path becomes a name", "/tmp/x.md", ".md", "-tmp-x.md"},
      {"backslashes and colons", "C:\\a.md", ".md", "C--a.md"},
      {"one dash per non-ASCII character", "\u00dcbersicht \u2014 \U0001F525", ".md", "-bersicht----.md"},
      {"dots alone are no folder", "..", ".md", "...md"},
      {"a Markdown name exported as PDF", "notes.md", ".pdf", "notes.md.pdf"},
      {"the PDF extension in capitals", "R.PDF", ".pdf", "R.PDF"},
      {"trimmed first", "  r  ", ".pdf", "r.pdf"},
  };
  for (const auto& c : cases) {
    auto name = ai::report_file_name(c.filename, c.extension);
    ASSERT_TRUE(name) << c.reason;
    EXPECT_EQ(*name, c.name) << c.reason;
    // fs::path::filename drops everything up to the last separator, so the name equals its own
    // filename only if it has no folder part.
    EXPECT_EQ(fs::path(*name).filename().string(), *name) << c.reason << ": a base name";
  }
  auto blank = ai::report_file_name(" \n", ".md");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Filename is required.");
}

TEST_F(IncidentReportTest, SharedAndPdfReportsLandInTheReportsFolder) {
  const fs::path folder = core_.data_dir() / "incident-reports";
  const std::string markdown = "# R\u00e9sum\u00e9\n\nline\n";
  const struct {
    const char* command;
    std::string filename;
    std::string name;
  } cases[] = {
      {"ai_incident_report_share", "Outage 1", "Outage-1.md"},
      {"ai_incident_report_share", "../escape", "..-escape.md"},
      {"ai_incident_report_export_pdf", "Outage.md", "Outage.md.pdf"},
      {"ai_incident_report_export_pdf", "/etc/report", "-etc-report.pdf"},
  };
  for (const auto& c : cases) {
    const auto answer = core_.call(c.command, json{{"markdown", markdown}, {"filename", c.filename}}.dump());
    ASSERT_TRUE(answer.ok) << c.command << ": " << answer.body;
    // The answer is a JSON string with the full path of the written file.
    EXPECT_EQ(json::parse(answer.body), (folder / c.name).string()) << c.command;
    const auto written = read_whole_file(folder / c.name);
    ASSERT_TRUE(written) << c.name;
    if (c.name.ends_with(".md")) {
      EXPECT_EQ(*written, markdown);
    } else {
      // The PDF doesn't hold the Markdown as such, so only its signature is checked here.
      EXPECT_TRUE(written->starts_with("%PDF-")) << c.name;
    }
  }
  // This is where "../escape" would have led from the reports folder if its slash had been kept.
  EXPECT_FALSE(fs::exists(core_.data_dir() / "escape.md"));
  for (const char* command : {"ai_incident_report_share", "ai_incident_report_export_pdf"}) {
    EXPECT_EQ(refused(command, {{"markdown", "x"}, {"filename", "  "}}),
              (json{{"code", "VALIDATION"}, {"message", "Filename is required."}}));
  }
}

TEST_F(IncidentReportTest, FolderAndFileFailuresAreReported) {
  const fs::path folder = core_.data_dir() / "incident-reports";
  // A folder with the report's name blocks the write while the reports folder itself is fine.
  fs::create_directories(folder / "taken.md");
  const auto taken = refused("ai_incident_report_share", {{"markdown", "x"}, {"filename", "taken.md"}});
  EXPECT_EQ(taken["message"], "Could not write shared incident report: Is a directory");
  // The folder has to go first, since the next step puts a plain file at the same path.
  fs::remove_all(folder);
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // commands run.
  std::ofstream(folder) << "a file where the folder goes";
  for (const char* command : {"ai_incident_report_share", "ai_incident_report_export_pdf"}) {
    const auto error = refused(command, {{"markdown", "x"}, {"filename", "r"}});
    EXPECT_EQ(error["code"], "SETUP") << command;
    // Checks only the fixed beginning, since the rest of the message describes the cause.
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("Could not create incident reports folder: ")) << error;
  }
}

// Answers every save dialog with the next path of a list.
class ScriptedSavePicker final : public SaveFilePicker {
 public:
  // Used up from the front, so it needs one entry per dialog; front() on an empty vector is
  // undefined. std::nullopt plays a dialog closed without a choice.
  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> suggested;

  void pick_save_file(const std::string& name, std::function<void(std::optional<std::string>)> done) override {
    suggested.push_back(name);
    auto answer = answers.front();
    answers.erase(answers.begin());
    // Calls back before returning, so a test needs no event loop to get the answer.
    done(std::move(answer));
  }
};

TEST_F(IncidentReportTest, ExportWritesOnlyWhereTheUserChoseInTheSaveDialog) {
  const fs::path chosen = core_.data_dir() / "chosen.md";
  const fs::path missing = core_.data_dir() / "missing" / "r.md";
  const fs::path never = core_.data_dir() / "never.md";
  const auto export_to = [&](const std::string& path) {
    return core_.call("ai_incident_report_export", json{{"path", path}, {"markdown", "# R\n"}}.dump());
  };
  const auto forbidden =
      json{{"code", "FORBIDDEN"}, {"message", "Choose where to save the incident report in the save dialog first."}};
  // Has to run before a SaveDialog is put in the registry below, or it would no longer cover the
  // case without one.
  EXPECT_EQ(json::parse(export_to(chosen.string()).body), forbidden) << "no save dialog at all";

  auto picker = std::make_shared<ScriptedSavePicker>();
  // One answer for each of the three choose calls below: a path, a cancelled dialog, and a path
  // whose folder doesn't exist.
  picker->answers = {chosen.string(), std::nullopt, missing.string()};
  auto dialog = std::make_shared<SaveDialog>(picker);
  core_.app().registry().put(dialog);
  // The callback ignores the path, because what counts is the choice that the export command later
  // finds through the dialog.
  for (int i = 0; i < 3; ++i) dialog->choose("report.md", [](std::optional<std::string>) {});
  EXPECT_EQ(picker->suggested, (std::vector<std::string>(3, "report.md")));

  // The order of the rows matters. A successful export uses up the choice, so the repeated path
  // must come after it and be refused. The last row was chosen as well and gets past that check,
  // so its error comes from the write.
  const struct {
    const char* reason;
    std::string path;
    json error;  // null: written
  } cases[] = {
      {"a blank path", "  ", json{{"code", "VALIDATION"}, {"message", "Export path is required."}}},
      {"a path never chosen", never.string(), forbidden},
      {"the chosen path, trimmed", " " + chosen.string() + "\n", nullptr},
      {"the same choice twice", chosen.string(), forbidden},
      {"a chosen path in a missing folder", missing.string(),
       json{{"code", "SETUP"}, {"message", "Could not write incident report: No such file or directory"}}},
  };
  for (const auto& c : cases) {
    const auto answer = export_to(c.path);
    EXPECT_EQ(answer.ok, c.error.is_null()) << c.reason << ": " << answer.body;
    // A successful export answers with JSON null, so the body is checked in both cases.
    EXPECT_EQ(json::parse(answer.body), c.error.is_null() ? json(nullptr) : c.error) << c.reason;
  }
  // Still holds the text of the one export that was allowed.
  EXPECT_EQ(read_whole_file(chosen), "# R\n");
  EXPECT_FALSE(fs::exists(never));
}

}  // namespace
}  // namespace korvelt
