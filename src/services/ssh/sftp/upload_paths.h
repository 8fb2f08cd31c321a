#pragma once
// The path rules of a folder upload: which entries an exclude pattern leaves out, and the
// levels of a remote folder that must exist. Pure functions; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace korvelt {

// "dir/**" excludes the folder and everything below it; "dir/" (also "a/b/" or "*.egg/")
// names a folder that is skipped with everything under it wherever it stands; a bare name
// excludes that name at any depth; anything else holding "/", "*" or "?" is a wildcard
// over the whole relative path ("*" also crosses "/"). A leading "/" anchors any of them
// at the root ("/build/" is only the top folder build, "/a.txt" only the top file).
// Blank patterns exclude nothing.
bool exclude_pattern_matches(std::string_view relative_path, std::string_view pattern, bool is_directory = false);

// "/srv//app/dist/" gives /srv, /srv/app, /srv/app/dist; "site/public" gives site, site/public.
std::vector<std::string> remote_dir_prefixes(std::string_view path);

// True when a relative path has a "." or ".." component (it could leave the remote folder).
bool leaves_folder(std::string_view relative_path);

}  // namespace korvelt
