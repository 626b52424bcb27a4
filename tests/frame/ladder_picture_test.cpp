// The shipped level's ladders as the frame draws them, only what the view
// shows of each, against the picture the game drew before: every ladder's
// whole rectangle tiled. Both pictures are drawn in this run, by the same
// renderer, and must agree pixel for pixel.

#include "frame_fixture.hpp"
#include "systems.hpp"

#include <functional>
#include <vector>

namespace {

using namespace frametest;

std::vector<Uint8> windowAfter(const std::function<void()>& draw)
{
    SDL_SetRenderDrawColor(Ctx::renderer, 20, 20, 20, 255);
    SDL_RenderClear(Ctx::renderer);
    draw();
    SDL_Surface* picture = SDL_RenderReadPixels(Ctx::renderer, nullptr);
    EXPECT_NE(picture, nullptr) << SDL_GetError();
    if (!picture)
        return {};
    const auto* pixels = static_cast<const Uint8*>(picture->pixels);
    std::vector<Uint8> bytes(pixels, pixels + static_cast<size_t>(picture->pitch) * picture->h);
    SDL_DestroySurface(picture);
    return bytes;
}

// The picture from before: the ladder cell tiled over the whole rectangle.
void drawWholeLadders()
{
    Ctx::world.query<Ladder, SDL_FRect>().each([](Ladder, SDL_FRect& area) {
        const SDL_FPoint corner = viewPointOf(area.x, area.y);
        const SDL_FRect destination = {corner.x, corner.y, Ctx::camera.zoom * area.w, Ctx::camera.zoom * area.h};
        const SDL_FRect ladderCell = {96, 0, 32, 16};
        SDL_RenderTextureTiled(Ctx::renderer, Ctx::entityTexture, &ladderCell, destination.w / area.w, &destination);
    });
}

void drawLaddersAsTheFrameDoes()
{
    Ctx::world.query<Ladder, SDL_FRect>().each(drawLadderSystem);
}

TEST(LadderPicture, ShippedLaddersLookAsTheyDidWhenDrawnWhole)
{
    useHeadlessDrivers();
    enterWorkdir();
    ASSERT_EQ(startGame(), SDL_APP_CONTINUE);
    const std::vector<Uint8> empty = windowAfter([] {});
    struct View {
        Camera camera;
        bool showsLadders;
    };
    // The level's ladders stand at x 48 to 896, y 128 to 496, 128 to 304 px
    // tall; these views cut them at every edge. Where the top is cut, the
    // first repeat drawn must sit where SDL's float sum put it, and the last
    // must be cut short by the very fraction it was.
    const std::vector<View> views = {
        {{480, 280, 2.7f}, true},           // the middle: the tallest cut by the bottom edge
        {{400, 150, 2.7f}, true},           // more of them cut by the bottom edge
        {{261, 604, 2.7f}, true},           // cut by the top edge, their feet in view
        {{501, 548, 2.7f}, true},           // the same, where the float sum and a double one part
        {{219, 668, 1.52332377f}, true},    // the same, where not every length says the last repeat
        {{480, 560, 1.68424797f}, true},    // a zoom that makes a 304 px ladder's last repeat a hair short
        {{600, 300, 2.7f}, true},           // a ladder cut by the left edge
        {{470, 330, 2.34567f}, true},       // repeats that fall between pixels
        {{480, 280, 0.9f}, true},           // zoomed out: the whole level
        {{3000, -2000, 2.7f}, false},       // far from every ladder
    };
    for (const View& view : views) {
        const Camera& camera = view.camera;
        SCOPED_TRACE(testing::Message() << "camera " << camera.x << ", " << camera.y << " zoom " << camera.zoom);
        Ctx::camera = camera;
        const std::vector<Uint8> before = windowAfter(drawWholeLadders);
        const std::vector<Uint8> now = windowAfter(drawLaddersAsTheFrameDoes);
        EXPECT_EQ(before != empty, view.showsLadders);
        EXPECT_TRUE(before == now);
    }
}

}  // namespace
