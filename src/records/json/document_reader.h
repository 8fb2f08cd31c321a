#pragma once
// Reads one whole JSON document straight from text (a stored column, a manifest file, the
// catalog, a provider's reply) into a record or plain kind: members in text order, a
// repeated field refused, at most 128 levels of nesting, only white space after the
// value. A failure is a DocumentError. Pure; safe from any thread.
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

// Why a document did not read: the text is not well-formed JSON (cut short, a stray byte,
// text after the value, nested too deep), or it is JSON of another shape than the record
// (a field missing, repeated or of the wrong kind). The text is the reader's message
// followed by " at line L column C", for the first fault in text order. Callers decide on
// the kind, never on the text. Plain data.
struct DocumentError {
  enum class Kind { kMalformed, kMismatch };
  Kind kind = Kind::kMalformed;
  std::string text;
};

template <typename T>
std::expected<T, DocumentError> read_document(std::string_view text);

}  // namespace korvelt
