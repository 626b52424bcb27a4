// Systems, steps, time steps and the changes made while a step or an
// iteration runs.
#include <flecs.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Position {
    float x = 0;
    float y = 0;
};

struct Velocity {
    float x = 0;
    float y = 0;
};

struct Health {
    int value = 100;
};

struct Bullet {
    int damage = 10;
    std::string sound = "a name long enough to live on the heap, not in the string itself";
};

struct Tag {};
struct Spawner {};

// Also called inside systems, where tests check what a query built in the middle of a step sees.
std::vector<flecs::entity> withPosition(flecs::world& world) {
    std::vector<flecs::entity> seen;
    auto q = world.query<Position>();
    q.each([&](flecs::entity e, Position&) { seen.push_back(e); });
    q.destruct();
    return seen;
}

// Shows that a plain function works as a system callback, with its tag taken by value instead of
// by reference.
void stepRight(flecs::entity, Position& p, Tag) { p.x += 1; }

// Systems run in registration order, once each per progress, whether the callback takes the entity
// or only the component.
TEST(Systems, RunInRegistrationOrderOncePerStep) {
    flecs::world world;
    world.entity().add<Tag>();
    std::vector<int> order;
    world.system<Tag>().each([&](flecs::entity, Tag&) { order.push_back(1); });
    world.system<Tag>().each([&](Tag&) { order.push_back(2); });
    world.system<Tag>().each([&](flecs::entity, Tag&) { order.push_back(3); });
    world.progress();
    world.progress();
    EXPECT_EQ(order, (std::vector{1, 2, 3, 1, 2, 3}));
}

TEST(Systems, VisitExactlyTheEntitiesWithAllTheirComponents) {
    flecs::world world;
    // One entity per subset of {Position = 1, Velocity = 2, Tag = 4}.
    std::vector<flecs::entity> byMask;
    for (int mask = 0; mask < 8; ++mask) {
        auto e = world.entity();
        if (mask & 1) e.add<Position>();
        if (mask & 2) e.add<Velocity>();
        if (mask & 4) e.add<Tag>();
        byMask.push_back(e);
    }
    std::vector<flecs::entity> position, positionVelocity, all;
    world.system<Position>().each([&](flecs::entity e, Position&) { position.push_back(e); });
    world.system<Position, Velocity>().each(
        [&](flecs::entity e, Position&, Velocity&) { positionVelocity.push_back(e); });
    world.system<Tag, Velocity, Position>().each([&](flecs::entity e, Tag, Velocity&, Position&) { all.push_back(e); });
    world.progress();

    // Picks the entities whose mask holds all the given bits. For example, bits 3 selects masks 3
    // and 7, in creation order, whatever order the system lists its types in.
    const auto having = [&](int bits) {
        std::vector<flecs::entity> out;
        for (int mask = 0; mask < 8; ++mask) {
            if ((mask & bits) == bits) out.push_back(byMask[mask]);
        }
        return out;
    };
    EXPECT_EQ(position, having(1));
    EXPECT_EQ(positionVelocity, having(3));
    EXPECT_EQ(all, having(7));
}

TEST(Systems, TagTakenByValue) {
    flecs::world world;
    const auto e = world.entity().set(Position{}).add<Tag>();
    world.system<Position, Tag>().each(stepRight);
    world.progress();
    world.progress();
    EXPECT_EQ(e.get<Position>()->x, 2);
}

TEST(Stepping, DeltaTime) {
    using namespace std::chrono_literals;
    flecs::world world;
    EXPECT_EQ(world.delta_time(), 0.0f);
    float duringStep = -1;
    world.entity().add<Tag>();
    world.system<Tag>().each([&](Tag&) { duringStep = world.delta_time(); });

    // The first step given no time uses 1/60, and systems read the same delta_time during the
    // step.
    world.progress();
    EXPECT_FLOAT_EQ(world.delta_time(), 1.0f / 60);
    EXPECT_EQ(duringStep, world.delta_time());

    std::this_thread::sleep_for(20ms);
    // Without an argument, the step is measured from real time, so it is at least the 20 ms slept.
    world.progress();
    EXPECT_GE(world.delta_time(), 0.02f);

    // An explicit time is used as it is, inside the step and after it.
    world.progress(0.02f);
    EXPECT_EQ(world.delta_time(), 0.02f);
    EXPECT_EQ(duringStep, 0.02f);

    // A time scale of 0 gives a delta of 0 both for measured steps and for steps given a time.
    world.set_time_scale(0);
    world.progress();
    EXPECT_EQ(world.delta_time(), 0.0f);
    world.progress(0.02f);
    EXPECT_EQ(duringStep, 0.0f);
}

TEST(Deferral, EntityMadeInAStepJoinsQueriesWhenTheStepEnds) {
    flecs::world world;
    world.entity().add<Spawner>();
    std::vector<flecs::entity> made;
    // An entity made inside a step is alive at once, but its components wait until the step ends.
    // So the Position system, although it runs later in the same step, does not visit it in the
    // first step.
    world.system<Spawner>().each([&](flecs::entity, Spawner&) {
        const auto e = world.entity().set(Position{}).add<Tag>();
        EXPECT_TRUE(e.is_alive());
        EXPECT_FALSE(e.has<Position>());
        made.push_back(e);
    });
    std::vector<flecs::entity> bySystem, byQuery;
    world.system<Position>().each([&](flecs::entity e, Position& p) {
        bySystem.push_back(e);
        byQuery = withPosition(world);
        // Enough new entities to move the pool if it could grow under us.
        for (int i = 0; i < 64; ++i) world.entity().set(Position{}).add<Tag>();
        p.x += 1;
    });

    world.progress();
    EXPECT_TRUE(bySystem.empty());
    ASSERT_TRUE(made[0].has<Position>());
    EXPECT_TRUE(made[0].has<Tag>());

    // In the second step, the entity from the first is the only one visited, and the query built
    // inside the system sees only it too. The 64 entities made per visit join only after the step,
    // and x becomes 1.
    world.progress();
    EXPECT_EQ(bySystem, std::vector{made[0]});
    EXPECT_EQ(byQuery, std::vector{made[0]});
    EXPECT_EQ(made[0].get<Position>()->x, 1);
}

TEST(Deferral, DestructedEntityStaysVisibleUntilTheStepEnds) {
    flecs::world world;
    const auto a = world.entity().set(Position{});
    const auto b = world.entity().set(Position{});
    // Destruct inside a step is queued. Calling it twice is allowed, and the entity stays alive
    // with its Position until the step ends, so the next system still sees both entities. An
    // entity made and destructed in the same step never appears.
    world.system<Position>().each([&](flecs::entity e, Position&) {
        e.destruct();
        e.destruct();
        EXPECT_TRUE(e.is_alive());
        EXPECT_TRUE(e.has<Position>());
        world.entity().set(Position{}).destruct();
    });
    std::vector<flecs::entity> bySystem, byQuery;
    world.system<Position>().each([&](flecs::entity e, Position&) {
        bySystem.push_back(e);
        byQuery = withPosition(world);
    });

    world.progress();
    EXPECT_EQ(bySystem, (std::vector{a, b}));
    EXPECT_EQ(byQuery, (std::vector{a, b}));
    EXPECT_FALSE(a.is_alive());
    EXPECT_FALSE(b.is_alive());
    EXPECT_TRUE(withPosition(world).empty());
}

TEST(Deferral, SetOfAHeldComponentIsSeenAtOnceAndOfAMissingOneAfterTheStep) {
    flecs::world world;
    const auto e = world.entity().set(Position{}).add<Tag>();
    // Setting a component the entity already holds writes through at once, so the Position system
    // sees 7. Setting one it lacks is queued, so no Velocity is seen during this step, yet it is
    // there afterwards.
    world.system<Tag>().each([&](flecs::entity self, Tag) {
        self.set(Position{7, 0});
        self.set(Velocity{1, 1});
    });
    std::vector<float> xSeen;
    bool velocitySeen = false;
    int velocityVisits = 0;
    world.system<Position>().each([&](flecs::entity self, Position& p) {
        xSeen.push_back(p.x);
        velocitySeen = self.has<Velocity>();
    });
    world.system<Velocity>().each([&](Velocity&) { ++velocityVisits; });

    world.progress();
    EXPECT_EQ(xSeen, std::vector{7.0f});
    EXPECT_FALSE(velocitySeen);
    EXPECT_EQ(velocityVisits, 0);
    ASSERT_NE(e.get<Velocity>(), nullptr);
    EXPECT_EQ(e.get<Velocity>()->x, 1);
}

TEST(Deferral, QueuedChangesApplyInOrderAndAreDroppedAfterADestruct) {
    flecs::world world;
    const auto keeper = world.entity().add<Spawner>();
    const auto doomed = world.entity();
    flecs::entity made;
    // Queued changes apply in call order: the later set wins (x 2), and add followed by set keeps
    // the set value. A set queued after a destruct of the same entity is dropped. The new entity's
    // Position joins after keeper's, giving the order keeper, made.
    world.system<Spawner>().each([&](flecs::entity, Spawner&) {
        keeper.set(Position{1, 0}).set(Position{2, 0});
        keeper.add<Velocity>().set(Velocity{3, 3});
        doomed.destruct();
        doomed.set(Position{});
        made = world.entity().set(Position{4, 0});
    });
    world.progress();
    EXPECT_EQ(keeper.get<Position>()->x, 2);
    EXPECT_EQ(keeper.get<Velocity>()->x, 3);
    EXPECT_FALSE(doomed.is_alive());
    EXPECT_EQ(withPosition(world), (std::vector{keeper, made}));
}

TEST(Deferral, RemovalsInAStepKeepCreationOrder) {
    flecs::world world;
    std::vector<flecs::entity> made;
    for (int i = 0; i < 6; ++i) made.push_back(world.entity().set(Position{float(i), 0}));
    flecs::entity added;
    // Odd x values are destructed and one entity is added while x == 2 is visited. Afterwards the
    // survivors keep creation order and the added entity comes last.
    world.system<Position>().each([&](flecs::entity e, Position& p) {
        if (int(p.x) % 2 == 1) e.destruct();
        if (p.x == 2) added = world.entity().set(Position{9, 0});
    });
    world.progress();
    EXPECT_EQ(withPosition(world), (std::vector{made[0], made[2], made[4], added}));
}

// Every player against every bullet, as the match server does it: a bullet
// asked to go still hits the players visited after it in the same step.
TEST(Deferral, QueryBuiltAndReleasedInsideASystem) {
    flecs::world world;
    const auto playerA = world.entity().set(Position{0, 0}).add<Health>();
    const auto playerB = world.entity().set(Position{0, 0}).add<Health>();
    const auto playerC = world.entity().set(Position{10, 0}).add<Health>();
    for (const float x : {0.0f, 0.0f, 10.0f}) world.entity().set(Position{x, 0}).add<Bullet>();
    world.entity().set(Position{50, 0}).add<Bullet>();

    // Each player builds and releases its own bullet query. Because destructs are queued, the two
    // bullets at x 0 hit A and then B as well: A and B each lose 20 and end at 80, and C loses 10
    // and ends at 90. Only the bullet at x 50 is left.
    world.system<Position, Health>().each([&](flecs::entity, Position& player, Health& health) {
        auto bullets = world.query_builder<Bullet, Position>().build();
        bullets.each([&](flecs::entity b, Bullet& bullet, Position& at) {
            if (at.x != player.x) return;
            b.destruct();
            health.value -= bullet.damage;
        });
        bullets.destruct();
    });
    world.progress();
    EXPECT_EQ(playerA.get<Health>()->value, 80);
    EXPECT_EQ(playerB.get<Health>()->value, 80);
    EXPECT_EQ(playerC.get<Health>()->value, 90);
    int bulletsLeft = 0;
    world.query<Bullet>().each([&](Bullet&) { ++bulletsLeft; });
    EXPECT_EQ(bulletsLeft, 1);
}

TEST(Deferral, IterationOutsideAStepDefersUntilTheOutermostEnds) {
    flecs::world world;
    const std::vector old{world.entity().set(Position{}), world.entity().set(Position{})};
    int visits = 0;
    // Iterating a query outside progress defers changes too, and a nested iteration keeps them
    // queued until the outer one ends. So `e` stays alive and both old entities are visited. The
    // inner destructs and the two entities made, one per visit, apply afterwards.
    world.query<Position>().each([&](flecs::entity e, Position&) {
        ++visits;
        world.query<Position>().each([&](flecs::entity inner, Position&) { inner.destruct(); });
        EXPECT_TRUE(e.is_alive());
        world.entity().set(Position{});
    });
    EXPECT_EQ(visits, 2);
    EXPECT_FALSE(old[0].is_alive());
    EXPECT_FALSE(old[1].is_alive());
    EXPECT_EQ(withPosition(world).size(), 2u);
}

}  // namespace
