// The match rules: firing, weapon pickup, bullet flight, walls and hits, run
// by the server world's own systems on players and bullets made by hand.

#include "server_fixture.hpp"

namespace {

using namespace servertest;

// Each test starts in a fresh working directory with the walled arena loaded as the played level
// and the random sequence seeded with 1, and then calls serverSystems().
class MatchRules : public testing::Test {
protected:
    void SetUp() override
    {
        loadArena();
        serverSystems();
    }
};

// Builds a controller whose stick values use the same scale as HOR_100 and VAR_100, where 32767 is
// a full push. The trigger is held by default, so a player made ready with readyToFire fires in
// the next frame.
ServerPlayerController aiming(float hor, float var, bool fire = true)
{
    return ServerPlayerController{fire, false, hor, var, true, 1};
}

// Starts from a default Weapon, so timeBetweenFires, srcx and fireSound keep their defaults.
// sameWeapon compares those fields too.
Weapon weaponWith(WeaponType type, float accuracy, float bulletSpeed, int burst = 1, int ammo = 1000, float damage = 30)
{
    Weapon weapon;
    weapon.type = type;
    weapon.accuracy = accuracy;
    weapon.bulletSpeed = bulletSpeed;
    weapon.burst = burst;
    weapon.ammo = ammo;
    weapon.damage = damage;
    return weapon;
}

// Filters shots() by the firer's id. Bullets made with a null firer never match a player made by
// addPlayer.
std::vector<Shot> shotsOf(flecs::entity firer)
{
    std::vector<Shot> found;
    for (const Shot& shot : shots())
        if (shot.bullet.firer.id() == firer.id())
            found.push_back(shot);
    return found;
}

// The two stick values hor and var give the aim. expectedDegrees is the angle the bullet should
// fly at, and accuracy is the widest spread allowed around it, in radians, as the test compares
// it.
struct AimCase {
    const char* name;
    float hor;
    float var;
    WeaponType type;
    float accuracy;
    int burst;
    double expectedDegrees;
};

class AimedShot : public MatchRules, public testing::WithParamInterface<AimCase> {};

// Bullet speed 0 keeps every bullet where it was fired, so one frame's shots can be counted and
// their angles read before anything moves or hits.
TEST_P(AimedShot, FliesAlongTheAimWithinTheSpread)
{
    const AimCase& aim = GetParam();
    const flecs::entity player =
        addPlayer({100, 100}, aiming(aim.hor, aim.var), weaponWith(aim.type, aim.accuracy, 0, aim.burst));
    readyToFire(player);
    // A single frame makes one pull, which should fire the whole burst.
    frame();
    const auto fired = shotsOf(player);
    ASSERT_EQ(static_cast<int>(fired.size()), aim.burst);
    for (const Shot& shot : fired) {
        EXPECT_NEAR(shot.bullet.angle, aim.expectedDegrees * DEGREE, aim.accuracy + 1e-6);
        if (aim.accuracy == 0) {
            EXPECT_EQ(shot.bullet.angle, fired[0].bullet.angle) << "no spread at all";
        }
    }
    // With a spread and more than one bullet, at least one angle must differ from the first. This
    // shows that each bullet draws its own random spread rather than sharing one.
    if (aim.accuracy > 0 && aim.burst > 1) {
        const auto differs = [&](const Shot& shot) { return shot.bullet.angle != fired[0].bullet.angle; };
        EXPECT_TRUE(std::any_of(fired.begin(), fired.end(), differs)) << "each bullet draws its own spread";
    }
}

// A stick pushed to 100 degrees (down and a little left; y grows downwards).
const float HOR_100 = static_cast<float>(std::cos(100 * DEGREE) * 32767);
// cos(100°) is about -0.17 and sin(100°) about 0.98. At full scale this gives about (-5690,
// 32269): mostly down and slightly left.
const float VAR_100 = static_cast<float>(std::sin(100 * DEGREE) * 32767);

// The case name doubles as the test's name. At rest (0, 0) aims at 0°. The stick at 100° gives 90°
// for Ice and 100° for Fire. (1000, 1000) gives 45°, and (0, -1000) gives -90°, which points up.
INSTANTIATE_TEST_SUITE_P(Aims, AimedShot,
                         testing::Values(AimCase{"StickAtRest", 0, 0, WeaponType::Fire, 0.01f, 1, 0},
                                         AimCase{"IceSnaps", HOR_100, VAR_100, WeaponType::Ice, 0.01f, 1, 90},
                                         AimCase{"FireDoesNotSnap", HOR_100, VAR_100, WeaponType::Fire, 0.01f, 1, 100},
                                         AimCase{"NoSpread", 1000, 1000, WeaponType::Fire, 0, 3, 45},
                                         AimCase{"WideSpread", 0, -1000, WeaponType::Fire, 0.3f, 5, -90}),
                         [](const testing::TestParamInfo<AimCase>& info) { return std::string(info.param.name); });

TEST_F(MatchRules, ShotCarriesItsWeaponsValues)
{
    Weapon weapon = weaponWith(WeaponType::Ice, 0, 250, 1, 10, 12);
    weapon.srcx = 48;
    const flecs::entity player = addPlayer({100, 80}, aiming(0, 0), weapon);
    readyToFire(player);
    // The clock is read before the frame, so the pull stamp written during the step can only be
    // equal to it or later.
    const auto before = static_cast<float>(SDL_GetTicks());
    frame();
    const auto fired = shots();
    ASSERT_EQ(fired.size(), 1u);
    const flecs::entity bullet = fired[0].entity;
    EXPECT_EQ(fired[0].bullet.firer.id(), player.id());
    EXPECT_EQ(fired[0].bullet.speed, 250);
    EXPECT_EQ(fired[0].bullet.damage, 12);
    EXPECT_EQ(fired[0].position.x, 100);
    EXPECT_EQ(fired[0].position.y, 80);
    EXPECT_EQ(bullet.get<BoxCollider>()->width, 3);
    EXPECT_EQ(bullet.get<BoxCollider>()->height, 3);
    EXPECT_TRUE(bullet.has<Wallhater>());
    const SDL_Color colour = bullet.get<RenderBox>()->color;
    // The colour channels are compared as ints, so a failure prints numbers rather than Uint8
    // characters. Ice gives the colour (0, 255, 255, 255).
    EXPECT_EQ((std::vector<int>{colour.r, colour.g, colour.b, colour.a}), (std::vector<int>{0, 255, 255, 255}));
    EXPECT_EQ(player.get<Weapon>()->ammo, 9);
    EXPECT_GE(player.get<ServerWeaponTimeTracker>()->weapon, before);
}

// A dead player still fires; once disarmed its Ice weapon aims freely.
TEST_F(MatchRules, IceStopsSnappingOnceItsOwnerDied)
{
    // A health of 0 marks the player dead. The first frame still fires with the 90° snap and
    // leaves the weapon as None. The second frame fires at the stick's own 100°. Speed 0 keeps the
    // first bullet alive, so both can be counted.
    const flecs::entity player = addPlayer({100, 100}, aiming(HOR_100, VAR_100), weaponWith(WeaponType::Ice, 0, 0));
    player.set(PlayerHealth{0});
    readyToFire(player);
    frame();
    EXPECT_EQ(player.get<Weapon>()->type, WeaponType::None);
    readyToFire(player);
    frame();
    const auto fired = shotsOf(player);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NEAR(fired[0].bullet.angle, 90 * DEGREE, 1e-6);
    EXPECT_NEAR(fired[1].bullet.angle, 100 * DEGREE, 1e-6);
}

// Ammo is checked once per pull, so a burst can overdraw it.
TEST_F(MatchRules, BurstOverdrawsAmmoAndTheNextPullOnlyReloads)
{
    // Burst 3 with 1 round: the single ammo check passes, all three bullets go, and ammo ends at 1
    // - 3 = -2. The next pull fires nothing and leaves ammo at -2. It sets timeBetweenFires to 800
    // and stamps the pull time.
    const flecs::entity player = addPlayer({100, 100}, aiming(0, 0), weaponWith(WeaponType::Fire, 0, 0, 3, 1));
    readyToFire(player);
    frame();
    EXPECT_EQ(shotsOf(player).size(), 3u);
    EXPECT_EQ(player.get<Weapon>()->ammo, -2);

    readyToFire(player);
    const auto before = static_cast<float>(SDL_GetTicks());
    frame();
    EXPECT_EQ(shotsOf(player).size(), 3u);
    EXPECT_EQ(player.get<Weapon>()->ammo, -2);
    EXPECT_EQ(player.get<Weapon>()->timeBetweenFires, 800);
    EXPECT_GE(player.get<ServerWeaponTimeTracker>()->weapon, before);
}

TEST_F(MatchRules, EmptyBurstFiresNothingButStampsThePull)
{
    // A burst of 0 or -1 fires no bullet and spends no ammo, but the pull is still stamped.
    const flecs::entity players[] = {
        addPlayer({60, 100}, aiming(0, 0), weaponWith(WeaponType::Fire, 0, 0, 0)),
        addPlayer({160, 100}, aiming(0, 0), weaponWith(WeaponType::Fire, 0, 0, -1)),
    };
    for (const flecs::entity player : players)
        readyToFire(player);
    const auto before = static_cast<float>(SDL_GetTicks());
    frame();
    EXPECT_TRUE(shots().empty());
    for (const flecs::entity player : players) {
        EXPECT_EQ(player.get<Weapon>()->ammo, 1000);
        EXPECT_GE(player.get<ServerWeaponTimeTracker>()->weapon, before);
    }
}

// Shots of one step whose pull was stamped `ago` ms before it; the step is
// tried again when the clock ticks during it, as the gate then saw a later time.
int shotsAfterPullStamped(flecs::entity player, float ago)
{
    // Shots are cleared at the start of each attempt, so the count returned belongs to that
    // attempt's step alone.
    for (int attempt = 0; attempt < 100; attempt++) {
        for (const Shot& shot : shots())
            shot.entity.destruct();
        const Uint64 now = SDL_GetTicks();
        player.set(ServerWeaponTimeTracker{static_cast<float>(now) - ago});
        frame();
        // If the clock still reads `now` after the step, the gate measured exactly `ago` ms.
        // Otherwise the attempt is repeated.
        if (SDL_GetTicks() == now)
            return static_cast<int>(shots().size());
    }
    ADD_FAILURE() << "the clock ticked during every step";
    return -1;
}

TEST_F(MatchRules, TimeGateNeedsStrictlyMoreThanTheInterval)
{
    const flecs::entity player = addPlayer({100, 100}, aiming(0, 0), weaponWith(WeaponType::Fire, 0, 0));
    const float interval = player.get<Weapon>()->timeBetweenFires;
    const struct {
        float ago;
        int shots;
    } cases[] = {{interval - 1, 0}, {interval, 0}, {interval + 1, 1}};
    for (const auto& gate : cases)
        EXPECT_EQ(shotsAfterPullStamped(player, gate.ago), gate.shots) << "stamped " << gate.ago << " ms ago";
}

// The due shot drains the weapon, then the pickup hands out a full one.
TEST_F(MatchRules, FireAndPickupHeldTogetherNeverRunOut)
{
    // The two weapons hold 2 and 3 rounds, so eight shots would run out without pickup. Each
    // pickup replaces the drained weapon with a whole table entry, and that is what the final
    // check relies on.
    Ctx::guns = {weaponWith(WeaponType::Fire, 0, 0, 1, 2), weaponWith(WeaponType::Ice, 0, 0, 1, 3)};
    const flecs::entity player = addPlayer({100, 100}, aiming(0, 0), Ctx::guns[0]);
    holdControls(player, true, true);
    for (int i = 0; i < 8; i++) {
        readyToFire(player);
        frame();
    }
    EXPECT_EQ(shotsOf(player).size(), 8u);
    const Weapon& held = *player.get<Weapon>();
    EXPECT_TRUE(sameWeapon(held, Ctx::guns[0]) || sameWeapon(held, Ctx::guns[1]));
}

TEST_F(MatchRules, PickupTakesATableEntryWholeOrKeepsTheWeapon)
{
    // Every field differs from the entry's, so sameWeapon can tell which weapon the player ends up
    // holding.
    Weapon own = weaponWith(WeaponType::Fire, 0.3f, 123, 2, 7, 9);
    own.srcx = 16;
    own.fireSound = "own";
    const flecs::entity player = addPlayer({100, 100}, aiming(0, 0, false), own);
    holdControls(player, false, true);

    frame();  // an empty table has nothing to hand out
    EXPECT_TRUE(sameWeapon(*player.get<Weapon>(), own));

    Weapon entry = weaponWith(WeaponType::Ice, 0.05f, 300, 4, 40, 11);
    entry.timeBetweenFires = 250;
    entry.srcx = 64;
    entry.fireSound = "ice";
    Ctx::guns = {entry};
    frame();
    EXPECT_TRUE(sameWeapon(*player.get<Weapon>(), entry));
    // A pickup resets the pull stamp to 0.
    EXPECT_EQ(player.get<ServerWeaponTimeTracker>()->weapon, 0);
}

// Bullets move by the client world's time step, and only from the step after
// the one that fired them.
TEST_F(MatchRules, BulletFiredInAStepMovesFromTheNext)
{
    // The bullet flies at 100 px/s along 0°.
    const flecs::entity player = addPlayer({100, 100}, aiming(0, 0), weaponWith(WeaponType::Fire, 0, 100));
    readyToFire(player);
    frame(0.1f);
    // Releasing the trigger stops further shots, so exactly one bullet is left to track.
    holdControls(player, false);
    auto fired = shots();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].position.x, 100);

    // The two worlds are stepped with different times. The bullet moves 100 × 0.1 = 10 px, to x
    // 110, which shows it uses the client world's 0.1 s and not the server's 0.25 s.
    Ctx::world.progress(0.1f);
    SERVER.progress(0.25f);
    fired = shots();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_FLOAT_EQ(fired[0].position.x, 110);
    EXPECT_FLOAT_EQ(fired[0].position.y, 100);
}

TEST_F(MatchRules, BulletVanishesAtAWall)
{
    // At 500 px/s one 0.02 s frame moves the bullet from x 230 to 240, where the right wall
    // begins.
    addBullet({230, 100}, Bullet{0, 500, flecs::entity::null(), 30});
    const flecs::entity still = addBullet({100, 60}, Bullet{0, 0, flecs::entity::null(), 30});
    frame(0.02f);  // 10 px on: touches the right wall
    const auto left = shots();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].entity.id(), still.id());
}

// Without walls a bullet would fly on for the rest of the match: it goes in
// the step in which it leaves the level's 256 by 160 rectangle.
TEST_F(MatchRules, BulletVanishesWhereItLeavesTheLevel)
{
    // Every cell is open, so nothing but the level's bounds can stop a bullet. The level is
    // rewritten and reloaded so that Ctx::mainLevel points at the open copy.
    LevelFixture open = arena();
    open.rows.assign(10, std::string(16, '.'));
    writeLevel(open);
    Ctx::ldtk.loadFromFile(LEVEL_FILE);
    Ctx::mainLevel = &Ctx::ldtk.getWorld().allLevels()[0];
    constexpr float right = 0;
    constexpr float down = static_cast<float>(90 * DEGREE);
    constexpr float left = static_cast<float>(180 * DEGREE);
    constexpr float up = static_cast<float>(-90 * DEGREE);
    struct Case {
        const char* what;
        Position from;
        float angle;
        bool stays;
    };
    // Each bullet moves 10 px in the frame. 250→260 passes 256; 5→-5 passes 0 on the left and at
    // the top; 155→165 passes 160. 240→250 stays inside, as does a move along y 5.
    const std::vector<Case> cases = {
        {"over the right edge", {250, 80}, right, false},
        {"over the left edge", {5, 80}, left, false},
        {"over the bottom edge", {128, 155}, down, false},
        {"over the top edge", {128, 5}, up, false},
        {"towards the right edge", {240, 80}, right, true},
        {"along the top edge", {100, 5}, right, true},
    };
    std::vector<flecs::entity> bullets;
    for (const Case& c : cases)
        bullets.push_back(addBullet(c.from, Bullet{c.angle, 500, flecs::entity::null(), 30}));
    frame(0.02f);  // 10 px on
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(bullets[i].is_alive(), cases[i].stays) << cases[i].what;
}

TEST_F(MatchRules, BulletOverlappingTwoPlayersHurtsBoth)
{
    const flecs::entity firer = addPlayer({40, 120});
    // The player boxes are 16 px wide and centred on their positions, covering 92–108 and 100–116.
    // The 3 px bullet at 104 lies in both.
    const flecs::entity hit[] = {addPlayer({100, 100}), addPlayer({108, 100})};
    addBullet({104, 100}, Bullet{0, 0, firer, 30});
    frame();
    // Each player is hit for damage 30, going from 100 to 70. The firer, standing far away, keeps
    // 100, and the bullet is gone after the hit.
    for (const flecs::entity player : hit)
        EXPECT_EQ(healthOf(player), 70);
    EXPECT_EQ(healthOf(firer), 100);
    EXPECT_TRUE(shots().empty());
}

TEST_F(MatchRules, BulletTouchingAWallStillHurtsInThatStep)
{
    const flecs::entity player = addPlayer({26, 100});  // its box starts at x 18
    addBullet({17, 100}, Bullet{0, 0, flecs::entity::null(), 30});  // overlaps the left wall and the player
    frame();
    EXPECT_EQ(healthOf(player), 70);
    EXPECT_TRUE(shots().empty());
}

TEST_F(MatchRules, PlayerIsNeverHurtByItsOwnBullets)
{
    // The bullet has speed 0, so it stays inside its firer through the following frames.
    const flecs::entity player = addPlayer({100, 100}, aiming(0, 0), weaponWith(WeaponType::Fire, 0, 0));
    readyToFire(player);
    frame();
    holdControls(player, false);
    frame();
    frame();
    EXPECT_EQ(healthOf(player), 100);
    ASSERT_EQ(shotsOf(player).size(), 1u) << "a bullet inside its firer stays";

    // The new player's box, 96–112, covers the still bullet. That player takes the hit, while the
    // firer still takes none.
    const flecs::entity other = addPlayer({104, 100});
    frame();
    EXPECT_EQ(healthOf(other), 70);
    EXPECT_EQ(healthOf(player), 100);
    EXPECT_TRUE(shots().empty());
}

TEST_F(MatchRules, BulletKeepsItsFlightWhenItsFirersWeaponChanges)
{
    Ctx::guns = {weaponWith(WeaponType::Ice, 0, 500, 1, 1000, 5)};
    const flecs::entity firer = addPlayer({60, 100}, aiming(0, 0), weaponWith(WeaponType::Fire, 0, 100, 1, 1000, 30));
    // Fire and pickup are held together. In one frame the held weapon fires first and then the
    // table's Ice weapon replaces it.
    holdControls(firer, true, true);
    readyToFire(firer);
    frame(0.1f);  // fires the weapon it held, then picks up the new one
    holdControls(firer, false, false);
    EXPECT_EQ(firer.get<Weapon>()->bulletSpeed, 500);

    // The bullet keeps the speed and damage it was fired with, 100 and 30. It moves 100 × 0.1 = 10
    // px to x 70, not the 50 px the new weapon's speed would give.
    frame(0.1f);
    const auto fired = shots();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].bullet.angle, 0);
    EXPECT_EQ(fired[0].bullet.speed, 100);
    EXPECT_EQ(fired[0].bullet.damage, 30);
    EXPECT_FLOAT_EQ(fired[0].position.x, 70);

    // The bullet's next 10 px brings it to x 80, the edge of the target's box. The target is hit
    // for the old weapon's 30 damage, not the new weapon's 5.
    const flecs::entity target = addPlayer({88, 100});  // its box starts at x 80
    frame(0.1f);
    EXPECT_EQ(healthOf(target), 70);
}

}  // namespace
