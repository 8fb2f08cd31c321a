/*
 * Builds incident reports from a stored session and writes them out as Markdown or PDF. Generating
 * only answers with the report; the page then sends the Markdown back to one of the three writing
 * commands. Sharing and PDF export take a file name and settle the folder themselves, while the
 * plain export takes a full path and needs a matching pick from the save dialog. Failures travel
 * as Result values up to `reply`, which turns them into the command's outcome.
 */
#include "commands/ai/ai_report_commands.h"

#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "app/save_dialog.h"
#include "base/text.h"
#include "base/utf8.h"
#include "commands/inventory/inventory_reply.h"
#include "records/ai_library_record_json.h"
#include "app/argument_reader.h"
#include "services/ai/incident.h"
#include "services/ai/incident_files.h"
#include "services/ai/incident_pdf.h"
#include "services/ai/orchestrator.h"
#include "storage/data_directory.h"

namespace korvelt {

namespace {

using inventory::reply;

// Any failure becomes a setup error with the cause kept at the end: a cause of "no home" reads
// "Could not resolve app data dir: no home".
Result<std::filesystem::path> data_dir() {
  auto folder = resolve_app_data_dir();
  if (!folder) return fail(AppError::setup("Could not resolve app data dir: " + folder.error().message));
  return folder;
}

// A failed path passes its error through. Bytes that are not valid UTF-8 are replaced, because the
// reply has to be valid text; for such a path the answer differs from the name on disk.
Result<std::string> path_text(const Result<std::filesystem::path>& path) {
  if (!path) return fail(path.error());
  return utf8_with_replacements(path->string());
}

CommandOutcome ai_incident_report_generate(const CommandContext& ctx) {
  auto orchestrator = read_shared_object<ai::AiOrchestrator>(ctx, "state");
  if (!orchestrator) return std::unexpected(orchestrator.error());
  auto args = read_arguments<std::string, std::optional<std::string>, std::optional<std::string>>(
      ctx, "sessionId", "title", "conversationId");
  if (!args) return std::unexpected(args.error());
  const auto& [session_id, title, conversation_id] = *args;
  // An absent title or conversation id reaches the builder as an empty optional, so it can tell
  // "not given" from an empty string.
  return reply(ai::build_incident_report((*orchestrator)->pool(), session_id, title, conversation_id));
}

// Name first, then the data folder, then its reports folder, each failure reported as it comes.
Result<std::filesystem::path> report_file_path(std::string_view filename, std::string_view extension) {
  auto name = ai::report_file_name(filename, extension);
  if (!name) return fail(std::move(name.error()));
  auto folder = data_dir();
  if (!folder) return folder;
  auto reports = ai::incident_reports_folder(*folder);
  if (!reports) return reports;
  // std::filesystem drops the left side when the right side is an absolute path, so this join
  // relies on report_file_name for a plain file name.
  return *reports / *name;
}

Result<std::filesystem::path> share_markdown(std::string_view filename, std::string_view markdown) {
  auto file = report_file_path(filename, ".md");
  if (!file) return file;
  // The last argument is this command's own wording for a failed write; the export to a chosen
  // path passes a different one.
  if (auto written = ai::write_report_markdown(*file, markdown, "Could not write shared incident report: "); !written) {
    return fail(std::move(written.error()));
  }
  return file;
}

Result<std::filesystem::path> export_pdf(std::string_view filename, std::string_view markdown) {
  auto file = report_file_path(filename, ".pdf");
  if (!file) return file;
  // The exporter takes text, not a path object. It gets the same conversion that path_text applies
  // to the answer, so the page is told the very path the exporter was given.
  if (auto exported = ai::export_incident_pdf(utf8_with_replacements(file->string()), markdown); !exported) {
    return fail(std::move(exported.error()));
  }
  return file;
}

CommandOutcome ai_incident_report_share(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::string>(ctx, "markdown", "filename");
  if (!args) return std::unexpected(args.error());
  // The arguments arrive as markdown, then filename, but the helpers take the filename first. Both
  // are strings, so a swap would still compile and would use the report's text as the file name.
  const auto& [markdown, filename] = *args;
  return reply(path_text(share_markdown(filename, markdown)));
}

CommandOutcome ai_incident_report_export_pdf(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::string>(ctx, "markdown", "filename");
  if (!args) return std::unexpected(args.error());
  const auto& [markdown, filename] = *args;
  return reply(path_text(export_pdf(filename, markdown)));
}

// Only a path the user picked in the save dialog, and once per pick: the page cannot
// aim the write at a file of its own choosing.
Result<void> export_to_chosen_path(const App& app, std::string_view path, std::string_view markdown) {
  const std::string trimmed = trim_text(path);
  if (trimmed.empty()) return fail(AppError::validation("Export path is required."));
  const auto dialog = app.registry().find<SaveDialog>();
  // The trimmed text is used for the lookup and for the write, so the path checked is the path
  // written. The pick is taken before writing, so after a failed write the user has to choose
  // again. An application without a save dialog refuses every path.
  if (!dialog || !dialog->take_choice(trimmed)) {
    return fail(AppError::forbidden("Choose where to save the incident report in the save dialog first."));
  }
  return ai::write_report_markdown(trimmed, markdown, "Could not write incident report: ");
}

CommandOutcome ai_incident_report_export(const CommandContext& ctx) {
  auto args = read_arguments<std::string, std::string>(ctx, "path", "markdown");
  if (!args) return std::unexpected(args.error());
  const auto& [path, markdown] = *args;
  return reply(export_to_chosen_path(ctx.app, path, markdown));
}

}  // namespace

void register_ai_report_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_incident_report_generate", CommandMode::kAsynchronous, ai_incident_report_generate});
  dispatcher.add({"ai_incident_report_share", CommandMode::kAsynchronous, ai_incident_report_share});
  dispatcher.add({"ai_incident_report_export_pdf", CommandMode::kAsynchronous, ai_incident_report_export_pdf});
  dispatcher.add({"ai_incident_report_export", CommandMode::kAsynchronous, ai_incident_report_export});
}

}  // namespace korvelt
