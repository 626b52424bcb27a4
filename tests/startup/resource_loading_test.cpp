// Start-up on resource files that are well-formed, odd or broken: every case
// changes one file of a complete fixture set and starts the game once. A
// broken file ends start-up with SDL_APP_FAILURE and a message on standard
// error that names the file; an absent picture, sound or entity is simply
// absent.

#include "startup_fixture.hpp"

#include "server/ServerSystems.hpp"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace startup;
using testsupport::LevelFixture;
using testsupport::smallRoom;
using testsupport::writeLevel;

// One start-up scenario. prepare edits the complete fixture set. result is the expected
// SDL_AppResult. Each string in message must appear somewhere on standard error. check runs last,
// against what start-up left behind. With the defaults, the case expects success, no message and
// no further checks.
struct LoadCase {
    std::string name;
    std::function<void()> prepare;
    SDL_AppResult result = SDL_APP_CONTINUE;
    std::vector<std::string> message;  // what the message on standard error must say
    std::function<void()> check = [] {};
};

// gtest prints a parameter through this overload, so failures show the case name instead of raw
// bytes.
void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

// gtest appends the case name to the instantiation name, so names must be unique within a suite
// and use only letters, digits and underscores.
std::string caseName(const testing::TestParamInfo<LoadCase>& info)
{
    return info.param.name;
}

class StartupResources : public StartedGame, public testing::WithParamInterface<LoadCase> {};

// The fixture set is written first so that prepare changes or removes just one file. Start-up then
// runs once, with standard error captured. Any failure must begin with the program's name prefix,
// which rfind at position 0 checks.
TEST_P(StartupResources, StartUp)
{
    const LoadCase& c = GetParam();
    enterGameDir();
    c.prepare();
    std::string errors;
    const SDL_AppResult result = startCapturingErrors(errors);
    ASSERT_EQ(result, c.result) << errors;
    if (result == SDL_APP_FAILURE) {
        EXPECT_EQ(errors.rfind("tarvok: ", 0), 0u) << errors;
    }
    for (const std::string& part : c.message)
        EXPECT_NE(errors.find(part), std::string::npos) << "missing \"" << part << "\" in: " << errors;
    c.check();
}

// Runs frames and expects the game to end on the frame's error.
void expectFrameFailure(const std::vector<std::string>& message)
{
    testing::internal::CaptureStderr();
    // The game must report failure within these three frames, and each expected part must show up
    // in what it wrote to standard error.
    const SDL_AppResult result = testsupport::runFrames(3);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, SDL_APP_FAILURE);
    for (const std::string& part : message)
        EXPECT_NE(errors.find(part), std::string::npos) << "missing \"" << part << "\" in: " << errors;
}

void writeGuns(const char* text)
{
    writeText("res/guns.json", text);
}

void writeSounds(const char* text)
{
    writeText("res/audio.json", text);
}

void expectNoWeapons()
{
    EXPECT_TRUE(Ctx::guns.empty());
    // A pickup with nothing to hand out keeps the player's weapon.
    ServerPlayerController controller{false, true, 0, 0, false, 1};
    Position position{0, 0};
    Weapon weapon;
    // The weapon is given values that neither the built-in weapon nor a table weapon has, so any
    // replacement by the pickup would show.
    weapon.timeBetweenFires = 55;
    weapon.type = WeaponType::Ice;
    pickupWeaponSystem(flecs::entity(), controller, position, weapon);
    EXPECT_EQ(weapon.timeBetweenFires, 55);
    EXPECT_EQ(weapon.type, WeaponType::Ice);
}

// The first case leaves the fixture table untouched. The weapons must load in file order with
// every field taken from TWO_WEAPONS.
const std::vector<LoadCase> weaponTableCases = {
    {"TwoWeaponsInFileOrder", [] {}, SDL_APP_CONTINUE, {},
     [] {
         ASSERT_EQ(Ctx::guns.size(), 2u);
         EXPECT_EQ(Ctx::guns[0].srcx, 48);
         EXPECT_EQ(Ctx::guns[0].type, WeaponType::Ice);
         EXPECT_EQ(Ctx::guns[0].burst, 3);
         EXPECT_EQ(Ctx::guns[0].fireSound, "ice");
         EXPECT_EQ(Ctx::guns[1].srcx, 64);
         EXPECT_EQ(Ctx::guns[1].damage, 25);
     }},
    {"EmptyArrayLoadsNoWeapon", [] { writeGuns("[]"); }, SDL_APP_CONTINUE, {}, expectNoWeapons},
    {"NullLoadsNoWeapon", [] { writeGuns("null"); }, SDL_APP_CONTINUE, {}, expectNoWeapons},
    // An object is taken as the list of its member values, "accuracy" first.
    {"SingleObjectIsATypeError",
     [] {
         // Iterating the object yields "accuracy" first. That value is a number, not a weapon
         // object, so reading it as one raises the JSON library's type_error 304, reported after
         // the file path.
         writeGuns(R"({"timeBetweenFires": 200, "type": 1, "accuracy": 0.05, "bulletSpeed": 300, "srcx": 48,
                       "burst": 3, "fireSound": "ice", "ammo": 50, "damage": 12})");
     },
     SDL_APP_FAILURE, {"res/guns.json: [json.exception.type_error.304]"}},
    {"MissingDamageIsNamed",
     [] {
         // A weapon without "damage" fails with the library's out_of_range 403, which names the
         // key. So each of the nine keys is required, not defaulted.
         writeGuns(R"([{"timeBetweenFires": 200, "type": 1, "accuracy": 0.05, "bulletSpeed": 300, "srcx": 48,
                        "burst": 3, "fireSound": "ice", "ammo": 50}])");
     },
     SDL_APP_FAILURE, {"res/guns.json: [json.exception.out_of_range.403] key 'damage' not found"}},
    {"WholeNumberBeyondIntIsNamed",
     [] {
         // 4294967297 is 2³² + 1. It is a valid JSON integer but does not fit an int, and
         // truncating it would give 1. The loader refuses it with its own message, naming the key
         // and the value.
         writeGuns(R"([{"timeBetweenFires": 200, "type": 1, "accuracy": 0.05, "bulletSpeed": 300, "srcx": 48,
                        "burst": 4294967297, "fireSound": "ice", "ammo": 50, "damage": 12}])");
     },
     SDL_APP_FAILURE, {"res/guns.json: value of 'burst' out of range: 4294967297"}},
    {"CommentIsRefused", [] { writeGuns("[] // no weapons yet"); }, SDL_APP_FAILURE,
     {"res/guns.json: [json.exception.parse_error"}},
    {"MissingFileSaysSo", [] { fs::remove("res/guns.json"); }, SDL_APP_FAILURE,
     {"tarvok: res/guns.json: cannot be opened: No such file or directory"}},
};

// An array of paths is accepted, with each sound keyed by its index as a string, so the one path
// here lands under "0".
const std::vector<LoadCase> soundTableCases = {
    {"ArrayOfOnePathLoadsUnderZero", [] { writeSounds(R"(["res/jump.wav"])"); }, SDL_APP_CONTINUE, {},
     [] { EXPECT_NE(Ctx::audioTable.at("0"), nullptr); }},
    {"NoMusicStartsSilently", [] { writeSounds(R"({"jump": "res/jump.wav"})"); }, SDL_APP_CONTINUE, {},
     [] {
         // Without a "music" key the table still gets a "music" entry, holding a null handle, and
         // frames keep running, so missing music is tolerated.
         ASSERT_EQ(Ctx::audioTable.count("music"), 1u);
         EXPECT_EQ(Ctx::audioTable.at("music"), nullptr);
         EXPECT_NE(Ctx::audioTable.at("jump"), nullptr);
         EXPECT_EQ(testsupport::runFrames(2), SDL_APP_CONTINUE);
     }},
    {"MissingSoundFileLeavesNullHandle",
     [] { writeSounds(R"({"jump": "res/no-such.wav", "music": "res/music.wav"})"); }, SDL_APP_CONTINUE, {},
     [] {
         // A path to a file that does not exist does not stop start-up; it leaves a null handle
         // under that key.
         EXPECT_EQ(Ctx::audioTable.at("jump"), nullptr);
         EXPECT_NE(Ctx::audioTable.at("music"), nullptr);
     }},
    {"NonStringPathIsATypeError", [] { writeSounds(R"({"jump": 5, "music": "res/music.wav"})"); }, SDL_APP_FAILURE,
     {"res/audio.json: [json.exception.type_error.302]"}},
    {"MissingFileSaysSo", [] { fs::remove("res/audio.json"); }, SDL_APP_FAILURE,
     {"tarvok: res/audio.json: cannot be opened: No such file or directory"}},
    {"MalformedFileGivesTheParseError", [] { writeSounds(R"({"jump": "res/jump.wav",})"); }, SDL_APP_FAILURE,
     {"tarvok: res/audio.json: [json.exception.parse_error"}},
    {"NoJumpEndsTheGameAtTheFirstJump", [] { writeSounds(R"({"music": "res/music.wav"})"); }, SDL_APP_CONTINUE, {},
     [] {
         // With no "jump" key start-up succeeds. The failure comes only on the frame where a local
         // player first jumps with the gamepad's south button, and it names both the file and the
         // key.
         const testsupport::VirtualGamepad pad = testsupport::attachGamepad();
         ASSERT_EQ(testsupport::deliverEvents(), SDL_APP_CONTINUE);
         ASSERT_EQ(testsupport::countLocalPlayers(), 1);
         pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
         expectFrameFailure({"res/audio.json", "\"jump\""});
     }},
};

// The extra entities go after the small room's own entities, which include the spawn that start-up
// needs.
LevelFixture roomWith(std::vector<testsupport::LevelEntity> extra)
{
    LevelFixture level = smallRoom();
    level.entities.insert(level.entities.end(), extra.begin(), extra.end());
    return level;
}

// Level entities draw from the entity sheet, with a source rectangle the same size as the drawn
// size and no flip.
void expectPlaced(const Sprite& sprite, float width, float height, float srcx, float srcy)
{
    EXPECT_EQ(sprite.texture, Ctx::entityTexture);
    EXPECT_EQ(sprite.width, width);
    EXPECT_EQ(sprite.height, height);
    EXPECT_EQ(sprite.srcx, srcx);
    EXPECT_EQ(sprite.srcy, srcy);
    EXPECT_EQ(sprite.srcw, width);
    EXPECT_EQ(sprite.srch, height);
    EXPECT_EQ(sprite.flip, SDL_FLIP_NONE);
}

// The first pickup comes from a 16×16 box at (40, 64), so its centre is (48, 72), yet its collider
// is always 32×16. The second comes from a 15×16 box at (40, 0): 40 + 15/2 = 47.5 and 0 + 16/2 =
// 8. The expectations take the query to list them in the order they were created.
void expectWeaponPickups()
{
    std::vector<flecs::entity> pickups;
    Ctx::world.query<WeaponPickup>().each([&](flecs::entity e, WeaponPickup&) { pickups.push_back(e); });
    ASSERT_EQ(pickups.size(), 2u);
    const flecs::entity pickup = pickups[0];
    EXPECT_EQ(pickup.get<Position>()->x, 48);
    EXPECT_EQ(pickup.get<Position>()->y, 72);
    EXPECT_EQ(pickup.get<BoxCollider>()->width, 32);
    EXPECT_EQ(pickup.get<BoxCollider>()->height, 16);
    expectPlaced(*pickup.get<Sprite>(), 32, 16, 0, 32);
    EXPECT_EQ(pickup.get<Spin>()->startingWidth, 32);
    EXPECT_EQ(pickup.get<Spin>()->speed, 120);
    EXPECT_TRUE(pickup.get<Spin>()->direction);
    EXPECT_TRUE(pickup.get<WeaponPickup>()->exists);
    EXPECT_EQ(pickup.get<WeaponPickup>()->timeCheck, 0);
    EXPECT_EQ(pickup.get<Light>()->size, 300);
    EXPECT_FALSE(pickup.has<Ladder>());
    // The centre is worked out in float; the collider keeps its size.
    const flecs::entity narrow = pickups[1];
    EXPECT_EQ(narrow.get<Position>()->x, 47.5f);
    EXPECT_EQ(narrow.get<Position>()->y, 8);
    EXPECT_EQ(narrow.get<BoxCollider>()->width, 32);
}

// The small room with, before its layers, tile layers of the largest grid a
// layer may have, 4096 x 4096 cells, each with two tiles half a grid apart:
// a file of a few hundred bytes whose index would fill gigabytes.
void writeSpreadOutLevel(int hugeLayers)
{
    std::string layers;
    for (int i = 0; i < hugeLayers; i++) {
        layers += "{\"__identifier\":\"Huge" + std::to_string(i) +
                  "\",\"__type\":\"Tiles\",\"__cWid\":4096,\"__cHei\":4096,\"__gridSize\":16,"
                  "\"__pxTotalOffsetX\":0,\"__pxTotalOffsetY\":0,\"gridTiles\":[" +
                  testsupport::tileJson(0, 0, 4096) + "," + testsupport::tileJson(0, 2048, 4096) + "]},";
    }
    // The huge layers are spliced in as text right after the layerInstances key, so they come
    // before the room's own layers. This depends on the generated project containing that exact
    // spelling.
    std::string project = testsupport::ldtkProjectJson(smallRoom());
    const std::string list = "\"layerInstances\":[";
    // One 4096 × 4096 layer is already 16777216 cells, the whole allowance. So the expected
    // message names Huge1, the second layer, and loading stops before any index of gigabytes is
    // built.
    project.insert(project.find(list) + list.size(), layers);
    writeText("res/tarvok.ldtk", project);
}

// Structural problems in the level project end start-up with the file's name in the message. The
// one exception is a missing Ground layer, which only fails on the first frame.
const std::vector<LoadCase> levelCases = {
    {"SeveralWorldsFail",
     [] {
         LevelFixture level = smallRoom();
         level.worlds = 2;
         writeLevel(level);
     },
     SDL_APP_FAILURE, {"res/tarvok.ldtk", "2 worlds"}},
    {"WorldWithoutLevelZeroFails",
     [] { writeText("res/tarvok.ldtk", R"({"jsonVersion": "1.5.3", "worlds": [], "levels": []})"); }, SDL_APP_FAILURE,
     {"res/tarvok.ldtk", "no level 0"}},
    {"NoEntitiesLayerFails",
     [] {
         LevelFixture level = smallRoom();
         level.withEntities = false;
         writeLevel(level);
     },
     SDL_APP_FAILURE, {"res/tarvok.ldtk", "Entities"}},
    {"NoGroundLayerEndsTheFirstFrame",
     [] {
         LevelFixture level = smallRoom();
         level.withGround = false;
         writeLevel(level);
     },
     SDL_APP_CONTINUE, {}, [] { expectFrameFailure({"res/tarvok.ldtk", "Ground"}); }},
    {"NoSpawnFails",
     [] {
         LevelFixture level = smallRoom();
         // Replacing the room's entities with a lone ladder removes the spawn, which start-up
         // refuses.
         level.entities = {{"Ladder", 100, 20, 16, 48}};
         writeLevel(level);
     },
     SDL_APP_FAILURE, {"res/tarvok.ldtk", "\"Spawn\""}},
    {"MissingFileFails", [] { fs::remove("res/tarvok.ldtk"); }, SDL_APP_FAILURE, {"res/tarvok.ldtk"}},
    {"TilesSpreadOverHugeGridsFail", [] { writeSpreadOutLevel(3); }, SDL_APP_FAILURE,
     {"res/tarvok.ldtk", "layer \"Huge1\"", "more than the 16777216 cells a project may index"}},
    {"MalformedFileFails", [] { writeText("res/tarvok.ldtk", R"({"levels": [)"); }, SDL_APP_FAILURE,
     {"res/tarvok.ldtk", "parse_error"}},
    {"NoLadderWeaponOrLightStartsWithoutThem", [] { writeLevel(roomWith({{"Torch", 40, 64}})); }, SDL_APP_CONTINUE,
     {},
     [] {
         // A "Torch" entity is not recognised and makes nothing. Nothing in the room has a
         // Position before any player joins, and frames still run.
         EXPECT_EQ(countOf<Ladder>(Ctx::world), 0);
         EXPECT_EQ(countOf<WeaponPickup>(Ctx::world), 0);
         EXPECT_EQ(countOf<Light>(Ctx::world), 0);
         EXPECT_EQ(countOf<Position>(Ctx::world), 0);
         EXPECT_EQ(testsupport::runFrames(2), SDL_APP_CONTINUE);
     }},
    {"LadderKeepsItsBox", [] { writeLevel(roomWith({{"Ladder", 100, 20, 16, 48}})); }, SDL_APP_CONTINUE, {},
     [] {
         // A ladder keeps the entity's box exactly as given, as an SDL_FRect, and gets no
         // Position, so it is not centred the way pickups and lights are.
         const flecs::entity ladder = onlyEntityWith<Ladder>();
         ASSERT_NE(ladder.get<SDL_FRect>(), nullptr);
         const SDL_FRect area = *ladder.get<SDL_FRect>();
         EXPECT_EQ(area.x, 100);
         EXPECT_EQ(area.y, 20);
         EXPECT_EQ(area.w, 16);
         EXPECT_EQ(area.h, 48);
         EXPECT_FALSE(ladder.has<Position>());
     }},
    {"WeaponPickupSitsAtTheCentre",
     [] { writeLevel(roomWith({{"Weapon", 40, 64, 16, 16}, {"Weapon", 40, 0, 15, 16}})); }, SDL_APP_CONTINUE, {},
     expectWeaponPickups},
    {"LightSitsAtTheCentre", [] { writeLevel(roomWith({{"Light", 40, 64, 16, 16}})); }, SDL_APP_CONTINUE, {},
     [] {
         // Lights are centred like pickups, but they use a 16×16 sprite at source (32, 32), while
         // a pickup uses 32×16 at (0, 32).
         const flecs::entity light = onlyEntityWith<Light>();
         EXPECT_EQ(light.get<Position>()->x, 48);
         EXPECT_EQ(light.get<Position>()->y, 72);
         EXPECT_EQ(light.get<Light>()->size, 300);
         expectPlaced(*light.get<Sprite>(), 16, 16, 32, 32);
         EXPECT_FALSE(light.has<WeaponPickup>());
     }},
};

// Removes one of the three images. Start-up still succeeds: that texture stays null, the other two
// load, the shadow filter is still made, and frames keep running. The check takes the texture
// global by address because it must read it after start-up.
LoadCase missingImage(const char* name, const char* file, SDL_Texture** texture)
{
    return {name, [file] { fs::remove(file); }, SDL_APP_CONTINUE, {},
            [texture] {
                EXPECT_EQ(*texture, nullptr);
                int loaded = 0;
                for (SDL_Texture* image : {Ctx::tileset, Ctx::entityTexture, Ctx::light})
                    loaded += image != nullptr;
                EXPECT_EQ(loaded, 2);
                EXPECT_NE(Ctx::shadowFilter, nullptr);
                EXPECT_EQ(testsupport::runFrames(2), SDL_APP_CONTINUE);
            }};
}

const std::vector<LoadCase> imageCases = {
    missingImage("MissingTileset", "res/main-tileset.png", &Ctx::tileset),
    missingImage("MissingSpriteSheet", "res/entity.png", &Ctx::entityTexture),
    missingImage("MissingLight", "res/light.png", &Ctx::light),
};

// All four tables share one fixture. gtest prefixes each case name with its instantiation name.
INSTANTIATE_TEST_SUITE_P(WeaponTable, StartupResources, testing::ValuesIn(weaponTableCases), caseName);
INSTANTIATE_TEST_SUITE_P(SoundTable, StartupResources, testing::ValuesIn(soundTableCases), caseName);
INSTANTIATE_TEST_SUITE_P(Level, StartupResources, testing::ValuesIn(levelCases), caseName);
INSTANTIATE_TEST_SUITE_P(Images, StartupResources, testing::ValuesIn(imageCases), caseName);

}  // namespace
