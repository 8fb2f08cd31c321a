#pragma once
// The toolkit, marketplace and organization commands through the dispatcher on a real
// database, with toolkit folders written into a temporary folder per test and keys and
// signatures made by ssh-keygen.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "records/toolkit_record_json.h"
#include "tests/support/ssh_keygen_fixture.h"
#include "tests/unit/inventory_test_fixture.h"
#include "tests/unit/storage_test_fixture.h"

namespace korvelt::testing_support {

class ToolkitsTest : public InventoryTest {
 protected:
  ~ToolkitsTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A toolkit folder holding `manifest` as its manifest.json.
  std::string write_toolkit(const std::string& name, const std::string& manifest) {
    const auto dir = folder_ / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manifest.json", std::ios::binary) << manifest;
    return dir.string();
  }

  // The manifest text with a signature by `key` over its canonical text.
  std::string signed_manifest(const std::string& manifest, const KeygenFiles& key,
                              const std::string& signature_namespace = "korvelt-toolkit") {
    auto read = read_toolkit_manifest_json(manifest).value();
    read.signature = keygen.sign(key, signature_namespace, toolkit_manifest_signed_text(read));
    return serialize_toolkit_manifest(read);
  }

  void set_trusted_key(const std::optional<std::string>& key) {
    json input = {{"orgName", "Org"}, {"orgSlug", "org"}};
    if (key) input["trustedToolkitPublicKey"] = *key;
    ok("enterprise_org_update", {{"input", input}});
  }

  const std::filesystem::path& folder() const { return folder_; }

  SshKeygenFixture keygen;

 private:
  std::filesystem::path folder_ = make_store_dir();
};

// Points the program's resources at `dir` for the life of the object.
class ScopedResourceDir {
 public:
  explicit ScopedResourceDir(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("KORVELT_RESOURCE_DIR")) previous_ = old;
    ::setenv("KORVELT_RESOURCE_DIR", dir.c_str(), 1);
  }
  ~ScopedResourceDir() {
    if (previous_) {
      ::setenv("KORVELT_RESOURCE_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("KORVELT_RESOURCE_DIR");
    }
  }
  ScopedResourceDir(const ScopedResourceDir&) = delete;
  ScopedResourceDir& operator=(const ScopedResourceDir&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace korvelt::testing_support
