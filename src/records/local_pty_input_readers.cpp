/*
 * Reads the local terminal request through a table of its keys; the order of the rows is the order
 * of the values in the array form, where swapped cols and rows would go unnoticed.
 */
#include "records/local_pty_input_readers.h"

#include "records/json/record_reader.h"

namespace korvelt::records {

template <>
struct RecordDescriptor<OpenLocalPtyRequest> {
  static constexpr std::string_view kName = "OpenLocalPtyRequest";
  static constexpr std::tuple kFields{
      field("cols", &OpenLocalPtyRequest::cols),
      field("rows", &OpenLocalPtyRequest::rows),
      field("shell", &OpenLocalPtyRequest::shell),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_json(const nlohmann::json& value, OpenLocalPtyRequest& out) {
  return records::read_record(value, out);
}

}  // namespace korvelt
