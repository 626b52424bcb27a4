#pragma once
// Drives the real game callbacks in-process: a temporary working directory
// holding the game's resources (the real ones, with any file replaced by a
// fixture), SDL's headless drivers, virtual gamepads and frames.
//
// The game's state is program-wide, so a test that starts the game must be
// the only one in its process; ctest runs every test case on its own.

#include "struct.hpp"
#include "support/gamepad.hpp"

#include <SDL3/SDL.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
SDL_AppResult SDL_AppInit(void** appstate, int argc, char* argv[]);
SDL_AppResult SDL_AppEvent(void* appstate, SDL_Event* event);
SDL_AppResult SDL_AppIterate(void* appstate);
void SDL_AppQuit(void* appstate, SDL_AppResult result);
}

namespace testsupport {

namespace fs = std::filesystem;

inline void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory under the system's temporary folder, made the working
// directory, with a copy of the game's res/ unless told otherwise.
// The directory goes when the test process ends.
struct RemovedAtExit {
    fs::path dir;
    ~RemovedAtExit()
    {
        std::error_code ignored;
        if (!dir.empty())
            fs::remove_all(dir, ignored);
    }
};

inline fs::path enterWorkdir(bool withResources = true)
{
    std::string pattern = (fs::temp_directory_path() / "tarvok-test-XXXXXX").string();
    fs::path dir = mkdtemp(pattern.data());
    static RemovedAtExit workdir;
    workdir.dir = dir;
    if (withResources)
        fs::copy(fs::path(TARVOK_SOURCE_DIR) / "res", dir / "res", fs::copy_options::recursive);
    fs::current_path(dir);
    return dir;
}

inline void useHeadlessDrivers(const char* video = "dummy")
{
    setenv("SDL_VIDEO_DRIVER", video, 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
}

// A small level for fixtures: a grid of 16-pixel cells, the solid ones
// marked '#' in rows of text (row 0 at the top), and entities.
struct LevelEntity {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 16;
    int height = 16;
};

struct LevelFixture {
    std::vector<std::string> rows;
    std::vector<LevelEntity> entities;
    bool withGround = true;
    bool withEntities = true;
    int worlds = 0;  // 0: the levels at the top, as LDtk writes one world
};

inline std::string tileJson(int x, int y, int cellsWide)
{
    return "{\"px\":[" + std::to_string(x * 16) + "," + std::to_string(y * 16) + "],\"src\":[0,0],\"f\":0,\"t\":0,\"d\":[" +
           std::to_string(y * cellsWide + x) + "],\"a\":1}";
}

inline std::string groundLayerJson(const LevelFixture& level)
{
    const int high = static_cast<int>(level.rows.size());
    const int wide = high ? static_cast<int>(level.rows[0].size()) : 0;
    std::string tiles;
    for (int y = 0; y < high; y++)
        for (int x = 0; x < wide; x++)
            if (level.rows[y][x] == '#')
                tiles += (tiles.empty() ? "" : ",") + tileJson(x, y, wide);
    return "{\"__identifier\":\"Ground\",\"__type\":\"Tiles\",\"__cWid\":" + std::to_string(wide) +
           ",\"__cHei\":" + std::to_string(high) +
           ",\"__gridSize\":16,\"__pxTotalOffsetX\":0,\"__pxTotalOffsetY\":0,\"gridTiles\":[" + tiles +
           "],\"autoLayerTiles\":[],\"entityInstances\":[],\"intGridCsv\":[]}";
}

inline std::string entitiesLayerJson(const LevelFixture& level)
{
    std::string entities;
    for (const LevelEntity& e : level.entities)
        entities += std::string(entities.empty() ? "" : ",") + "{\"__identifier\":\"" + e.name + "\",\"px\":[" +
                    std::to_string(e.x) + "," + std::to_string(e.y) + "],\"width\":" + std::to_string(e.width) +
                    ",\"height\":" + std::to_string(e.height) + ",\"fieldInstances\":[]}";
    return "{\"__identifier\":\"Entities\",\"__type\":\"Entities\",\"__cWid\":1,\"__cHei\":1,\"__gridSize\":16,"
           "\"__pxTotalOffsetX\":0,\"__pxTotalOffsetY\":0,\"gridTiles\":[],\"autoLayerTiles\":[],\"entityInstances\":[" +
           entities + "],\"intGridCsv\":[]}";
}

inline std::string ldtkProjectJson(const LevelFixture& level)
{
    std::string layers;
    if (level.withEntities)
        layers += entitiesLayerJson(level);
    if (level.withGround)
        layers += (layers.empty() ? "" : ",") + groundLayerJson(level);
    const std::string levelJson = "{\"identifier\":\"Fixture\",\"worldX\":0,\"worldY\":0,\"layerInstances\":[" +
                                  layers + "]}";
    if (level.worlds == 0)
        return "{\"jsonVersion\":\"1.5.3\",\"externalLevels\":false,\"worlds\":[],\"levels\":[" + levelJson + "]}";
    std::string worlds;
    for (int i = 0; i < level.worlds; i++)
        worlds += std::string(worlds.empty() ? "" : ",") + "{\"identifier\":\"World" + std::to_string(i) +
                  "\",\"levels\":[" + levelJson + "]}";
    return "{\"jsonVersion\":\"1.5.3\",\"externalLevels\":false,\"worlds\":[" + worlds + "],\"levels\":[]}";
}

// Replaces the level project of the working directory.
inline void writeLevel(const LevelFixture& level)
{
    writeText("res/tarvok.ldtk", ldtkProjectJson(level));
}

// A closed 12 by 8 room with a spawn on its floor, the default fixture.
inline LevelFixture smallRoom()
{
    LevelFixture level;
    level.rows = {
        "############",
        "#..........#",
        "#..........#",
        "#..........#",
        "#..........#",
        "#..........#",
        "#..........#",
        "############",
    };
    level.entities = {{"Spawn", 32, 96}};
    return level;
}

inline SDL_AppResult startGame()
{
    char name[] = "tarvok";
    char* argv[] = {name, nullptr};
    return SDL_AppInit(nullptr, 1, argv);
}

// Delivers pending events to the game, as SDL's loop does between frames.
inline SDL_AppResult deliverEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        SDL_AppResult result = SDL_AppEvent(nullptr, &event);
        if (result != SDL_APP_CONTINUE)
            return result;
    }
    return SDL_APP_CONTINUE;
}

// Runs frames as SDL's loop would: events, then the frame.
inline SDL_AppResult runFrames(int count)
{
    for (int i = 0; i < count; i++) {
        SDL_AppResult result = deliverEvents();
        if (result != SDL_APP_CONTINUE)
            return result;
        result = SDL_AppIterate(nullptr);
        if (result != SDL_APP_CONTINUE)
            return result;
    }
    return SDL_APP_CONTINUE;
}

inline SDL_AppResult pressKey(SDL_Keycode key, bool down = true)
{
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.key = key;
    event.key.down = down;
    return SDL_AppEvent(nullptr, &event);
}

inline int countLocalPlayers()
{
    int count = 0;
    Ctx::world.query<PlayerController>().each([&](flecs::entity, PlayerController&) { count++; });
    return count;
}

}  // namespace testsupport
