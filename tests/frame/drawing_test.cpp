// What a frame draws, read back from the renderer's pixels. The camera is
// set before each frame, so the picture's geometry is known to the pixel.

#include "frame_fixture.hpp"

#include <string>
#include <vector>

namespace {

using namespace frametest;

struct Probe {
    int x;
    int y;
    Rgb expected;
    const char* what;
};

void expectPixels(const std::vector<Probe>& probes)
{
    for (const Probe& p : probes)
        EXPECT_EQ(pixelAt(p.x, p.y), p.expected) << p.what << " at (" << p.x << ", " << p.y << ")";
}

LevelFixture levelWithOneCell(int column, int row)
{
    LevelFixture level;
    level.rows.assign(6, std::string(8, '.'));
    level.rows[row][column] = '#';
    level.entities = {{"Spawn", 0, 0}};
    return level;
}

TEST(FrameDrawing, GroundTileWhereTheCameraPutsItOnePixelLargerAndUnflipped)
{
    // The tile's corner is (32, 16); the level editor flipped it both ways.
    const LevelFixture level = levelWithOneCell(2, 1);
    std::string project = ldtkProjectJson(level);
    const std::string unflipped = "\"f\":0";
    project.replace(project.find(unflipped), unflipped.size(), "\"f\":3");
    startFrameGame(level, project);
    struct Case {
        Camera camera;
        int left;  // the tile's screen square
        int top;
        int side;
    };
    for (const Case& c : std::vector<Case>{{{32, 16, 2}, 960, 540, 33}, {{40, 30, 3}, 936, 498, 49}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.camera.zoom);
        Ctx::camera = c.camera;
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        const int right = c.left + c.side - 1;
        const int bottom = c.top + c.side - 1;
        expectPixels({
            {c.left, c.top, GROUND, "top-left corner, from the picture's left half"},
            {right, bottom, GROUND_RIGHT, "bottom-right corner, the extra pixel"},
            {c.left - 1, c.top + 5, BACKGROUND, "left of the tile"},
            {right + 1, c.top + 5, BACKGROUND, "right of the tile"},
            {c.left + 5, c.top - 1, BACKGROUND, "above the tile"},
            {c.left + 5, bottom + 1, BACKGROUND, "below the tile"},
        });
    }
}

TEST(FrameDrawing, BulletOfTheSnapshotIsARedSquareOfThreeLevelPixels)
{
    startFrameGame(levelWithOneCell(0, 5));
    ServerToClient snapshot = emptySnapshot();
    snapshot.bulletsSize = 1;
    snapshot.bullets[0] = {100, 50};
    Ctx::serverToClient = snapshot;
    Ctx::camera = {100, 50, 2};
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    // Three level pixels at zoom 2: a 6 by 6 square from (957, 537).
    expectPixels({
        {957, 537, BULLET, "top-left corner"},
        {962, 542, BULLET, "bottom-right corner"},
        {956, 540, BACKGROUND, "left of it"},
        {963, 540, BACKGROUND, "right of it"},
        {960, 536, BACKGROUND, "above it"},
        {960, 543, BACKGROUND, "below it"},
    });

    // Its light goes into the shadow filter, 8 by 8 around the square's
    // corner, and stays there when the bullet has gone.
    Ctx::serverToClient = emptySnapshot();
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    ASSERT_TRUE(SDL_SetRenderTarget(Ctx::renderer, Ctx::shadowFilter));
    expectPixels({
        {953, 533, {255, 255, 255}, "the light's top-left corner"},
        {960, 540, {255, 255, 255}, "the light's bottom-right corner"},
        {961, 540, {0, 0, 0}, "right of the light"},
        {957, 532, {0, 0, 0}, "above the light"},
    });
    SDL_SetRenderTarget(Ctx::renderer, nullptr);
    EXPECT_EQ(pixelAt(960, 540), BACKGROUND) << "the filter is not drawn to the window";
}

TEST(FrameDrawing, PlayerFacingLeftHasItsBodyMirroredButNotItsWeapon)
{
    startFrameGame(levelWithOneCell(0, 5));
    struct Case {
        bool facingRight;
        Rgb leftOfBody;
        Rgb rightOfBody;
    };
    for (const Case& c : std::vector<Case>{{true, BODY_LEFT, BODY_RIGHT}, {false, BODY_RIGHT, BODY_LEFT}}) {
        SCOPED_TRACE(c.facingRight ? "facing right" : "facing left");
        ServerToClient snapshot = emptySnapshot();
        snapshot.playersSize = 1;
        snapshot.players[0] = playerPacket(200, 100, c.facingRight);  // stick at rest: weapon at angle 0
        Ctx::serverToClient = snapshot;
        Ctx::camera = {200, 100, 2};
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        // Body 944..975 by 524..555; the weapon's stripe 944..947 from row 526 down.
        expectPixels({
            {952, 540, c.leftOfBody, "left half of the body"},
            {968, 540, c.rightOfBody, "right half of the body"},
            {945, 540, WEAPON_STRIPE, "the weapon's stripe on the left"},
            {973, 557, BACKGROUND, "below the body, where the weapon is clear"},
            {943, 540, BACKGROUND, "left of the body"},
            {976, 540, BACKGROUND, "right of the body"},
        });
    }
}

TEST(FrameDrawing, WeaponTurnsClockwiseToTheRawAim)
{
    startFrameGame(levelWithOneCell(0, 5));
    struct Case {
        const char* what;
        float hor;
        float ver;
        int stripeX;  // a pixel of the weapon's stripe, which starts on the left
        int stripeY;
        Rgb atTheLeft;  // what lies at the left of the weapon square
    };
    // The weapon square is 944..975 by 526..557 and turns about its centre.
    const std::vector<Case> cases = {
        {"stick at rest", 0, 0, 945, 542, WEAPON_STRIPE},
        {"stick down: 90 degrees", 0, 32767, 960, 527, BODY_LEFT},
        {"stick left: 180 degrees", -32768, 0, 974, 542, BODY_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerToClient snapshot = emptySnapshot();
        snapshot.playersSize = 1;
        snapshot.players[0] = playerPacket(200, 100);
        snapshot.players[0].hor = c.hor;
        snapshot.players[0].ver = c.ver;
        Ctx::serverToClient = snapshot;
        Ctx::camera = {200, 100, 2};
        ASSERT_EQ(frame(), SDL_APP_CONTINUE);
        expectPixels({
            {c.stripeX, c.stripeY, WEAPON_STRIPE, "the stripe"},
            {945, 542, c.atTheLeft, "the left of the weapon square"},
        });
    }
}

TEST(FrameDrawing, LaddersLieOverTheGroundAndUnderBulletsAndPlayers)
{
    LevelFixture level = levelWithOneCell(4, 2);  // the tile covers 64..80 by 32..48
    level.entities.push_back({"Ladder", 64, 32, 32, 16});
    startFrameGame(level);
    ServerToClient snapshot = emptySnapshot();
    snapshot.bulletsSize = 1;
    snapshot.bullets[0] = {72, 40};
    snapshot.playersSize = 1;
    snapshot.players[0] = playerPacket(80, 40);
    snapshot.players[0].weaponSrcX = 48;  // a clear frame: the body alone
    Ctx::serverToClient = snapshot;
    Ctx::camera = {72, 40, 2};
    ASSERT_EQ(frame(), SDL_APP_CONTINUE);
    // Screen squares: tile 944..976 by 524..556, ladder 944..1007 by 524..555,
    // bullet 957..962 by 537..542, player body 960..991 by 524..555.
    expectPixels({
        {950, 530, LADDER, "the ladder over the tile"},
        {1000, 530, LADDER, "the ladder past the tile"},
        {1008, 530, BACKGROUND, "right of the ladder"},
        {950, 556, GROUND, "the tile's extra pixel row below the ladder"},
        {958, 540, BULLET, "the bullet over the ladder"},
        {961, 540, BODY_LEFT, "the player over the bullet"},
    });
}

}  // namespace
