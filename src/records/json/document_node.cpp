/*
 * Text becomes a tree of nodes that know their byte range, and a record reader then walks that
 * tree. TextDocument::build runs the nlohmann SAX parser with TreeBuilder, which turns each event
 * into a node and the first syntax fault into a worded, placed message. The tree is kept even when
 * the text breaks off, so read_text_document can report a mismatch the reader meets before the
 * broken part. Nodes point back to their TextDocument for places and for marking the fault as met,
 * so they are usable only during the read_root call.
 */
#include "records/json/document_node.h"

#include <algorithm>
#include <utility>

#include "records/json/document_reader_impl.h"

namespace korvelt::records {

namespace {

constexpr bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
constexpr bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The wording of a fault the tokenizer found inside one token.
std::string token_fault(std::string_view what) {
  if (what.contains("invalid literal")) return "expected ident";
  if (what.contains("invalid number")) return "invalid number";
  if (what.contains("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (what.contains("missing closing quote")) return "EOF while parsing a string";
  if (what.contains("ill-formed UTF-8")) return "invalid unicode code point";
  if (what.contains("surrogate")) return "lone leading surrogate in hex escape";
  // Comes after the other string faults, since the parser's messages for those begin with "invalid
  // string" too.
  if (what.contains("invalid string")) return "invalid escape";
  return "expected value";
}

}  // namespace

// Builds the tree from the parser's events. The parser reports no positions, so a cursor
// follows it through the text: between two tokens there is only white space and at most
// one separator, and every token it reports is well formed.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit TreeBuilder(TextDocument& document) : document_(document), text_(document.text_) {}

  // The literals have fixed lengths, so their ends need no scan: 4 bytes for null and true, 5 for
  // false.
  bool null() { return scalar(nullptr, [](std::size_t start) { return start + 4; }); }
  bool boolean(bool value) {
    return scalar(value, [value](std::size_t start) { return start + (value ? 4 : 5); });
  }
  bool number_integer(number_integer_t value) { return scalar(value, [this](std::size_t s) { return number_end(s); }); }
  bool number_unsigned(number_unsigned_t value) { return scalar(value, [this](std::size_t s) { return number_end(s); }); }
  bool number_float(number_float_t value, const string_t&) {
    return scalar(value, [this](std::size_t s) { return number_end(s); });
  }
  bool string(string_t& value) { return scalar(std::move(value), [this](std::size_t s) { return string_end(s); }); }
  bool binary(binary_t&) { return false; }  // the text parser never reports one

  bool start_object(std::size_t) { return open(DocumentNode::Kind::kObject); }
  bool start_array(std::size_t) { return open(DocumentNode::Kind::kArray); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // The member is added at once with a missing value, which place() overwrites when the value
  // arrives. If the text breaks off in between, the key is still there for the readers and its
  // value stays incomplete.
  bool key(string_t& name) {
    const std::size_t start = token_start();
    cursor_ = string_end(start);
    DocumentNode missing;
    missing.document_ = &document_;
    open_.back()->members_.push_back(DocumentMember{std::move(name), cursor_, std::move(missing)});
    last_ = Event::kKey;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    // The first fault stands; later ones would only follow from it.
    if (!document_.fault_) record_fault(position, error.what());
    return false;
  }

  // The parser takes a NUL byte for the end of the text; what follows the value is still
  // trailing text.
  void refuse_text_after_nul() {
    // For `1`, a NUL and `x`, the root ends at offset 1 and skip_space stops on the NUL, which is
    // no white space; 1 is less than 3, so the fault is placed at column 2.
    if (document_.fault_ || !document_.root_) return;
    const std::size_t rest = skip_space(document_.root_->end_);
    if (rest < text_.size()) document_.fault_ = std::string(kTrailingCharacters) + document_.place(rest + 1);
  }

 private:
  enum class Event : unsigned char { kNothing, kOpen, kKey, kValue };

  std::size_t skip_space(std::size_t i) const {
    while (i < text_.size() && is_space(text_[i])) ++i;
    return i;
  }

  // First byte of the token just reported. cursor_ must still stand at the end of the token before
  // it, so callers move the cursor only after this call.
  std::size_t token_start() const {
    std::size_t i = skip_space(cursor_);
    if (i < text_.size() && (text_[i] == ',' || text_[i] == ':')) i = skip_space(i + 1);
    return i;
  }

  std::size_t string_end(std::size_t start) const {
    std::size_t i = start + 1;
    while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
    return i + 1;
  }

  // The event carries the converted number, not its spelling, so the length is scanned again:
  // `-1.5e+3,` gives 7. Only the extent matters here, as the parser has already accepted the form.
  std::size_t number_end(std::size_t start) const {
    std::size_t i = start;
    const auto digits = [&] {
      while (i < text_.size() && is_digit(text_[i])) ++i;
    };
    if (i < text_.size() && text_[i] == '-') ++i;
    digits();
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      digits();
    }
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      ++i;
      if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
      digits();
    }
    return i;
  }

  // Puts a node where the nesting says it belongs: as the root, as the value of the newest member,
  // or as the next array element. Returns the stored node, since open() needs its final address.
  DocumentNode& place(DocumentNode&& node) {
    if (open_.empty()) return document_.root_.emplace(std::move(node));
    DocumentNode& parent = *open_.back();
    if (parent.is_object()) return parent.members_.back().value = std::move(node);
    return parent.elements_.emplace_back(std::move(node));
  }

  // Stores a value that is whole as soon as it is reported; `end` maps its first byte to one past
  // its last.
  template <typename Value, typename End>
  bool scalar(Value&& value, End end) {
    DocumentNode node;
    node.kind_ = DocumentNode::Kind::kScalar;
    node.complete_ = true;
    node.scalar_ = std::forward<Value>(value);
    node.start_ = token_start();
    node.end_ = end(node.start_);
    node.document_ = &document_;
    cursor_ = node.end_;
    place(std::move(node));
    last_ = Event::kValue;
    return true;
  }

  bool open(DocumentNode::Kind kind) {
    const std::size_t start = token_start();
    // Checked before the container is stored, so at most kMaxNestingDepth are open at once.
    // Returning false stops the parser; the enclosing containers stay incomplete and lead readers
    // to this fault.
    if (open_.size() >= json::kMaxNestingDepth) {
      document_.fault_ = std::string(kRecursionLimit) + document_.place(start + 1);
      return false;
    }
    DocumentNode node;
    node.kind_ = kind;
    node.scalar_ = kind == DocumentNode::Kind::kObject ? nlohmann::json::object() : nlohmann::json::array();
    node.start_ = start;
    // Provisional: close() moves the end past the closing bracket.
    node.end_ = start + 1;
    node.document_ = &document_;
    cursor_ = start + 1;
    // The pointer stays valid while the container is open: its parent's vector gets no new entry
    // until this one is closed.
    open_.push_back(&place(std::move(node)));
    last_ = Event::kOpen;
    return true;
  }

  // Reaching this is what makes a container complete; those still in open_ when the parser stops
  // keep `complete_` false.
  bool close() {
    const std::size_t start = token_start();
    DocumentNode& node = *open_.back();
    node.end_ = start + 1;
    node.complete_ = true;
    cursor_ = node.end_;
    open_.pop_back();
    last_ = Event::kValue;
    return true;
  }

  // Inside a token the parser stops on the offending byte and counts it (one byte more
  // at the end of the text); a token that does not fit is placed at its first byte.
  void record_fault(std::size_t position, std::string_view what) {
    // The root is whole, so whatever follows is surplus, however it is spelled: `1 xyz` gives
    // trailing characters at column 3, not a fault about the literal.
    if (document_.root_ && open_.empty()) {
      const std::size_t trailing = skip_space(document_.root_->end_);
      document_.fault_ = std::string(kTrailingCharacters) + document_.place(trailing + 1);
      return;
    }
    const bool at_end = position > text_.size();
    // Worked out before the message is looked at, because a missing key takes precedence over a
    // fault inside the token: `{x` is "key must be a string", not "expected ident".
    const Misfit misfit = misfit_token(at_end);
    // The parser adds "last read:" only when the token itself is broken; a well-formed token in
    // the wrong place is worded by misfit_token.
    if (what.contains("last read:") && !misfit.wants_key) {
      // A token cut off by the end of the text counts as a missing value, as in `[tru`, except an
      // unclosed string, which has its own wording.
      const bool in_string = what.contains("quote");
      document_.fault_ = (at_end && !in_string ? "EOF while parsing a value" : token_fault(what)) +
                         document_.place(position);
      return;
    }
    // A well-formed number too large for a double, such as 1e999.
    if (what.contains("number overflow")) {
      document_.fault_ = "number out of range" + document_.place(position);
      return;
    }
    document_.fault_ = misfit.message + document_.place(at_end ? text_.size() : misfit.offset + 1);
  }

  struct Misfit {
    std::string message;
    std::size_t offset;
    // A key was due and the token does not open a string: refused by its first byte.
    bool wants_key = false;
  };

  // The wording and place of a token that does not fit where it stands.
  Misfit misfit_token(bool at_end) const {
    const std::size_t gap = skip_space(cursor_);
    if (open_.empty()) return {at_end ? "EOF while parsing a value" : "expected value", gap};
    const bool in_object = open_.back()->is_object();
    const char separator = gap < text_.size() ? text_[gap] : '\0';
    const bool after_separator = separator == ',' || separator == ':';
    const std::size_t next = after_separator ? skip_space(gap + 1) : gap;
    const char next_char = next < text_.size() ? text_[next] : '\0';
    switch (last_) {
      case Event::kOpen:
        if (at_end) return {in_object ? "EOF while parsing an object" : "EOF while parsing a list", gap};
        return {in_object ? "key must be a string" : "expected value", gap, in_object && !at_end && text_[gap] != '"'};
      case Event::kKey:
        // `{"a" 1}` has no colon after the key, so the fault is placed on the 1, at column 6.
        if (separator != ':') return {at_end ? "EOF while parsing an object" : "expected `:`", gap};
        return {at_end ? "EOF while parsing a value" : "expected value", next};
      case Event::kValue:
      case Event::kNothing: break;
    }
    if (separator == ',') {
      // Placed on the closing bracket, not on the comma: `[1,]` gives column 4.
      if (next_char == '}' || next_char == ']') return {"trailing comma", next};
      if (at_end) return {"EOF while parsing a value", next};
      return {in_object ? "key must be a string" : "expected value", next, in_object && text_[next] != '"'};
    }
    if (at_end) return {in_object ? "EOF while parsing an object" : "EOF while parsing a list", gap};
    // Two values without a separator: `[1 2]` is refused at the 2, column 4.
    return {in_object ? "expected `,` or `}`" : "expected `,` or `]`", gap};
  }

  TextDocument& document_;
  std::string_view text_;
  // Containers not yet closed, outermost first; the last one receives the next key or value.
  std::vector<DocumentNode*> open_;
  // One past the last token taken in; it only moves forward.
  std::size_t cursor_ = 0;
  Event last_ = Event::kNothing;
};

void TextDocument::build(std::string_view text, TextDocument& out) {
  out.text_ = text;
  out.root_.reset();
  out.fault_.reset();
  // The parser would skip a byte-order mark; a document may hold only white space around its value.
  if (text.starts_with(kByteOrderMark)) {
    // Returns without a root, so read_text_document reports the text as malformed without calling
    // a reader.
    out.fault_ = "expected value" + out.place(1);
    return;
  }
  TreeBuilder builder(out);
  // The result can be ignored: a failed parse has left its message in `fault_`.
  nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  builder.refuse_text_after_nul();
}

std::string TextDocument::place(std::size_t offset) const {
  // A fault at the end of the text may be reported one byte beyond it.
  offset = std::min(offset, text_.size());
  const std::size_t newline = offset == 0 ? std::string_view::npos : text_.rfind('\n', offset - 1);
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

ReadFailure DocumentNode::at_value(ReadFailure failure) const {
  // A container's `start_` goes in without the + 1 used for syntax faults, so a bracket that opens
  // the text is given as column 0.
  failure.error() += document_->place(is_object() || is_array() ? start_ : end_);
  return failure;
}

ReadFailure DocumentNode::at_end(ReadFailure failure) const {
  failure.error() += document_->place(end_);
  return failure;
}

ReadFailure DocumentNode::at_key(const DocumentMember& member, ReadFailure failure) const {
  failure.error() += document_->place(member.key_end);
  return failure;
}

// `index` must be that of an existing element.
ReadFailure DocumentNode::surplus(std::size_t index) const {
  return ReadFailure(std::string(kTrailingCharacters) + document_->place(elements_[index].start_ + 1));
}

// Marking the fault as met lets read_text_document tell a reader stopped by broken text from one
// that refused a value.
ReadFailure DocumentNode::cut_short() const {
  document_->fault_met_ = true;
  return ReadFailure(document_->fault().value_or("EOF while parsing a value"));
}

// Recursion is bounded by the nesting limit that open() enforces.
nlohmann::json DocumentNode::to_json() const {
  if (is_object()) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& member : members_) object[member.key] = member.value.to_json();
    return object;
  }
  if (is_array()) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& element : elements_) array.push_back(element.to_json());
    return array;
  }
  return scalar_;
}

std::expected<void, DocumentError> read_text_document(std::string_view text,
                                                     const std::function<ReadStatus(const DocumentNode&)>& read_root) {
  using Kind = DocumentError::Kind;
  TextDocument document;
  TextDocument::build(text, document);
  if (!document.root()) {
    return std::unexpected(DocumentError{Kind::kMalformed, document.fault().value_or("EOF while parsing a value")});
  }
  // The reader runs even if the text has a fault further on, so a wrong type in an early field is
  // reported as a mismatch although a later bracket is missing.
  if (auto status = read_root(*document.root()); !status) {
    return std::unexpected(
        DocumentError{document.fault_met() ? Kind::kMalformed : Kind::kMismatch, std::move(status.error())});
  }
  // The reader was satisfied but the text is not, for example when characters trail after a
  // complete root.
  if (document.fault()) return std::unexpected(DocumentError{Kind::kMalformed, *document.fault()});
  return {};
}

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_document_value(const records::DocumentNode& node, json::JsonValue& out) {
  // Testing the outer node is enough: a break inside a nested value leaves each enclosing
  // container unclosed as well.
  if (!node.complete()) return node.cut_short();
  out = json::JsonValue(node.to_json());
  return {};
}

template std::expected<json::JsonValue, DocumentError> read_document(std::string_view);
template std::expected<std::vector<std::string>, DocumentError> read_document(std::string_view);

}  // namespace korvelt
