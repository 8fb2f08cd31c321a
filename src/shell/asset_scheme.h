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

// Registers the scheme on `context` as secure and CORS-enabled. Not as local: WebKit gives a
// local scheme's documents an origin that matches nothing, which fails every Blob and File
// read, and the page never loads files of the machine.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace korvelt::shell
