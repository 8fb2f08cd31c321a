/*
 * Translates the toolkit structs to and from JSON, using one table of keys per struct. Each
 * RecordDescriptor pairs key strings with member pointers, and the generic read_record and
 * write_record work from that table, so the overloads further down only forward to them.
 * Manifests, permissions and contributions can be read as whole documents, while an installed
 * toolkit and a prompt entry are written but not read here. The text a signature covers comes from
 * the same writer as the ordinary manifest text, so a change to a key in these tables reaches
 * both.
 */
#include "records/toolkit_record_json.h"

#include "records/json/document_reader_impl.h"
#include "records/json/record_reader.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

// The struct initialises all five flags to false, so a default-constructed value grants nothing; a
// new permission should start out false in the same way.
template <>
struct RecordDescriptor<ToolkitPermissions> {
  static constexpr std::string_view kName = "ToolkitPermissions";
  // The strings are the document format and the member names are not: mcp_recipes can be renamed
  // freely, but changing "mcpRecipes" would stop existing documents from matching and would alter
  // the written text.
  static constexpr std::tuple kFields{
      field("snippets", &ToolkitPermissions::snippets, kByDefault),
      field("prompts", &ToolkitPermissions::prompts, kByDefault),
      field("tools", &ToolkitPermissions::tools, kByDefault),
      field("network", &ToolkitPermissions::network, kByDefault),
      field("mcpRecipes", &ToolkitPermissions::mcp_recipes, kByDefault),
  };
};

// A snippet needs its id, name and command. Only description and tags carry kByDefault, and their
// struct defaults are an absent string and an empty list.
template <>
struct RecordDescriptor<ToolkitSnippet> {
  static constexpr std::string_view kName = "ToolkitSnippet";
  static constexpr std::tuple kFields{
      field("id", &ToolkitSnippet::id),
      field("name", &ToolkitSnippet::name),
      field("command", &ToolkitSnippet::command),
      field("description", &ToolkitSnippet::description, kByDefault),
      field("tags", &ToolkitSnippet::tags, kByDefault),
  };
};

// No field is marked kByDefault here. The mode is a plain string, so this table does not check it
// against a list of known modes.
template <>
struct RecordDescriptor<ToolkitPrompt> {
  static constexpr std::string_view kName = "ToolkitPrompt";
  static constexpr std::tuple kFields{
      field("id", &ToolkitPrompt::id),
      field("label", &ToolkitPrompt::label),
      field("mode", &ToolkitPrompt::mode),
      field("text", &ToolkitPrompt::text),
  };
};

template <>
struct RecordDescriptor<ToolkitToolDecl> {
  static constexpr std::string_view kName = "ToolkitToolDecl";
  // The riskClass default is the same constant, "read", that initialises the struct member, so a
  // declaration built in code and the default used by the reader cannot drift apart.
  static constexpr std::tuple kFields{
      field("id", &ToolkitToolDecl::id),
      field("name", &ToolkitToolDecl::name),
      field("description", &ToolkitToolDecl::description),
      field("riskClass", &ToolkitToolDecl::risk_class, defaults_to(kDefaultToolRiskClass)),
  };
};

// The element types of the three lists have descriptors of their own above, so a change to how a
// snippet, prompt or tool is laid out belongs there and not here.
template <>
struct RecordDescriptor<ToolkitContributes> {
  static constexpr std::string_view kName = "ToolkitContributes";
  static constexpr std::tuple kFields{
      field("snippets", &ToolkitContributes::snippets, kByDefault),
      field("prompts", &ToolkitContributes::prompts, kByDefault),
      field("tools", &ToolkitContributes::tools, kByDefault),
  };
};

template <>
struct RecordDescriptor<ToolkitManifest> {
  static constexpr std::string_view kName = "ToolkitManifest";
  // The permissions and contributes fields are unmarked although everything inside
  // ToolkitContributes and ToolkitPermissions is marked kByDefault. Only the signature is marked
  // at this level, and its absence is a normal state that the struct holds as an empty optional.
  static constexpr std::tuple kFields{
      field("id", &ToolkitManifest::id),
      field("name", &ToolkitManifest::name),
      field("version", &ToolkitManifest::version),
      field("author", &ToolkitManifest::author),
      field("permissions", &ToolkitManifest::permissions),
      field("contributes", &ToolkitManifest::contributes),
      field("signature", &ToolkitManifest::signature, kByDefault),
  };
};

// Used for writing only, as no read overload exists for this type, which is why no field needs a
// kByDefault mark. Both id and manifestId are written, because the installed entry and the
// manifest it came from are identified separately.
template <>
struct RecordDescriptor<InstalledToolkit> {
  static constexpr std::string_view kName = "InstalledToolkit";
  static constexpr std::tuple kFields{
      field("id", &InstalledToolkit::id),
      field("manifestId", &InstalledToolkit::manifest_id),
      field("name", &InstalledToolkit::name),
      field("version", &InstalledToolkit::version),
      field("sourcePath", &InstalledToolkit::source_path),
      field("permissions", &InstalledToolkit::permissions),
      field("contributes", &InstalledToolkit::contributes),
      field("snippetIds", &InstalledToolkit::snippet_ids),
      field("enabled", &InstalledToolkit::enabled),
      field("signature", &InstalledToolkit::signature),
      field("signatureStatus", &InstalledToolkit::signature_status),
      field("loadedAt", &InstalledToolkit::loaded_at),
      field("createdAt", &InstalledToolkit::created_at),
      field("updatedAt", &InstalledToolkit::updated_at),
  };
};

template <>
struct RecordDescriptor<ToolkitPromptEntry> {
  static constexpr std::string_view kName = "ToolkitPromptEntry";
  static constexpr std::tuple kFields{
      field("toolkitId", &ToolkitPromptEntry::toolkit_id),
      field("promptId", &ToolkitPromptEntry::prompt_id),
      field("label", &ToolkitPromptEntry::label),
      field("text", &ToolkitPromptEntry::text),
  };
};

}  // namespace korvelt::records

namespace korvelt {

namespace {

// Works for any record with a write_json overload visible in korvelt. Nothing is caught here, so
// an exception from the writer passes through the serialize functions to their caller.
template <typename Record>
std::string serialized(const Record& record) {
  json::JsonWriter writer;
  write_json(writer, record);
  return writer.take();
}

}  // namespace

// These overloads stand in korvelt, the namespace of the record types, where argument-dependent
// lookup can find them for nested records, such as a snippet inside the contributions of a
// manifest.
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitPermissions& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitSnippet& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitPrompt& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitToolDecl& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitContributes& out) { return records::read_record(node, out); }
ReadStatus read_document_value(const records::DocumentNode& node, ToolkitManifest& out) { return records::read_record(node, out); }

void write_json(json::JsonWriter& writer, const ToolkitPermissions& permissions) {
  records::write_record(writer, permissions);
}
void write_json(json::JsonWriter& writer, const ToolkitSnippet& snippet) { records::write_record(writer, snippet); }
void write_json(json::JsonWriter& writer, const ToolkitPrompt& prompt) { records::write_record(writer, prompt); }
void write_json(json::JsonWriter& writer, const ToolkitToolDecl& tool) { records::write_record(writer, tool); }
void write_json(json::JsonWriter& writer, const ToolkitContributes& contributes) {
  records::write_record(writer, contributes);
}
void write_json(json::JsonWriter& writer, const ToolkitManifest& manifest) { records::write_record(writer, manifest); }
void write_json(json::JsonWriter& writer, const InstalledToolkit& toolkit) { records::write_record(writer, toolkit); }
void write_json(json::JsonWriter& writer, const ToolkitPromptEntry& entry) { records::write_record(writer, entry); }

// The template's body comes from document_reader_impl.h, and these lines generate it for the three
// types that are read as whole documents. Another type read that way needs its own instantiation.
template std::expected<ToolkitManifest, DocumentError> read_document(std::string_view);
template std::expected<ToolkitPermissions, DocumentError> read_document(std::string_view);
template std::expected<ToolkitContributes, DocumentError> read_document(std::string_view);

std::expected<ToolkitManifest, DocumentError> read_toolkit_manifest_json(std::string_view text) {
  return read_document<ToolkitManifest>(text);
}

std::string serialize_toolkit_manifest(const ToolkitManifest& manifest) { return serialized(manifest); }
std::string serialize_toolkit_permissions(const ToolkitPermissions& permissions) { return serialized(permissions); }
std::string serialize_toolkit_contributes(const ToolkitContributes& contributes) { return serialized(contributes); }
std::string serialize_installed_toolkit(const InstalledToolkit& toolkit) { return serialized(toolkit); }

std::string toolkit_manifest_signed_text(const ToolkitManifest& manifest) {
  // Clearing is done on a copy, so the caller's manifest keeps its signature. A manifest signed
  // "abc" and the same one unsigned therefore give identical text, which lets a signature be
  // checked against the document that carries it. Adding a field to the manifest's table can
  // change this text for manifests signed earlier.
  ToolkitManifest unsigned_manifest = manifest;
  unsigned_manifest.signature.reset();
  return serialized(unsigned_manifest);
}

}  // namespace korvelt
