/*
 * Reads file endpoints and requests from JSON and writes listings and copy summaries to it, driven
 * by one field table per record. The read_json and write_json overloads at the end hand the record
 * to read_record or write_record, which walk its table. Nested records go back through their own
 * overloads, so a TransferRequest reaches the FileEndpoint reader twice and the TransferItem
 * reader once per item. The tables must stay above the overloads, because a specialisation has to
 * be declared before the code that would instantiate it.
 */
#include "records/file_record_json.h"

#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// Only protocol and path are required. The other five use kByDefault, so the array form may leave
// them off too, which a plain optional field would not allow: ["sftp", "/srv"] is a complete
// endpoint with five absent members.
template <>
struct RecordDescriptor<FileEndpoint> {
  static constexpr std::string_view kName = "FileEndpoint";
  static constexpr std::tuple kFields{
      field("protocol", &FileEndpoint::protocol),
      field("path", &FileEndpoint::path),
      field("hostId", &FileEndpoint::host_id, kByDefault),
      field("password", &FileEndpoint::password, kByDefault),
      field("address", &FileEndpoint::address, kByDefault),
      field("port", &FileEndpoint::port, kByDefault),
      field("username", &FileEndpoint::username, kByDefault),
  };
};

template <>
struct RecordDescriptor<TransferItem> {
  static constexpr std::string_view kName = "TransferItem";
  static constexpr std::tuple kFields{
      field("path", &TransferItem::path),
      field("name", &TransferItem::name),
      field("kind", &TransferItem::kind),
  };
};

template <>
struct RecordDescriptor<TransferRequest> {
  static constexpr std::string_view kName = "TransferRequest";
  // Order carries meaning in the array form. Swapping source and destination here would silently
  // reverse a copy sent as an array, since both have the same type.
  static constexpr std::tuple kFields{
      field("source", &TransferRequest::source),
      field("items", &TransferRequest::items),
      field("destination", &TransferRequest::destination),
  };
};

template <>
struct RecordDescriptor<MkdirRequest> {
  static constexpr std::string_view kName = "MkdirRequest";
  static constexpr std::tuple kFields{
      field("endpoint", &MkdirRequest::endpoint),
      field("name", &MkdirRequest::name),
  };
};

template <>
struct RecordDescriptor<DeleteRequest> {
  static constexpr std::string_view kName = "DeleteRequest";
  static constexpr std::tuple kFields{
      field("endpoint", &DeleteRequest::endpoint),
      field("items", &DeleteRequest::items),
  };
};

template <>
struct RecordDescriptor<FileEntry> {
  static constexpr std::string_view kName = "FileEntry";
  static constexpr std::tuple kFields{
      field("name", &FileEntry::name),
      field("path", &FileEntry::path),
      field("kind", &FileEntry::kind),
      field("size", &FileEntry::size),
  };
};

template <>
struct RecordDescriptor<FileListing> {
  static constexpr std::string_view kName = "FileListing";
  static constexpr std::tuple kFields{
      field("path", &FileListing::path),
      field("entries", &FileListing::entries),
      field("truncated", &FileListing::truncated),
  };
};

template <>
struct RecordDescriptor<TransferSummary> {
  static constexpr std::string_view kName = "TransferSummary";
  // The three counts share one type, so a key paired with the wrong count still compiles; check
  // the pairs by eye when editing.
  static constexpr std::tuple kFields{
      field("files", &TransferSummary::files),
      field("directories", &TransferSummary::directories),
      field("skipped", &TransferSummary::skipped),
      field("message", &TransferSummary::message),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, FileEndpoint& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, TransferItem& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, TransferRequest& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, MkdirRequest& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, DeleteRequest& out) { return records::read_record(value, out); }

void write_json(json::JsonWriter& writer, const FileEntry& entry) { records::write_record(writer, entry); }
// The entries go through the FileEntry overload above. The header declares the overloads first, so
// the order of these definitions does not matter.
void write_json(json::JsonWriter& writer, const FileListing& listing) { records::write_record(writer, listing); }
void write_json(json::JsonWriter& writer, const TransferSummary& summary) { records::write_record(writer, summary); }

}  // namespace korvelt
