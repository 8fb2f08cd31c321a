/*
 * Composes a chat answer in one string, section by section: a notice, the question, the selection
 * excerpt, the host, a risk note and a settings hint, leaving out what the request has no data
 * for. The selection is redacted once, and that copy feeds both the excerpt and the risk check.
 * complete() wraps the text with the fixed model name "echo" and has no failure path.
 */
#include "services/ai/providers/echo_provider.h"

#include "base/text.h"
#include "base/utf8.h"
#include "services/redaction/redact.h"
#include "services/risk/command_risk.h"

namespace korvelt::ai {

namespace {

constexpr std::size_t kShownSelectionChars = 240;

// Counts UTF-8 code points by skipping continuation bytes: "é" is C3 A9, and A9 & C0 gives 80, so
// it counts once.
std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (const unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::string trim_end(std::string text) {
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string joined(const std::vector<std::string>& reasons) {
  std::string out;
  for (const auto& reason : reasons) out += (out.empty() ? "" : "; ") + reason;
  return out;
}

}  // namespace

std::string echo_reply_text(const ChatRequest& request) {
  std::string text = "Korvelt AI echo mode \u2014 no remote provider was contacted.\n\n";
  const std::string question = trim_text(request.user_message);
  if (!question.empty()) text += "You asked: " + question + "\n\n";
  // Only the redacted selection is repeated, so a secret in it never reaches the answer.
  std::optional<std::string> selection;
  if (request.selection) {
    selection = redact_secrets(request.selection->text).text;
    // Cut after redaction, so a secret crossing the limit was still whole when redact_secrets
    // looked for it.
    const std::string taken = selection->substr(0, utf8_prefix_bytes(*selection, kShownSelectionChars));
    text += "Context (" + request.selection->source + ", " + std::to_string(count_chars(taken)) +
            " chars shown): " + trim_end(taken) + "\n\n";
  }
  if (request.host) {
    text += "Host: " + request.host->label.value_or("(unnamed)") + " (" + request.host->address.value_or("?") +
            ")\n";
  }
  if (selection) {
    // Judged on the whole redacted selection, so a reason may come from text beyond the excerpt.
    if (const int level = command_risk_level(*selection); level != 0) {
      text += std::string("\nThe selected text looks ") + (level == 2 ? "destructive" : "medium") +
              ". Reasons: " + joined(classify_command_risk(*selection)) + ".\n";
    }
  }
  text += "\nConfigure a provider in Settings \u2192 Korvelt AI to get real answers.";
  return text;
}

Result<ProviderReply> EchoProvider::complete(const ChatRequest& request) const {
  return ProviderReply{echo_reply_text(request), "echo"};
}

}  // namespace korvelt::ai
