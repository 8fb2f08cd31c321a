#pragma once
// Readers of the file browser's endpoints and requests (JSON objects or arrays, nested
// records in either form) and writers of its listing and copy summary. Pure functions.

#include <nlohmann/json_fwd.hpp>

#include "records/file_records.h"
#include "records/json/json_writer.h"
#include "records/json/value_reader.h"

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, FileEndpoint& out);
ReadStatus read_json(const nlohmann::json& value, TransferItem& out);
ReadStatus read_json(const nlohmann::json& value, TransferRequest& out);
ReadStatus read_json(const nlohmann::json& value, MkdirRequest& out);
ReadStatus read_json(const nlohmann::json& value, DeleteRequest& out);

void write_json(json::JsonWriter& writer, const FileEntry& entry);
void write_json(json::JsonWriter& writer, const FileListing& listing);
void write_json(json::JsonWriter& writer, const TransferSummary& summary);

}  // namespace korvelt
