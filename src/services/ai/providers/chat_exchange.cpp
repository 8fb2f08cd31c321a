/*
 * Builds the requests chat providers send and reads what comes back. A provider wraps its JSON
 * body with json_post, adds its key header, calls exchange and passes a successful answer to
 * read_reply. Once a response head has arrived, exchange returns an answer even if the body broke
 * off, so the caller can still judge the status, and read_reply turns the recorded body error into
 * a failure.
 */
#include "services/ai/providers/chat_exchange.h"

#include "records/provider_document_json.h"
#include "services/ai/system_prompts.h"

namespace korvelt::ai {

std::string_view system_prompt_for(const ChatRequest& request) { return chat_mode_system_prompt(request); }

ChatRequestBody chat_request_body(ChatRequestBody::Shape shape, std::string model, std::string system_text,
                                  std::string user_text) {
  ChatRequestBody body;
  body.shape = shape;
  body.model = std::move(model);
  body.messages = {{"system", std::move(system_text)}, {"user", std::move(user_text)}};
  return body;
}

std::string chat_request_json(const ChatRequestBody& body) {
  json::JsonWriter writer;
  write_json(writer, body);
  return writer.take();
}

// Callers append paths that begin with "/", such as "/v1/messages", so a base ending in a slash
// would give a doubled one.
std::string without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

http::Request json_post(const AiHttpClient& client, std::string url, std::string body) {
  auto request = client.new_request(http::Method::kPost, std::move(url));
  request.headers.push_back({"content-type", "application/json"});
  request.body = std::move(body);
  return request;
}

void add_key_header(http::Request& request, std::string name, std::string_view value) {
  request.headers.push_back({std::move(name), std::string(value), true});
}

void add_bearer_key(http::Request& request, const ProviderKey& key) {
  add_key_header(request, "Authorization", "Bearer " + key.value());
}

Result<Exchange> exchange(const AiHttpClient& client, const http::Request& request, std::string_view request_failed) {
  Exchange answer;
  // Both callbacks write into the local answer by reference, so the handler must not be used after
  // this function returns.
  const http::BodyHandler handler{[&answer](const http::ResponseHead& head) {
                                    answer.status = head.status;
                                    return true;
                                  },
                                  [&answer](std::string_view piece) {
                                    answer.body.append(piece);
                                    return true;
                                  }};
  const auto sent = client.client->send(request, handler);
  if (sent) return answer;
  const auto& failure = sent.error();
  // Without a head there is no status to judge, so this is the one case that fails outright.
  if (!failure.head) return fail(AppError::setup(std::string(request_failed) + failure.description));
  answer.status = failure.head->status;
  // The part received so far is dropped so that it cannot pass for a whole body. The status stays:
  // a 503 whose body broke off is still a 503 to a provider that retries on it.
  answer.body.clear();
  answer.body_error = failure.description;
  return answer;
}

std::string first_choice_text(ChatBodyResp reply) {
  // The record is taken by value, which lets the text be moved out instead of copied.
  return reply.choices.empty() ? std::string() : std::move(reply.choices.front().message.content);
}

template <typename T>
Result<T> read_reply(const Exchange& answer, std::string_view parse_failed) {
  // A 2xx status can come with a body that broke off, so this is tested before parsing; the
  // emptied body would otherwise be reported as a parse error that hides the cause.
  if (answer.body_error) return fail(AppError::setup(std::string(parse_failed) + *answer.body_error));
  auto record = read_document<T>(answer.body);
  if (!record) return fail(AppError::setup(std::string(parse_failed) + record.error().text));
  return std::move(*record);
}

// The template's body is visible only in this source file, so each record type used elsewhere
// needs a line here; without one, its callers do not link.
template Result<ChatBodyResp> read_reply<ChatBodyResp>(const Exchange&, std::string_view);
template Result<MessageResponse> read_reply<MessageResponse>(const Exchange&, std::string_view);
template Result<GenerateResponse> read_reply<GenerateResponse>(const Exchange&, std::string_view);
template Result<OpenAiModelsResponse> read_reply<OpenAiModelsResponse>(const Exchange&, std::string_view);
template Result<AnthropicModelsResponse> read_reply<AnthropicModelsResponse>(const Exchange&, std::string_view);

}  // namespace korvelt::ai
