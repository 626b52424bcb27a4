// Every ladder of the shipped level, climbed by a player on a virtual gamepad
// through the game's own systems: held "up" from the ladder's foot, the player
// reaches the top and walks off onto a floor there. The ladders are read from
// the level file, so a new level is held to the same rule.

#include "player_fixture.hpp"

#include "utils.hpp"

#include <cmath>

using namespace playertest;

namespace {

constexpr Sint16 FULL = 32767;
constexpr BoxCollider PLAYER_BOX = {16, 16};

// Frame times of a slow machine, a usual screen and a fast one: the ladders
// must not depend on the frame rate.
const float frameTimes[] = {1.0f / 30, 1.0f / 60, 1.0f / 240};

class ShippedLadders : public testing::TestWithParam<float> {
protected:
    void SetUp() override
    {
        useHeadlessDrivers();
        enterWorkdir();
        Ctx::ldtk.loadFromFile(LEVEL_FILE);
        Ctx::STARTING_LEVEL = 0;
        Ctx::mainLevel = &Ctx::ldtk.getWorld().allLevels()[0];
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        loadSystems();
        createLevelEntities();
        pad = attachGamepad();
        ASSERT_NE(pad.joystick, nullptr) << SDL_GetError();
        player = makePlayer(pad, {0, 0});
    }

    void frame()
    {
        SDL_UpdateJoysticks();
        Ctx::world.progress(GetParam());
    }

    int framesFor(float seconds) const { return static_cast<int>(std::ceil(seconds / GetParam())); }

    Position position() const { return *player.get<Position>(); }

    VirtualGamepad pad;
    flecs::entity player;
};

std::vector<SDL_FRect> laddersOfTheLevel()
{
    std::vector<SDL_FRect> ladders;
    for (const ldtk::Entity& ladder : Ctx::mainLevel->getLayer("Entities").getEntitiesByName("Ladder")) {
        const auto at = ladder.getPosition();
        const auto size = ladder.getSize();
        ladders.push_back({static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(size.x),
                           static_cast<float>(size.y)});
    }
    return ladders;
}

bool onLadder(Position at, const SDL_FRect& ladder)
{
    const SDL_FRect box = boxOf(at, PLAYER_BOX);
    return SDL_HasRectIntersectionFloat(&box, &ladder);
}

// Ground within a pixel below the feet, under a box a pixel narrower, so that
// a wall beside the player does not count.
bool standing(Position at)
{
    return isTouchingTile({at.x, at.y + 1}, {PLAYER_BOX.width - 1, PLAYER_BOX.height}).exists;
}

float feet(Position at)
{
    return at.y + PLAYER_BOX.height / 2;
}

std::string describe(const SDL_FRect& ladder)
{
    return "ladder at (" + std::to_string(static_cast<int>(ladder.x)) + ", " +
           std::to_string(static_cast<int>(ladder.y)) + "), " + std::to_string(static_cast<int>(ladder.h)) +
           " px high";
}

TEST_P(ShippedLadders, EveryLadderIsClimbedToItsTopAndLeftOntoAFloor)
{
    const std::vector<SDL_FRect> ladders = laddersOfTheLevel();
    ASSERT_FALSE(ladders.empty()) << "the level has no ladders";
    for (const SDL_FRect& ladder : ladders) {
        SCOPED_TRACE(describe(ladder));
        // Standing on the ground at the ladder's foot: in its middle, and at
        // either edge as a player who walked up to it from that side.
        const struct {
            const char* name;
            float x;
        } starts[] = {
            {"from the middle", ladder.x + ladder.w / 2},
            {"grabbed from the left", ladder.x - PLAYER_BOX.width / 2 + 1},
            {"grabbed from the right", ladder.x + ladder.w + PLAYER_BOX.width / 2 - 1},
        };
        for (const auto& start : starts) {
            SCOPED_TRACE(start.name);
            const Position foot = {start.x, ladder.y + ladder.h - PLAYER_BOX.height / 2 - 0.001f};
            if (!standing(foot)) {
                ADD_FAILURE() << "no ground to stand on at the ladder's foot";
                continue;
            }
            if (isTouchingTile(foot, PLAYER_BOX).exists) {
                ASSERT_STRNE(start.name, starts[0].name) << "the ladder's middle is in the ground";
                continue;  // a wall on that side: no player stands there
            }
            releaseAll(pad);
            placePlayer(player, foot);
            pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -FULL);

            const int climbLimit = framesFor(2 * (ladder.h + 2 * Ctx::TILE_SIZE) / Ctx::LADDER_SPEED);
            int climbed = 0;
            while (climbed < climbLimit && feet(position()) >= ladder.y) {
                frame();
                climbed++;
            }
            if (feet(position()) >= ladder.y) {
                ADD_FAILURE() << "held up, the player got no higher than feet at " << feet(position());
                continue;
            }

            // At the top, the stick goes over to one side; either side may hold the floor.
            const Position top = position();
            const Velocity topVelocity = *player.get<Velocity>();
            const PlayerController topController = *player.get<PlayerController>();
            const auto landed = [&] {
                return standing(position()) && player.get<Velocity>()->y == 0 && !onLadder(position(), ladder);
            };
            bool steppedOff = false;
            for (Sint16 side : {static_cast<Sint16>(-FULL), FULL}) {
                player.set(top).set(topVelocity).set(topController);
                pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
                pad.axis(SDL_GAMEPAD_AXIS_LEFTX, side);
                for (int i = 0; i < framesFor(1) && !landed(); i++)
                    frame();
                pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
                const Position stop = position();
                for (int i = 0; i < framesFor(0.2f); i++)
                    frame();
                // Stood on a floor no lower than a cell below the ladder's top, and stays there.
                steppedOff = steppedOff || (landed() && feet(stop) <= ladder.y + Ctx::TILE_SIZE + 0.01f &&
                                            position().x == stop.x && position().y == stop.y);
            }
            EXPECT_TRUE(steppedOff) << "from the top, neither side leads onto a floor";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ShippedLadders, testing::ValuesIn(frameTimes),
                         [](const testing::TestParamInfo<float>& info) {
                             return "Fps" + std::to_string(std::lround(1 / info.param));
                         });

}  // namespace
