-- What the signature check of a toolkit found when it was installed. Rows written before
-- this column existed keep NULL and are shown by whether they carry a signature at all.
ALTER TABLE ai_toolkit_installs ADD COLUMN signature_status TEXT
    CHECK(signature_status IS NULL OR signature_status IN ('unsigned', 'present_unverified', 'verified'));
