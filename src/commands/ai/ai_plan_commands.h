#pragma once
// The plan card's commands, each taking the assistant's service object as `state`:
// ai_plan_approve records the user's decision in the audit trail (and, for a plan the
// assistant proposed, what it allows to run); ai_plan_execute writes an approved command
// into a local terminal or an SSH session; ai_mcp_plan_execute makes an approved MCP tool
// call. A plan runs only under its recorded approval, once; once it has reached its
// target, a failed audit or timeline write is logged and the command still succeeds, so
// a retry never runs it twice.

namespace korvelt {
class Dispatcher;
void register_ai_plan_commands(Dispatcher& dispatcher);
}  // namespace korvelt
