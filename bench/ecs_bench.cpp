// Speed of the ECS on the shapes the game gives it, each beside its floor:
// the same work as a plain loop over arrays of structs.
#include <benchmark/benchmark.h>
#include <flecs.h>

#include <vector>

namespace {

struct Position {
    float x = 0;
    float y = 0;
};

struct Velocity {
    float x = 1;
    float y = 1;
};

struct Acceleration {
    float x = 0;
    float y = -9.8f;
};

struct BoxCollider {
    float w = 8;
    float h = 8;
};

struct Bullet {
    float angle = 0;
    int damage = 10;
};

struct Player {};
struct Spawner {};

// One system over three components of 10,000 entities.
void threeComponentSystem(benchmark::State& state) {
    flecs::world world;
    for (int i = 0; i < 10'000; ++i) world.entity().add<Position>().add<Velocity>().add<Acceleration>();
    world.system<Position, Velocity, Acceleration>().each(
        [&](flecs::entity, Position& p, Velocity& v, Acceleration& a) {
            const float dt = world.delta_time();
            v.x += a.x * dt;
            v.y += a.y * dt;
            p.x += v.x * dt;
            p.y += v.y * dt;
        });
    for (auto _ : state) world.progress(0.016f);
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(threeComponentSystem);

// The floor of the system above: the same update in a plain loop over an
// array of each component.
void threeComponentFloor(benchmark::State& state) {
    std::vector<Position> p(10'000);
    std::vector<Velocity> v(10'000);
    std::vector<Acceleration> a(10'000);
    volatile float step = 0.016f;  // read once per run of the loop, as the system reads the world's
    for (auto _ : state) {
        const float dt = step;
        for (std::size_t i = 0; i < p.size(); ++i) {
            v[i].x += a[i].x * dt;
            v[i].y += a[i].y * dt;
            p[i].x += v[i].x * dt;
            p[i].y += v[i].y * dt;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(threeComponentFloor);

// A step that makes 1,000 entities and destroys the 1,000 of the step before.
void deferredCreateDestroy(benchmark::State& state) {
    flecs::world world;
    world.entity().add<Spawner>();
    std::vector<flecs::entity> previous, current;
    previous.reserve(1'000);
    current.reserve(1'000);
    world.system<Spawner>().each([&](flecs::entity, Spawner&) {
        for (const auto e : previous) e.destruct();
        for (int i = 0; i < 1'000; ++i) {
            current.push_back(world.entity().set(Position{float(i), 0}).add<Bullet>().add<BoxCollider>());
        }
    });
    for (auto _ : state) {
        world.progress(0.016f);
        previous.swap(current);
        current.clear();
    }
    state.SetItemsProcessed(state.iterations() * 1'000);
}
BENCHMARK(deferredCreateDestroy);

// Every player tests every bullet, building and releasing its bullet query.
void playerByBulletQuery(benchmark::State& state) {
    flecs::world world;
    for (int i = 0; i < 32; ++i) world.entity().set(Position{float(i * 40), 100}).add<BoxCollider>().add<Player>();
    for (int i = 0; i < 2'000; ++i) {
        world.entity().set(Position{float(i % 1'300), float(i % 200)}).add<BoxCollider>().add<Bullet>();
    }
    int hits = 0;
    world.system<Position, BoxCollider, Player>().each(
        [&](flecs::entity, Position& p, BoxCollider& pb, Player) {
            auto bullets = world.query<Bullet, Position, BoxCollider>();
            bullets.each([&](flecs::entity, Bullet&, Position& b, BoxCollider& bb) {
                if (b.x < p.x + pb.w && p.x < b.x + bb.w && b.y < p.y + pb.h && p.y < b.y + bb.h) ++hits;
            });
            bullets.destruct();
        });
    for (auto _ : state) world.progress(0.016f);
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * 32 * 2'000);
}
BENCHMARK(playerByBulletQuery);

struct Box {
    Position p;
    BoxCollider box;
};

// The floor of the nested query: the same test over two arrays of structs.
void playerByBulletFloor(benchmark::State& state) {
    std::vector<Box> players, bullets;
    for (int i = 0; i < 32; ++i) players.push_back({Position{float(i * 40), 100}, BoxCollider{}});
    for (int i = 0; i < 2'000; ++i) bullets.push_back({Position{float(i % 1'300), float(i % 200)}, BoxCollider{}});
    int hits = 0;
    for (auto _ : state) {
        for (const Box& player : players) {
            const Position& p = player.p;
            const BoxCollider& pb = player.box;
            for (const Box& bullet : bullets) {
                const Position& b = bullet.p;
                const BoxCollider& bb = bullet.box;
                if (b.x < p.x + pb.w && p.x < b.x + bb.w && b.y < p.y + pb.h && p.y < b.y + bb.h) ++hits;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 32 * 2'000);
}
BENCHMARK(playerByBulletFloor);

}  // namespace

BENCHMARK_MAIN();
