#pragma once
// The game's shared vocabulary: the component records of both worlds and the
// program-wide context Ctx.
//
// Records are plain data with default member values; a record made by listing
// its leading fields takes the defaults for the rest. Units: level pixels (16
// to a tile, y grows downwards), pixels per second, SDL_GetTicks milliseconds
// held as float, radians.

#include "server/ServerStructs.hpp"

#include <LDtkLoader/Project.hpp>
#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>
#include <SDL3_net/SDL_net.h>
#include <flecs.h>

#include <climits>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

enum class WeaponType : int { None = 0, Ice = 1, Fire = 2 };

struct Camera {
    float x;     // level point shown at the centre of the logical view
    float y;
    float zoom;  // screen pixels per level pixel
};

// A new weapon's defaults. The main unit defines them, so that one utils
// unit links with the main unit of either revision: the debug revision
// ("main-debug") plays with a faster, wilder default weapon.
extern const float DEFAULT_TIME_BETWEEN_FIRES;
extern const float DEFAULT_ACCURACY;
extern const float DEFAULT_BULLET_SPEED;
extern const float DEFAULT_DAMAGE;

// A player's weapon, and one entry of the weapon table "res/guns.json".
struct Weapon {
    float timeBetweenFires = DEFAULT_TIME_BETWEEN_FIRES;  // ms
    WeaponType type = WeaponType::Fire;
    float accuracy = DEFAULT_ACCURACY;  // spread either way, radians
    float bulletSpeed = DEFAULT_BULLET_SPEED;
    float srcx = 32;  // x of its 16 by 16 frame in the sprite sheet (y 0)
    int burst = 1;
    std::string fireSound;
    int ammo = 1000;
    float damage = DEFAULT_DAMAGE;
};

// Whether a JSON number fits an int field: a fraction is cut toward zero,
// and a whole number is taken as it is written, never wrapped.
template <typename BasicJsonType>
bool fitsInt(const BasicJsonType& value)
{
    if (value.is_number_float()) {
        const double number = value.template get<double>();
        return number > INT_MIN - 1.0 && number < INT_MAX + 1.0;
    }
    if (value.is_number_unsigned())
        return value.template get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX);
    if (value.is_number_integer()) {
        const std::int64_t number = value.template get<std::int64_t>();
        return number >= INT_MIN && number <= INT_MAX;
    }
    return true;  // not a number: get_to raises the type error, or takes a boolean
}

// A whole number of the weapon table read into an int field: a number beyond
// int's range is an error of the table rather than a wrapped value.
template <typename BasicJsonType, typename Field>
void getWholeNumberTo(const BasicJsonType& json, const char* key, Field& field)
{
    const BasicJsonType& value = json.at(key);
    if (!fitsInt(value))
        throw std::out_of_range(std::string("value of '") + key + "' out of range: " + value.dump());
    value.get_to(field);
}

// Reads one weapon of the weapon table: every key is required and read in
// the order of the fields, as nlohmann_json's NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE
// would; "type" takes a number only, the other numbers also true/false.
template <typename BasicJsonType>
void from_json(const BasicJsonType& json, Weapon& weapon)
{
    json.at("timeBetweenFires").get_to(weapon.timeBetweenFires);
    getWholeNumberTo(json, "type", weapon.type);
    json.at("accuracy").get_to(weapon.accuracy);
    json.at("bulletSpeed").get_to(weapon.bulletSpeed);
    json.at("srcx").get_to(weapon.srcx);
    getWholeNumberTo(json, "burst", weapon.burst);
    json.at("fireSound").get_to(weapon.fireSound);
    getWholeNumberTo(json, "ammo", weapon.ammo);
    json.at("damage").get_to(weapon.damage);
}

struct Light {
    float size = 100;
};

// An entity's centre.
struct Position {
    float x;
    float y;
};

struct Hat {
    float srcx = 0;
    float srcy = 80;
    float timecheck = 0;
};

// What the tile test touched: the touched cell's top-left corner.
struct PotentialPosition {
    bool exists;
    float x;
    float y;
};

struct Velocity {
    float x;
    float y;
};

struct Sprite {
    SDL_Texture* texture;
    float width;
    float height;
    float srcx = 0;
    float srcy = 0;
    float srcw = width;
    float srch = height;
    SDL_FlipMode flip = SDL_FLIP_NONE;
};

struct RenderBox {
    float width;
    float height;
    SDL_Color color = {255, 0, 0, 255};
};

// A box of this size centred on the entity's Position.
struct BoxCollider {
    float width;
    float height;
};

// A local player's gamepad and jump state.
struct PlayerController {
    SDL_Gamepad* gamepad;
    bool jumpDownLastFrame = false;
    bool jumping = false;
    float startY = 0;
    float fireTime = 0;
    float angle;
};

struct PlayerHealth {
    float health = 100;
};

struct Bullet {
    float angle;  // radians
    float speed;
    flecs::entity firer = flecs::entity::null();
    float damage;
    // speed × cos(angle) and speed × sin(angle), worked out when the bullet
    // first moves: its angle and speed never change.
    bool headed = false;
    double stepX = 0;
    double stepY = 0;
};

// A ladder's area is its SDL_FRect component.
struct Ladder {};

// Server entities that go when they touch a solid ground tile.
struct Wallhater {};

struct Spin {
    float startingWidth;
    float speed = 120;
    bool direction = true;
};

struct WeaponPickup {
    bool exists = true;
    float timeCheck = 0;
};

namespace Ctx {
inline constexpr int WINDOW_WIDTH = 1920;
inline constexpr int WINDOW_HEIGHT = 1080;
inline constexpr int PORT = 6969;         // every client socket; snapshots go here
inline constexpr int SERVER_PORT = 6970;  // the server socket; inputs go here
inline constexpr float TILE_SIZE = 16;
inline constexpr float GRAVITY = 650;
inline constexpr float JUMP_HEIGHT = 12;
inline constexpr float JUMP_INCREASE = 2300;
inline constexpr float LADDER_SPEED = 130;
inline constexpr float WEAPON_PICKUP_RELOAD_TIME = 3000;
// The client world's time step, in seconds. The first step has nothing to
// measure from. A frame that took longer than the cap (a stalled or
// suspended process, a busy host) is simulated as the cap: the game slows
// down for that frame instead of carrying players through floors, bullets
// through walls and the camera past its target.
inline constexpr float FIRST_TIME_STEP = 1.0f / 60;
inline constexpr float MAX_TIME_STEP = 0.1f;
// A copy in play sends an input every frame: a server-side player silent for
// this long (seconds) belongs to a copy that quit, and leaves the match.
inline constexpr double SILENCE_BEFORE_LEAVING = 10;
inline int STARTING_LEVEL = 0;

inline SDL_Window* window = nullptr;
inline SDL_Renderer* renderer = nullptr;
inline MIX_Mixer* mixer = nullptr;
inline SDL_Texture* tileset = nullptr;
inline SDL_Texture* entityTexture = nullptr;
inline ldtk::Project ldtk;
inline const ldtk::Level* mainLevel = nullptr;
inline SDL_Texture* light = nullptr;
inline SDL_Texture* shadowFilter = nullptr;
inline std::map<std::string, MIX_Audio*> audioTable;
inline std::vector<Weapon> guns;
inline MIX_Track* musicTrack = nullptr;
inline int clientID = 0;
inline NET_Address* address = nullptr;
inline NET_DatagramSocket* socket = nullptr;
inline ServerToClient serverToClient;
inline flecs::world world;
inline Uint64 lastStepTicksNS = 0;  // when the client world's last step began; 0 before the first
inline Camera targetCamera = {0, 0, 2};
inline Camera camera = {0, 0, 2};
}  // namespace Ctx
