#include <LDtkLoader/Project.hpp>

#include "Read.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace ldtk {

// Constant-initialised, so usable by any other static object at any time.
constinit const Tile Tile::None{};

const Tile& Layer::getTile(int x, int y) const {
    // In 64 bits, so that huge coordinates cannot wrap back into the grid.
    const std::int64_t index = std::int64_t{y} * cellsWide + x;
    if (index < 0 || index >= std::ssize(cells)) return Tile::None;
    const int tile = cells[static_cast<std::size_t>(index)];
    return tile < 0 ? Tile::None : tiles[static_cast<std::size_t>(tile)];
}

std::vector<std::reference_wrapper<const Entity>> Layer::getEntitiesByName(const std::string& name) const {
    std::vector<std::reference_wrapper<const Entity>> found;
    for (const Entity& entity : entities) {
        if (entity.name == name) found.emplace_back(entity);
    }
    return found;
}

const Layer& Level::getLayer(const std::string& layerName) const {
    const auto it = std::ranges::find(layers, layerName, &Layer::name);
    if (it == layers.end()) {
        throw std::invalid_argument("ldtk: level \"" + name + "\" has no layer \"" + layerName + '"');
    }
    return *it;
}

namespace {

// The same parse error, its message naming the file as well.
nlohmann::json::parse_error namingFile(const nlohmann::json::parse_error& e, const std::string& path) {
    constexpr std::string_view lead = "parse error";
    std::string_view detail = e.what();
    if (const auto at = detail.find(lead); at != std::string_view::npos) detail.remove_prefix(at + lead.size());
    return nlohmann::json::parse_error::create(e.id, e.byte, "in \"" + path + '"' + std::string(detail), nullptr);
}

}  // namespace

void Project::loadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument("ldtk: cannot open project file \"" + path + '"');
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(in);
    } catch (const nlohmann::json::parse_error& e) {
        throw namingFile(e, path);
    }
    try {
        worlds_ = detail::readWorlds(root);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("ldtk: \"" + path + "\": " + e.what());
    }
}

const World& Project::getWorld() const {
    if (worlds_.size() != 1) {
        throw std::invalid_argument(
            worlds_.empty() ? std::string("ldtk: no project is loaded, so there is no world")
                            : "ldtk: the project has " + std::to_string(worlds_.size())
                                  + " worlds; asking for the world needs exactly one");
    }
    return worlds_.front();
}

}  // namespace ldtk
