// Loading projects: worlds, reloading, and every way a file can be refused.
#include <LDtkLoader/Project.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// One level with a 2 x 2 tile layer holding one tile, and an entity layer.
json minimalProject() {
    // Parsed afresh on each call, so every test edits or patches its own copy. The Ground tile at
    // pixel (16, 16) on a 16-pixel grid is cell (1, 1), the last cell of the 2 x 2 layer, so
    // moving it one cell right or up puts it outside the grid.
    return json::parse(R"({
        "levels": [{
            "identifier": "Start", "worldX": 0, "worldY": 0,
            "layerInstances": [
                {"__identifier": "Ground", "__type": "Tiles", "__gridSize": 16, "__cWid": 2, "__cHei": 2,
                 "__pxTotalOffsetX": 0, "__pxTotalOffsetY": 0,
                 "gridTiles": [{"px": [16, 16], "src": [0, 0], "t": 0}]},
                {"__identifier": "Entities", "__type": "Entities", "__gridSize": 16, "__cWid": 2, "__cHei": 2,
                 "__pxTotalOffsetX": 0, "__pxTotalOffsetY": 0,
                 "entityInstances": [{"__identifier": "Spawn", "px": [0, 0], "width": 16, "height": 16}]}
            ]
        }]
    })");
}

// A file of the running test's own, removed when the test is done with it.
struct TempFile {
    // The destructor removes whatever sits at this path, so two live TempFiles must not share one.
    std::string path;

    explicit TempFile(std::string at) : path(std::move(at)) {}
    // Copying is deleted so that one owner alone removes the file; writeFile can still return one
    // by value because returning a prvalue needs no copy.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // A failed removal is ignored, so destroying a TempFile whose file was never written does
    // nothing harmful.
    ~TempFile() { std::remove(path.c_str()); }
};

// Writes `text` to a file of its own for the running test.
TempFile writeFile(const std::string& text, const std::string& suffix = "") {
    // The name is built from the suite and test names, so each test gets its own file; the suffix
    // tells apart several files written by one test, as the reload test does.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + suffix + ".ldtk";
    // Parameterised suites and tests carry '/' in their names (such as "Cases/BadStructure"),
    // which would otherwise turn part of the name into a directory.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::string path = ::testing::TempDir() + name;
    // The temporary stream flushes and closes at the end of this statement, before any loader
    // opens the path; binary mode writes the text byte for byte.
    std::ofstream(path, std::ios::binary) << text;
    return TempFile(path);
}

// Only Exception, or a type derived from it, is caught; any other exception escapes and fails the
// test. A load that succeeds adds a failure and returns an empty string, which then fails every
// expectMentions with a non-empty part.
template <class Exception>
std::string messageOf(ldtk::Project& project, const std::string& path) {
    try {
        project.loadFromFile(path);
    } catch (const Exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "loading " << path << " did not throw";
    return {};
}

void expectMentions(const std::string& message, const std::string& part) {
    EXPECT_NE(message.find(part), std::string::npos) << "\"" << message << "\" does not mention \"" << part << "\"";
}

// The directory does not exist, so opening fails the same way on every machine.
TEST(Load, MissingFileIsNamed) {
    ldtk::Project project;
    const std::string path = ::testing::TempDir() + "no-such-dir/level.ldtk";
    expectMentions(messageOf<std::invalid_argument>(project, path), path);
}

TEST(Load, MalformedJsonRaisesTheParseErrorNamingTheFile) {
    // An empty file, a broken array and an unclosed object. Parse errors come through as
    // json::parse_error, not std::invalid_argument, but their message must still name the path.
    // Every iteration reuses the same file name; the previous TempFile has already removed its
    // file by then.
    for (const char* text : {"", "{\"levels\": [}", "{\"levels\": []"}) {
        ldtk::Project project;
        const TempFile file = writeFile(text);
        const std::string& path = file.path;
        expectMentions(messageOf<json::parse_error>(project, path), path);
    }
}

TEST(Load, EmptyProjectHasNoWorld) {
    const ldtk::Project project;
    EXPECT_THROW(project.getWorld(), std::invalid_argument);
}

TEST(Load, ProjectWithoutWorldsArrayIsOneWorld) {
    ldtk::Project project;
    // The temporary TempFile lives until the end of this full expression, so its file is removed
    // right after loading; the project must not need the file afterwards.
    project.loadFromFile(writeFile(minimalProject().dump()).path);
    ASSERT_EQ(project.getWorld().allLevels().size(), 1u);
    EXPECT_EQ(project.getWorld().allLevels()[0].name, "Start");
}

TEST(Load, MultiWorldProjectWithOneWorld) {
    // The top-level levels array is empty and the one world's level is renamed, so finding "Inner"
    // shows the level was read from the worlds array.
    json root = {{"levels", json::array()}, {"worlds", {minimalProject()}}};
    root["worlds"][0]["levels"][0]["identifier"] = "Inner";
    ldtk::Project project;
    project.loadFromFile(writeFile(root.dump()).path);
    ASSERT_EQ(project.getWorld().allLevels().size(), 1u);
    EXPECT_EQ(project.getWorld().allLevels()[0].name, "Inner");
}

// Loading two worlds succeeds; only asking for the single world fails.
TEST(Load, SeveralWorldsRefuseGetWorld) {
    const json root = {{"levels", json::array()}, {"worlds", {minimalProject(), minimalProject()}}};
    ldtk::Project project;
    project.loadFromFile(writeFile(root.dump()).path);
    EXPECT_THROW(project.getWorld(), std::invalid_argument);
}

TEST(Load, MissingLayerNamesLayerAndLevel) {
    ldtk::Project project;
    project.loadFromFile(writeFile(minimalProject().dump()).path);
    const ldtk::Level& level = project.getWorld().allLevels()[0];
    try {
        level.getLayer("Walls");
        FAIL() << "no error for a missing layer";
    } catch (const std::invalid_argument& e) {
        expectMentions(e.what(), "Walls");
        expectMentions(e.what(), "Start");
    }
}

TEST(Load, ReloadReplacesAndFailedReloadKeepsTheProject) {
    ldtk::Project project;
    project.loadFromFile(LDTK_FIXTURES "/small.ldtk");
    project.loadFromFile(writeFile(minimalProject().dump()).path);
    ASSERT_EQ(project.getWorld().allLevels().size(), 1u);

    json broken = minimalProject();
    // Removing a required field makes this file fail after it has been parsed, unlike the
    // malformed file below, which fails while parsing.
    broken["levels"][0].erase("worldX");
    EXPECT_THROW(project.loadFromFile(writeFile(broken.dump(), "_broken").path), std::invalid_argument);
    EXPECT_THROW(project.loadFromFile(writeFile("{", "_malformed").path), json::parse_error);
    // Both failed loads must leave the minimal project in place, tile included, and not a partly
    // read one.
    ASSERT_EQ(project.getWorld().allLevels().size(), 1u);
    EXPECT_EQ(project.getWorld().allLevels()[0].getLayer("Ground").allTiles().size(), 1u);
}

struct BadCase {
    std::string what;
    std::string patch;      // JSON Patch applied to the minimal project
    std::string mentioned;  // part of the error message
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

class BadStructure : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadStructure, IsRefusedWithAClearError) {
    const BadCase& c = GetParam();
    // JSON Patch applies each operation in order; a patch that does not fit the minimal project
    // throws from here and fails the test instead of testing the loader.
    const TempFile file = writeFile(minimalProject().patch(json::parse(c.patch)).dump());
    const std::string& path = file.path;
    ldtk::Project project;
    const std::string message = messageOf<std::invalid_argument>(project, path);
    expectMentions(message, path);
    expectMentions(message, c.mentioned);
}

std::string replace(const std::string& where, const std::string& value) {
    // The value is inserted as raw JSON text, so a string value must carry its own quotes, as
    // R"("2")" does.
    return R"([{"op": "replace", "path": ")" + where + R"(", "value": )" + value + "}]";
}

std::string replaceInGround(const std::string& where, const std::string& value) {
    return replace("/levels/0/layerInstances/0" + where, value);
}

// Worked numbers: 10000000000 and 18446744073709551615 do not fit a 32-bit int. 2147483640 fits by
// itself, but adding the tile's pixel position of 16 passes INT_MAX (2147483647).
// CellCountOverflows multiplies 2147483647 by itself. NegativeGrid expects the layer name rather
// than the field in its message.
std::vector<BadCase> badCases() {
    return {
        {"ExternalLevels", R"([{"op": "add", "path": "/externalLevels", "value": true}])", "separate files"},
        {"LevelInItsOwnFile",
         R"([{"op": "replace", "path": "/levels/0/layerInstances", "value": null},
             {"op": "add", "path": "/levels/0/externalRelPath", "value": "tarvok/Start.ldtkl"}])",
         "separate file"},
        {"NoIdentifier", R"([{"op": "remove", "path": "/levels/0/identifier"}])", "identifier"},
        {"HugeNumber", replace("/levels/0/worldX", "10000000000"), "worldX"},
        {"HugeUnsigned", replace("/levels/0/worldY", "18446744073709551615"), "worldY"},
        {"WorldPositionOverflows", replace("/levels/0/worldX", "2147483640"), "world x"},
        {"LevelsNotAnArray", replace("/levels", "{}"), "levels"},
        {"LevelNotAnObject", replace("/levels/0", "5"), "levels[0]"},
        {"WorldsNotAnArray", R"([{"op": "add", "path": "/worlds", "value": "none"}])", "worlds"},
        {"WidthAsString", replaceInGround("/__cWid", R"("2")"), "__cWid"},
        {"NegativeGrid", replaceInGround("/__gridSize", "-16"), "Ground"},
        {"ZeroGrid", replaceInGround("/__gridSize", "0"), "__gridSize"},
        {"FractionalGrid", replaceInGround("/__gridSize", "1.5"), "__gridSize"},
        {"CellCountOverflows",
         R"([{"op": "replace", "path": "/levels/0/layerInstances/0/__cWid", "value": 2147483647},
             {"op": "replace", "path": "/levels/0/layerInstances/0/__cHei", "value": 2147483647}])",
         "too large"},
        {"NegativeHeight", replaceInGround("/__cHei", "-1"), "__cHei"},
        {"UnknownLayerType", replaceInGround("/__type", R"("Bogus")"), "Bogus"},
        {"TileRightOfGrid", replaceInGround("/gridTiles/0/px", "[32, 0]"), "gridTiles[0]"},
        {"TileAboveGrid", replaceInGround("/gridTiles/0/px", "[0, -16]"), "outside"},
        {"ShortSource", replaceInGround("/gridTiles/0/src", "[0]"), "src"},
        {"NoTileId", R"([{"op": "remove", "path": "/levels/0/layerInstances/0/gridTiles/0/t"}])", "\"t\""},
        {"NoEntityList", R"([{"op": "remove", "path": "/levels/0/layerInstances/1/entityInstances"}])",
         "entityInstances"},
        {"NegativeEntityWidth", replace("/levels/0/layerInstances/1/entityInstances/0/width", "-5"), "width"},
    };
}

// Each case's `what` becomes its test name, so it must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BadStructure, ::testing::ValuesIn(badCases()),
                         [](const auto& info) { return info.param.what; });

// A project whose tile layers have the largest grid a layer may have,
// 4096 x 4096 cells, each layer holding a tile in each of the given cells.
json hugeGridProject(int layerCount, const std::vector<ldtk::IntPoint>& cellsWithTiles) {
    json root = minimalProject();
    json& layers = root["levels"][0]["layerInstances"];
    // The Ground layer is copied, then removed, so Entities stays first and the copies Ground0,
    // Ground1 and so on follow it.
    const json ground = layers[0];
    layers.erase(0);
    for (int i = 0; i < layerCount; ++i) {
        json layer = ground;
        layer["__identifier"] = "Ground" + std::to_string(i);
        // 4096 x 4096 is 16777216 cells, the figure the refusal message below must give.
        layer["__cWid"] = layer["__cHei"] = 4096;
        layer["gridTiles"] = json::array();
        for (const ldtk::IntPoint cell : cellsWithTiles) {
            // Pixel positions are cells times the 16-pixel grid, and each layer's tile id is its
            // own number, so tiles in different layers can be told apart.
            layer["gridTiles"].push_back({{"px", {cell.x * 16, cell.y * 16}}, {"src", {0, 0}}, {"t", i}});
        }
        layers.push_back(layer);
    }
    return root;
}

std::int64_t statusBytes(const std::string& field) {
    // The file is Linux-only; its memory fields are in kB, hence the factor of 1024 below.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

// How far the resident memory of this process peaks above where it stands
// now while `run` runs.
template <class Run>
std::int64_t peakMemoryGrowth(Run&& run) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const std::int64_t before = statusBytes("VmRSS");
    run();
    // VmHWM is the peak resident size since the reset above. Subtracting the size before the run
    // leaves only what the run added, allocations from any other thread included.
    return statusBytes("VmHWM") - before;
}

constexpr std::int64_t MiB = 1024 * 1024;

// Each whole grid would take 64 MiB of index: the memory follows the tiles.
TEST(Load, OneTileLayersOfHugeGridsTakeLittleMemory) {
    // Cell (4095, 4095) is the last one, at index 4095 × 4096 + 4095 = 16777215. Four layers
    // covering whole grids would need 256 MiB, far above the 16 MiB allowed.
    const std::vector<ldtk::IntPoint> cells = {{4095, 4095}};
    const TempFile file = writeFile(hugeGridProject(4, cells).dump());
    const std::string& path = file.path;
    ldtk::Project project;
    EXPECT_LT(peakMemoryGrowth([&] { project.loadFromFile(path); }), 16 * MiB);

    const ldtk::Level& level = project.getWorld().allLevels().at(0);
    const ldtk::Layer& last = level.getLayer("Ground3");
    // The lookup returns the stored tile itself, not a copy.
    EXPECT_EQ(&last.getTile(4095, 4095), &last.allTiles().at(0));
    EXPECT_EQ(last.getTile(4094, 4095), ldtk::Tile::None);
    EXPECT_EQ(last.getTile(0, 0), ldtk::Tile::None);
}

// Two tiles half a grid apart in each layer: the second layer would take the
// index over its limit, so the file is refused before its index is made.
TEST(Load, TilesSpreadOverHugeGridsAreRefused) {
    // The two cells sit at indexes 0 and 2048 × 4096 = 8388608, so each layer's tiles span half
    // its grid.
    const TempFile file = writeFile(hugeGridProject(3, {{0, 0}, {0, 2048}}).dump());
    const std::string& path = file.path;
    ldtk::Project project;
    std::string message;
    EXPECT_LT(peakMemoryGrowth([&] { message = messageOf<std::invalid_argument>(project, path); }), 48 * MiB);
    expectMentions(message, path);
    expectMentions(message, "layer \"Ground1\"");
    // The message names the second layer, Ground1, which shows the first layer was accepted and
    // the refusal came before the third.
    expectMentions(message, "16777216 cells");
}

// A well-formed JSON root that is an array is refused as a structure error, not as a parse error.
TEST(Load, RootThatIsNotAnObjectIsRefused) {
    ldtk::Project project;
    const TempFile file = writeFile("[1, 2]");
    const std::string& path = file.path;
    expectMentions(messageOf<std::invalid_argument>(project, path), "object");
}

}  // namespace
