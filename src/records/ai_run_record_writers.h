#pragma once
// Writers of the assistant run's records and event payloads: one compact JSON object
// each, keys in declaration order, absent values as null.

#include "records/ai_run_records.h"
#include "records/json/json_writer.h"

namespace korvelt {

void write_json(json::JsonWriter& writer, const PlanTarget& target);
void write_json(json::JsonWriter& writer, const PlanAction& action);
void write_json(json::JsonWriter& writer, const PlanTargetHost& host);
void write_json(json::JsonWriter& writer, const AiPlan& plan);
void write_json(json::JsonWriter& writer, const MemoryProposal& proposal);
void write_json(json::JsonWriter& writer, const SnippetProposal& proposal);
void write_json(json::JsonWriter& writer, const ChatResult& result);
void write_json(json::JsonWriter& writer, const AiStreamDelta& delta);
void write_json(json::JsonWriter& writer, const AiErrorEvent& event);
void write_json(json::JsonWriter& writer, const AiToolInfo& tool);
void write_json(json::JsonWriter& writer, const AiProviderInfo& provider);

}  // namespace korvelt
