#pragma once
// The front end compiled into the program (generated at build time from frontend/dist).

#include <span>

#include "app/asset_table.h"

namespace korvelt {
std::span<const AssetEntry> embedded_asset_entries();
}  // namespace korvelt
