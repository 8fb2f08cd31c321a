/*
 * Converts between provider bodies and structs: chat requests are written out, and replies are
 * read from text into a few nested structs. Each reply type has a key table, and a
 * read_document_value overload that passes a document node to read_record with that table. The
 * tables come first because a specialization must be declared before the first use that would
 * instantiate it. The explicit read_document instantiations near the end name the types that can
 * be read as whole documents, and generate_response_text then flattens a Gemini reply.
 */
#include "records/provider_document_json.h"

#include "records/json/document_reader_impl.h"
#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// This is the one table in the file used for writing; the others describe replies.
template <>
struct RecordDescriptor<ChatMessage> {
  static constexpr std::string_view kName = "ChatMessage";
  static constexpr std::tuple kFields{field("role", &ChatMessage::role), field("content", &ChatMessage::content)};
};

template <>
struct RecordDescriptor<ChatChoiceMessage> {
  static constexpr std::string_view kName = "ChatChoiceMessage";
  static constexpr std::tuple kFields{field("content", &ChatChoiceMessage::content)};
};
template <>
struct RecordDescriptor<ChatChoice> {
  static constexpr std::string_view kName = "ChatChoice";
  static constexpr std::tuple kFields{field("message", &ChatChoice::message)};
};
template <>
struct RecordDescriptor<ChatBodyResp> {
  static constexpr std::string_view kName = "ChatBodyResp";
  static constexpr std::tuple kFields{field("choices", &ChatBodyResp::choices)};
};

// The content is optional because a streamed chunk may carry no text, for example one that only
// announces the role or the end of the answer. Code that joins chunks must test it before use.
template <>
struct RecordDescriptor<StreamDelta> {
  static constexpr std::string_view kName = "StreamDelta";
  static constexpr std::tuple kFields{field("content", &StreamDelta::content)};
};
template <>
struct RecordDescriptor<StreamChoice> {
  static constexpr std::string_view kName = "StreamChoice";
  static constexpr std::tuple kFields{field("delta", &StreamChoice::delta)};
};
// A chunk differs from a whole answer in the key "delta" in place of "message", hence its own
// chain of types: {"choices":[{"delta":{"content":"Hi"}}]}.
template <>
struct RecordDescriptor<StreamChunk> {
  static constexpr std::string_view kName = "StreamChunk";
  static constexpr std::tuple kFields{field("choices", &StreamChunk::choices)};
};

template <>
struct RecordDescriptor<OpenAiModelEntry> {
  static constexpr std::string_view kName = "OpenAiModelEntry";
  static constexpr std::tuple kFields{field("id", &OpenAiModelEntry::id)};
};
template <>
struct RecordDescriptor<OpenAiModelsResponse> {
  static constexpr std::string_view kName = "OpenAiModelsResponse";
  static constexpr std::tuple kFields{field("data", &OpenAiModelsResponse::data)};
};
// The shape equals the OpenAI-style list, a "data" array of objects with an "id", but the types
// stay separate, so one provider's table can change without touching the other's.
template <>
struct RecordDescriptor<AnthropicModelEntry> {
  static constexpr std::string_view kName = "AnthropicModelEntry";
  static constexpr std::tuple kFields{field("id", &AnthropicModelEntry::id)};
};
template <>
struct RecordDescriptor<AnthropicModelsResponse> {
  static constexpr std::string_view kName = "AnthropicModelsResponse";
  static constexpr std::tuple kFields{field("data", &AnthropicModelsResponse::data)};
};

// The default marker lets a block without "text" pass as an empty string, so one tool-use block
// does not make the whole reply unreadable.
template <>
struct RecordDescriptor<MessageBlock> {
  static constexpr std::string_view kName = "MessageBlock";
  static constexpr std::tuple kFields{field("text", &MessageBlock::text, kByDefault)};
};
// Here "content" is a list of blocks, while in ChatChoiceMessage it is a string and in Candidate
// an object. The same key needs a different member type in each table.
template <>
struct RecordDescriptor<MessageResponse> {
  static constexpr std::string_view kName = "MessageResponse";
  static constexpr std::tuple kFields{field("content", &MessageResponse::content)};
};

// Unlike MessageBlock, a part keeps the difference between no text and empty text, which
// generate_response_text relies on when it skips parts.
template <>
struct RecordDescriptor<CandidatePart> {
  static constexpr std::string_view kName = "CandidatePart";
  static constexpr std::tuple kFields{field("text", &CandidatePart::text)};
};
template <>
struct RecordDescriptor<CandidateContent> {
  static constexpr std::string_view kName = "CandidateContent";
  static constexpr std::tuple kFields{field("parts", &CandidateContent::parts)};
};
template <>
struct RecordDescriptor<Candidate> {
  static constexpr std::string_view kName = "Candidate";
  static constexpr std::tuple kFields{field("content", &Candidate::content)};
};
template <>
struct RecordDescriptor<GenerateResponse> {
  static constexpr std::string_view kName = "GenerateResponse";
  static constexpr std::tuple kFields{field("candidates", &GenerateResponse::candidates)};
};

}  // namespace korvelt::records

namespace korvelt {

void write_json(json::JsonWriter& writer, const ChatMessage& message) { records::write_record(writer, message); }

// Three fixed shapes: a shape never carries a key of another.
void write_json(json::JsonWriter& writer, const ChatRequestBody& body) {
  using Shape = ChatRequestBody::Shape;
  // The key is written on its own because the message list has to follow as its value; nothing may
  // be written between this line and the next.
  writer.begin_object().member("model", body.model).key("messages");
  records::write_member(writer, body.messages);
  // The test excludes only kPlain, so a shape added later would carry a temperature unless this
  // line changes. As it stands, kPlain gives model and messages, kWithTemperature adds
  // temperature, and kStreamed adds both temperature and "stream": true.
  if (body.shape != Shape::kPlain) writer.member("temperature", body.temperature);
  if (body.shape == Shape::kStreamed) writer.member("stream", true);
  writer.end_object();
}

// An object must already be open in the writer, and the caller closes it. The pieces "a" and "b"
// give "parts":[{"text":"a"},{"text":"b"}], and an empty list still writes the key, with an empty
// array.
void write_gemini_parts_field(json::JsonWriter& writer, const std::vector<std::string>& pieces) {
  writer.key("parts").begin_array();
  for (const auto& piece : pieces) writer.begin_object().member("text", piece).end_object();
  writer.end_array();
}

// Each nested reply type has its own overload, not just the outer ones, so that a list element or
// member object can be read by its type. A new reply type needs a table above, an overload here
// and its declaration in the header.
ReadStatus read_document_value(const records::DocumentNode& node, ChatChoiceMessage& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, ChatChoice& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, ChatBodyResp& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, StreamDelta& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, StreamChoice& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, StreamChunk& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, OpenAiModelEntry& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, OpenAiModelsResponse& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, AnthropicModelEntry& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, AnthropicModelsResponse& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, MessageBlock& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, MessageResponse& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, CandidatePart& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, CandidateContent& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, Candidate& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, GenerateResponse& out) { return records::read_record(node, out); }

// These instantiations generate read_document for the listed types in this source file, where the
// implementation header is included. A type read as a whole document elsewhere needs its own line
// here. CandidateContent is listed although it is also nested in Candidate, so it can be read on
// its own too.
template std::expected<ChatBodyResp, DocumentError> read_document(std::string_view);
template std::expected<StreamChunk, DocumentError> read_document(std::string_view);
template std::expected<OpenAiModelsResponse, DocumentError> read_document(std::string_view);
template std::expected<AnthropicModelsResponse, DocumentError> read_document(std::string_view);
template std::expected<MessageResponse, DocumentError> read_document(std::string_view);
template std::expected<CandidateContent, DocumentError> read_document(std::string_view);
template std::expected<GenerateResponse, DocumentError> read_document(std::string_view);

std::string generate_response_text(const GenerateResponse& response) {
  std::string text;
  for (const auto& candidate : response.candidates) {
    for (const auto& part : candidate.content.parts) {
      // A part without text is skipped, since dereferencing an empty optional is undefined. Parts
      // holding "Hel", nothing and "lo" give "Hello"; a reply with no candidates gives an empty
      // string.
      if (part.text) text += *part.text;
    }
  }
  return text;
}

}  // namespace korvelt
