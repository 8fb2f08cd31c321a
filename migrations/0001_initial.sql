-- Inventory, stored key pairs, snippets, trusted server keys, settings and schema markers.
PRAGMA foreign_keys = ON;

CREATE TABLE groups (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL COLLATE NOCASE UNIQUE,
    color TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

-- The private half of a key lives in the secret store under keychain_id, never here.
CREATE TABLE keys (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    fingerprint TEXT NOT NULL UNIQUE,
    algorithm TEXT NOT NULL,
    public_key TEXT NOT NULL,
    keychain_id TEXT NOT NULL,
    created_at INTEGER NOT NULL
);

-- A host that logs in with a key always names one; deleting a key still in use fails.
CREATE TABLE hosts (
    id TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    address TEXT NOT NULL,
    port INTEGER NOT NULL DEFAULT 22 CHECK(port BETWEEN 1 AND 65535),
    username TEXT NOT NULL,
    group_id TEXT REFERENCES groups(id) ON DELETE SET NULL,
    tags TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(tags)),
    notes TEXT,
    auth_method TEXT NOT NULL CHECK(auth_method IN ('password', 'key', 'agent')),
    key_id TEXT REFERENCES keys(id) ON DELETE SET NULL,
    color TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    last_used_at INTEGER,
    CHECK(auth_method != 'key' OR key_id IS NOT NULL)
);

CREATE INDEX idx_hosts_group ON hosts(group_id);
CREATE INDEX idx_hosts_sort ON hosts(sort_order, label);
CREATE INDEX idx_groups_sort ON groups(sort_order, name);

CREATE TABLE snippets (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    command TEXT NOT NULL,
    description TEXT,
    tags TEXT NOT NULL DEFAULT '[]' CHECK(json_valid(tags)),
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE TABLE known_hosts (
    id TEXT PRIMARY KEY,
    address TEXT NOT NULL,
    algorithm TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    key_type TEXT NOT NULL,
    first_seen_at INTEGER NOT NULL,
    last_seen_at INTEGER NOT NULL,
    UNIQUE(address, algorithm, fingerprint)
);

CREATE TABLE settings (
    id TEXT PRIMARY KEY,
    theme TEXT NOT NULL DEFAULT 'system',
    font_family TEXT NOT NULL DEFAULT 'JetBrains Mono',
    font_size INTEGER NOT NULL DEFAULT 14,
    cursor_style TEXT NOT NULL DEFAULT 'block',
    scrollback INTEGER NOT NULL DEFAULT 10000,
    default_port INTEGER NOT NULL DEFAULT 22,
    default_user TEXT,
    confirm_disconnect INTEGER NOT NULL DEFAULT 1,
    auto_update INTEGER NOT NULL DEFAULT 1,
    telemetry INTEGER NOT NULL DEFAULT 0,
    config TEXT NOT NULL DEFAULT '{}' CHECK(json_valid(config))
);

CREATE TABLE schema_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

INSERT INTO schema_meta (key, value) VALUES ('version', '1');

-- Kept as written; the settings in use live in the row 'default', made on first read.
INSERT INTO settings (id) VALUES ('app');
