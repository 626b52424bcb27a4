// Turns the JSON of an LDtk project into the loader's records.
#pragma once

#include <LDtkLoader/Project.hpp>
#include <nlohmann/json.hpp>

#include <vector>

namespace ldtk::detail {

// Throws std::invalid_argument saying where and what is wrong when the JSON
// is not a project this loader can read.
std::vector<World> readWorlds(const nlohmann::json& root);

}  // namespace ldtk::detail
