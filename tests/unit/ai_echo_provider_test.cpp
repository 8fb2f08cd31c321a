/*
 * Compares the whole reply of EchoProvider with text built by hand, so a changed word, order or
 * blank line fails a test. The tables put kHead before and kTail after the part under test, and
 * with_selection builds requests that carry nothing but a selection and its source. The last test
 * searches for fragments instead, as only the replaced secret matters there.
 */
#include <gtest/gtest.h>

#include "services/ai/providers/echo_provider.h"

namespace korvelt::ai {
namespace {

constexpr const char* kHead = "Korvelt AI echo mode \u2014 no remote provider was contacted.\n\n";
constexpr const char* kTail = "\nConfigure a provider in Settings \u2192 Korvelt AI to get real answers.";

ChatRequest with_selection(std::string text, std::string source = "terminal") {
  ChatRequest request;
  request.selection = ContextSelection{std::move(source), std::move(text)};
  return request;
}

TEST(AiEchoProviderTest, RepeatsWhatTheRequestCarried) {
  ChatRequest question;
  question.user_message = "  list files  ";
  ChatRequest blank;
  blank.user_message = " \t ";
  ChatRequest unnamed_host;
  unnamed_host.host = ContextHost{};
  // 300 characters exceed the limit, so the header must report the 240 shown, not the length of
  // the selection.
  ChatRequest long_selection = with_selection(std::string(300, 'x'));

  const struct {
    const char* reason;
    ChatRequest request;
    std::string text;
  } cases[] = {
      {"the trimmed question", question, std::string(kHead) + "You asked: list files\n\n" + kTail},
      {"a blank question is left out", blank, std::string(kHead) + kTail},
      {"a host without label and address", unnamed_host, std::string(kHead) + "Host: (unnamed) (?)\n" + kTail},
      {"a long selection shows 240 characters", long_selection,
       std::string(kHead) + "Context (terminal, 240 chars shown): " + std::string(240, 'x') + "\n\n" + kTail},
  };
  for (const auto& c : cases) {
    const auto reply = EchoProvider().complete(c.request);
    ASSERT_TRUE(reply) << c.reason;
    EXPECT_EQ(reply->text, c.text) << c.reason;
    EXPECT_EQ(reply->model, "echo") << c.reason;
  }
}

TEST(AiEchoProviderTest, MarksRiskySelections) {
  const struct {
    std::string selection;
    std::string risk_line;
  } cases[] = {
      {"sudo rm -rf /", "\nThe selected text looks destructive. Reasons: Pattern matches a destructive command.\n"},
      {"sudo apt install curl",
       "\nThe selected text looks medium. Reasons: Uses sudo, package, or service-modifying actions.\n"},
      {"ls -la", ""},
  };
  for (const auto& c : cases) {
    const auto reply = EchoProvider().complete(with_selection(c.selection));
    ASSERT_TRUE(reply);
    // The selections are shorter than 240 characters, so the count is their full size: "ls -la"
    // gives 6. An empty risk_line then demands that no risk sentence appears at all.
    const std::string context = "Context (terminal, " + std::to_string(c.selection.size()) +
                                " chars shown): " + c.selection + "\n\n";
    EXPECT_EQ(reply->text, std::string(kHead) + context + c.risk_line + kTail) << c.selection;
  }
}

TEST(AiEchoProviderTest, ASecretInTheSelectionIsNeverRepeated) {
  ChatRequest request = with_selection("export OPENAI_API_KEY=sk-abcdefghijklmnopqrstuvwxyz123456");
  // A requested model must not show up in the reply, whose model stays "echo".
  request.model = "gpt-4o";
  const auto reply = EchoProvider().complete(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text.find("sk-abcdefghijklmnopqrstuvwxyz123456"), std::string::npos);
  // Without this check the test would also pass if the whole selection were dropped.
  EXPECT_NE(reply->text.find("export OPENAI_API_KEY=[redacted:openai_key]"), std::string::npos);
  EXPECT_EQ(reply->model, "echo");
}

}  // namespace
}  // namespace korvelt::ai
