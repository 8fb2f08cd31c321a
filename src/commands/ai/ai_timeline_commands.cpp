/*
 * Records and lists session timeline events and lists audit entries, each by handing a store call
 * to run_on_library. The lambdas fill in a default for an absent limit before the store sees it,
 * and the store does the rest.
 */
#include "commands/ai/ai_timeline_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "commands/ai/ai_library_command.h"
#include "records/ai_input_json.h"
#include "records/ai_library_record_json.h"
#include "services/ai/store/timeline_store.h"

namespace korvelt {

namespace {

using ai_library::run_on_library;
using OptionalLimit = std::optional<std::uint32_t>;

// Used only when the page sends no limit.
constexpr std::uint32_t kDefaultTimelineLimit = 100;
constexpr std::uint32_t kDefaultAuditLimit = 50;

CommandOutcome ai_timeline_record(const CommandContext& ctx) {
  return run_on_library<TimelineRecordInput>(
      ctx,
      [](const db::DbPool& pool, const TimelineRecordInput& input) { return ai::insert_timeline_event(pool, input); },
      "input");
}

CommandOutcome ai_timeline_list(const CommandContext& ctx) {
  return run_on_library<std::string, OptionalLimit>(
      ctx,
      [](const db::DbPool& pool, const std::string& session_id, const OptionalLimit& limit) {
        // value_or replaces an absent limit alone: none gives 100, 20 stays 20, and 0 goes to the
        // store as 0.
        return ai::list_timeline_events(pool, session_id, limit.value_or(kDefaultTimelineLimit));
      },
      "sessionId", "limit");
}

CommandOutcome ai_audit_list(const CommandContext& ctx) {
  return run_on_library<OptionalLimit>(
      ctx,
      [](const db::DbPool& pool, const OptionalLimit& limit) {
        // The audit trail has its own, smaller default: an absent limit asks for 50 entries across
        // sessions, as no session id is taken.
        return ai::list_audit_entries(pool, limit.value_or(kDefaultAuditLimit));
      },
      "limit");
}

}  // namespace

void register_ai_timeline_commands(Dispatcher& dispatcher) {
  dispatcher.add({"ai_timeline_record", CommandMode::kAsynchronous, ai_timeline_record});
  dispatcher.add({"ai_timeline_list", CommandMode::kAsynchronous, ai_timeline_list});
  dispatcher.add({"ai_audit_list", CommandMode::kAsynchronous, ai_audit_list});
}

}  // namespace korvelt
