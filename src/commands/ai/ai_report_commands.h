#pragma once
// The incident report commands: ai_incident_report_generate (the report of a session, built
// from the store of the assistant's `state`), ai_incident_report_share and
// ai_incident_report_export_pdf (Markdown or PDF into the data folder's incident-reports,
// answering with the file's path) and ai_incident_report_export (Markdown to a path the
// user chose in the save dialog). All run on workers.

namespace korvelt {
class Dispatcher;
void register_ai_report_commands(Dispatcher& dispatcher);
}  // namespace korvelt
