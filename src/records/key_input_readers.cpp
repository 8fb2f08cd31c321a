/*
 * Gives each key input record a table that pairs JSON keys with members, and reads the record by
 * handing that table's type to read_record. The tables must stay above the read_json definitions,
 * since a specialization has to be declared before its first use.
 */
#include "records/key_input_readers.h"

#include "records/json/record_reader.h"

namespace korvelt::records {

template <>
struct RecordDescriptor<CreateKeyInput> {
  static constexpr std::string_view kName = "CreateKeyInput";
  static constexpr std::tuple kFields{field("name", &CreateKeyInput::name)};
};

template <>
struct RecordDescriptor<ImportKeyInput> {
  static constexpr std::string_view kName = "ImportKeyInput";
  static constexpr std::tuple kFields{
      field("name", &ImportKeyInput::name),
      field("privateKey", &ImportKeyInput::private_key),
  };
};

// Order matters for the array form: both members are strings, so swapping these rows would
// exchange id and name without any type error.
template <>
struct RecordDescriptor<RenameKeyInput> {
  static constexpr std::string_view kName = "RenameKeyInput";
  static constexpr std::tuple kFields{
      field("id", &RenameKeyInput::id),
      field("name", &RenameKeyInput::name),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, CreateKeyInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, ImportKeyInput& out) { return records::read_record(value, out); }
ReadStatus read_json(const nlohmann::json& value, RenameKeyInput& out) { return records::read_record(value, out); }

}  // namespace korvelt
