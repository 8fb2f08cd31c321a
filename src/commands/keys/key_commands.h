#pragma once
// The keys_ commands of the key manager: list, create, import, rename and delete SSH key
// pairs and give out a public key. All run on workers; they block on the keyring and the
// database.

namespace korvelt {
class Dispatcher;
void register_key_commands(Dispatcher& dispatcher);
}  // namespace korvelt
