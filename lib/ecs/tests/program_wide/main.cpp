// A world constructed before main and destroyed at exit must destroy the
// components of its entities. The checker is constructed before the world, so
// it is destroyed after it and can see whether the destructors ran.
#include <flecs.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int live = 0;  // component instances in existence
int liveAtEndOfMain = -1;

struct Named {
    std::string name = "a name long enough to live on the heap, not in the string itself";
    Named() { ++live; }
    Named(const Named& other) : name(other.name) { ++live; }
    Named(Named&& other) noexcept : name(std::move(other.name)) { ++live; }
    Named& operator=(const Named&) = default;
    Named& operator=(Named&&) noexcept = default;
    ~Named() { --live; }
};

struct ExitCheck {
    ~ExitCheck() {
        if (liveAtEndOfMain != 3 || live != 0) {
            std::fprintf(stderr, "components alive at end of main: %d (want 3), after the world: %d (want 0)\n",
                         liveAtEndOfMain, live);
            std::_Exit(1);
        }
    }
};

ExitCheck exitCheck;
flecs::world world;

}  // namespace

int main() {
    for (int i = 0; i < 2; ++i) world.entity().add<Named>();
    world.entity().set(Named{});
    world.entity().set(Named{}).destruct();
    liveAtEndOfMain = live;
    return 0;
}
