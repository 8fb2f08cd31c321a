#pragma once
// The bodies exchanged with model providers that the system declares itself: the
// OpenAI-style chat request in its three shapes and, on the reply side, the few keys the
// providers' answers are read for (every other key of a reply is skipped). Plain data
// owned by the provider call.

#include <optional>
#include <string>
#include <vector>

namespace korvelt {

struct ChatMessage {
  std::string role;
  std::string content;
};

struct ChatRequestBody {
  enum class Shape { kPlain, kWithTemperature, kStreamed };
  static constexpr float kTemperature = 0.2f;

  Shape shape = Shape::kPlain;
  std::string model;
  std::vector<ChatMessage> messages;
  float temperature = kTemperature;  // written by the two shapes that carry it
};

// OpenAI-style chat completions, whole answer.
struct ChatChoiceMessage {
  std::string content;
};
struct ChatChoice {
  ChatChoiceMessage message;
};
struct ChatBodyResp {
  std::vector<ChatChoice> choices;
};

// OpenAI-style chat completions, one streamed chunk.
struct StreamDelta {
  std::optional<std::string> content;
};
struct StreamChoice {
  StreamDelta delta;
};
struct StreamChunk {
  std::vector<StreamChoice> choices;
};

// Model lists.
struct OpenAiModelEntry {
  std::string id;
};
struct OpenAiModelsResponse {
  std::vector<OpenAiModelEntry> data;
};
struct AnthropicModelEntry {
  std::string id;
};
struct AnthropicModelsResponse {
  std::vector<AnthropicModelEntry> data;
};

// Anthropic messages; a block without text (a tool use) reads as the empty text.
struct MessageBlock {
  std::string text;
};
struct MessageResponse {
  std::vector<MessageBlock> content;
};

// Gemini content generation.
struct CandidatePart {
  std::optional<std::string> text;
};
struct CandidateContent {
  std::vector<CandidatePart> parts;
};
struct Candidate {
  CandidateContent content;
};
struct GenerateResponse {
  std::vector<Candidate> candidates;
};

}  // namespace korvelt
