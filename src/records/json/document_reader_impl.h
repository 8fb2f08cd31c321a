#pragma once
// The definition of read_document, for the source files that instantiate it beside a
// document record's field table:
//
//   template std::expected<SettingsConfig, DocumentError> read_document(std::string_view);

#include <functional>

#include "records/json/document_reader.h"
#include "records/json/record_reader.h"

namespace korvelt {

namespace records {
// Builds the tree of `text`, hands its root to `read_root`, then refuses what follows the
// value; the first fault met in text order wins.
std::expected<void, DocumentError> read_text_document(std::string_view text,
                                                     const std::function<ReadStatus(const DocumentNode&)>& read_root);
}  // namespace records

template <typename T>
std::expected<T, DocumentError> read_document(std::string_view text) {
  T out{};
  auto status = records::read_text_document(
      text, [&out](const records::DocumentNode& root) { return records::read_member(root, out); });
  if (!status) return std::unexpected(std::move(status.error()));
  return out;
}

}  // namespace korvelt
