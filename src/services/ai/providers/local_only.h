#pragma once
// "Local-only mode": with it on, a chat is answered only by the offline echo provider or
// by a self-hosted server whose base URL names this computer or a private network address
// (written as an address, so no name lookup can lead elsewhere). Pure.

#include "base/app_error.h"
#include "services/ai/providers/model_choice.h"
#include "services/ai/providers/provider_kind.h"

namespace korvelt::ai {

// VALIDATION with the sentence the user sees when `kind` may not be used; nothing is sent.
Result<void> check_local_only(ProviderKind kind, const ProviderConfig& config);

}  // namespace korvelt::ai
