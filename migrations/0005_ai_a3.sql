-- Marker only.
UPDATE schema_meta SET value = 'a3' WHERE key = 'ai_version';
