#pragma once
// The session timeline and the audit trail: ai_timeline_record (`input`), ai_timeline_list
// (`sessionId`, `limit` 100 when absent; oldest first) and ai_audit_list (`limit` 50 when
// absent; newest first). Each takes the assistant's service object as `state` and runs as
// its own asynchronous task; the store clamps the limits.

namespace korvelt {
class Dispatcher;
void register_ai_timeline_commands(Dispatcher& dispatcher);
}  // namespace korvelt
