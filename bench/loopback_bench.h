#pragma once
// What the loopback benches share: a secret store that holds the one client key, and the
// connect request for the loopback sshd under the key's reference "bench".

#include <string>
#include <string_view>

#include "records/session_records.h"
#include "services/keyring/secret_store.h"
#include "tests/support/sshd_fixture.h"

namespace korvelt::bench {

class OneKeySecrets final : public SecretStore {
 public:
  explicit OneKeySecrets(std::string key) : key_(std::move(key)) {}
  Result<void> set(const SecretRef&, std::string_view) const override { return {}; }
  Result<std::string> get(const SecretRef&) const override { return key_; }
  Result<void> remove(const SecretRef&) const override { return {}; }
  bool exists(const SecretRef&) const override { return true; }

 private:
  std::string key_;
};

inline ConnectRequest loopback_connect_request(const testing_support::TestSshd& sshd) {
  ConnectRequest request;
  request.host_id = "bench";
  request.host_label = "bench";
  request.address = "127.0.0.1";
  request.port = sshd.port();
  request.username = sshd.user();
  request.auth_method = AuthMethod::kKey;
  request.private_key = "bench";
  request.cols = 80;
  request.rows = 24;
  return request;
}

}  // namespace korvelt::bench
