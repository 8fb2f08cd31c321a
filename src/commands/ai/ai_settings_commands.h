#pragma once
// The assistant's settings page: its stored settings (ai_settings_get, ai_settings_update),
// the providers' API keys in the secret store (ai_provider_set_key, ai_provider_clear_key),
// the assistant's state with the providers that have a saved key (ai_status), and a
// provider's model list and connection test (ai_provider_list_models, ai_provider_test).
// Each takes the assistant's service object as `state` where it needs it and finds the
// secret store through the application.

namespace korvelt {
class Dispatcher;
void register_ai_settings_commands(Dispatcher& dispatcher);
void register_ai_provider_commands(Dispatcher& dispatcher);
}  // namespace korvelt
