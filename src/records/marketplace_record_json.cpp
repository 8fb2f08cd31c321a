/*
 * Reads the marketplace catalog from text and writes catalog entries and install records, all
 * driven by the field tables. Reading goes from read_marketplace_catalog through read_document to
 * the read_document_value overloads, which call read_record on a document node. Writing goes
 * through write_record. The entry's table serves both directions, so a changed key alters what is
 * accepted as well as what is written.
 */
#include "records/marketplace_record_json.h"

#include "records/json/document_reader_impl.h"
#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// The kByDefault mark on tags plays no part in writing: write_record uses only key and member, so
// an empty list still appears as [].
template <>
struct RecordDescriptor<MarketplaceCatalogEntry> {
  static constexpr std::string_view kName = "MarketplaceCatalogEntry";
  static constexpr std::tuple kFields{
      field("id", &MarketplaceCatalogEntry::id),
      field("name", &MarketplaceCatalogEntry::name),
      field("description", &MarketplaceCatalogEntry::description),
      field("author", &MarketplaceCatalogEntry::author),
      field("version", &MarketplaceCatalogEntry::version),
      field("source", &MarketplaceCatalogEntry::source),
      field("tags", &MarketplaceCatalogEntry::tags, kByDefault),
  };
};

template <>
struct RecordDescriptor<MarketplaceCatalog> {
  static constexpr std::string_view kName = "MarketplaceCatalog";
  static constexpr std::tuple kFields{
      field("version", &MarketplaceCatalog::version),
      field("updatedAt", &MarketplaceCatalog::updated_at),
      field("toolkits", &MarketplaceCatalog::toolkits),
  };
};

// Used for writing only here. An install without a toolkit id keeps its installedToolkitId key,
// with null as the value.
template <>
struct RecordDescriptor<MarketplaceInstall> {
  static constexpr std::string_view kName = "MarketplaceInstall";
  static constexpr std::tuple kFields{
      field("id", &MarketplaceInstall::id),
      field("catalogId", &MarketplaceInstall::catalog_id),
      field("sourcePath", &MarketplaceInstall::source_path),
      field("installedToolkitId", &MarketplaceInstall::installed_toolkit_id),
      field("installedAt", &MarketplaceInstall::installed_at),
  };
};

}  // namespace korvelt::records

namespace korvelt {

ReadStatus read_document_value(const records::DocumentNode& node, MarketplaceCatalogEntry& out) {
  return records::read_record(node, out);
}
ReadStatus read_document_value(const records::DocumentNode& node, MarketplaceCatalog& out) {
  return records::read_record(node, out);
}

void write_json(json::JsonWriter& writer, const MarketplaceCatalogEntry& entry) { records::write_record(writer, entry); }
void write_json(json::JsonWriter& writer, const MarketplaceInstall& install) { records::write_record(writer, install); }

// Instantiates the reader for the catalog in this source file, where the implementation header is
// included. It has to follow the tables and the read_document_value overloads above.
template std::expected<MarketplaceCatalog, DocumentError> read_document(std::string_view);

std::expected<MarketplaceCatalog, DocumentError> read_marketplace_catalog(std::string_view text) {
  return read_document<MarketplaceCatalog>(text);
}

}  // namespace korvelt
