-- The host list is read by position, then label ignoring ASCII case: an index in that order
-- lets the read walk it instead of sorting every row of the list again.
DROP INDEX idx_hosts_sort;
CREATE INDEX idx_hosts_sort ON hosts(sort_order, label COLLATE NOCASE);
