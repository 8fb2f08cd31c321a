/*
 * Sends one chat question as a generateContent call and turns the answer into a reply. complete()
 * is a chain in which a failing step returns its error at once: key, address check, client,
 * exchange, status, parse. The key comes first, so a missing one ends the call before a client is
 * built.
 */
#include "services/ai/providers/gemini_provider.h"

#include "records/provider_document_json.h"
#include "services/ai/providers/chat_exchange.h"
#include "services/ai/providers/http_error.h"
#include "services/ai/providers/model_choice.h"

namespace korvelt::ai {

namespace {

// The system prompt goes in its own systemInstruction object, not as a turn in contents, which
// holds a single user turn.
std::string generate_body(const ChatRequest& request) {
  json::JsonWriter writer;
  writer.begin_object().key("contents").begin_array().begin_object().member("role", "user");
  write_gemini_parts_field(writer, {request.user_message});
  writer.end_object().end_array().key("systemInstruction").begin_object();
  write_gemini_parts_field(writer, {std::string(system_prompt_for(request))});
  writer.end_object()
      .key("generationConfig")
      .begin_object()
      .member("temperature", ChatRequestBody::kTemperature)
      .end_object()
      .end_object();
  return writer.take();
}

}  // namespace

Result<void> GeminiProvider::check_ready() const {
  return require_stored_key("Add a Gemini API key in AI Settings.");
}

Result<ProviderReply> GeminiProvider::complete(const ChatRequest& request) const {
  const auto key = key_or("Gemini API key is not configured.");
  if (!key) return fail(key.error());
  const std::string model = model_to_send(request, model_);
  std::string url = without_trailing_slashes(services_->endpoints.gemini_models_base) + "/" + model + ":generateContent";
  // Has to run before the key header is added and before url is moved into the request.
  if (auto checked = check_key_transport(url); !checked) return fail(checked.error());
  auto client = build_ai_http_client(*services_);
  if (!client) return fail(client.error());
  auto http_request = json_post(*client, std::move(url), generate_body(request));
  add_key_header(http_request, "x-goog-api-key", (*key)->value());
  auto answer = exchange(*client, http_request, "Gemini request failed: ");
  if (!answer) return fail(answer.error());
  // Checked before parsing, because a refusal's body is reported as text and not read as a
  // GenerateResponse.
  if (!answer->succeeded()) return fail(status_failure("Gemini", answer->status, answer->error_body()));
  auto reply = read_reply<GenerateResponse>(*answer, "Gemini response parse failed: ");
  if (!reply) return fail(reply.error());
  return ProviderReply{generate_response_text(*reply), model};
}

}  // namespace korvelt::ai
