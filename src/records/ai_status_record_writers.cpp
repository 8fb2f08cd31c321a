/*
 * Turns the provider status and connection-test records into JSON: a descriptor lists each
 * record's keys and members, and write_record picks the descriptor by the record's type.
 */
#include "records/ai_status_record_writers.h"

#include "records/ai_run_record_writers.h"
#include "records/json/record_writer.h"

namespace korvelt::records {

template <>
struct RecordDescriptor<AiStatus> {
  static constexpr std::string_view kName = "AiStatus";
  // The elements of providers are AiProviderInfo records, whose writer is declared in
  // ai_run_record_writers.h, hence that include.
  static constexpr std::tuple kFields{
      field("enabled", &AiStatus::enabled),
      field("localOnly", &AiStatus::local_only),
      field("providers", &AiStatus::providers),
      field("providersWithKeys", &AiStatus::providers_with_keys),
  };
};

template <>
struct RecordDescriptor<ProviderModelsResult> {
  static constexpr std::string_view kName = "ProviderModelsResult";
  static constexpr std::tuple kFields{
      field("ok", &ProviderModelsResult::ok),
      field("models", &ProviderModelsResult::models),
      field("defaultModel", &ProviderModelsResult::default_model),
  };
};

}  // namespace korvelt::records

namespace korvelt {

void write_json(json::JsonWriter& writer, const AiStatus& status) { records::write_record(writer, status); }
void write_json(json::JsonWriter& writer, const ProviderModelsResult& result) {
  records::write_record(writer, result);
}

}  // namespace korvelt
