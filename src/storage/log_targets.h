#pragma once
// Log targets of the local store.

#include <string_view>

namespace korvelt::log::target {
inline constexpr std::string_view kStorage = "korvelt_terminal_lib::storage";
inline constexpr std::string_view kDeployProfiles = "korvelt_terminal_lib::storage::repositories::deploy_profiles";
}  // namespace korvelt::log::target
