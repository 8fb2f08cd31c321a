/*
 * Sorts single lower-case words into acts, reading verbs and things by looking them up in constant
 * lists, first taking English endings off where the question allows inflections. Most answers rest
 * on base_forms, which proposes candidate stems, and on among, which compares exactly; act_of then
 * keeps the strongest act of all candidates. Exact and inflected lookups are kept apart on
 * purpose: the first word of a name must be a read verb as listed, while prose may say "returns"
 * or "queries". No state changes, so calls may come in any order, but a word with capitals matches
 * nothing.
 */
#include "services/risk/tool_words.h"

#include <algorithm>
#include <iterator>

namespace korvelt::tool_words {

namespace {

// These serve two tests: is_read_verb takes them exactly as written, is_prose_read_verb in any
// inflection, so a new entry widens both. Some of them, such as "list" and "query", also stand in
// kThings and therefore pass as the object of another verb, as in "get_list".
constexpr std::string_view kReadVerbs[] = {"get",   "list", "read", "fetch",   "search",
                                           "describe", "query", "show", "view", "inspect"};

// What a description that only reads begins with, besides the read verbs.
constexpr std::string_view kProseReadVerbs[] = {"return", "retrieve", "find", "look", "open", "display", "browse", "count"};

// Words of action that change something where the tool runs: any of them needs the user's
// approval, whatever else the tool says.
constexpr std::string_view kMutatingWords[] = {
    "delete", "remove", "write", "create", "update", "deploy", "push", "purge", "drop", "kill",
    "set", "reset", "stop", "start", "restart", "replace", "execute", "exec", "run", "rerun",
    "eval", "spawn", "launch", "trigger", "invoke", "call", "insert", "upsert", "modify", "edit",
    "patch", "put", "move", "rename", "copy", "overwrite", "append", "add", "change", "apply",
    "install", "uninstall", "upgrade", "downgrade", "migrate", "commit", "merge", "rebase", "revert", "rollback",
    "restore", "destroy", "terminate", "shutdown", "reboot", "truncate", "wipe", "erase", "clear", "flush",
    "prune", "clean", "enable", "disable", "grant", "revoke", "lock", "unlock", "close",
    "reopen", "cancel", "approve", "reject", "assign", "unassign", "save", "import", "sync", "scale",
    "submit", "transfer", "unlink", "ban", "unban", "kick", "unblock", "mute", "unmute", "suspend",
    "resume", "pause", "unpause", "mark", "unmark", "subscribe", "unsubscribe", "archive", "unarchive", "dismiss",
    "resolve", "unpin", "unstar", "follow", "unfollow", "vote", "fork", "promote", "demote", "rotate",
    "renew", "regenerate", "refresh", "reload", "rebuild", "compile", "enqueue", "retry", "abort", "halt",
    "attach", "detach", "mount", "unmount", "provision", "deprovision", "allocate", "evict", "expire", "invalidate",
    "discard", "disconnect", "register", "unregister", "authorize", "login", "logout", "toggle", "click", "fill",
    "press", "navigate", "pay", "buy", "purchase", "reserve", "squash", "bump", "nuke", "forget",
    "withdraw", "refund", "shred", "deactivate", "activate", "detonate", "rm", "rmdir", "mkdir", "mv",
    "chmod", "chown", "chgrp", "mutate", "mutation", "deposit", "sell", "mint", "burn", "unpublish",
    "poweroff", "pkill", "sudo", "mkfs"};

// Words that act in a name but in prose mostly say what a thing is or how it looks
// ("may be empty", "formatted as JSON", "a content block").
constexpr std::string_view kNameOnlyMutatingWords[] = {"empty", "format", "block"};

// Words of action that reach other people or systems.
constexpr std::string_view kOutboundWords[] = {"send",  "post",  "publish", "notify", "upload",
                                               "forward", "reply", "invite", "share", "broadcast"};

// The things tools read, each standing for its plural and other inflections. Plurals of
// words of action are listed as written (runs, settings): in a name they are things.
constexpr std::string_view kThings[] = {
    "file", "folder", "directory", "cache", "dir", "path", "tree", "content", "contents", "issue", "status", "user",
    "log", "page", "record", "item", "entry", "list", "table", "row", "column", "schema", "database", "db",
    "result", "info", "information", "detail", "metadata", "stat", "stats", "metric", "config",
    "configuration", "setting", "settings", "option", "preference", "env", "environment", "variable",
    "weather", "forecast", "time", "date", "calendar", "event", "price", "quote", "balance", "account",
    "profile", "repo", "repository", "branch", "tag", "label", "release", "version", "commits", "diff",
    "blame", "review", "pull", "request", "comment", "thread", "discussion", "project", "board", "card",
    "task", "ticket", "job", "runs", "workflow", "pipeline", "build", "artifact", "package", "dependency",
    "module", "library", "doc", "document", "docs", "documentation", "note", "wiki", "article", "posts",
    "feed", "news", "message", "email", "mail", "inbox", "mailbox", "chat", "channel", "conversation",
    "contact", "member", "team", "group", "org", "organization", "role", "permission", "policy", "owner",
    "node", "graph", "edge", "entity", "relation", "observation", "memory", "knowledge", "fact", "topic",
    "host", "server", "service", "process", "container", "image", "pod", "cluster", "namespace", "deployment",
    "instance", "volume", "disk", "network", "port", "address", "ip", "dns", "domain", "route", "endpoint",
    "url", "link", "resource", "region", "zone", "bucket", "object", "key", "secret", "certificate", "cert",
    "token", "session", "connection", "device", "sensor", "alert", "alarm", "incident", "error", "exception",
    "trace", "span", "output", "input", "history", "activity", "changes", "updates", "replies", "summary",
    "report", "dashboard", "chart", "query", "search", "view", "structure", "type", "name", "id", "size",
    "count", "total", "sum", "average", "usage", "quota", "limit", "cost", "invoice", "order", "customer",
    "product", "catalog", "inventory", "stock", "ticker", "market", "rate", "currency", "location", "place",
    "map", "direction", "city", "country", "media", "video", "audio", "photo", "picture", "text", "word",
    "line", "code", "snippet", "symbol", "function", "class", "method", "definition", "reference", "test",
    "coverage", "readme", "license", "changelog", "http", "api", "json", "yaml", "xml", "csv", "pdf",
    "html", "markdown", "site", "web", "sheet", "spreadsheet", "cell", "range", "slide", "presentation",
    "form", "field", "value", "attribute", "property", "annotation", "prompt", "template", "example", "sample",
    "model", "dataset", "data", "health", "uptime", "state", "progress", "queue", "notification", "reaction",
    "star", "follower", "subscriber", "subscription", "plan", "space", "root", "tool", "capability", "help",
    "answer", "question", "translation", "language", "timezone", "clock", "number"};

// Words that qualify a thing in a name ("list_all_open_issues", "get_file_by_id").
constexpr std::string_view kQualifiers[] = {
    "a", "an", "the", "all", "any", "by", "for", "from", "in", "of", "on", "to", "with", "as", "at", "my",
    "me", "current", "recent", "latest", "last", "first", "next", "previous", "multiple", "single", "allowed",
    "available", "active", "open", "public", "own", "detailed", "full", "raw", "new", "top", "unread", "daily",
    "weekly", "monthly", "local", "remote", "global", "default", "specific", "related", "nested", "recursive",
    "tiny", "annotated", "structured", "simple", "basic", "extended"};

// None of these is a thing or a qualifier, so is_thing answers no for them and a caller has to ask
// is_conjunction separately.
constexpr std::string_view kConjunctions[] = {"and", "then", "or", "plus"};

// Words that make the next one not happen: "not", "never", and "won't" (split "won", "t").
constexpr std::string_view kNegations[] = {"not", "never", "no", "without", "cannot"};
// Each of these negates only with a "t" after it: "can delete" still acts, while "can't delete",
// split into "can", "t", "delete", does not.
constexpr std::string_view kNegatedAuxiliaries[] = {"don", "doesn", "didn", "won", "can", "couldn",
                                                    "wouldn", "shouldn", "isn", "aren", "wasn", "weren"};

// Compares whole words exactly, with no change of case or ending. It is constexpr so that the
// static_assert below can search the lists while compiling.
constexpr bool among(std::string_view word, const auto& words) {
  return std::ranges::find(words, word) != std::end(words);
}

// Checks the words only as listed, without base_forms. That is why "runs" may stand in kThings
// although "run" is a word of action, whereas "run" itself there would stop the build.
constexpr bool none_acts(const auto& words) {
  return std::ranges::none_of(words, [](std::string_view word) {
    return among(word, kMutatingWords) || among(word, kNameOnlyMutatingWords) || among(word, kOutboundWords);
  });
}
// A thing written as a word of action would let that word pass in a name.
static_assert(none_acts(kThings) && none_acts(kQualifiers), "a thing or qualifier that is a word of action");

bool has_digit(std::string_view word) {
  return std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

// Looks up one form exactly. The mutating lists come before the outbound one, so a word entered in
// both would count as mutating, the stronger act. With in_name false, "format" falls through to
// kNone.
Act act_of_base(std::string_view word, bool in_name) {
  if (among(word, kMutatingWords)) return Act::kMutating;
  if (in_name && among(word, kNameOnlyMutatingWords)) return Act::kMutating;
  if (among(word, kOutboundWords)) return Act::kOutbound;
  return Act::kNone;
}

}  // namespace

// Collects candidates without deciding which one is real English: "caches" gives "caches", "cache"
// and "cach". A candidate that is no word, like "cach", matches no list entry. Only one ending
// comes off each time, so "settings" yields "setting" but not "set".
std::vector<std::string> base_forms(std::string_view word) {
  std::vector<std::string> forms{std::string(word)};
  // "dropped" and "stopping" lose their doubled consonant with the ending.
  const auto add_stem = [&forms](std::string stem) {
    const std::size_t n = stem.size();
    // Both spellings are kept, because a double letter may belong to the verb: "stopping" needs
    // "stop" from "stopp", but "calling" needs "call" and not just "cal".
    if (n > 2 && stem[n - 1] == stem[n - 2]) forms.push_back(stem.substr(0, n - 1));
    forms.push_back(std::move(stem));
  };
  const auto strip = [&](std::string_view suffix, std::string_view ending) {
    // At least three letters must remain. "used" loses its "d" and becomes "use", but does not
    // lose "ed", which would leave only "us".
    if (word.size() <= suffix.size() + 2 || !word.ends_with(suffix)) return;
    std::string stem(word.substr(0, word.size() - suffix.size()));
    if (ending.empty()) {
      add_stem(std::move(stem));
    } else {
      forms.push_back(stem + std::string(ending));
    }
  };
  // The spelling does not tell which ending was added, so all are tried: "purges" finds "purge"
  // through "s", while "patches" finds "patch" through "es".
  for (const std::string_view suffix : {"s", "es", "d", "ed", "ing"}) strip(suffix, "");
  strip("ies", "y");
  strip("ied", "y");
  // Puts back the "e" that "ing" replaced: "writing" gives "writ" in the loop above and "write"
  // here.
  strip("ing", "e");
  return forms;
}

Act act_of(std::string_view word, bool in_name) {
  // This exact match has to come before any ending is taken off. In a name "runs" stops here as a
  // thing; in prose it goes on to "run" and is mutating. A form not listed, such as "deletes",
  // goes on in both cases.
  if (in_name && (among(word, kThings) || among(word, kQualifiers))) return Act::kNone;
  Act found = Act::kNone;
  // std::max relies on the order of the enumerators in Act, from kNone through kOutbound to
  // kMutating; reordering them would change which act wins.
  for (const auto& form : base_forms(word)) found = std::max(found, act_of_base(form, in_name));
  return found;
}

// Passes false for in_name, so "empty", "format" and "block" give kNone here, and so does
// "deleted", which no list holds in that form.
Act act_as_written(std::string_view word) { return act_of_base(word, false); }

bool is_read_verb(std::string_view word) { return among(word, kReadVerbs); }

// One matching form is enough: "queries" becomes "query" through the "ies" rule and is found in
// kReadVerbs.
bool is_prose_read_verb(std::string_view word) {
  return std::ranges::any_of(base_forms(word), [](const std::string& form) {
    return among(form, kReadVerbs) || among(form, kProseReadVerbs);
  });
}

// Qualifiers and words with digits do not count here, unlike in is_thing: "directories" is a noun
// through "directory", "recent" is not.
bool is_noun(std::string_view word) {
  return std::ranges::any_of(base_forms(word), [](const std::string& form) { return among(form, kThings); });
}

// A yes does not rule out an act: "setting" is a thing here, yet act_of finds "set" in it when it
// stands in prose. Callers that must exclude acts need act_of as well.
bool is_thing(std::string_view word) { return has_digit(word) || among(word, kQualifiers) || is_noun(word); }

bool is_conjunction(std::string_view word) { return among(word, kConjunctions); }

// Looks only at the words directly before `i`, which must not lie beyond the end of `words`. In
// "not permanently delete" the word before "delete" is "permanently", so "delete" is not negated
// and its act still counts.
bool is_negated(const std::vector<std::string>& words, std::size_t i) {
  if (i == 0) return false;
  if (among(words[i - 1], kNegations)) return true;
  // For "won", "t", "delete" with i = 2, words[1] is "t" and words[0] is "won", so the answer is
  // true. The check i >= 2 keeps the second look back inside the vector.
  return i >= 2 && words[i - 1] == "t" && among(words[i - 2], kNegatedAuxiliaries);
}

}  // namespace korvelt::tool_words
