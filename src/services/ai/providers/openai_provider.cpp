/*
 * Asks for a chat completion either as one whole answer or as a stream. Both paths share the key
 * lookup, the body builder and openai_request, and differ in the body's shape and in who reads the
 * response. When streaming, the HTTP client calls back into an OpenAiStream, which splits the
 * bytes into payloads, appends each text piece to the answer and sends it to the target. The
 * joined answer is returned at the end, so both paths give the same kind of reply.
 */
#include "services/ai/providers/openai_provider.h"

#include "records/ai_run_record_writers.h"
#include "records/provider_document_json.h"
#include "services/ai/providers/chat_exchange.h"
#include "services/ai/providers/http_error.h"
#include "services/ai/providers/model_choice.h"
#include "services/ai/providers/stream_lines.h"
#include "services/http/http_status.h"

namespace korvelt::ai {

namespace {

constexpr std::string_view kMissingKey = "OpenAI API key is not configured.";
constexpr std::string_view kRequestFailed = "OpenAI request failed: ";

std::string chat_url(const ProviderServices& services) {
  return without_trailing_slashes(services.endpoints.openai_api_base) + "/v1/chat/completions";
}

// The address is checked before the request exists, so a refused one never has the key attached to
// it.
Result<http::Request> openai_request(const ProviderServices& services, const AiHttpClient& client,
                                     const ProviderKey& key, const ChatRequestBody& body) {
  std::string url = chat_url(services);
  if (auto checked = check_key_transport(url); !checked) return fail(checked.error());
  auto request = json_post(client, std::move(url), chat_request_json(body));
  add_bearer_key(request, key);
  return request;
}

// model is the fallback for a request without one; the name settled here is also what the reply
// reports, through body.model.
ChatRequestBody openai_body(const ChatRequest& request, const std::string& model, ChatRequestBody::Shape shape) {
  return chat_request_body(shape, model_to_send(request, model), std::string(system_prompt_for(request)),
                           request.user_message);
}

}  // namespace

Result<void> OpenAiProvider::check_ready() const {
  return require_stored_key("Add an OpenAI API key in AI Settings.");
}

Result<ProviderReply> OpenAiProvider::complete(const ChatRequest& request) const {
  const auto key = key_or(kMissingKey);
  if (!key) return fail(key.error());
  const auto body = openai_body(request, model_, ChatRequestBody::Shape::kWithTemperature);
  auto client = build_ai_http_client(*services_);
  if (!client) return fail(client.error());
  auto http_request = openai_request(*services_, *client, **key, body);
  if (!http_request) return fail(http_request.error());
  auto answer = exchange(*client, *http_request, kRequestFailed);
  if (!answer) return fail(answer.error());
  if (!answer->succeeded()) return fail(status_failure("OpenAI", answer->status, answer->error_body()));
  auto reply = read_reply<ChatBodyResp>(*answer, "OpenAI response parse failed: ");
  if (!reply) return fail(reply.error());
  return ProviderReply{first_choice_text(std::move(*reply)), body.model};
}

void emit_ai_stream_chunk(const StreamTarget& target, std::string_view delta, bool final) {
  if (final || delta.empty() || !target.emit) return;
  try {
    json::JsonWriter writer;
    write_json(writer, AiStreamDelta{target.run_id, target.conversation_id, std::string(delta)});
    target.emit("ai:stream", writer.take());
  } catch (const std::exception&) {
    // The answer goes on even when the page cannot be told.
  }
}

// The reading side of one streamed answer: the line buffer, the answer so far, and the
// body of a refusal.
struct OpenAiStream {
  explicit OpenAiStream(const StreamTarget& to) : target(to) {}

  const StreamTarget& target;
  StreamLineBuffer lines;
  std::string answer;
  long status = 0;
  std::string error_body;

  bool piece(std::string_view data) {
    // A refusal's body is not event data, so it is kept raw for the error message instead of going
    // through the line buffer. This relies on the head handler having set status before the first
    // piece.
    if (!http::is_success_status(status)) {
      error_body.append(data);
      return true;
    }
    lines.add_piece(data, [this](std::string_view payload) { take_payload(payload); });
    return true;
  }

  void take_payload(std::string_view payload) {
    auto chunk = read_document<StreamChunk>(payload);
    // A payload that does not read as a chunk is skipped and the stream goes on.
    if (!chunk) return;
    for (auto& choice : chunk->choices) {
      // Only the first choice that has content is used, even if that content is empty: with
      // contents none, "Hi", "Yo", just "Hi" is taken.
      if (!choice.delta.content) continue;
      if (!choice.delta.content->empty()) {
        answer += *choice.delta.content;
        emit_ai_stream_chunk(target, *choice.delta.content, false);
      }
      return;
    }
  }
};

Result<ProviderReply> stream_openai_reply(std::shared_ptr<const ProviderServices> services,
                                          const ChatRequest& request, const StreamTarget& target) {
  // The temporary provider gets no held key, so stream() reads it from the store.
  return OpenAiProvider(request.model.value_or("gpt-4o-mini"), std::move(services)).stream(request, target);
}

Result<ProviderReply> OpenAiProvider::stream(const ChatRequest& request, const StreamTarget& target) const {
  const auto key = key_or(kMissingKey);
  if (!key) return fail(key.error());
  const auto body = openai_body(request, model_, ChatRequestBody::Shape::kStreamed);
  auto client = build_ai_http_client(*services_);
  if (!client) return fail(client.error());
  auto http_request = openai_request(*services_, *client, **key, body);
  if (!http_request) return fail(http_request.error());

  // Both callbacks hold a reference to reading, so it has to stay alive until send() returns.
  OpenAiStream reading(target);
  const http::BodyHandler handler{[&reading](const http::ResponseHead& head) {
                                    reading.status = head.status;
                                    return true;
                                  },
                                  [&reading](std::string_view piece) { return reading.piece(piece); }};
  const auto sent = client->client->send(*http_request, handler);
  // Without a response head there is no status to report. An error that carries a head falls
  // through, so that a refusal is reported by its status first.
  if (!sent && !sent.error().head) return fail(AppError::setup(std::string(kRequestFailed) + sent.error().description));
  if (!http::is_success_status(reading.status)) {
    // A refusal body that broke off midway is left out, and only the status is reported.
    return fail(status_failure("OpenAI", reading.status, sent ? std::string_view(reading.error_body) : ""));
  }
  // The status was a success but the body broke off: the partial answer is dropped and the call
  // fails, though its deltas may already have been emitted.
  if (!sent) return fail(AppError::setup("OpenAI stream read failed: " + sent.error().description));
  return ProviderReply{std::move(reading.answer), body.model};
}

}  // namespace korvelt::ai
