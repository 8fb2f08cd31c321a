#pragma once
// The pieces every provider exchange shares: the system prompt of a request, the JSON
// bodies, the key headers, one POST or GET with its failure texts, and reading the
// answer into its record. Stateless helpers on the caller's worker.

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "records/provider_documents.h"
#include "services/ai/providers/provider_services.h"
#include "services/http/http_client.h"

namespace korvelt::ai {

std::string_view system_prompt_for(const ChatRequest& request);

ChatRequestBody chat_request_body(ChatRequestBody::Shape shape, std::string model, std::string system_text,
                                  std::string user_text);
std::string chat_request_json(const ChatRequestBody& body);

// The address with every trailing "/" removed.
std::string without_trailing_slashes(std::string_view url);

http::Request json_post(const AiHttpClient& client, std::string url, std::string body);
void add_key_header(http::Request& request, std::string name, std::string_view value);
void add_bearer_key(http::Request& request, const ProviderKey& key);

// One answer as the providers judge it: the status and the body, or why the body could
// not be read after the head arrived.
struct Exchange {
  long status = 0;
  std::string body;
  std::optional<std::string> body_error;

  bool succeeded() const { return status >= 200 && status < 300; }
  // A body that could not be read counts as empty.
  std::string_view error_body() const { return body_error ? std::string_view() : std::string_view(body); }
};

// SETUP "{request_failed}{error}" when no answer head arrived.
Result<Exchange> exchange(const AiHttpClient& client, const http::Request& request, std::string_view request_failed);

// The content of the first choice; no choices is the empty answer.
std::string first_choice_text(ChatBodyResp reply);

// The record read from a 2xx body; SETUP "{parse_failed}{error}" when it cannot be read.
template <typename T>
Result<T> read_reply(const Exchange& answer, std::string_view parse_failed);

}  // namespace korvelt::ai
