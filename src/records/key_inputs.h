#pragma once
// What the key manager's dialogs send: a name for a new key pair, a private key to import
// with its name, or a new name for a stored key. Plain data, owned by the command that
// read it; `ImportKeyInput::private_key` is secret and must never be logged.

#include <string>

namespace korvelt {

struct CreateKeyInput {
  std::string name;
};

struct ImportKeyInput {
  std::string name;
  std::string private_key;
};

struct RenameKeyInput {
  std::string id;
  std::string name;
};

}  // namespace korvelt
