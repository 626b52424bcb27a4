// The level's own systems of the client world, and the order in which
// loadSystems registers all eleven.

#include "frame_fixture.hpp"
#include "systems.hpp"

#include <vector>

namespace {

using namespace frametest;

WeaponPickup reloaded(WeaponPickup pickup)
{
    reloadPickupSystem(flecs::entity::null(), pickup);
    return pickup;
}

TEST(LevelSystems, PickupComesBackOnlyAfterItsReloadTime)
{
    const float now = static_cast<float>(SDL_GetTicks());
    EXPECT_FALSE(reloaded({false, now + 1000 - Ctx::WEAPON_PICKUP_RELOAD_TIME}).exists);
    EXPECT_TRUE(reloaded({false, now - 1 - Ctx::WEAPON_PICKUP_RELOAD_TIME}).exists);
    EXPECT_TRUE(reloaded({true, now}).exists) << "never taken away here";

    // Exactly the reload time later is not yet later: checked whenever the
    // clock did not tick during the call.
    for (int attempt = 0; attempt < 100; attempt++) {
        const Uint64 ticks = SDL_GetTicks();
        const WeaponPickup pickup = reloaded({false, static_cast<float>(ticks) - Ctx::WEAPON_PICKUP_RELOAD_TIME});
        if (SDL_GetTicks() == ticks) {
            EXPECT_FALSE(pickup.exists);
            return;
        }
    }
    ADD_FAILURE() << "the clock ticked during every call";
}

TEST(LevelSystems, PickupSpriteIsSixteenHighWhileThePickupExists)
{
    struct Case {
        bool exists;
        float heightBefore;
        float heightAfter;
    };
    for (const Case& c : std::vector<Case>{{true, 0, 16}, {true, 16, 16}, {false, 16, 0}, {false, 7, 0}}) {
        WeaponPickup pickup{c.exists, 0};
        Sprite sprite{nullptr, 32, c.heightBefore};
        togglePickupSpriteSystem(flecs::entity::null(), pickup, sprite);
        EXPECT_EQ(sprite.height, c.heightAfter) << "exists " << c.exists << ", height before " << c.heightBefore;
        EXPECT_EQ(pickup.exists, c.exists);
    }
}

flecs::entity fullLocalPlayer(float x, float y)
{
    return Ctx::world.entity()
        .set(Position{x, y})
        .set(Velocity{0, 0})
        .set(BoxCollider{16, 16})
        .set(PlayerController{.gamepad = nullptr, .angle = 0})
        .set(Weapon{})
        .set(PlayerHealth{});
}

// Each effect below needs one system to run before another in the same step.
TEST(LevelSystems, OneStepRunsThePlayerThenThePhysicsThenTheLevelSystems)
{
    LevelFixture level = openLevel();
    level.entities.push_back({"Ladder", 320, 96, 32, 64});
    level.entities.push_back({"Weapon", 480, 96});
    startFrameGame(level);
    const flecs::entity falling = fullLocalPlayer(100, 100);
    const flecs::entity climbing = fullLocalPlayer(336, 128);
    flecs::entity pickup;
    Ctx::world.query<WeaponPickup>().each([&](flecs::entity e, WeaponPickup&) { pickup = e; });
    ASSERT_TRUE(pickup.is_alive());
    pickup.set(WeaponPickup{false, static_cast<float>(SDL_GetTicks()) - 10000});
    pickup.set(Sprite{nullptr, 32, 0, 0, 32});

    Ctx::world.progress(0.1f);

    // Gravity gives 65 px/s before the move uses it: 6.5 px in 0.1 s.
    EXPECT_FLOAT_EQ(falling.get<Velocity>()->y, 65);
    EXPECT_FLOAT_EQ(falling.get<Position>()->y, 106.5f);
    // On the ladder the climb stops the fall after gravity and before the move.
    EXPECT_EQ(climbing.get<Velocity>()->y, 0);
    EXPECT_EQ(climbing.get<Position>()->y, 128);
    // The reload comes before the sprite follows it.
    EXPECT_TRUE(pickup.get<WeaponPickup>()->exists);
    EXPECT_EQ(pickup.get<Sprite>()->height, 16);
}

}  // namespace
