#include "services/keys/openssh_private_key.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "base/base64.h"
#include "services/keys/key_pair_checks.h"
#include "services/keys/ssh_wire.h"

namespace korvelt {

namespace {

constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
constexpr std::string_view kBeginMarker = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEndMarker = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kLabel = "OPENSSH PRIVATE KEY";
constexpr std::size_t kLineWidth = 70;
// Far above the longest key the format holds (a 16384-bit RSA key is about 12 KiB).
constexpr std::size_t kMaxKeyTextBytes = 64 * 1024;
constexpr std::size_t kBlockSize = 8;  // of the cipher "none"

constexpr std::string_view kLengthInvalid = "length invalid";
constexpr std::string_view kFormatError = "format encoding error";

constexpr std::array<std::string_view, 11> kKnownCiphers{
    "none", "3des-cbc", "aes128-cbc", "aes192-cbc", "aes256-cbc", "aes128-ctr", "aes192-ctr",
    "aes256-ctr", "aes128-gcm@openssh.com", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"};
constexpr std::array<std::string_view, 2> kKnownKdfs{"none", "bcrypt"};

enum class FieldKind { kString, kMpint, kByte };
using enum FieldKind;

constexpr FieldKind kEd25519Fields[] = {kString, kString};
constexpr FieldKind kRsaFields[] = {kMpint, kMpint, kMpint, kMpint, kMpint, kMpint};  // n e d iqmp p q
constexpr FieldKind kEcdsaFields[] = {kString, kString, kMpint};                     // curve, point, scalar
constexpr FieldKind kDsaFields[] = {kMpint, kMpint, kMpint, kMpint, kMpint};
constexpr FieldKind kSkEcdsaFields[] = {kString, kString, kString, kByte, kString, kString};
constexpr FieldKind kSkEd25519Fields[] = {kString, kString, kByte, kString, kString};

struct Layout {
  std::string_view algorithm;
  SshKeyKind kind;
  std::span<const FieldKind> fields;
};

constexpr Layout kLayouts[] = {
    {"ssh-ed25519", SshKeyKind::kEd25519, kEd25519Fields},
    {"ssh-rsa", SshKeyKind::kRsa, kRsaFields},
    {"ecdsa-sha2-nistp256", SshKeyKind::kEcdsaP256, kEcdsaFields},
    {"ecdsa-sha2-nistp384", SshKeyKind::kEcdsaP384, kEcdsaFields},
    {"ecdsa-sha2-nistp521", SshKeyKind::kEcdsaP521, kEcdsaFields},
    {"ssh-dss", SshKeyKind::kDsa, kDsaFields},
    {"sk-ecdsa-sha2-nistp256@openssh.com", SshKeyKind::kSkEcdsaP256, kSkEcdsaFields},
    {"sk-ssh-ed25519@openssh.com", SshKeyKind::kSkEd25519, kSkEd25519Fields},
};

// Which fields of the private section make up the public key, in wire order.
std::vector<std::size_t> public_field_order(SshKeyKind kind) {
  switch (kind) {
    case SshKeyKind::kEd25519: return {0};
    case SshKeyKind::kRsa: return {1, 0};
    case SshKeyKind::kEcdsaP256:
    case SshKeyKind::kEcdsaP384:
    case SshKeyKind::kEcdsaP521: return {0, 1};
    case SshKeyKind::kDsa: return {0, 1, 2, 3};
    case SshKeyKind::kSkEcdsaP256: return {0, 1, 2};
    case SshKeyKind::kSkEd25519: return {0, 1};
    case SshKeyKind::kOther: return {};
  }
  return {};
}

// "name@domain" of printable characters, the form of an algorithm outside the standard set.
bool is_extension_name(std::string_view name) {
  const auto at = name.find('@');
  if (name.size() > 64 || at == std::string_view::npos || at == 0 || at + 1 == name.size()) return false;
  if (name.find('@', at + 1) != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7F && c != ','; });
}

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

bool is_armour_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Labels of the PEM private keys other tools write; named in the refusal so the user knows what
// they have. Other labels are never repeated: a damaged paste may carry key material there.
constexpr std::array<std::string_view, 5> kPemPrivateLabels{"RSA PRIVATE KEY", "EC PRIVATE KEY", "DSA PRIVATE KEY",
                                                            "PRIVATE KEY", "ENCRYPTED PRIVATE KEY"};

std::string refusal_without_armour(std::string_view text) {
  if (text.starts_with("PuTTY-User-Key-File-")) {
    return "it is a PuTTY key file. Export it from PuTTYgen as an OpenSSH key and paste that";
  }
  if (text.starts_with("ssh-") || text.starts_with("ecdsa-sha2-") || text.starts_with("sk-")) {
    return "it is a public key line. Paste the private key instead (the file without .pub)";
  }
  return "it does not start with the line " + std::string(kBeginMarker);
}

std::string refusal_of_begin_line() {
  return "its BEGIN line does not end with five dashes: the line must read exactly " + std::string(kBeginMarker);
}

std::string refusal_of_label(std::string_view label) {
  if (label.starts_with(kLabel)) return refusal_of_begin_line();
  if (is_one_of(kPemPrivateLabels, label)) {
    return "it is a PEM key (BEGIN " + std::string(label) +
           ") and only OpenSSH private keys are read. ssh-keygen -p -f on a copy of the file rewrites it in "
           "the OpenSSH format";
  }
  if (label.ends_with("PUBLIC KEY")) return "it is a public key. Paste the private key instead";
  return "it is not an OpenSSH private key (its BEGIN line names something else)";
}

// The container bytes inside the armour. White space around the armour is tolerated, and so is
// white space anywhere in the body: other tools and mail programs rewrap it, and a paste that
// lost its line breaks leaves spaces or nothing between the markers and the base64 runs.
std::expected<std::string, std::string> read_armour(std::string_view text) {
  if (text.size() > kMaxKeyTextBytes) {
    return std::unexpected("the text is " + std::to_string(text.size() / 1024) +
                           " KiB long, far longer than any SSH private key (at most " +
                           std::to_string(kMaxKeyTextBytes / 1024) + " KiB). Paste only the private key file");
  }
  text = trim_ascii_space(text);
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  if (!text.starts_with(kBegin)) return std::unexpected(refusal_without_armour(text));
  const auto line_end = text.find_first_of("\r\n");
  const auto label_end = text.find(kDashes, kBegin.size());
  // A BEGIN line that ends before its closing dashes; a paste that lost its line breaks
  // still has them before the base64.
  if (label_end == std::string_view::npos || label_end > line_end) {
    return std::unexpected(refusal_of_begin_line());
  }
  const std::string_view label = text.substr(kBegin.size(), label_end - kBegin.size());
  if (label != kLabel) return std::unexpected(refusal_of_label(label));
  std::string_view rest = text.substr(label_end + kDashes.size());
  if (!rest.ends_with(kEndMarker)) {
    return std::unexpected("its line " + std::string(kEndMarker) + " is missing: the text looks cut short");
  }
  rest.remove_suffix(kEndMarker.size());
  std::string body;
  body.reserve(rest.size());
  for (const char c : rest) {
    if (!is_armour_space(c)) body.push_back(c);
  }
  auto bytes = base64_decode_strict(body);
  OPENSSL_cleanse(body.data(), body.size());
  if (!bytes) return std::unexpected("the text between its BEGIN and END lines is damaged (not valid base64)");
  return std::move(*bytes);
}

std::optional<std::string> read_fields(ssh_wire::Reader& reader, std::span<const FieldKind> kinds,
                                       std::vector<SshKeyField>& fields) {
  for (const FieldKind kind : kinds) {
    if (kind == kByte) {
      const auto value = reader.byte();
      if (!value) return std::string(kLengthInvalid);
      fields.push_back({true, std::string(1, static_cast<char>(*value))});
      continue;
    }
    ssh_wire::Reader probe = reader;
    if (!probe.string()) return std::string(kLengthInvalid);
    const auto value = kind == kMpint ? reader.positive_mpint() : reader.string();
    if (!value) return std::string(kFormatError);
    fields.push_back({false, std::string(*value)});
  }
  return std::nullopt;
}

bool has_standard_padding(std::string_view padding) {
  if (padding.size() >= kBlockSize) return false;
  for (std::size_t i = 0; i < padding.size(); ++i) {
    if (static_cast<std::uint8_t>(padding[i]) != i + 1) return false;
  }
  return true;
}

std::expected<OpensshKeyPair, std::string> read_key_pair(std::string_view section) {
  ssh_wire::Reader reader(section);
  const auto check = reader.u32();
  const auto check_again = reader.u32();
  if (!check || !check_again) return std::unexpected(std::string(kLengthInvalid));
  if (*check != *check_again) return std::unexpected("cryptographic error");
  const auto algorithm = reader.string();
  if (!algorithm) return std::unexpected(std::string(kLengthInvalid));
  OpensshKeyPair pair;
  pair.algorithm = std::string(*algorithm);
  pair.check = *check;
  const auto* layout = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                    [&](const Layout& l) { return l.algorithm == *algorithm; });
  if (layout == std::end(kLayouts)) {
    if (!is_extension_name(*algorithm)) return std::unexpected("unknown algorithm");
    pair.kind = SshKeyKind::kOther;  // its fields have no layout we could check
    return pair;
  }
  pair.kind = layout->kind;
  if (auto fault = read_fields(reader, layout->fields, pair.fields)) return std::unexpected(*fault);
  const auto comment = reader.string();
  if (!comment) return std::unexpected(std::string(kLengthInvalid));
  pair.comment = std::string(*comment);
  if (section.size() % kBlockSize != 0 || !has_standard_padding(reader.rest())) {
    return std::unexpected(std::string(kFormatError));
  }
  return pair;
}

std::string algorithm_of_blob(std::string_view blob) {
  ssh_wire::Reader reader(blob);
  const auto name = reader.string();
  return name ? std::string(*name) : std::string();
}

std::expected<OpensshContainer, std::string> read_container(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::unexpected(std::string(kFormatError));
  ssh_wire::Reader reader(bytes.substr(kMagic.size()));
  const auto cipher = reader.string();
  const auto kdf = reader.string();
  const auto kdf_options = reader.string();
  const auto key_count = reader.u32();
  if (!cipher || !kdf || !kdf_options || !key_count) return std::unexpected(std::string(kLengthInvalid));
  if (!is_one_of(kKnownCiphers, *cipher) || !is_one_of(kKnownKdfs, *kdf)) return std::unexpected("unknown algorithm");
  if (*key_count != 1) return std::unexpected(std::string(kFormatError));
  const auto public_blob = reader.string();
  const auto section = reader.string();
  if (!public_blob || !section) return std::unexpected(std::string(kLengthInvalid));
  if (!reader.empty()) {
    return std::unexpected("unexpected trailing data at end of message (" + std::to_string(reader.rest().size()) +
                           " bytes)");
  }
  OpensshContainer container{std::string(*cipher), std::string(*kdf), std::string(*public_blob), {}};
  if (container.cipher != "none") {
    container.pair.kind = SshKeyKind::kOther;
    container.pair.algorithm = algorithm_of_blob(*public_blob);
    return container;
  }
  if (container.kdf != "none" || !kdf_options->empty()) return std::unexpected(std::string(kFormatError));
  auto pair = read_key_pair(*section);
  if (!pair) return std::unexpected(pair.error());
  container.pair = std::move(*pair);
  return container;
}

std::string wrap_lines(std::string_view base64) {
  std::string out;
  for (std::size_t at = 0; at < base64.size(); at += kLineWidth) {
    out.append(base64.substr(at, kLineWidth));
    out.push_back('\n');
  }
  return out;
}

void wipe(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace

std::string ssh_public_key_blob(const OpensshKeyPair& pair) {
  if (pair.kind == SshKeyKind::kOther) return {};
  std::string blob;
  ssh_wire::put_string(blob, pair.algorithm);
  for (const std::size_t index : public_field_order(pair.kind)) {
    if (index >= pair.fields.size()) return {};
    ssh_wire::put_string(blob, pair.fields[index].bytes);
  }
  return blob;
}

std::expected<OpensshContainer, std::string> decode_openssh_private_key(std::string_view text) {
  auto bytes = read_armour(text);
  if (!bytes) return std::unexpected(bytes.error());
  auto container = read_container(*bytes);
  wipe(*bytes);
  if (!container || container->cipher != "none" || container->pair.kind == SshKeyKind::kOther) return container;
  if (auto fault = check_key_pair(container->pair)) return std::unexpected(*fault);
  if (ssh_public_key_blob(container->pair) != container->public_blob) return std::unexpected("public key is incorrect");
  return container;
}

std::string encode_openssh_private_key(const OpensshKeyPair& pair) {
  std::string section;
  ssh_wire::put_u32(section, pair.check);
  ssh_wire::put_u32(section, pair.check);
  ssh_wire::put_string(section, pair.algorithm);
  for (const auto& field : pair.fields) {
    if (field.single_byte) {
      section.append(field.bytes);
    } else {
      ssh_wire::put_string(section, field.bytes);
    }
  }
  ssh_wire::put_string(section, pair.comment);
  for (std::uint8_t pad = 1; section.size() % kBlockSize != 0; ++pad) ssh_wire::put_byte(section, pad);

  std::string container(kMagic);
  ssh_wire::put_string(container, "none");
  ssh_wire::put_string(container, "none");
  ssh_wire::put_string(container, "");
  ssh_wire::put_u32(container, 1);
  ssh_wire::put_string(container, ssh_public_key_blob(pair));
  ssh_wire::put_string(container, section);
  std::string base64 = base64_encode(container);

  std::string text(kBeginMarker);
  text.push_back('\n');
  text += wrap_lines(base64);
  text += kEndMarker;
  text.push_back('\n');
  wipe(section);
  wipe(container);
  wipe(base64);
  return text;
}

OpensshKeyPair ed25519_key_pair(std::string_view seed, std::string_view public_key, std::uint32_t check) {
  OpensshKeyPair pair;
  pair.kind = SshKeyKind::kEd25519;
  pair.algorithm = "ssh-ed25519";
  pair.fields.push_back({false, std::string(public_key)});
  std::string secret(seed);
  secret += public_key;
  pair.fields.push_back({false, std::move(secret)});
  pair.check = check;
  return pair;
}

}  // namespace korvelt
