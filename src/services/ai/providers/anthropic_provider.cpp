/*
 * Sends a chat request to the Anthropic messages endpoint and turns the answer into a reply or a
 * failure. The key, model, client and address are settled first and the HTTP request is built
 * once; the loop then sends that same request until it succeeds, meets a status not worth
 * repeating or runs out of attempts. A failure without any answer, or a 2xx body that cannot be
 * read, ends the call without a retry.
 */
#include "services/ai/providers/anthropic_provider.h"

#include "records/provider_document_json.h"
#include "services/ai/providers/chat_exchange.h"
#include "services/ai/providers/http_error.h"
#include "services/ai/providers/model_choice.h"

namespace korvelt::ai {

namespace {

constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kFirstPause{800};

// Statuses that tend to pass by themselves: rate limiting, gateway trouble and, with 529,
// Anthropic's own overload answer.
bool is_retryable(long status) { return status == 429 || status == 502 || status == 503 || status == 529; }

std::string messages_body(const ChatRequest& request, const std::string& model) {
  const bool quick = request.generate_kind && *request.generate_kind == "quick_command";
  json::JsonWriter writer;
  writer.begin_object()
      .member("model", model)
      .member("max_tokens", quick ? 256 : 1024)
      .member("system", system_prompt_for(request))
      .key("messages")
      .begin_array();
  write_json(writer, ChatMessage{"user", request.user_message});
  writer.end_array().end_object();
  return writer.take();
}

std::string joined_text(const MessageResponse& response) {
  std::string text;
  for (const auto& block : response.content) text += block.text;
  return text;
}

}  // namespace

Result<void> AnthropicProvider::check_ready() const {
  return require_stored_key("Add an Anthropic API key in AI Settings.");
}

Result<ProviderReply> AnthropicProvider::complete(const ChatRequest& request) const {
  const auto key = key_or("Anthropic API key is not configured.");
  if (!key) return fail(key.error());
  const std::string model = model_to_send(request, model_);
  auto client = build_ai_http_client(*services_);
  if (!client) return fail(client.error());
  std::string url = without_trailing_slashes(services_->endpoints.anthropic_api_base) + "/v1/messages";
  // Runs before the key header is added, so an address that fails the check never gets a request
  // carrying the key.
  if (auto checked = check_key_transport(url); !checked) return fail(checked.error());
  auto http_request = json_post(*client, std::move(url), messages_body(request, model));
  add_key_header(http_request, "x-api-key", (*key)->value());
  http_request.headers.push_back({"anthropic-version", std::string(kAnthropicVersion)});

  for (int attempt = 0;; ++attempt) {
    auto answer = exchange(*client, http_request, "Anthropic request failed: ");
    if (!answer) return fail(answer.error());
    if (answer->succeeded()) {
      auto reply = read_reply<MessageResponse>(*answer, "Anthropic response parse failed: ");
      if (!reply) return fail(reply.error());
      return ProviderReply{joined_text(*reply), model};
    }
    // attempt counts from 0, so the third answer (attempt 2) is final and its status is reported
    // even if it is retryable.
    if (!is_retryable(answer->status) || attempt + 1 >= kAttempts) {
      return fail(map_provider_http_error("Anthropic", answer->status, answer->error_body()));
    }
    // The pause doubles: 800 ms after the first answer, 1600 ms after the second.
    pause_before_retry(*services_, kFirstPause * (1 << attempt));
  }
}

}  // namespace korvelt::ai
