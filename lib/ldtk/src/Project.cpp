/*
 * Implements the out-of-line parts of the LDtk model: looking up entities by name, the
 * missing-layer error, and loading and querying a project. loadFromFile opens the file, parses it
 * as JSON and hands the tree to detail::readWorlds. Only after readWorlds returns is the result
 * assigned, so any throw leaves the previous worlds in place. Failures from both stages are thrown
 * again with the path in the message. getWorld then serves the single world that was read.
 */
#include <LDtkLoader/Project.hpp>

#include "Read.hpp"

#include <fstream>
#include <stdexcept>
#include <string_view>

namespace ldtk {

// Constant-initialised, so usable by any other static object at any time.
constinit const Tile Tile::None{};

// Returns references into `entities`, so they stay valid only while the layer stays unchanged.
// With no match the result is empty.
std::vector<std::reference_wrapper<const Entity>> Layer::getEntitiesByName(const std::string& name) const {
    std::vector<std::reference_wrapper<const Entity>> found;
    for (const Entity& entity : entities) {
        if (entity.name == name) found.emplace_back(entity);
    }
    return found;
}

void Level::throwNoLayer(std::string_view layerName) const {
    throw std::invalid_argument("ldtk: level \"" + name + "\" has no layer \"" + std::string(layerName) + '"');
}

namespace {

// The same parse error, its message naming the file as well.
nlohmann::json::parse_error namingFile(const nlohmann::json::parse_error& e, const std::string& path) {
    // Drops the message up to and including the first "parse error" and puts the quoted path
    // before the rest. When that text is absent, the whole message follows the path. The error id
    // and byte offset are carried over.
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
        // readWorlds builds a separate vector, so a throw inside it never reaches `worlds_`.
        worlds_ = detail::readWorlds(root);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("ldtk: \"" + path + "\": " + e.what());
    }
}

const World& Project::getWorld() const {
    // An unloaded project and one with several worlds are refused with different messages, e.g.
    // "the project has 2 worlds".
    if (worlds_.size() != 1) {
        throw std::invalid_argument(
            worlds_.empty() ? std::string("ldtk: no project is loaded, so there is no world")
                            : "ldtk: the project has " + std::to_string(worlds_.size())
                                  + " worlds; asking for the world needs exactly one");
    }
    return worlds_.front();
}

}  // namespace ldtk
