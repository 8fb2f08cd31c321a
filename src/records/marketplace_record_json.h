#pragma once
// The catalog's reader from its text (failures end in " at line L column C") and the
// writers of catalog entries and install records. Pure functions.

#include <expected>
#include <string>
#include <string_view>

#include "records/json/document_reader.h"
#include "records/json/json_writer.h"
#include "records/json/value_reader.h"
#include "records/marketplace_records.h"

namespace korvelt {

namespace records {
class DocumentNode;
}  // namespace records

ReadStatus read_document_value(const records::DocumentNode& node, MarketplaceCatalogEntry& out);
ReadStatus read_document_value(const records::DocumentNode& node, MarketplaceCatalog& out);

void write_json(json::JsonWriter& writer, const MarketplaceCatalogEntry& entry);
void write_json(json::JsonWriter& writer, const MarketplaceInstall& install);

std::expected<MarketplaceCatalog, DocumentError> read_marketplace_catalog(std::string_view text);

}  // namespace korvelt
