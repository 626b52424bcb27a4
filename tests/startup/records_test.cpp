// The shared records: their defaults, the program-wide context before
// start-up, and the exact byte layout of the four datagram records.

#include "struct.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace {

// The weapon table in res/guns.json gives "type" as a bare number (1 is Ice in the fixture table),
// so these values must stay as they are or every table names a different weapon.
static_assert(static_cast<int>(WeaponType::None) == 0 && static_cast<int>(WeaponType::Ice) == 1 &&
              static_cast<int>(WeaponType::Fire) == 2);

// Every field of the four datagram records, as peers read and write them.
static_assert(sizeof(ClientToServer) == 24);
// ClientToServer has four 4-byte fields at 0, 4, 8 and 12, then one byte each for facingRight,
// fire and pickup at 16, 17 and 18. Byte 19 is padding, so id starts at the 4-aligned offset 20,
// and the record ends at 24. Peers exchange these bytes as they are, so reordering or retyping any
// field breaks every peer still on the old layout.
static_assert(offsetof(ClientToServer, x) == 0 && offsetof(ClientToServer, y) == 4);
static_assert(offsetof(ClientToServer, hor) == 8 && offsetof(ClientToServer, var) == 12);
static_assert(offsetof(ClientToServer, facingRight) == 16 && offsetof(ClientToServer, fire) == 17);
static_assert(offsetof(ClientToServer, pickup) == 18 && offsetof(ClientToServer, id) == 20);
// PlayerPacket follows the same pattern: isme sits at 17 and two padding bytes follow, so
// weaponSrcX lands at 20 and health at 24, for 28 bytes in all.
static_assert(sizeof(PlayerPacket) == 28);
static_assert(offsetof(PlayerPacket, x) == 0 && offsetof(PlayerPacket, y) == 4);
static_assert(offsetof(PlayerPacket, hor) == 8 && offsetof(PlayerPacket, ver) == 12);
static_assert(offsetof(PlayerPacket, facingRight) == 16 && offsetof(PlayerPacket, isme) == 17);
static_assert(offsetof(PlayerPacket, weaponSrcX) == 20 && offsetof(PlayerPacket, health) == 24);
// A bullet is just its two 4-byte coordinates, with no padding.
static_assert(sizeof(BulletPacket) == 8);
static_assert(offsetof(BulletPacket, x) == 0 && offsetof(BulletPacket, y) == 4);
// The capacities follow from the offsets. (228 − 4) / 28 = 8 player slots, and (2280 − 232) / 8 =
// 256 bullet slots, so a snapshot is always sent at its full 2280 bytes, whatever the counts say.
static_assert(sizeof(ServerToClient) == 2280);
static_assert(offsetof(ServerToClient, playersSize) == 0 && offsetof(ServerToClient, players) == 4);
static_assert(offsetof(ServerToClient, bulletsSize) == 228 && offsetof(ServerToClient, bullets) == 232);

// Copies the record's bytes in memory order, padding included, which is exactly what goes into a
// datagram.
template <class Record>
std::array<unsigned char, sizeof(Record)> bytesOf(const Record& record)
{
    std::array<unsigned char, sizeof(Record)> bytes{};
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

// The inverse of bytesOf: the array is sized by the record, so the copy always fills the whole
// object. The void* cast stops GCC warning about a raw copy into a class whose members have
// default values.
template <class Record>
Record recordFrom(const std::array<unsigned char, sizeof(Record)>& bytes)
{
    Record record;
    std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof(Record));
    return record;
}

// Copying out with memcpy reads a value at any offset, aligned or not, without casting pointers
// into the array. Nothing checks bounds, so offset + sizeof(Value) must not exceed N.
template <class Value, size_t N>
Value valueAt(const std::array<unsigned char, N>& bytes, size_t offset)
{
    Value value;
    std::memcpy(&value, bytes.data() + offset, sizeof(Value));
    return value;
}

// A default Weapon is the built-in weapon. Its srcx of 32 and ammo of 1000 tell it apart from the
// table weapons (srcx 48 and 64), which the gamepad tests rely on.
TEST(StartupRecords, WeaponWithoutValuesHasTheDefaultWeapon)
{
    const Weapon weapon;
    EXPECT_EQ(weapon.timeBetweenFires, 100);
    EXPECT_EQ(weapon.type, WeaponType::Fire);
    EXPECT_FLOAT_EQ(weapon.accuracy, 0.01f);
    EXPECT_EQ(weapon.bulletSpeed, 400);
    EXPECT_EQ(weapon.srcx, 32);
    EXPECT_EQ(weapon.burst, 1);
    EXPECT_EQ(weapon.fireSound, "");
    EXPECT_EQ(weapon.ammo, 1000);
    EXPECT_EQ(weapon.damage, 30);
}

// Records made from their leading fields alone are the point here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
TEST(StartupRecords, RecordsMadeFromLeadingFieldsTakeTheirDefaults)
{
    SDL_Texture* const texture = reinterpret_cast<SDL_Texture*>(0x1000);
    // Only five leading fields are given. The omitted srcw and srch still come out equal to the
    // given 32 and 16, and flip defaults to none.
    const Sprite sprite{texture, 32, 16, 0, 32};
    EXPECT_EQ(sprite.texture, texture);
    EXPECT_EQ(sprite.srcw, 32);
    EXPECT_EQ(sprite.srch, 16);
    EXPECT_EQ(sprite.flip, SDL_FLIP_NONE);

    SDL_Gamepad* const gamepad = reinterpret_cast<SDL_Gamepad*>(0x2000);
    // Given only its gamepad, a controller starts with all its jump, fire and aim state at zero.
    const PlayerController controller{gamepad};
    EXPECT_EQ(controller.gamepad, gamepad);
    EXPECT_FALSE(controller.jumpDownLastFrame);
    EXPECT_FALSE(controller.jumping);
    EXPECT_EQ(controller.startY, 0);
    EXPECT_EQ(controller.fireTime, 0);
    EXPECT_EQ(controller.angle, 0);

    // Spin{32} sets only startingWidth; the level's weapon pickups use the same 32 together with
    // speed 120 and direction true.
    const Spin spin{32};
    EXPECT_EQ(spin.speed, 120);
    EXPECT_TRUE(spin.direction);
    // A box given only its size is drawn opaque red.
    const RenderBox box{3, 3};
    EXPECT_EQ(box.color.r, 255);
    EXPECT_EQ(box.color.g, 0);
    EXPECT_EQ(box.color.b, 0);
    EXPECT_EQ(box.color.a, 255);
    // A bullet given only its two leading fields belongs to the null entity and does 0 damage, so
    // code that spawns bullets must set both.
    const Bullet bullet{1, 400};
    EXPECT_EQ(bullet.firer, flecs::entity::null());
    EXPECT_EQ(bullet.damage, 0);
    // The default light size is 100. Level lights and pickups set 300 and players set 200, so none
    // of them relies on this default.
    EXPECT_EQ(Light{}.size, 100);
    const Hat hat;
    EXPECT_EQ(hat.srcx, 0);
    EXPECT_EQ(hat.srcy, 80);
    EXPECT_EQ(hat.timecheck, 0);
}
#pragma GCC diagnostic pop

// add<T>() makes flecs default-construct the component, so these defaults are what an entity gets
// when nothing sets a value.
TEST(StartupRecords, ComponentsAddedWithoutValuesTakeTheirDefaults)
{
    flecs::world world;
    const flecs::entity entity = world.entity().add<PlayerHealth>().add<WeaponPickup>();
    ASSERT_NE(entity.get<PlayerHealth>(), nullptr);
    EXPECT_EQ(entity.get<PlayerHealth>()->health, 100);
    ASSERT_NE(entity.get<WeaponPickup>(), nullptr);
    EXPECT_TRUE(entity.get<WeaponPickup>()->exists);
    EXPECT_EQ(entity.get<WeaponPickup>()->timeCheck, 0);
}

// Both cameras begin at the origin with zoom 2. The client port 6969 and server port 6970 are the
// numbers the held-port messages in the start-up tests spell out.
TEST(StartupRecords, ContextBeforeStartUp)
{
    for (const Camera* camera : {&Ctx::camera, &Ctx::targetCamera}) {
        EXPECT_EQ(camera->x, 0);
        EXPECT_EQ(camera->y, 0);
        EXPECT_EQ(camera->zoom, 2);
    }
    EXPECT_EQ(Ctx::clientID, 0);
    EXPECT_EQ(Ctx::STARTING_LEVEL, 0);
    EXPECT_EQ(Ctx::mainLevel, nullptr);
    EXPECT_TRUE(Ctx::guns.empty());
    EXPECT_TRUE(Ctx::audioTable.empty());
    EXPECT_FALSE(IamServer);
    EXPECT_EQ(Ctx::PORT, 6969);
    EXPECT_EQ(Ctx::SERVER_PORT, 6970);
}

// A locally made snapshot and the global one both hold zero players and zero bullets, and no slot
// is flagged isme, so a client that reads one before any server data finds no player of its own.
TEST(StartupRecords, EmptySnapshotHoldsNoPlayersAndNoBullets)
{
    ServerToClient fresh;
    for (const ServerToClient* snapshot : {&fresh, &Ctx::serverToClient}) {
        EXPECT_EQ(snapshot->playersSize, 0);
        EXPECT_EQ(snapshot->bulletsSize, 0);
        for (const PlayerPacket& player : snapshot->players)
            EXPECT_FALSE(player.isme);
    }
}

TEST(StartupWireLayout, InputTravelsAsItsBytes)
{
    // hor and var are floats, so the integer extremes 32767 and −32768 are converted and read back
    // exactly. id 0x01020304 has a different value in each byte, which makes the byte order
    // visible.
    const ClientToServer input{1.5f, -2.25f, 32767, -32768, true, false, true, 0x01020304};
    const auto bytes = bytesOf(input);

    EXPECT_EQ(valueAt<float>(bytes, 0), 1.5f);
    EXPECT_EQ(valueAt<float>(bytes, 4), -2.25f);
    EXPECT_EQ(valueAt<float>(bytes, 8), 32767.0f);
    EXPECT_EQ(valueAt<float>(bytes, 12), -32768.0f);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[17], 0);
    EXPECT_EQ(bytes[18], 1);
    // Little-endian: the low byte first.
    EXPECT_EQ(bytes[20], 0x04);
    EXPECT_EQ(bytes[21], 0x03);
    EXPECT_EQ(bytes[22], 0x02);
    EXPECT_EQ(bytes[23], 0x01);

    // The round trip through raw bytes must give back every field unchanged.
    const auto back = recordFrom<ClientToServer>(bytes);
    EXPECT_EQ(back.x, input.x);
    EXPECT_EQ(back.y, input.y);
    EXPECT_EQ(back.hor, input.hor);
    EXPECT_EQ(back.var, input.var);
    EXPECT_EQ(back.facingRight, input.facingRight);
    EXPECT_EQ(back.fire, input.fire);
    EXPECT_EQ(back.pickup, input.pickup);
    EXPECT_EQ(back.id, input.id);
}

// Slots and counts are placed so that each offset is worked out. players[1] starts at 4 + 28 = 32.
// players[7].health is at 4 + 7·28 + 24 = 224. bullets[255] is at 232 + 255·8 = 2272, whose 8
// bytes end exactly at sizeof 2280.
TEST(StartupWireLayout, SnapshotTravelsAsItsBytes)
{
    ServerToClient snapshot;
    snapshot.playersSize = 2;
    // The values go in field order: x, y, hor, ver, facingRight, isme, weaponSrcX, health.
    snapshot.players[1] = {10, 20, -300, 400, true, true, 48, 75};
    snapshot.players[7].health = -5;
    // 256 is the full bullet capacity; the count is stored as given and nothing clamps it.
    snapshot.bulletsSize = 256;
    snapshot.bullets[0] = {1, 2};
    snapshot.bullets[255] = {3.5f, 4.5f};
    const auto bytes = bytesOf(snapshot);

    const size_t player1 = 4 + 28;
    const size_t player7 = 4 + 7 * 28;
    const size_t lastBullet = 232 + 255 * 8;
    EXPECT_EQ(valueAt<int>(bytes, 0), 2);
    EXPECT_EQ(valueAt<float>(bytes, player1 + 0), 10);
    EXPECT_EQ(valueAt<float>(bytes, player1 + 4), 20);
    EXPECT_EQ(valueAt<float>(bytes, player1 + 8), -300);
    EXPECT_EQ(valueAt<float>(bytes, player1 + 12), 400);
    EXPECT_EQ(bytes[player1 + 16], 1);
    EXPECT_EQ(bytes[player1 + 17], 1);
    EXPECT_EQ(valueAt<float>(bytes, player1 + 20), 48);
    EXPECT_EQ(valueAt<float>(bytes, player1 + 24), 75);
    EXPECT_EQ(valueAt<float>(bytes, player7 + 24), -5);
    EXPECT_EQ(valueAt<int>(bytes, 228), 256);
    EXPECT_EQ(valueAt<float>(bytes, 232), 1);
    EXPECT_EQ(valueAt<float>(bytes, 236), 2);
    EXPECT_EQ(valueAt<float>(bytes, lastBullet), 3.5f);
    EXPECT_EQ(valueAt<float>(bytes, lastBullet + 4), 4.5f);

    const auto back = recordFrom<ServerToClient>(bytes);
    EXPECT_EQ(back.playersSize, 2);
    EXPECT_EQ(back.players[1].ver, 400);
    EXPECT_TRUE(back.players[1].isme);
    EXPECT_EQ(back.players[1].weaponSrcX, 48);
    EXPECT_EQ(back.players[7].health, -5);
    EXPECT_EQ(back.bulletsSize, 256);
    EXPECT_EQ(back.bullets[255].x, 3.5f);
    EXPECT_EQ(back.bullets[255].y, 4.5f);
}

}  // namespace
