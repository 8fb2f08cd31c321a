#pragma once
// Writers of the local terminal summary and the local: event payloads: one compact JSON
// object each, keys in declaration order.

#include "records/json/json_writer.h"
#include "records/local_pty_records.h"

namespace korvelt {

void write_json(json::JsonWriter& writer, const LocalPtySessionInfo& info);
void write_json(json::JsonWriter& writer, const LocalDataEvent& event);
void write_json(json::JsonWriter& writer, const LocalStatusEvent& event);
void write_json(json::JsonWriter& writer, const LocalErrorEvent& event);
void write_json(json::JsonWriter& writer, const LocalRemovedEvent& event);

}  // namespace korvelt
