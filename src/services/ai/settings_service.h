#pragma once
// The assistant settings as the settings page changes them, and as start-up hands them to
// the assistant's service object. An update is one read-merge-write of the settings row
// under the writers' lock, together with the copy into the service object, so the
// object's copy always matches the row the last update wrote. Safe from any worker.

#include "base/app_error.h"
#include "records/ai_inputs.h"
#include "records/ai_library_records.h"

namespace korvelt::ai {

class AiOrchestrator;

// The stored settings with the page's values merged in: the three switches from the
// input, the default provider and model trimmed (blank or absent: none), every optional
// value replacing the stored one only when given. Pure.
AiSettings merge_settings_update(AiSettings current, const AiSettingsUpdate& input);

// Merges, saves, fits the default model to the default provider (saving again when that
// changed it) and applies the result to the orchestrator; the settings as finally stored.
Result<AiSettings> update_ai_settings(AiOrchestrator& orchestrator, const AiSettingsUpdate& input);

// Loads the stored settings (inserting the defaults on a fresh database) and applies them.
// A failure is dropped: the orchestrator keeps the values it was built with.
void load_ai_settings_at_startup(AiOrchestrator& orchestrator);

}  // namespace korvelt::ai
