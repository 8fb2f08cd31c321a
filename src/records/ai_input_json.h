#pragma once
// Readers of the assistant's input records (JSON objects or arrays, nested records in
// either form) and the writer of the plan decision that ai_plan_approve echoes. Shape
// only; the assistant checks the values. Pure functions.

#include <nlohmann/json_fwd.hpp>

#include "records/ai_inputs.h"
#include "records/json/json_writer.h"
#include "records/json/value_reader.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, AiSettingsUpdate& out);
ReadStatus read_json(const nlohmann::json& value, McpPlanExecuteInput& out);
ReadStatus read_json(const nlohmann::json& value, ContextHost& out);
ReadStatus read_json(const nlohmann::json& value, ActiveSession& out);
ReadStatus read_json(const nlohmann::json& value, ContextSelection& out);
ReadStatus read_json(const nlohmann::json& value, ChatRequest& out);
ReadStatus read_json(const nlohmann::json& value, PlanDecision& out);
ReadStatus read_json(const nlohmann::json& value, MemoryInput& out);
ReadStatus read_json(const nlohmann::json& value, RunbookInput& out);
ReadStatus read_json(const nlohmann::json& value, TimelineRecordInput& out);

void write_json(json::JsonWriter& writer, const PlanDecision& decision);

}  // namespace korvelt
