// Entities, components and their storage, outside any step.
#include <flecs.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Position {
    float x = 0;
    float y = 0;
};

struct Health {
    int value = 100;
    std::string label = "healthy";
};

struct Marker {};

int live = 0;  // Counted instances in existence

// Each constructor, the copy and move ones included, raises `live`, and the destructor lowers it,
// so `live` tells how many instances are still held. The default name is long enough to need heap
// storage.
struct Counted {
    std::string name = "a name long enough to live on the heap, not in the string itself";
    Counted() { ++live; }
    Counted(const Counted& other) : name(other.name) { ++live; }
    Counted(Counted&& other) noexcept : name(std::move(other.name)) { ++live; }
    Counted& operator=(const Counted&) = default;
    Counted& operator=(Counted&&) noexcept = default;
    ~Counted() { --live; }
};

// Records the entities in the order a fresh Position query visits them, then destructs the query,
// so tests can compare whole orders.
std::vector<flecs::entity> withPosition(flecs::world& world) {
    std::vector<flecs::entity> seen;
    auto q = world.query<Position>();
    q.each([&](flecs::entity e, Position&) { seen.push_back(e); });
    q.destruct();
    return seen;
}

// set must take a braced temporary, a prvalue, a const lvalue and a type holding a string, each
// replacing the value. It must also return the entity so add can chain on it.
TEST(Entity, SetTakesTemporariesAndLvaluesAndChains) {
    flecs::world world;
    const Position stored{5, 6};
    auto e = world.entity().set<Position>({1, 2}).add<Marker>();
    EXPECT_EQ(e.get<Position>()->x, 1);
    e.set(Position{3, 4});
    EXPECT_EQ(e.get<Position>()->y, 4);
    e.set(stored);
    EXPECT_EQ(e.get<Position>()->x, 5);
    e.set(Health{7, "moved in"});
    EXPECT_EQ(e.get<Health>()->label, "moved in");
    EXPECT_TRUE(e.has<Marker>());
}

TEST(Entity, AbsentComponentReadsAsNull) {
    flecs::world world;
    auto e = world.entity().add<Marker>();
    EXPECT_FALSE(e.has<Position>());
    EXPECT_EQ(e.get<Position>(), nullptr);
}

// add fills a missing component from its default member values (100, "healthy", x 0). add on a
// component already held keeps its value, so `value` stays 5.
TEST(Entity, AddGivesDefaultMemberValuesAndKeepsAHeldValue) {
    flecs::world world;
    auto e = world.entity().add<Health>().add<Position>();
    ASSERT_TRUE(e.has<Health>());
    EXPECT_EQ(e.get<Health>()->value, 100);
    EXPECT_EQ(e.get<Health>()->label, "healthy");
    EXPECT_EQ(e.get<Position>()->x, 0);
    e.set(Health{5, "hurt"}).add<Health>();
    EXPECT_EQ(e.get<Health>()->value, 5);
}

// A default entity equals null, has id 0, is not alive, reads null for components and may be
// destructed. Entities are ordered and compare by value, so a copy finds its original's entry in a
// std::map.
TEST(Entity, NullEntityAndMapKey) {
    flecs::world world;
    const flecs::entity none;
    EXPECT_EQ(none, flecs::entity::null());
    EXPECT_EQ(none.id(), 0u);
    EXPECT_FALSE(none.is_alive());
    EXPECT_EQ(none.get<Position>(), nullptr);
    none.destruct();

    const auto a = world.entity();
    const auto b = world.entity();
    EXPECT_NE(a, b);
    EXPECT_NE(a, none);
    const std::map<flecs::entity, int> byEntity{{a, 1}, {b, 2}};
    const flecs::entity copyOfA = a;
    EXPECT_EQ(byEntity.at(copyOfA), 1);
    EXPECT_EQ(byEntity.at(b), 2);
    EXPECT_EQ(byEntity.count(none), 0u);
}

// The new entity takes the freed slot. The old handle must stay dead: it is unequal to the new one
// and reads null, and a set or destruct through it leaves the new entity and the pool untouched.
TEST(Entity, StaleHandleStaysDeadAfterItsSlotIsReused) {
    flecs::world world;
    auto old = world.entity().set(Position{1, 1});
    old.destruct();
    auto reused = world.entity().set(Position{2, 2});
    EXPECT_FALSE(old.is_alive());
    EXPECT_TRUE(reused.is_alive());
    EXPECT_NE(old, reused);
    EXPECT_EQ(old.get<Position>(), nullptr);
    old.set(Position{9, 9});
    old.destruct();
    EXPECT_EQ(reused.get<Position>()->x, 2);
    EXPECT_EQ(withPosition(world), std::vector{reused});
}

// Query order is the order of joining the Position pool. Survivors keep creation order, and `late`
// follows `latest` because it gets Position afterwards.
TEST(Storage, QueriesYieldCreationOrderAfterRemovalsAndLateAdds) {
    flecs::world world;
    std::vector<flecs::entity> made;
    for (int i = 0; i < 8; ++i) made.push_back(world.entity().set(Position{float(i), 0}));
    for (int i = 0; i < 8; i += 2) made[i].destruct();
    auto late = world.entity();  // takes the slot of a removed entity
    auto latest = world.entity().set(Position{});
    late.set(Position{});  // joins the pool after `latest`
    const std::vector expected{made[1], made[3], made[5], made[7], late, latest};
    EXPECT_EQ(withPosition(world), expected);

    // Markers added newest first; the Marker pool drives this query.
    world.entity().set(Position{});
    // The entity made just before this loop has no Marker, so the two-component query must leave
    // it out.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) it->add<Marker>();
    std::vector<flecs::entity> seen;
    world.query<Position, Marker>().each([&](flecs::entity e, Position&, Marker&) { seen.push_back(e); });
    EXPECT_EQ(seen, expected);
}

// Four instances live here: one from add, one moved in from a temporary that is destroyed again,
// the local `copied`, and its copy in the world. Destructing `first` drops one; leaving the scope
// destroys the world and the local.
TEST(Storage, ComponentsAreDestroyedWithTheirEntityAndWithTheWorld) {
    live = 0;
    {
        flecs::world world;
        auto first = world.entity().add<Counted>();
        world.entity().set(Counted{});
        const Counted copied;
        world.entity().set(copied).add<Marker>();
        EXPECT_EQ(live, 4);
        first.destruct();
        EXPECT_EQ(live, 3);
    }
    EXPECT_EQ(live, 0);
}

TEST(Storage, TwoWorldsKeepTheirOwnEntities) {
    flecs::world a;
    flecs::world b;
    const auto inA = a.entity().set(Position{1, 0});
    b.entity().add<Marker>();
    const auto inB = b.entity().set(Position{2, 0});
    EXPECT_EQ(withPosition(a), std::vector{inA});
    EXPECT_EQ(withPosition(b), std::vector{inB});
    EXPECT_EQ(inB.get<Position>()->x, 2);
}

}  // namespace
