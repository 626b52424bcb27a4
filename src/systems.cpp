#include "systems.hpp"

#include "systems/physicsSystems.hpp"
#include "systems/playerControllerSystems.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Repeats cut off before the view whose position is summed one repeat at a
// time, as SDL sums it; farther down a ladder (past 16,384 level px) SDL's
// float sum has drifted, and the position is worked out in double instead.
constexpr double SUMMED_SKIPS = 1024;
// How far a cut may move up to let the length say the last repeat exactly;
// almost always it need not move at all.
constexpr int MOVES_FOR_AN_EXACT_END = 1024;

// A length that SDL, dividing it by the repeat in float, reads as exactly
// `repeats` (whole repeats and the fraction of a cut-short last one), if a
// float length can say that.
std::optional<float> lengthReadAs(float repeats, float repeat)
{
    float length = repeats * repeat;
    for (int step = 0; step < 4 && length / repeat != repeats; step++)
        length = std::nextafter(length, length / repeat < repeats ? INFINITY : 0.0f);
    if (length / repeat != repeats)
        return std::nullopt;
    return length;
}

// Where SDL puts repeat `first` of a span: the start plus one repeat at a
// time, summed in float; past SUMMED_SKIPS, worked out in double.
float startOfRepeat(float start, double first, float repeat)
{
    if (first > SUMMED_SKIPS)
        return static_cast<float>(start + first * double(repeat));
    for (double skipped = 0; skipped < first; skipped++)
        start += repeat;
    return start;
}

// A length from repeat `first` on that SDL reads as the rest of the span,
// its last repeat cut short as it was. Not every cut lets a float length say
// that: the cut moves up a repeat at a time, into what is out of view, until
// one does.
float lengthToTheEnd(float whole, float fraction, double& first, float repeat)
{
    const auto left = [&] { return static_cast<float>(double(whole) + fraction - first); };
    std::optional<float> length = lengthReadAs(left(), repeat);
    for (int moves = 0; !length && first > 0 && moves < MOVES_FOR_AN_EXACT_END; moves++) {
        first--;
        length = lengthReadAs(left(), repeat);
    }
    return length.value_or(left() * repeat);
}

// One axis of a tiled drawing, cut to the repeats that reach into [0, view)
// and one more at each end. SDL_RenderTextureTiled puts each repeat one
// repeat past the previous one, summed in float, makes as many as the length
// over the repeat reads in float, and draws the last one cut short by that
// fraction. The cut start is summed the same way and the cut length reads as
// the same repeats, so every repeat kept lands on the pixels it had. False
// when no repeat reaches into the view.
bool cutToView(float& start, float& length, float repeat, float view)
{
    if (!(repeat > 0) || !(length > 0) || !std::isfinite(start) || !std::isfinite(length))
        return true;  // SDL draws such a span as it always did
    float whole = 0;
    const float fraction = std::modf(length / repeat, &whole);
    const double repeats = whole + (fraction > 0 ? 1.0 : 0.0);
    double first = std::clamp(std::floor(-start / double(repeat)) - 1, 0.0, repeats);
    const double end = std::clamp(std::ceil((view - start) / double(repeat)) + 1, 0.0, repeats);
    if (first >= end)
        return false;
    if (first == 0 && end == repeats)
        return true;
    // Cut before the span's end, the kept repeats are whole, and half a
    // repeat out of view follows them.
    length = end < repeats ? static_cast<float>((end - first + 0.5) * repeat)
                           : lengthToTheEnd(whole, fraction, first, repeat);
    start = startOfRepeat(start, first, repeat);
    return true;
}

}  // namespace

void renderingSystems() {}

// Only the part of a ladder in the view is drawn: SDL's software renderer
// pays for every repeat of the cell, seen or not, and a level may make a
// ladder millions of pixels tall.
void drawLadderSystem(flecs::entity, Ladder, SDL_FRect& area)
{
    const SDL_FPoint corner = viewPointOf(area.x, area.y);
    SDL_FRect destination = {corner.x, corner.y, Ctx::camera.zoom * area.w, Ctx::camera.zoom * area.h};
    const SDL_FRect ladderCell = {96, 0, 32, 16};
    const float scale = destination.w / area.w;
    // The renderer's viewport is the logical view; an overscan presentation
    // shows all of it or less, never more.
    SDL_Rect view;
    SDL_GetRenderViewport(Ctx::renderer, &view);
    if (cutToView(destination.x, destination.w, ladderCell.w * scale, static_cast<float>(view.w)) &&
        cutToView(destination.y, destination.h, ladderCell.h * scale, static_cast<float>(view.h)))
        SDL_RenderTextureTiled(Ctx::renderer, Ctx::entityTexture, &ladderCell, scale, &destination);
}

void reloadPickupSystem(flecs::entity, WeaponPickup& pickup)
{
    if (static_cast<float>(SDL_GetTicks()) > pickup.timeCheck + Ctx::WEAPON_PICKUP_RELOAD_TIME)
        pickup.exists = true;
}

void togglePickupSpriteSystem(flecs::entity, WeaponPickup& pickup, Sprite& sprite)
{
    sprite.height = pickup.exists ? 16 : 0;
}

void loadSystems()
{
    renderingSystems();
    playerControllerSystems();
    physicsSystems();
    Ctx::world.system<Ladder, SDL_FRect>().each(drawLadderSystem);
    Ctx::world.system<WeaponPickup>().each(reloadPickupSystem);
    Ctx::world.system<WeaponPickup, Sprite>().each(togglePickupSpriteSystem);
}
