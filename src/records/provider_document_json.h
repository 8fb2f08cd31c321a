#pragma once
// Writers of the chat request bodies and the Gemini parts list, readers of the providers'
// replies from their text (read_document<ChatBodyResp>(body) and so on; failures end in
// " at line L column C"), and the answer text of a Gemini reply. Pure functions.

#include <string>
#include <string_view>
#include <vector>

#include "records/json/document_reader.h"
#include "records/json/json_writer.h"
#include "records/json/value_reader.h"
#include "records/provider_documents.h"

namespace korvelt {

namespace records {
class DocumentNode;
}  // namespace records

void write_json(json::JsonWriter& writer, const ChatMessage& message);
void write_json(json::JsonWriter& writer, const ChatRequestBody& body);
// Appends the key "parts" and its list of {"text": piece} to the object being written.
void write_gemini_parts_field(json::JsonWriter& writer, const std::vector<std::string>& pieces);

ReadStatus read_document_value(const records::DocumentNode& node, ChatChoiceMessage& out);
ReadStatus read_document_value(const records::DocumentNode& node, ChatChoice& out);
ReadStatus read_document_value(const records::DocumentNode& node, ChatBodyResp& out);
ReadStatus read_document_value(const records::DocumentNode& node, StreamDelta& out);
ReadStatus read_document_value(const records::DocumentNode& node, StreamChoice& out);
ReadStatus read_document_value(const records::DocumentNode& node, StreamChunk& out);
ReadStatus read_document_value(const records::DocumentNode& node, OpenAiModelEntry& out);
ReadStatus read_document_value(const records::DocumentNode& node, OpenAiModelsResponse& out);
ReadStatus read_document_value(const records::DocumentNode& node, AnthropicModelEntry& out);
ReadStatus read_document_value(const records::DocumentNode& node, AnthropicModelsResponse& out);
ReadStatus read_document_value(const records::DocumentNode& node, MessageBlock& out);
ReadStatus read_document_value(const records::DocumentNode& node, MessageResponse& out);
ReadStatus read_document_value(const records::DocumentNode& node, CandidatePart& out);
ReadStatus read_document_value(const records::DocumentNode& node, CandidateContent& out);
ReadStatus read_document_value(const records::DocumentNode& node, Candidate& out);
ReadStatus read_document_value(const records::DocumentNode& node, GenerateResponse& out);

// The texts of every part of every candidate, in order, joined with nothing between them.
std::string generate_response_text(const GenerateResponse& response);

}  // namespace korvelt
