#pragma once
// Reads one whole JSON document straight from text (a stored column, a manifest file, the
// catalog, a provider's reply) into a record or plain kind: members in text order, a
// repeated field refused, at most 128 levels of nesting, only white space after the
// value. A failure is the reader's message followed by " at line L column C". Pure; safe
// from any thread.
//
//   auto snapshot = read_document<WorkspaceSnapshot>(row.snapshot_json);
//   if (!snapshot) return fail(AppError::validation("Workspace snapshot JSON is invalid."));
//
// The source file of each document record instantiates it for that record (see
// document_reader_impl.h); include the record's JSON header to use it.

#include <expected>
#include <string>
#include <string_view>

namespace korvelt {

template <typename T>
std::expected<T, std::string> read_document(std::string_view text);

}  // namespace korvelt
