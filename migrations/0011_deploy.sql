-- Deploy profiles: a local project folder sent to a saved host.
CREATE TABLE deploy_profiles (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    host_id TEXT NOT NULL REFERENCES hosts(id) ON DELETE CASCADE,
    local_path TEXT NOT NULL,
    remote_path TEXT NOT NULL,
    environment TEXT NOT NULL DEFAULT 'development' CHECK(environment IN ('development', 'staging', 'production')),
    branch TEXT NOT NULL DEFAULT 'main',
    sync_strategy TEXT NOT NULL DEFAULT 'rsync' CHECK(sync_strategy IN ('rsync', 'git_push', 'sftp')),
    exclude_patterns TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(exclude_patterns)),
    last_local_revision TEXT,
    last_local_branch TEXT,
    last_local_dirty INTEGER NOT NULL DEFAULT 0,
    last_remote_revision TEXT,
    last_remote_probe_at INTEGER,
    last_status_json TEXT NOT NULL DEFAULT '{}' CHECK(json_valid(last_status_json)),
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    last_used_at INTEGER
);

CREATE INDEX idx_deploy_profiles_host ON deploy_profiles(host_id);
CREATE INDEX idx_deploy_profiles_updated ON deploy_profiles(updated_at DESC);

INSERT INTO schema_meta (key, value) VALUES ('deploy_version', 'd0');
