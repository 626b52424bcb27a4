// The ECS against a plain model of what it must do: a seeded random mix of
// creations, sets, adds, destructions, steps and queries (queries nested in
// queries, changes made while iterating), compared after every operation
// that reads. Entities made in batches share their pools side by side, the
// case that queries walk without lookups; churn breaks that up again.
#include <flecs.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct A {
    int v = -1;
};
struct B {
    int v = -2;
};
struct C {};
struct Driver {};

constexpr int kinds = 3;  // A, B, C

// An entity as the model holds it.
struct Thing {
    flecs::entity handle;
    bool alive = true;
    std::optional<int> held[kinds];  // the value of A and B; C holds 0
};

enum class Change { add, set, destruct };

struct Queued {
    std::size_t thing = 0;
    Change change = Change::destruct;
    int kind = 0;
    int value = 0;
};

// Deferral as the game relies on it: inside a step or an iteration, a held
// component is written at once; a new component and a destruction wait, in
// order, until the outermost scope ends; a destroyed entity drops the changes
// queued after its destruction.
struct Model {
    std::vector<Thing> things;  // in creation order
    std::vector<Queued> queue;
    int depth = 0;

    void set(std::size_t at, int kind, int value) {
        Thing& thing = things[at];
        if (!thing.alive) return;
        if (thing.held[kind] || depth == 0) {
            thing.held[kind] = value;
        } else {
            queue.push_back({at, Change::set, kind, value});
        }
    }
    void add(std::size_t at, int kind) {
        Thing& thing = things[at];
        if (!thing.alive || thing.held[kind]) return;
        if (depth == 0) {
            thing.held[kind] = fresh(kind);
        } else {
            queue.push_back({at, Change::add, kind, 0});
        }
    }
    void destruct(std::size_t at) {
        if (!things[at].alive) return;
        if (depth == 0) {
            things[at] = {things[at].handle, false, {}};
        } else {
            queue.push_back({at, Change::destruct, 0, 0});
        }
    }
    void enter() { ++depth; }
    void leave() {
        if (depth == 1) flush();
        --depth;
    }
    void flush() {
        for (const Queued& q : queue) {
            Thing& thing = things[q.thing];
            if (!thing.alive) continue;
            if (q.change == Change::destruct) {
                thing.alive = false;
            } else if (q.change == Change::set) {
                thing.held[q.kind] = q.value;
            } else if (!thing.held[q.kind]) {
                thing.held[q.kind] = fresh(q.kind);
            }
        }
        queue.clear();
        for (Thing& thing : things) {
            if (!thing.alive) thing = {thing.handle, false, {}};
        }
    }
    static int fresh(int kind) { return kind == 0 ? A{}.v : kind == 1 ? B{}.v : 0; }
};

template <class T>
constexpr int kindOf() {
    if constexpr (std::is_same_v<T, A>) {
        return 0;
    } else if constexpr (std::is_same_v<T, B>) {
        return 1;
    } else {
        return 2;
    }
}

int valueOf(const A& a) { return a.v; }
int valueOf(const B& b) { return b.v; }
int valueOf(const C&) { return 0; }

class Session {
public:
    explicit Session(unsigned seed) : random_(seed) {
        // The step's own entity; never destroyed, so the step always runs.
        model_.things.push_back({world_.entity().add<Driver>(), true, {}});
        world_.system<Driver>().each([this](flecs::entity, Driver) {
            const int changes = pick(6);
            for (int i = 0; i < changes; ++i) operation(1);
        });
    }

    // Runs so many random operations; false, with the reason, at the first
    // difference from the model.
    bool play(int operations) {
        for (done_ = 0; done_ < operations && error_.empty(); ++done_) operation(0);
        if (error_.empty()) compareAll();
        return error_.empty();
    }
    const std::string& error() const { return error_; }

private:
    int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }
    std::size_t anyThing() { return static_cast<std::size_t>(pick(static_cast<int>(model_.things.size()))); }

    void operation(int nesting) {
        const int roll = pick(100);
        if (roll < 14) {
            create();
        } else if (roll < 18) {
            createBatch();
        } else if (roll < 34) {
            set(anyThing(), pick(2), pick(1000));
        } else if (roll < 44) {
            add(anyThing(), pick(kinds));
        } else if (roll < 58) {
            if (model_.things.size() > 1) destruct(1 + anyThing() % (model_.things.size() - 1));
        } else if (roll < 64) {
            compareOne(anyThing());
        } else if (roll < 92) {
            if (nesting < 3) query(nesting);
        } else if (model_.depth == 0) {
            step();
        }
    }

    void create() { model_.things.push_back({world_.entity(), true, {}}); }

    // Entities made one after the other with the same components.
    void createBatch() {
        const int count = 1 + pick(40);
        const bool withB = pick(2) == 0;
        for (int i = 0; i < count; ++i) {
            create();
            const std::size_t at = model_.things.size() - 1;
            set(at, 0, i);
            if (withB) set(at, 1, -i);
            add(at, 2);
        }
    }

    void set(std::size_t at, int kind, int value) {
        const flecs::entity e = model_.things[at].handle;
        if (kind == 0) {
            e.set(A{value});
        } else {
            e.set(B{value});
        }
        model_.set(at, kind, value);
    }

    void add(std::size_t at, int kind) {
        const flecs::entity e = model_.things[at].handle;
        if (kind == 0) {
            e.add<A>();
        } else if (kind == 1) {
            e.add<B>();
        } else {
            e.add<C>();
        }
        model_.add(at, kind);
    }

    void destruct(std::size_t at) {
        model_.things[at].handle.destruct();
        model_.destruct(at);
    }

    void step() {
        model_.enter();
        world_.progress();
        model_.leave();
    }

    void query(int nesting) {
        switch (pick(5)) {
        case 0:
            return check<A>(nesting);
        case 1:
            return check<A, B>(nesting);
        case 2:
            return check<B, C>(nesting);
        case 3:
            return check<C, A, B>(nesting);
        default:
            return check<A, C>(nesting);
        }
    }

    // One query: the entities and values it yields, in order, against the
    // model's, with random changes (and queries) made during the iteration.
    template <class... Ts>
    void check(int nesting) {
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < model_.things.size(); ++i) {
            const Thing& thing = model_.things[i];
            if (thing.alive && (thing.held[kindOf<Ts>()] && ...)) expected.push_back(i);
        }
        // A few changes at random points of the walk; deeper queries make fewer.
        std::vector<std::size_t> changeAt(expected.empty() ? 0 : static_cast<std::size_t>(pick(4 - nesting)));
        for (std::size_t& at : changeAt) at = static_cast<std::size_t>(pick(static_cast<int>(expected.size())));
        std::size_t visited = 0;
        model_.enter();
        auto q = world_.query<Ts...>();
        q.each([&](flecs::entity e, Ts... components) {
            if (!error_.empty()) return;
            if (visited >= expected.size() || e != model_.things[expected[visited]].handle) {
                fail("a query yields an entity out of turn");
                return;
            }
            const Thing& thing = model_.things[expected[visited]];
            if (((valueOf(components) != *thing.held[kindOf<Ts>()]) || ...)) fail("a query yields a stale value");
            for (const std::size_t at : changeAt) {
                if (at == visited) operation(nesting + 1);
            }
            ++visited;
        });
        q.destruct();
        model_.leave();
        if (error_.empty() && visited != expected.size()) fail("a query misses entities");
    }

    template <class T>
    bool agrees(const Thing& thing) {
        const T* held = thing.handle.get<T>();
        const auto& modelled = thing.held[kindOf<T>()];
        return held == nullptr ? !modelled : (modelled && valueOf(*held) == *modelled);
    }

    void compareOne(std::size_t at) {
        const Thing& thing = model_.things[at];
        if (thing.handle.is_alive() != thing.alive) fail("an entity is alive in one and not the other");
        if (!agrees<A>(thing) || !agrees<B>(thing) || !agrees<C>(thing)) fail("get() differs from the model");
    }

    void compareAll() {
        for (std::size_t i = 0; i < model_.things.size() && error_.empty(); ++i) compareOne(i);
    }

    void fail(const char* what) {
        if (!error_.empty()) return;
        std::ostringstream out;
        out << what << " (operation " << done_ << ", " << model_.things.size() << " entities made)";
        error_ = out.str();
    }

    flecs::world world_;
    Model model_;
    std::mt19937 random_;
    int done_ = 0;
    std::string error_;
};

TEST(Differential, RandomMixAgreesWithTheModel) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        Session run(seed);
        EXPECT_TRUE(run.play(1500)) << "seed " << seed << ": " << run.error();
    }
}

}  // namespace
