/*
 * Posts one chat completion to a configured server and reads the first choice back. The key is
 * optional: the address check and the bearer header apply only if there is one. OpenRouter demands
 * a key, then hands the request to a temporary OpenAiCompatibleProvider with its own base, so both
 * share one exchange path.
 */
#include "services/ai/providers/openai_compatible_provider.h"

#include "base/text.h"
#include "records/provider_document_json.h"
#include "services/ai/providers/chat_exchange.h"
#include "services/ai/providers/http_error.h"
#include "services/ai/providers/model_choice.h"

namespace korvelt::ai {

Result<void> OpenAiCompatibleProvider::check_ready() const {
  if (trim_text(base_url_).empty()) return fail(AppError::validation("Base URL is empty."));
  return {};
}

Result<ProviderReply> OpenAiCompatibleProvider::complete(const ChatRequest& request) const {
  const auto body = chat_request_body(ChatRequestBody::Shape::kPlain, model_to_send(request, model_),
                                      std::string(system_prompt_for(request)), request.user_message);
  auto client = build_ai_http_client(*services_);
  if (!client) return fail(client.error());
  std::string url = without_trailing_slashes(base_url_) + "/chat/completions";
  // Two levels of absence: no optional means the key was not looked up yet and is read now, while
  // an optional holding null means it was looked up and not found, so it is not read again.
  const HeldKey key = key_ ? *key_ : read_held_key(*services_, key_id_);
  if (key) {
    if (auto checked = check_key_transport(url); !checked) return fail(checked.error());
  }
  auto http_request = json_post(*client, std::move(url), chat_request_json(body));
  if (key) add_bearer_key(http_request, *key);
  auto answer = exchange(*client, http_request, "Local provider request failed: ");
  if (!answer) return fail(answer.error());
  if (!answer->succeeded()) {
    return fail(compatible_status_failure("Local provider", answer->status, answer->error_body(), base_url_));
  }
  auto reply = read_reply<ChatBodyResp>(*answer, "Local response parse failed: ");
  if (!reply) return fail(reply.error());
  return ProviderReply{first_choice_text(std::move(*reply)), body.model};
}

Result<void> OpenRouterProvider::check_ready() const {
  return require_stored_key("Add an OpenRouter API key in AI Settings.");
}

Result<ProviderReply> OpenRouterProvider::complete(const ChatRequest& request) const {
  auto key = key_or("OpenRouter API key is not configured.");
  if (!key) return fail(key.error());
  // The key is passed on, so the inner provider does not read it again; model_ is only the
  // fallback, and the request's own model still wins inside.
  const OpenAiCompatibleProvider compatible(services_->endpoints.openrouter_api_base, model_, "openrouter", services_,
                                            std::move(*key));
  return compatible.complete(request);
}

}  // namespace korvelt::ai
