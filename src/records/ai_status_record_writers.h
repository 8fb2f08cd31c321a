#pragma once
// Writers of the provider status records: one compact JSON object each, keys in
// declaration order, absent values as null.

#include "records/ai_status_records.h"
#include "records/json/json_writer.h"

namespace korvelt {

void write_json(json::JsonWriter& writer, const AiStatus& status);
void write_json(json::JsonWriter& writer, const ProviderModelsResult& result);

}  // namespace korvelt
