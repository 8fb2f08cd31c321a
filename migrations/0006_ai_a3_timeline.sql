-- Events of a terminal session, shown on its timeline.
CREATE TABLE ai_timeline_events (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    conversation_id TEXT,
    run_id TEXT,
    event_type TEXT NOT NULL,
    title TEXT NOT NULL,
    detail TEXT,
    command TEXT,
    host_label TEXT,
    redacted INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);

CREATE INDEX idx_ai_timeline_session ON ai_timeline_events(session_id, created_at DESC);
CREATE INDEX idx_ai_timeline_created ON ai_timeline_events(created_at DESC);

UPDATE schema_meta SET value = 'a3_timeline' WHERE key = 'ai_version';
