#include <gtest/gtest.h>

#include "services/redaction/redact.h"
#include "services/risk/command_risk.h"
#include "services/risk/tool_risk.h"

namespace korvelt {
namespace {

std::vector<std::string> names_of(const RedactionOutcome& outcome) {
  std::vector<std::string> names;
  for (const auto& match : outcome.matches) names.emplace_back(match.name);
  return names;
}

TEST(RedactionTest, EachSecretShapeIsReplacedAndNearMissesStay) {
  const struct {
    std::string text;
    std::string expected;
    std::vector<std::string> names;
  } cases[] = {
      {"", "", {}},
      {"nothing to see", "nothing to see", {}},
      {"key AKIAABCDEFGHIJKLMNOP here", "key [redacted:aws_access_key] here", {"aws_access_key"}},
      {"ghp_abcdefghijklmnopqrst1 and ghp_zyxwvutsrqponmlkjihg2",
       "[redacted:github_pat] and [redacted:github_pat]", {"github_pat"}},
      {"sk-ant-api03-abcdefghijklmnopqrstuv", "[redacted:anthropic_key]", {"anthropic_key"}},
      {"sk-proj-Ab_cd-efghijklmnopqrstuvwx", "[redacted:openai_key]", {"openai_key"}},
      {"authorization: bearer abcdefghijklmnop", "authorization: [redacted:bearer]", {"bearer"}},
      {"Bearer short", "Bearer short", {}},
      {"password=abc", "password=abc", {}},
      {"PASSWD: \"hunter22\"", "[redacted:ssh_password]\"", {"ssh_password"}},
      {"-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----", "[redacted:pem_block]", {"pem_block"}},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\na\nb\n-----END OPENSSH PRIVATE KEY----- tail",
       "[redacted:pem_block] tail", {"pem_block"}},
      // A name may stand before the password keyword.
      {"export DB_PASSWORD=hunter22", "export [redacted:ssh_password]", {"ssh_password"}},
      {"MYSQL_ROOT_PASSWORD=s3cret! PGPASSWORD=pgpass1", "[redacted:ssh_password] [redacted:ssh_password]",
       {"ssh_password"}},
      {"  POSTGRES_PASSWORD: \"hunter22\"", "  [redacted:ssh_password]\"", {"ssh_password"}},
      {"user_pwd=abcd", "[redacted:ssh_password]", {"ssh_password"}},
      {"DB_PASSWORD_FILE=/run/secrets/db", "DB_PASSWORD_FILE=/run/secrets/db", {}},
      {"DB_PASSWORD=abc", "DB_PASSWORD=abc", {}},
      // URL user info: the password, or a token standing as the user of an http(s) URL.
      {"DATABASE_URL=postgres://admin:pw@db/x", "DATABASE_URL=postgres://admin:[redacted:url_credentials]@db/x",
       {"url_credentials"}},
      {"git clone https://x-access:tok3n@git.example/a https://ghtoken@git.example/b",
       "git clone https://x-access:[redacted:url_credentials]@git.example/a "
       "https://[redacted:url_credentials]@git.example/b",
       {"url_credentials"}},
      {"ssh://git@127.0.0.1:2222/srv/app.git", "ssh://git@127.0.0.1:2222/srv/app.git", {}},
      {"https://example.com:8443/a@b and mailto:ops@example.com", "https://example.com:8443/a@b and mailto:ops@example.com",
       {}},
      // AWS secret access keys by their key name; a git revision of 40 digits stays.
      {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "aws_secret_access_key = [redacted:aws_secret_key]", {"aws_secret_key"}},
      {R"({"SecretAccessKey": "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"})",
       R"({"SecretAccessKey": "[redacted:aws_secret_key]"})", {"aws_secret_key"}},
      {"commit 3f786850e387550fdab836ed7e6dc881de23001b", "commit 3f786850e387550fdab836ed7e6dc881de23001b", {}},
      {"aws_secret_access_key = short", "aws_secret_access_key = short", {}},
      // A password glued to mysql's -p; -p alone asks, and -P is the port.
      {"mysql -u root -pS3cret app", "mysql -u root -p[redacted:mysql_password] app", {"mysql_password"}},
      {"mysqldump -h db -p'pa ss'", "mysqldump -h db -p[redacted:mysql_password]", {"mysql_password"}},
      {"mysql -u root -p app", "mysql -u root -p app", {}},
      {"mysql -h db -P3306 app && mkdir -p /tmp/x", "mysql -h db -P3306 app && mkdir -p /tmp/x", {}},
      {"ssh -p2222 host", "ssh -p2222 host", {}},
      {"psql --password hunter2 db", "psql --password [redacted:password_flag] db", {"password_flag"}},
      {"tool --passwd \"two words\" x", "tool --passwd [redacted:password_flag] x", {"password_flag"}},
      {"mysql --password -u root", "mysql --password -u root", {}},
      {"--password-file /run/pw", "--password-file /run/pw", {}},
      {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [redacted:basic_auth]", {"basic_auth"}},
      {"Basic auth is enabled", "Basic auth is enabled", {}},
      {"ghs_abcdefghijklmnopqrst12 ghu_abcdefghijklmnopqrst12",
       "[redacted:github_token] [redacted:github_token]", {"github_token"}},
      {"github_pat_11ABCDEFG0123456789_abcdefghijklmnopq", "[redacted:github_token]", {"github_token"}},
      {"ghs_short github_pat_short", "ghs_short github_pat_short", {}},
      // Assignments by a TOKEN, SECRET or API_KEY name; a key that only holds the word stays.
      {"export NPM_TOKEN=abcd1234 CLIENT_SECRET=xyz98765",
       "export NPM_TOKEN=[redacted:secret_assignment] CLIENT_SECRET=[redacted:secret_assignment]",
       {"secret_assignment"}},
      {R"(api_key: "abcd1234", "apikey":"zzzz9999")",
       R"(api_key: "[redacted:secret_assignment]", "apikey":"[redacted:secret_assignment]")", {"secret_assignment"}},
      {"TOKEN_FILE=/run/t max_tokens: 256 mytoken=abcdef SECRET=abc",
       "TOKEN_FILE=/run/t max_tokens: 256 mytoken=abcdef SECRET=abc", {}},
      {"OPENAI_API_KEY=sk-abcdefghijklmnopqrstu", "OPENAI_API_KEY=[redacted:openai_key]", {"openai_key"}},
      {"x\n-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n=abcd\n-----END PGP PRIVATE KEY BLOCK-----\ny",
       "x\n[redacted:pgp_private_key]\ny", {"pgp_private_key"}},
      {"-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQINBF\n-----END PGP PUBLIC KEY BLOCK-----",
       "-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQINBF\n-----END PGP PUBLIC KEY BLOCK-----", {}},
      // camelCase members; a lower-case run before the word, or more letters after it, stays.
      {R"({"clientSecret": "abcd1234", "accessToken":"tok3n-value"})",
       R"({"clientSecret": "[redacted:secret_assignment]", "accessToken":"[redacted:secret_assignment]"})",
       {"secret_assignment"}},
      {R"({"tokenizer": "gpt2", "maxTokens": 256, "secretary": "Ann"})",
       R"({"tokenizer": "gpt2", "maxTokens": 256, "secretary": "Ann"})", {}},
      // PHP and Ruby members.
      {"'password' => 'hunter22', :api_key => \"abcd1234\"",
       "'[redacted:ssh_password]', :api_key => \"[redacted:secret_assignment]\"", {"ssh_password", "secret_assignment"}},
      {"'user' => 'admin'", "'user' => 'admin'", {}},
      // Flags of clients, each occurrence.
      {"kubectl --token abcd1234efgh get pods", "kubectl --token [redacted:token_flag] get pods", {"token_flag"}},
      {"kubectl --token-file /run/t get pods", "kubectl --token-file /run/t get pods", {}},
      {"curl -u a:b -u c:d https://x.test/", "curl -u [redacted:curl_user] -u [redacted:curl_user] https://x.test/",
       {"curl_user"}},
      {"redis-cli -h db -a s3cret ping", "redis-cli -h db -a [redacted:redis_password] ping", {"redis_password"}},
      {"redis-cli --askpass -h db", "redis-cli --askpass -h db", {}},
      {"openssl pkcs12 -passin pass:in123 -passout pass:out456",
       "openssl pkcs12 -passin pass:[redacted:openssl_password] -passout pass:[redacted:openssl_password]",
       {"openssl_password"}},
      {"openssl rsa -passin env:KEYPASS -passout file:/run/p", "openssl rsa -passin env:KEYPASS -passout file:/run/p",
       {}},
      {"ldapsearch -x -D cn=admin -w s3cret -b dc=x", "ldapsearch -x -D cn=admin -w [redacted:ldap_password] -b dc=x",
       {"ldap_password"}},
      {"ldapsearch -x -W -b dc=x", "ldapsearch -x -W -b dc=x", {}},
      {"sshpass -p s3cret ssh -p 2222 host", "sshpass -p [redacted:command_password] ssh -p 2222 host",
       {"command_password"}},
      // Kubeconfig keys, a signed URL and a session cookie.
      {"    client-key-data: LS0tLS1CRUdJTiBSU0E=", "    client-key-data: [redacted:secret_assignment]",
       {"secret_assignment"}},
      {"    client-certificate-data: LS0tLS1CRUdJTg==", "    client-certificate-data: LS0tLS1CRUdJTg==", {}},
      {"https://acct.blob.core.windows.net/c/b?sv=2022-11-02&se=2030&sig=abcdEFGH1234%2Bijkl%3D",
       "https://acct.blob.core.windows.net/c/b?sv=2022-11-02&se=2030&sig=[redacted:azure_sas]", {"azure_sas"}},
      {"?signature=off&sig=1", "?signature=off&sig=1", {}},
      {"Cookie: sessionid=abc123; csrftoken=def456", "Cookie: [redacted:cookie]", {"cookie"}},
      {"curl -H 'Cookie: sessionid=abc123' x", "curl -H 'Cookie: [redacted:cookie]' x", {"cookie"}},
      {"cookies: 3 in the jar", "cookies: 3 in the jar", {}},
      // Password names and a passphrase; "bypass" and "compass" are not.
      {"DB_PASS=hunter22 SMTP_PASS: mailpw", "[redacted:ssh_password] [redacted:ssh_password]", {"ssh_password"}},
      {"passphrase = \"correct horse\"", "[redacted:ssh_password]\"", {"ssh_password"}},
      {"bypass=true compass: north", "bypass=true compass: north", {}},
      {"aws configure set aws_secret_access_key wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "aws configure set aws_secret_access_key [redacted:aws_secret_key]", {"aws_secret_key"}},
      {"aws_secret_access_key is required", "aws_secret_access_key is required", {}},
      // npm: given to npm config with a space, and bare by its prefix.
      {"npm config set //registry.npmjs.org/:_authToken abcdef123456",
       "npm config set //registry.npmjs.org/:_authToken [redacted:npm_token]", {"npm_token"}},
      {"token npm_" + std::string(36, 'a') + " end", "token [redacted:npm_token] end", {"npm_token"}},
      {"npm_config_cache=/tmp npm_" + std::string(20, 'a'), "npm_config_cache=/tmp npm_" + std::string(20, 'a'), {}},
      // A PuTTY key's private lines; its public lines stay.
      {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPublic-Lines: 1\nAAAAC3NzaC1lZDI1\n"
       "Private-Lines: 2\nAAAAIGk0bWFr\nZXNlY3JldA==\nPrivate-MAC: 0a1b2c",
       "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPublic-Lines: 1\nAAAAC3NzaC1lZDI1\n"
       "Private-Lines: 2\n[redacted:ppk_private_key]\nPrivate-MAC: 0a1b2c",
       {"ppk_private_key"}},
      // A value may begin with "["; only a placeholder is left alone.
      {"password=[abc123] token: [abcd1234]",
       "[redacted:ssh_password] token: [redacted:secret_assignment]", {"ssh_password", "secret_assignment"}},
      {"password=[redacted:bearer]", "password=[redacted:bearer]", {}},
  };
  for (const auto& c : cases) {
    const auto outcome = redact_secrets(c.text);
    EXPECT_EQ(outcome.text, c.expected) << c.text;
    EXPECT_EQ(names_of(outcome), c.names) << c.text;
    const auto again = redact_secrets(outcome.text);
    EXPECT_EQ(again.text, outcome.text) << "redacting redacted text changes nothing: " << c.text;
    EXPECT_TRUE(again.matches.empty()) << "stable: " << c.text << " -> " << outcome.text;
  }
}

void expect_redacted(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [text, expected] : cases) {
    const auto outcome = redact_secrets(text);
    EXPECT_EQ(outcome.text, expected) << text;
    EXPECT_EQ(outcome.matches.empty(), text == expected) << text;
    EXPECT_TRUE(redact_secrets(outcome.text).matches.empty()) << "stable: " << text << " -> " << outcome.text;
  }
}

TEST(RedactionTest, PasswordsInQuotesJsonAndYamlAreReplacedWhole) {
  expect_redacted({
      {"export MYSQL_ROOT_PASSWORD='x'", "export [redacted:ssh_password]'"},
      {"password = \"two words\"", "[redacted:ssh_password]\""},
      {"DB_PASSWORD=\"two words\" next", "[redacted:ssh_password]\" next"},
      {R"({"password": "x"})", R"({"[redacted:ssh_password]"})"},
      {"{'password': 'x'}", "{'[redacted:ssh_password]'}"},
      {"password: x", "[redacted:ssh_password]"},
      {"db:\n  password: s3cr3t\n  user: app", "db:\n  [redacted:ssh_password]\n  user: app"},
      {"SECRET_KEY = 'django-insecure-abc def'", "SECRET_KEY = '[redacted:secret_assignment]'"},
      {"app.secret-key: hunter22", "app.secret-key: [redacted:secret_assignment]"},
      {"ENV PASSWORD x", "ENV PASSWORD [redacted:dockerfile_env]"},
      {"  env DB_TOKEN \"a b\"", "  env DB_TOKEN [redacted:dockerfile_env]"},
      // Near misses.
      {"password=\"\"", "password=\"\""},
      {"password:\nLast login: Mon", "password:\nLast login: Mon"},
      {"SECRET_KEY_FILE=/run/secrets/key", "SECRET_KEY_FILE=/run/secrets/key"},
      {"ENV PASSWORD_FILE /run/secrets/pw", "ENV PASSWORD_FILE /run/secrets/pw"},
      {"ENV PATH /usr/local/bin", "ENV PATH /usr/local/bin"},
      {"echo $PASSWORD x", "echo $PASSWORD x"},
  });
}

TEST(RedactionTest, PasswordsOnCommandLinesAndInCredentialFilesAreReplaced) {
  expect_redacted({
      {"curl -u user:pass https://x.test/", "curl -u [redacted:curl_user] https://x.test/"},
      {"curl -s --user 'ops:two words' x", "curl -s --user [redacted:curl_user] x"},
      {"sshpass -p x ssh host", "sshpass -p [redacted:command_password] ssh host"},
      {"sshpass -p'pa ss' ssh host", "sshpass -p[redacted:command_password] ssh host"},
      {"docker login -u bot -p x registry.test", "docker login -u bot -p [redacted:command_password] registry.test"},
      {"podman login -p \"two words\" r", "podman login -p [redacted:command_password] r"},
      {"db.example.com:5432:app:admin:s3cret", "db.example.com:5432:app:admin:[redacted:pgpass_password]"},
      {"*:*:*:postgres:pw", "*:*:*:postgres:[redacted:pgpass_password]"},
      {"machine h login u password x", "machine h login u password [redacted:netrc_password]"},
      {"default login anonymous password me@x", "default login anonymous password [redacted:netrc_password]"},
      {"ops:$apr1$r31.....$HqJZimcKQFAMYayBlzkrA/", "ops:[redacted:password_hash]"},
      {"root:$6$saltsalt$" + std::string(86, 'a') + ":19000:0:99999:7:::",
       "root:[redacted:password_hash]:19000:0:99999:7:::"},
      {"u:$2y$10$" + std::string(53, 'b'), "u:[redacted:password_hash]"},
      // Near misses.
      {"curl -u user https://x.test/", "curl -u user https://x.test/"},
      {"curl --user-agent 'a:b' x", "curl --user-agent 'a:b' x"},
      {"sshpass -f ~/.pw ssh host", "sshpass -f ~/.pw ssh host"},
      {"docker login --password-stdin r", "docker login --password-stdin r"},
      {"docker run -p 8080:80 nginx", "docker run -p 8080:80 nginx"},
      {"a:5432:b:c", "a:5432:b:c"},
      {"host:http:db:user:pw", "host:http:db:user:pw"},
      {"the machine asks for a password", "the machine asks for a password"},
      {"costs $1$ each", "costs $1$ each"},
  });
}

TEST(RedactionTest, TokensOfServicesAndTheirHeadersAreReplaced) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
  expect_redacted({
      {"//registry.npmjs.org/:_authToken=npm_abcdef123456", "//registry.npmjs.org/:_authToken=[redacted:npm_token]"},
      {"X-Api-Key: abcd1234efgh", "X-Api-Key: [redacted:secret_assignment]"},
      {"x-auth-token: 0123abcd", "x-auth-token: [redacted:secret_assignment]"},
      {"Authorization: Token 0123456789abcdef", "Authorization: Token [redacted:token_auth]"},
      {"DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=abcdEFGH1234+/ab==;EndpointSuffix=core.x",
       "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=[redacted:azure_key];EndpointSuffix=core.x"},
      {"https://hooks.slack.com/services/T0001/B0002/abcdefXYZ", "[redacted:slack_webhook]"},
      {"token " + jwt + " end", "token [redacted:jwt] end"},
      {"sk_live_" + std::string(24, 'a') + " rk_live_" + std::string(24, 'b'), "[redacted:stripe_key] [redacted:stripe_key]"},
      {"glpat-abcdefghij0123456789", "[redacted:gitlab_token]"},
      {"hf_" + std::string(34, 'c'), "[redacted:huggingface_token]"},
      {"key=AIza" + std::string(35, 'd'), "key=[redacted:google_api_key]"},
      // Near misses.
      {"//registry.npmjs.org/:_authToken=${NPM_TOKEN}", "//registry.npmjs.org/:_authToken=${NPM_TOKEN}"},
      {"always-auth=true", "always-auth=true"},
      {"X-Api-Key-Id: 12", "X-Api-Key-Id: 12"},
      {"Authorization: Token abc", "Authorization: Token abc"},
      {"AccountName=acct;AccountKey=", "AccountName=acct;AccountKey="},
      {"https://hooks.slack.com/ https://api.slack.com/services", "https://hooks.slack.com/ https://api.slack.com/services"},
      {"eyJhbGciOiJIUzI1NiJ9 alone", "eyJhbGciOiJIUzI1NiJ9 alone"},
      {"pk_live_" + std::string(24, 'a') + " sk_live_short", "pk_live_" + std::string(24, 'a') + " sk_live_short"},
      {"glpat-short hf_hub_download AIzaShort", "glpat-short hf_hub_download AIzaShort"},
  });
}

// A megabyte of matches of one shape: instant in one pass per shape, minutes when every
// replacement scans and copies the text again.
TEST(RedactionTest, AMegabyteOfMatchesIsRedactedWhole) {
  const struct {
    std::string line;
    std::string placeholder;
  } cases[] = {
      {"pwd=hunter2hunter2", "[redacted:ssh_password]"},
      {"Bearer abcdefghijklmnopqrstuvwx", "[redacted:bearer]"},
      {"NPM_TOKEN=abcd1234", "NPM_TOKEN=[redacted:secret_assignment]"},
  };
  for (const auto& c : cases) {
    std::string text;
    std::string expected;
    std::size_t lines = 0;
    for (; text.size() < (std::size_t{1} << 20); ++lines) {
      text += c.line + "\n";
      expected += c.placeholder + "\n";
    }
    const auto outcome = redact_secrets(text);
    EXPECT_TRUE(outcome.text == expected) << c.line << ": " << lines << " lines";
    EXPECT_EQ(outcome.matches.size(), 1u) << c.line;
  }
}

TEST(CommandRiskTest, CommandsGetTheirLevelAndReason) {
  const struct {
    const char* command;
    int level;
  } cases[] = {
      {"sudo rm -rf /tmp/x", 2}, {"sudo apt update", 1},         {"ls -la", 0},
      {"RM -RF build", 2},       {"echo data > /dev/sda", 0},    {"echo data>/dev/sda", 2},
      {"git push --force-with-lease", 2}, {"chmod 777 /x", 1},   {"chmod -R 777 /", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_risk_level(c.command), c.level) << c.command;
    const auto reasons = classify_command_risk(c.command);
    if (c.level == 0) {
      EXPECT_TRUE(reasons.empty()) << c.command;
    } else {
      ASSERT_EQ(reasons.size(), 1u) << c.command;
      EXPECT_EQ(reasons[0], c.level == 2 ? kDestructiveReason : kElevatedReason) << c.command;
    }
  }
}


TEST(RedactionTest, SecretShapesAreFoundWithoutChangingTheText) {
  EXPECT_TRUE(contains_secret_shape("export TOKEN=\"Bearer abcdefghijklmnopqrst\""));
  EXPECT_TRUE(contains_secret_shape("mysql -p password=hunter22"));
  EXPECT_FALSE(contains_secret_shape("systemctl status nginx"));
  EXPECT_FALSE(contains_secret_shape(""));
}

TEST(ToolRiskTest, ToolsAreClassifiedByWholeWordsOfTheirNames) {
  const struct {
    const char* name;
    const char* description;  // null: none
    ToolRiskClass risk;
    const char* reason;
  } cases[] = {
      {"get_weather", nullptr, ToolRiskClass::kRead, "a read verb alone"},
      {"create_issue", nullptr, ToolRiskClass::kMutate, "a mutating verb"},
      {"send_email", nullptr, ToolRiskClass::kExternalNetwork, "no known verb needs approval"},
      {"delete_target", nullptr, ToolRiskClass::kMutate, "\"target\" holds \"get\" but is another word"},
      {"delete_item", "list the items first", ToolRiskClass::kMutate, "the mutating verb wins over a read verb"},
      {"list_and_delete", nullptr, ToolRiskClass::kMutate, "both kinds: mutating wins"},
      {"playlist", nullptr, ToolRiskClass::kExternalNetwork, "\"list\" inside a word does not count"},
      {"updated_since", nullptr, ToolRiskClass::kMutate, "\"updated\" is an inflection of \"update\""},
      {"getUserProfile", nullptr, ToolRiskClass::kRead, "camelCase words"},
      {"HTTPGet", nullptr, ToolRiskClass::kExternalNetwork, "an upper-case run is a word of its own, before the verb"},
      {"GETHttpStatus", nullptr, ToolRiskClass::kRead, "an upper-case run before a word"},
      {"repo.read/file-tree", nullptr, ToolRiskClass::kExternalNetwork, "the first word is repo, not read"},
      {"read.repo/file-tree", nullptr, ToolRiskClass::kRead, "dots, slashes and hyphens split words"},
      {"deleteRepo", nullptr, ToolRiskClass::kMutate, "camelCase mutating verb"},
      {"read_file", "Reads a file; may write a cache", ToolRiskClass::kMutate, "a mutating word in the description"},
      {"SEARCH_DOCS", nullptr, ToolRiskClass::kRead, "letter case is ignored"},
      {"", nullptr, ToolRiskClass::kExternalNetwork, "an empty name needs approval"},
  };
  for (const auto& c : cases) {
    const auto description = c.description ? std::optional<std::string_view>(c.description) : std::nullopt;
    const auto classification = classify_tool_risk(c.name, description);
    EXPECT_EQ(classification.risk_class, c.risk) << c.name << ": " << c.reason;
    EXPECT_EQ(classification.requires_approval, c.risk != ToolRiskClass::kRead) << c.name;
  }
}

TEST(ToolRiskTest, QualifiedNamesSplitAtTheFirstDoubleUnderscore) {
  const struct {
    const char* name;
    std::optional<std::pair<std::string, std::string>> parts;
  } cases[] = {
      {"mcp_s1__list_files", std::pair<std::string, std::string>{"s1", "list_files"}},
      {"mcp_s1__a__b", std::pair<std::string, std::string>{"s1", "a__b"}},
      {"mcp__tool", std::nullopt},
      {"mcp_server__", std::nullopt},
      {"mcp_server", std::nullopt},
      {"MCP_s__t", std::nullopt},
      {"mcp", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_qualified_tool_name(c.name);
    ASSERT_EQ(parsed.has_value(), c.parts.has_value()) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->server_id, c.parts->first) << c.name;
    EXPECT_EQ(parsed->tool_name, c.parts->second) << c.name;
    EXPECT_EQ(qualified_tool_name(parsed->server_id, parsed->tool_name), c.name);
  }
}

}  // namespace
}  // namespace korvelt
