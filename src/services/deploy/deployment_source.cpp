/*
 * Works out which local folder a sync sends and checks that it can be read and holds something.
 * The folder is the project itself, a configured artifact path inside it, or the single filled
 * output folder that a local build left behind. Resolving only picks the path; the existence check
 * is a separate call.
 */
#include "services/deploy/deployment_source.h"

#include <filesystem>
#include <vector>

#include "base/text.h"

namespace korvelt {

namespace {

namespace fs = std::filesystem;

bool lists_an_entry(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return false;
  // A folder that cannot be opened yields the end iterator, so it counts as empty here.
  return fs::directory_iterator(path, error) != fs::directory_iterator();
}

}  // namespace

Result<std::string> resolve_deployment_source(const DeployProfile& profile) {
  auto trim_separator = [](std::string path) {
    // One trailing separator is dropped, so "/srv/app/" becomes "/srv/app".
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
  };
  if (!profile.build_local) return trim_separator(profile.local_path);
  if (profile.artifact_path) {
    std::string artifact = trim_text(*profile.artifact_path);
    const auto first = artifact.find_first_not_of('/');
    if (first == std::string::npos) return fail(AppError::validation("artifactPath cannot be empty."));
    // Leading slashes are cut because joining an absolute right-hand side would replace the
    // project folder: with "/srv/app", both "dist" and "/dist" give "/srv/app/dist".
    return trim_separator((fs::path(profile.local_path) / artifact.substr(first)).string());
  }
  std::vector<std::string> found;
  for (const char* candidate : {"dist", "build", "out", "public"}) {
    const fs::path path = fs::path(profile.local_path) / candidate;
    if (lists_an_entry(path)) found.push_back(path.string());
  }
  // With two filled candidates, say dist and public, there is no rule to prefer one, so the user
  // has to name it.
  if (found.size() > 1) {
    return fail(AppError::validation("Local build produced multiple possible output directories; set artifactPath explicitly."));
  }
  if (found.empty()) {
    return fail(AppError::validation(
        "Local build output was not found; set artifactPath or produce dist, build, out, or public."));
  }
  return found.front();
}

DeployProfile profile_for_sync(const DeployProfile& profile) {
  if (!profile.build_local || profile.artifact_path) return profile;
  DeployProfile named = profile;
  auto source = resolve_deployment_source(profile);
  // The path is stored relative to the project, as a configured one would be: "/srv/app/dist"
  // under "/srv/app" becomes "dist".
  named.artifact_path = source ? fs::path(*source).lexically_relative(profile.local_path).string()
                               : std::string(kBuildOutputCandidates);
  return named;
}

Result<void> check_deployment_source(const std::string& path, bool is_build_output) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status)) return fail(AppError::validation("Deployment source does not exist: " + path));
  if (!fs::is_directory(status)) return fail(AppError::validation("Deployment source is not a directory: " + path));
  fs::directory_iterator it(path, error);
  // The folder exists but cannot be opened, which is reported apart from a missing or empty one.
  if (error) return fail(AppError::conflict("Could not inspect deployment source: " + error.message()));
  if (it == fs::directory_iterator()) {
    return fail(AppError::validation(std::string("The ") + (is_build_output ? "local build output" : "project source") +
                                     " directory is empty: " + path));
  }
  return {};
}

}  // namespace korvelt
