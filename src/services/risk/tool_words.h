#pragma once
// The words the tool rule knows, and the one place where English inflections are taken off:
// "Copies", "modified", "dropped", "entries" and "withdrawing" are read as "copy", "modify",
// "drop", "entry" and "withdraw", in names and descriptions alike. Words are lower case.
// Pure; the lists are constant, so every function may be called from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace korvelt::tool_words {

enum class Act { kNone, kOutbound, kMutating };

// The word itself first, then each form it may be an inflection of.
std::vector<std::string> base_forms(std::string_view word);

// The strongest act of the word or of a base form. In a name, words that act only there
// (empty, format, block: in prose mostly what a thing is or looks like) count too, and a
// word the rule knows as a thing written exactly so (runs, settings) does not act.
Act act_of(std::string_view word, bool in_name);

// The act of the word as written, no inflection taken off.
Act act_as_written(std::string_view word);

// A verb that reads, as the first word of a name (exact).
bool is_read_verb(std::string_view word);
// A verb that reads, in any inflection, as prose begins a description ("Returns", "Open").
bool is_prose_read_verb(std::string_view word);
// A thing, not an act: a noun of the things tools read (any inflection), a word that
// qualifies one (all, recent, by), or a word holding a digit (v2, s3).
bool is_thing(std::string_view word);
// A noun of the things tools read, in any inflection.
bool is_noun(std::string_view word);
bool is_conjunction(std::string_view word);
// True when the word at `i` is negated by the word(s) just before it ("not", "won't").
bool is_negated(const std::vector<std::string>& words, std::size_t i);

}  // namespace korvelt::tool_words
