#pragma once
// A JSON document read straight from text, kept as a tree that remembers what the parsed
// value of a command argument forgets: members in text order, repeated keys, where each
// value stands in the text, and where the text broke off. The record readers walk it
// with the same field tables as a parsed value; failures then end in " at line L column
// C". Internal to the reader sources; a tree lives only while one document is read.

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/json_value.h"
#include "records/json/reader_messages.h"
#include "records/json/value_reader.h"

namespace korvelt::records {

class TextDocument;
struct DocumentMember;

class DocumentNode {
 public:
  enum class Kind : unsigned char { kScalar, kObject, kArray, kMissing };

  bool is_object() const { return kind_ == Kind::kObject; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_string() const { return kind_ == Kind::kScalar && scalar_.is_string(); }
  bool is_null() const { return kind_ == Kind::kScalar && scalar_.is_null(); }
  // A member whose value the text broke off before.
  bool is_missing() const { return kind_ == Kind::kMissing; }
  // The value itself for a scalar; an empty object or array for a container, so that
  // type messages name it ("map", "sequence").
  const nlohmann::json& scalar() const { return scalar_; }
  const std::vector<DocumentMember>& members() const { return members_; }
  const std::vector<DocumentNode>& elements() const { return elements_; }
  // False for a container whose closing bracket never came and for a member whose
  // value never came.
  bool complete() const { return complete_; }

  // The failure placed where reading stopped on this value: after a scalar, at the
  // opening bracket of a container.
  ReadFailure at_value(ReadFailure failure) const;
  // The failure placed after the closing bracket (a missing field, a short array).
  ReadFailure at_end(ReadFailure failure) const;
  // The failure placed after the key of one of this object's members (a repeated key).
  ReadFailure at_key(const DocumentMember& member, ReadFailure failure) const;
  // "trailing characters" at the first element beyond what the record takes.
  ReadFailure surplus(std::size_t index) const;
  // The text fault that cut this value short.
  ReadFailure cut_short() const;
  // The value as a parsed JSON value (later members win, keys sorted). Complete nodes only.
  nlohmann::json to_json() const;

 private:
  friend class TreeBuilder;

  Kind kind_ = Kind::kMissing;
  bool complete_ = false;
  nlohmann::json scalar_;
  std::vector<DocumentMember> members_;
  std::vector<DocumentNode> elements_;
  std::size_t start_ = 0;  // first byte of the value
  std::size_t end_ = 0;    // one past its last byte
  const TextDocument* document_ = nullptr;
};

struct DocumentMember {
  std::string key;
  std::size_t key_end = 0;  // one past the key's closing quote
  DocumentNode value;
};

// The parsed text: the root value (absent when the text held none) and the first text
// fault, already worded and placed.
class TextDocument {
 public:
  // Builds the tree of `text`, which must outlive the document.
  static void build(std::string_view text, TextDocument& out);

  const std::optional<DocumentNode>& root() const { return root_; }
  const std::optional<std::string>& fault() const { return fault_; }
  // A reader met the text fault: a value it read was cut short by it.
  bool fault_met() const { return fault_met_; }
  // " at line L column C" for the place just before byte `offset`.
  std::string place(std::size_t offset) const;

 private:
  friend class TreeBuilder;
  friend class DocumentNode;  // marks the fault met

  std::string_view text_;
  std::optional<DocumentNode> root_;
  std::optional<std::string> fault_;
  mutable bool fault_met_ = false;
};

// Text-form counterparts of the value-form helpers in record_reader.h.
inline const nlohmann::json& scalar_of(const DocumentNode& node) { return node.scalar(); }
inline ReadFailure at_value(const DocumentNode& node, ReadFailure failure) { return node.at_value(std::move(failure)); }
inline ReadFailure at_end(const DocumentNode& node, ReadFailure failure) { return node.at_end(std::move(failure)); }
inline ReadFailure surplus(const DocumentNode& array, std::size_t index) { return array.surplus(index); }
inline bool is_missing(const DocumentNode& node) { return node.is_missing(); }
inline ReadStatus cut_short(const DocumentNode& node) {
  if (node.complete()) return {};
  return node.cut_short();
}
inline std::size_t element_count(const DocumentNode& array) { return array.elements().size(); }
inline const DocumentNode& element(const DocumentNode& array, std::size_t index) { return array.elements()[index]; }

// Calls visit(key, value, at_key) for each member in text order, where at_key places a
// failure after the member's key. A member whose value never came is visited too (its key
// may be a repeat); reading it stops at the fault.
template <typename Visit>
ReadStatus visit_members(const DocumentNode& object, Visit&& visit) {
  for (const auto& member : object.members()) {
    const auto at_key = [&](ReadFailure failure) { return object.at_key(member, std::move(failure)); };
    if (auto status = visit(std::string_view(member.key), member.value, at_key); !status) return status;
  }
  return cut_short(object);
}

}  // namespace korvelt::records

namespace korvelt {

// The plain kinds read from a document value: the value-form reader, placed in the text.
// Readers of document values have a name of their own, since a parsed value converts
// implicitly to almost any type and would weigh every overload of read_json.
template <typename T>
concept DocumentScalarKind =
    std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, std::uint16_t> ||
    std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> || std::same_as<T, std::int64_t>;

template <DocumentScalarKind T>
ReadStatus read_document_value(const records::DocumentNode& node, T& out) {
  auto status = read_json(node.scalar(), out);
  if (!status) return node.at_value(records::ReadFailure(std::move(status.error())));
  return status;
}

// Any JSON, held as its parsed value; fails only on a value the text cut short.
ReadStatus read_document_value(const records::DocumentNode& node, json::JsonValue& out);

}  // namespace korvelt
