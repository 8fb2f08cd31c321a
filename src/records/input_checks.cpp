/*
 * Checks and normalises the records a user submits, and checks connection targets and environment
 * variable names. Each validator takes its record by value, edits that copy and returns it, so a
 * failure part way through hands back an error and never a half-normalised record. The small
 * helpers report through Result<void>, and the validators pass on the first error they meet. The
 * order of steps matters: required texts are trimmed before they are tested for content, and
 * optional ones before code depends on their presence.
 */
#include "records/input_checks.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace korvelt {

namespace {

// The text limits here are compared with size(), so they count bytes: an accented letter that
// takes two bytes in UTF-8 uses up two. A text exactly at its limit passes.
constexpr std::size_t kSnippetCommandLimit = 10'000;
constexpr std::size_t kSnippetNameLimit = 80;
constexpr std::size_t kSnippetTagLimit = 8;
constexpr std::size_t kFontFamilyLimit = 120;

// Trims `text` in place; a blank result fails with "{field} is required.".
Result<void> require_text(std::string& text, std::string_view field) {
  // The trimmed text is stored back, so checks that run after this one measure and test it without
  // the outer blanks.
  text = trim_text(text);
  if (text.empty()) return fail(AppError::required(field));
  return {};
}

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& allowed) {
  // The match is exact and case-sensitive: "Dark" is not "dark".
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

bool has_control_character(std::string_view text) {
  // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 letters, would be
  // negative there and count as control characters. DEL (0x7F) is not caught.
  return std::any_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
}

Result<void> too_long(std::string_view field, std::size_t limit) {
  // Whole-number division, so a limit should be a multiple of 1024: 4096 prints as 4, but 10,000
  // would print as 9.
  return fail(AppError::validation(std::string(field) + " must be at most " + std::to_string(limit / 1024) + " KiB."));
}

}  // namespace

// The bounds hold views, not copies, so the texts they refer to must stay alive and unchanged
// during the call. Bounds are tested in the order given, which decides the field named when
// several are too long.
Result<void> check_text_sizes(std::initializer_list<TextBound> bounds) {
  for (const auto& bound : bounds) {
    if (bound.text.size() > bound.limit) return too_long(bound.field, bound.limit);
  }
  return {};
}

// The error carries the shared field name and does not tell which element was too long. An empty
// list passes.
Result<void> check_text_sizes(std::string_view field, std::size_t limit, const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    if (text.size() > limit) return too_long(field, limit);
  }
  return {};
}

Result<void> check_connect_target(std::string_view address, std::string_view username) {
  if (has_control_character(address)) {
    return fail(AppError::validation("Host address must not contain control characters."));
  }
  if (has_control_character(username)) {
    return fail(AppError::validation("Username must not contain control characters."));
  }
  return {};
}

Result<HostInput> validate_host_input(HostInput input) {
  // Sizes are tested before trimming, so surrounding blanks count towards the limit here.
  if (auto r = check_text_sizes({{"Host label", kLineTextLimit, input.label},
                                 {"Host address", kLineTextLimit, input.address},
                                 {"Username", kLineTextLimit, input.username},
                                 {"Group", kLineTextLimit, optional_text(input.group_id)},
                                 {"Key", kLineTextLimit, optional_text(input.key_id)},
                                 {"Colour", kLineTextLimit, optional_text(input.color)},
                                 {"Jump host", kLineTextLimit, optional_text(input.proxy_jump_host_id)},
                                 {"Host notes", kBodyTextLimit, optional_text(input.notes)}});
      !r) {
    return fail(r.error());
  }
  if (auto r = check_text_sizes("Tag", kLineTextLimit, input.tags); !r) return fail(r.error());
  if (auto r = require_text(input.label, "Host label"); !r) return fail(r.error());
  if (auto r = require_text(input.address, "Host address"); !r) return fail(r.error());
  if (auto r = require_text(input.username, "Username"); !r) return fail(r.error());
  // Runs after the trims, so it judges the texts that will be returned.
  if (auto r = check_connect_target(input.address, input.username); !r) return fail(r.error());
  // The port is a 16-bit unsigned number, so 0 is the one value outside the range that can get
  // this far.
  if (input.port == 0) return fail(AppError::validation("Port must be between 1 and 65535."));
  // Trimmed before the test below, so that a key id of blanks counts as no key and cannot satisfy
  // key authentication.
  input.key_id = trim_optional_text(std::move(input.key_id));
  if (!input.key_id && input.auth_method == AuthMethod::kKey) {
    return fail(AppError::validation("Select a private key for key authentication."));
  }
  input.tags = normalize_tag_list(std::move(input.tags));
  input.group_id = trim_optional_text(std::move(input.group_id));
  input.notes = trim_optional_text(std::move(input.notes));
  // A key id left over from another authentication method is dropped, so a returned record has a
  // key id exactly when its method is kKey.
  if (input.auth_method != AuthMethod::kKey) input.key_id.reset();
  auto color = normalize_color(std::move(input.color));
  // Tests whether normalising failed, not whether there is a colour; an absent colour is an
  // ordinary value inside the result.
  if (!color) return fail(color.error());
  input.color = std::move(*color);
  input.proxy_jump_host_id = trim_optional_text(std::move(input.proxy_jump_host_id));
  return input;
}

Result<GroupInput> validate_group_input(GroupInput input) {
  if (auto r = check_text_sizes(
          {{"Group name", kLineTextLimit, input.name}, {"Colour", kLineTextLimit, optional_text(input.color)}});
      !r) {
    return fail(r.error());
  }
  if (auto r = require_text(input.name, "Group name"); !r) return fail(r.error());
  auto color = normalize_color(std::move(input.color));
  if (!color) return fail(color.error());
  input.color = std::move(*color);
  return input;
}

Result<SnippetInput> validate_snippet_input(SnippetInput input) {
  // Unlike the host check, this one trims first, so an 80-byte name with blanks around it still
  // fits the limit below.
  if (auto r = require_text(input.name, "Snippet name"); !r) return fail(r.error());
  if (auto r = require_text(input.command, "Snippet command"); !r) return fail(r.error());
  if (input.command.size() > kSnippetCommandLimit) {
    return fail(AppError::validation("Keep snippet commands under 10,000 characters."));
  }
  if (input.name.size() > kSnippetNameLimit) {
    return fail(AppError::validation("Keep snippet names under 80 characters."));
  }
  if (auto r = check_text_sizes("Tag", kLineTextLimit, input.tags); !r) return fail(r.error());
  if (auto r = check_text_sizes({{"Snippet description", kBodyTextLimit, optional_text(input.description)}}); !r) {
    return fail(r.error());
  }
  input.tags = normalize_tag_list(std::move(input.tags));
  // Counts the normalised list, not the list as sent, so the limit applies to what will be
  // returned.
  if (input.tags.size() > kSnippetTagLimit) {
    return fail(AppError::validation("Use at most eight tags per snippet."));
  }
  input.description = trim_optional_text(std::move(input.description));
  return input;
}

// The allowed names appear both in the arrays and in the error texts; change them together. The
// three confirm, update and telemetry flags and the three restore, reconnect and deploy flags pass
// through untouched, since either value is valid.
Result<SettingsInput> validate_settings(SettingsInput input) {
  static constexpr std::array<std::string_view, 5> kThemes = {"system", "light", "dark", "solarized-dark",
                                                              "one-dark"};
  static constexpr std::array<std::string_view, 3> kCursorStyles = {"block", "underline", "bar"};

  input.theme = trim_text(input.theme);
  if (!is_one_of(input.theme, kThemes)) {
    return fail(AppError::validation("Theme must be system, light, dark, solarized-dark, or one-dark."));
  }
  if (auto r = require_text(input.font_family, "Font family"); !r) return fail(r.error());
  if (input.font_family.size() > kFontFamilyLimit) {
    return fail(AppError::validation("Keep font family names under 120 characters."));
  }
  // Both ends are allowed: 8 and 32 pass, 7 and 33 fail.
  if (input.font_size < 8 || input.font_size > 32) {
    return fail(AppError::validation("Font size must be between 8 and 32."));
  }
  input.cursor_style = trim_text(input.cursor_style);
  if (!is_one_of(input.cursor_style, kCursorStyles)) {
    return fail(AppError::validation("Cursor style must be block, underline, or bar."));
  }
  if (input.scrollback < 100 || input.scrollback > 100'000) {
    return fail(AppError::validation("Scrollback must be between 100 and 100000."));
  }
  if (input.default_port == 0) return fail(AppError::validation("Default port must be between 1 and 65535."));
  if (auto r = check_text_sizes({{"Default user", kLineTextLimit, optional_text(input.default_user)},
                                 {"Local shell", kLineTextLimit, optional_text(input.local_shell)}});
      !r) {
    return fail(r.error());
  }
  input.default_user = trim_optional_text(std::move(input.default_user));
  input.local_shell = trim_optional_text(std::move(input.local_shell));
  return input;
}

Result<void> check_environment_name(std::string_view name) {
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // The emptiness test comes first because front() on an empty view is undefined. The explicit
  // ranges above keep the answer independent of the locale.
  bool valid = !name.empty() && is_letter(name.front());
  // Once false, valid stays false. "PATH_2" passes, "2PATH" already failed on its first character,
  // and "A=B" fails at the equals sign.
  for (const char c : name) valid = valid && (is_letter(c) || is_digit(c));
  if (valid) return {};
  return fail(AppError::validation(
      "Environment variable names may hold only letters, digits and underscores, and may not start with a digit."));
}

}  // namespace korvelt
