#pragma once
// The connect request's reader (a JSON object or the array of its eleven values) and the
// writers of the session summary and the ssh: event payloads. Pure functions.

#include <nlohmann/json_fwd.hpp>

#include "records/json/json_writer.h"
#include "records/json/value_reader.h"
#include "records/session_records.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, ConnectRequest& out);

void write_json(json::JsonWriter& writer, const SessionInfo& info);
void write_json(json::JsonWriter& writer, const SessionStatusEvent& event);
void write_json(json::JsonWriter& writer, const SessionRemovedEvent& event);
void write_json(json::JsonWriter& writer, const HostKeyPrompt& prompt);
void write_json(json::JsonWriter& writer, const SshDataEvent& event);
void write_json(json::JsonWriter& writer, const SshErrorEvent& event);

}  // namespace korvelt
