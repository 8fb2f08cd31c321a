#pragma once
// Serves the page on korvelt://localhost/ from the compressed asset table, with the
// content security policy on HTML responses. Runs on the main thread.

#include <webkit2/webkit2.h>

namespace korvelt {
class AssetTable;
}

namespace korvelt::shell {

inline constexpr const char* kAppScheme = "korvelt";
inline constexpr const char* kAppOrigin = "korvelt://localhost/";

// Registers the scheme on `context` as secure, CORS-enabled and local.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace korvelt::shell
