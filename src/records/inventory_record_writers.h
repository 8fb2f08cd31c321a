#pragma once
// Writers of the saved inventory and settings records and of the build information: one
// compact JSON object each, keys in declaration order, absent values as null. Lists of
// them go through json_reply_body (app/reply_body.h) or records::write_member.

#include <cstddef>
#include <span>
#include <type_traits>

#include "records/build_info.h"
#include "records/inventory_records.h"
#include "records/json/json_writer.h"

namespace korvelt {

void write_json(json::JsonWriter& writer, const Host& host);
// A host as one row of a table of hosts: the values write_json writes, each into its column's
// writer, in the order of write_table_keys (table_width columns).
void write_table_row(std::span<json::JsonWriter> columns, const Host& host);
void write_table_keys(json::JsonWriter& writer, std::type_identity<Host>);
std::size_t table_width(std::type_identity<Host>);
void write_json(json::JsonWriter& writer, const Group& group);
void write_json(json::JsonWriter& writer, const Snippet& snippet);
void write_json(json::JsonWriter& writer, const SshKey& key);
void write_json(json::JsonWriter& writer, const KnownHost& known_host);
void write_json(json::JsonWriter& writer, const Settings& settings);
void write_json(json::JsonWriter& writer, const BuildInfo& info);

}  // namespace korvelt
