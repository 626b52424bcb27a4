// Start-up, resource loading and shut-down: the first and last of SDL's
// application callbacks.

#include "main.hpp"

#include "struct.hpp"
#include "systems.hpp"

#include <SDL3_image/SDL_image.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

// A new weapon's defaults; the debug revision's fires faster and wider, with
// slower and weaker bullets.
#ifdef TARVOK_DEBUG_REVISION
const float DEFAULT_TIME_BETWEEN_FIRES = 60;
const float DEFAULT_ACCURACY = 0.2f;
const float DEFAULT_BULLET_SPEED = 200;
const float DEFAULT_DAMAGE = 10;
#else
const float DEFAULT_TIME_BETWEEN_FIRES = 100;
const float DEFAULT_ACCURACY = 0.01f;
const float DEFAULT_BULLET_SPEED = 400;
const float DEFAULT_DAMAGE = 30;
#endif

namespace {

constexpr const char* WEAPON_TABLE_FILE = "res/guns.json";
constexpr const char* ADDRESS_FILE = "res/ip.txt";

// Strict JSON: one value, no comments. A file that cannot be opened says so
// rather than reading as empty input, which would look like a corrupt file.
nlohmann::json parseJsonFile(const char* path)
{
    errno = 0;
    std::ifstream file(path);
    if (!file.is_open())
        throw std::runtime_error(std::string("cannot be opened: ") + std::strerror(errno));
    return nlohmann::json::parse(file, nullptr, true, false);
}

SDL_Texture* loadPixelArt(const char* path)
{
    SDL_Texture* texture = IMG_LoadTexture(Ctx::renderer, path);
#if SDL_VERSION_ATLEAST(3, 4, 0)
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_PIXELART);
#else
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
#endif
    return texture;
}

void selectStartingLevel()
{
    const auto& levels = Ctx::ldtk.getWorld().allLevels();
    if (Ctx::STARTING_LEVEL < 0 || static_cast<size_t>(Ctx::STARTING_LEVEL) >= levels.size())
        throw std::runtime_error("the world has no level " + std::to_string(Ctx::STARTING_LEVEL));
    Ctx::mainLevel = &levels[Ctx::STARTING_LEVEL];
}

void loadWeaponTable()
{
    nlohmann::json table = parseJsonFile(WEAPON_TABLE_FILE);
    for (auto it = table.begin(); it != table.end(); ++it)
        Ctx::guns.push_back(it->get<Weapon>());
}

void startMusic()
{
    Ctx::musicTrack = MIX_CreateTrack(Ctx::mixer);
    MIX_SetTrackAudio(Ctx::musicTrack, Ctx::audioTable["music"]);
    SDL_PropertiesID options = SDL_CreateProperties();
    SDL_SetNumberProperty(options, MIX_PROP_PLAY_LOOPS_NUMBER, -1);
    MIX_PlayTrack(Ctx::musicTrack, options);
    SDL_DestroyProperties(options);
}

void createShadowFilter()
{
    Ctx::shadowFilter = SDL_CreateTexture(Ctx::renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET,
                                          Ctx::WINDOW_WIDTH, Ctx::WINDOW_HEIGHT);
    SDL_SetTextureBlendMode(Ctx::shadowFilter, SDL_BLENDMODE_MOD);
}

// The first line of the address file, kept as it is (a CR stays); empty
// when the file is missing. The built-in address of a fixed build wins.
std::string serverName()
{
#ifdef TARVOK_SERVER_ADDRESS
    return TARVOK_SERVER_ADDRESS;
#else
    std::ifstream file(ADDRESS_FILE);
    std::string line;
    std::getline(file, line);
    // Written byte for byte: a NUL inside the line must not cut it short.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return line;
#endif
}

// Whether a socket of this family, bound to the port on every address
// without sharing it, is refused because some socket holds the port.
bool isPortHeldFor(int family, Uint16 port)
{
    const int probe = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;  // no such family here: nothing of it can hold the port
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        const int v6only = 1;  // IPv4 holders are the other probe's
        setsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        v6->sin6_addr = in6addr_any;
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof *v4;
    }
    const bool held = bind(probe, reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno == EADDRINUSE;
    close(probe);
    return held;
}

// The copy runs on, but its inputs would go out through this very socket:
// its player is missing from the match, and no snapshot reaches it.
void warnNoClientSocket()
{
    std::fprintf(stderr, "tarvok: warning: UDP port %d cannot be opened: %s; this copy takes no part in the match\n",
                 Ctx::PORT, SDL_GetError());
}

// Ends start-up saying what could not start and SDL's reason, so a machine
// without a display does not just fail in silence.
SDL_AppResult cannotStart(const char* what)
{
    std::fprintf(stderr, "tarvok: cannot start %s: %s\n", what, SDL_GetError());
    return SDL_APP_FAILURE;
}

SDL_FPoint centreOf(const ldtk::Entity& entity)
{
    const auto position = entity.getPosition();
    const auto size = entity.getSize();
    return {static_cast<float>(position.x) + static_cast<float>(size.x) / 2,
            static_cast<float>(position.y) + static_cast<float>(size.y) / 2};
}

void createLadder(const ldtk::Entity& entity)
{
    const auto position = entity.getPosition();
    const auto size = entity.getSize();
    Ctx::world.entity()
        .set(SDL_FRect{static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(size.x),
                       static_cast<float>(size.y)})
        .add<Ladder>();
}

void createWeaponPickup(const ldtk::Entity& entity)
{
    const SDL_FPoint centre = centreOf(entity);
    Ctx::world.entity()
        .set(Position{centre.x, centre.y})
        .set(Sprite{Ctx::entityTexture, 32, 16, 0, 32})
        .set(Spin{32, 120, true})
        .set(BoxCollider{32, 16})
        .add<WeaponPickup>()
        .set(Light{300});
}

void createLight(const ldtk::Entity& entity)
{
    const SDL_FPoint centre = centreOf(entity);
    Ctx::world.entity()
        .set(Position{centre.x, centre.y})
        .set(Light{300})
        .set(Sprite{Ctx::entityTexture, 16, 16, 32, 32});
}

}  // namespace

// SDL_net shares its ports with any socket that shares too, so a second copy
// on this machine would bind the game's ports without a word and take the
// first copy's datagrams. A port that something already holds is refused;
// the sockets themselves still share, so fake players bound to other
// addresses at the port after the game started keep working.
NET_DatagramSocket* openGameSocket(Uint16 port)
{
    if (isPortHeldFor(AF_INET, port) || isPortHeldFor(AF_INET6, port)) {
        SDL_SetError("%s", std::strerror(EADDRINUSE));
        return nullptr;
    }
    return NET_CreateDatagramSocket(nullptr, port, 0);
}

SDL_AppResult failOn(const std::exception& error)
{
    std::fprintf(stderr, "tarvok: %s\n", error.what());
    return SDL_APP_FAILURE;
}

void loadAudioTable()
{
    readingFile(AUDIO_TABLE_FILE, [] {
        nlohmann::json table = parseJsonFile(AUDIO_TABLE_FILE);
        for (const auto& [name, value] : table.items()) {
            const auto path = value.get<std::string>();
            MIX_Audio* audio = MIX_LoadAudio(Ctx::mixer, path.c_str(), false);
            Ctx::audioTable[name] = audio;
        }
    });
}

void loadAssets()
{
    readingFile(LEVEL_FILE, [] {
        Ctx::ldtk.loadFromFile(LEVEL_FILE);
        selectStartingLevel();
    });
    Ctx::tileset = loadPixelArt("res/main-tileset.png");
    Ctx::entityTexture = loadPixelArt("res/entity.png");
    readingFile(WEAPON_TABLE_FILE, loadWeaponTable);
    startMusic();
    createShadowFilter();
    Ctx::light = IMG_LoadTexture(Ctx::renderer, "res/light.png");
}

// A player can only be placed at a "Spawn" entity, so a level without one is
// refused here rather than at the first gamepad.
void createLevelEntities()
{
    readingFile(LEVEL_FILE, [] {
        const ldtk::Layer& entities = Ctx::mainLevel->getLayer("Entities");
        if (entities.getEntitiesByName("Spawn").empty())
            throw std::runtime_error("the level has no \"Spawn\" entity");
        for (const ldtk::Entity& ladder : entities.getEntitiesByName("Ladder"))
            createLadder(ladder);
        for (const ldtk::Entity& pickup : entities.getEntitiesByName("Weapon"))
            createWeaponPickup(pickup);
        for (const ldtk::Entity& light : entities.getEntitiesByName("Light"))
            createLight(light);
    });
}

extern "C" SDL_AppResult SDL_AppInit(void**, int, char*[])
{
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
        return cannotStart("SDL's video and gamepads");
    if (!SDL_CreateWindowAndRenderer("Tarvok", Ctx::WINDOW_WIDTH, Ctx::WINDOW_HEIGHT, SDL_WINDOW_RESIZABLE,
                                     &Ctx::window, &Ctx::renderer))
        return cannotStart("the window and its renderer");
    if (!MIX_Init()) {
        std::puts(SDL_GetError());
        return SDL_APP_FAILURE;
    }
    if (!NET_Init())
        return cannotStart("the network layer");
    SDL_SetRenderLogicalPresentation(Ctx::renderer, Ctx::WINDOW_WIDTH, Ctx::WINDOW_HEIGHT,
                                     SDL_LOGICAL_PRESENTATION_OVERSCAN);
    SDL_SetRenderDrawBlendMode(Ctx::renderer, SDL_BLENDMODE_BLEND);
    Ctx::mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Ctx::clientID = std::rand() % 1000 + 1;
    Ctx::STARTING_LEVEL = 0;
    try {
        loadAudioTable();
        loadAssets();
        loadSystems();
        Ctx::address = NET_ResolveHostname(serverName().c_str());
        Ctx::socket = openGameSocket(static_cast<Uint16>(Ctx::PORT));
        if (!Ctx::socket)
            warnNoClientSocket();
        createLevelEntities();
    } catch (const std::exception& error) {
        return failOn(error);
    }
    return SDL_APP_CONTINUE;
}

extern "C" void SDL_AppQuit(void*, SDL_AppResult)
{
    SDL_DestroyRenderer(Ctx::renderer);
    SDL_DestroyWindow(Ctx::window);
    SDL_Quit();
}
