// The game's entity-component-system: the part of the flecs C++ API that the
// game uses, written from scratch.
//
// Storage: one sparse set per component type per world (entity slot -> dense
// position, dense arrays of entity ids and of component values). Every pool is
// kept in entity creation order, so queries yield entities in the order they
// were made, whichever pool drives the iteration. A query walks its smallest
// pool; where each other pool holds those same entities side by side (as
// when they were made together), it walks them all in step without lookups.
//
// Deferral: while a step runs, and while any query iterates, structural
// changes (a component an entity does not have yet, destruction) are queued
// and applied in order when the outermost of these ends. Pools therefore never
// grow or shrink under an iteration, and the references handed to callbacks
// stay valid. Writing a component the entity already has is immediate.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace flecs {

using entity_t = std::uint64_t;

// The phase every system runs in; the only phase there is.
inline constexpr entity_t OnUpdate = 1;

class world;

namespace detail {

inline constexpr std::uint32_t npos = UINT32_MAX;

// An id is the slot index in the low half and the slot's generation in the
// high half, so a handle to a destroyed entity stays dead after its slot is
// reused. Slot 0 is never handed out: id 0 is the null entity.
constexpr std::uint32_t slot_of(entity_t id) { return static_cast<std::uint32_t>(id); }
constexpr std::uint32_t generation_of(entity_t id) { return static_cast<std::uint32_t>(id >> 32); }
constexpr entity_t make_id(std::uint32_t slot, std::uint32_t generation) {
    return (entity_t{generation} << 32) | slot;
}

inline std::uint32_t next_type_index() {
    static std::uint32_t next = 0;
    return next++;
}

template <class T>
std::uint32_t type_index() {
    static const std::uint32_t index = next_type_index();
    return index;
}

template <class T>
constexpr void check_component_type() {
    static_assert(std::is_object_v<T> && !std::is_const_v<T> && !std::is_volatile_v<T> && !std::is_array_v<T>,
                  "a component is a plain object type");
    static_assert(!std::is_same_v<T, bool>, "wrap a bool component in a struct");
}

struct Slot {
    std::uint64_t order = 0;  // creation sequence number
    std::uint32_t generation = 0;
    bool alive = false;
    bool dying = false;  // destroyed; its components leave the pools at the end of the flush
};

enum class OpKind : std::uint8_t { add, set, destruct };

struct Op {
    entity_t entity = 0;
    std::uint32_t pool = 0;     // component type index (add, set)
    std::uint32_t pending = 0;  // position of the value in the pool's pending column (set)
    OpKind kind = OpKind::destruct;
};

template <class T>
struct Columns {
    std::vector<T> values;   // parallel to Pool::dense
    std::vector<T> pending;  // values of queued sets
};

struct Pool;

// Where another pool holds a driving pool's entities as one contiguous run,
// as it was when both pools had these versions.
struct Run {
    const Pool* lead = nullptr;
    std::uint64_t lead_version = 0;
    std::uint64_t version = 0;
    std::uint32_t offset = npos;  // npos: not one run
};

struct Pool {
    std::vector<std::uint32_t> sparse;  // slot -> dense position, npos when absent
    std::vector<entity_t> dense;        // ids, in creation order
    std::unique_ptr<void, void (*)(void*)> columns{nullptr, nullptr};
    void (*apply)(Pool&, const std::vector<Slot>&, const Op&) = nullptr;
    void (*compact)(Pool&, const std::vector<Slot>&) = nullptr;
    void (*clear_pending)(Pool&) = nullptr;
    std::uint32_t first_removed = npos;  // lowest position of a dying entity
    bool has_pending = false;
    std::uint64_t version = 0;  // changes whenever `dense` does
    // The runs found for the last few driving pools, so that queries built
    // afresh every step (or every entity) check a run once per change.
    std::array<Run, 4> runs{};
    std::uint32_t next_run = 0;

    std::uint32_t find(std::uint32_t slot) const { return slot < sparse.size() ? sparse[slot] : npos; }
};

template <class T>
Columns<T>& columns(Pool& pool) {
    return *static_cast<Columns<T>*>(pool.columns.get());
}

template <class T>
const Columns<T>& columns(const Pool& pool) {
    return *static_cast<const Columns<T>*>(pool.columns.get());
}

// Position that keeps the pool in creation order; usually the end.
inline std::uint32_t insert_position(const Pool& pool, const std::vector<Slot>& slots, entity_t id) {
    const auto order = slots[slot_of(id)].order;
    const auto older = [&](entity_t other) { return slots[slot_of(other)].order < order; };
    if (pool.dense.empty() || older(pool.dense.back())) return static_cast<std::uint32_t>(pool.dense.size());
    return static_cast<std::uint32_t>(std::partition_point(pool.dense.begin(), pool.dense.end(), older) -
                                      pool.dense.begin());
}

template <class T, class... Args>
void insert(Pool& pool, const std::vector<Slot>& slots, entity_t id, Args&&... args) {
    auto& values = columns<T>(pool).values;
    const auto at = insert_position(pool, slots, id);
    const auto slot = slot_of(id);
    if (slot >= pool.sparse.size()) pool.sparse.resize(slot + 1, npos);
    values.emplace(values.begin() + at, std::forward<Args>(args)...);
    pool.dense.insert(pool.dense.begin() + at, id);
    ++pool.version;
    for (auto i = at; i < pool.dense.size(); ++i) pool.sparse[slot_of(pool.dense[i])] = i;
}

template <class T>
void apply(Pool& pool, const std::vector<Slot>& slots, const Op& op) {
    auto& cols = columns<T>(pool);
    const auto at = pool.find(slot_of(op.entity));
    if (op.kind == OpKind::add) {
        if (at == npos) insert<T>(pool, slots, op.entity);
    } else if (at == npos) {
        insert<T>(pool, slots, op.entity, std::move(cols.pending[op.pending]));
    } else {
        cols.values[at] = std::move(cols.pending[op.pending]);
    }
}

// Drops the components of dying entities in one pass, keeping the order.
template <class T>
void compact(Pool& pool, const std::vector<Slot>& slots) {
    auto& values = columns<T>(pool).values;
    auto out = pool.first_removed;
    for (auto i = pool.first_removed; i < pool.dense.size(); ++i) {
        const auto id = pool.dense[i];
        if (slots[slot_of(id)].dying) {
            pool.sparse[slot_of(id)] = npos;
            continue;
        }
        if (out != i) {
            pool.dense[out] = id;
            values[out] = std::move(values[i]);
            pool.sparse[slot_of(id)] = out;
        }
        ++out;
    }
    pool.dense.resize(out);
    values.erase(values.begin() + out, values.end());
    pool.first_removed = npos;
    ++pool.version;
}

template <class T>
void clear_pending(Pool& pool) {
    columns<T>(pool).pending.clear();
}

template <class T>
std::unique_ptr<Pool> make_pool() {
    auto pool = std::make_unique<Pool>();
    pool->columns = {new Columns<T>{}, [](void* c) { delete static_cast<Columns<T>*>(c); }};
    pool->apply = &apply<T>;
    pool->compact = &compact<T>;
    pool->clear_pending = &clear_pending<T>;
    return pool;
}

// Position in `pool` from which it holds exactly the entities of `lead`, in
// the same order; npos when it holds them otherwise. Both pools being in
// creation order, that is the case when no entity of `pool` falls between
// two of `lead`'s.
inline std::uint32_t find_run(const Pool& pool, const Pool& lead) {
    if (lead.dense.empty()) return 0;
    const auto first = pool.find(slot_of(lead.dense.front()));
    if (first == npos || pool.dense.size() - first < lead.dense.size()) return npos;
    return std::equal(lead.dense.begin(), lead.dense.end(), pool.dense.begin() + first) ? first : npos;
}

inline std::uint32_t run_offset(Pool& pool, const Pool& lead) {
    if (&pool == &lead) return 0;
    for (const Run& run : pool.runs) {
        if (run.lead == &lead && run.lead_version == lead.version && run.version == pool.version) return run.offset;
    }
    const auto offset = find_run(pool, lead);
    pool.runs[pool.next_run++ % pool.runs.size()] = {&lead, lead.version, pool.version, offset};
    return offset;
}

struct Store {
    std::vector<Slot> slots = std::vector<Slot>(1);  // slot 0 stays unused
    std::vector<std::uint32_t> free_slots;
    std::uint64_t next_order = 0;
    // Pools are indexed by component type; Pool objects never move, so
    // queries may hold pointers to them.
    std::vector<std::unique_ptr<Pool>> pools;
    std::vector<Op> ops;
    std::vector<std::uint32_t> dying;
    int defer_depth = 0;
};

inline bool is_live(const Store& store, entity_t id) {
    const auto slot = slot_of(id);
    return slot < store.slots.size() && store.slots[slot].alive && store.slots[slot].generation == generation_of(id);
}

template <class T>
Pool& pool(Store& store) {
    check_component_type<T>();
    const auto index = type_index<T>();
    if (index >= store.pools.size()) store.pools.resize(index + 1);
    auto& pool = store.pools[index];
    if (!pool) pool = make_pool<T>();
    return *pool;
}

template <class T>
const Pool* find_pool(const Store& store) {
    const auto index = type_index<T>();
    return index < store.pools.size() ? store.pools[index].get() : nullptr;
}

inline entity_t create(Store& store) {
    std::uint32_t slot = 0;
    if (store.free_slots.empty()) {
        slot = static_cast<std::uint32_t>(store.slots.size());
        store.slots.emplace_back();
    } else {
        slot = store.free_slots.back();
        store.free_slots.pop_back();
    }
    auto& s = store.slots[slot];
    s.alive = true;
    s.order = store.next_order++;
    return make_id(slot, s.generation);
}

inline void mark_dying(Store& store, entity_t id) {
    const auto slot = slot_of(id);
    store.slots[slot].alive = false;
    store.slots[slot].dying = true;
    store.dying.push_back(slot);
    for (auto& pool : store.pools) {
        if (!pool) continue;
        const auto at = pool->find(slot);
        if (at != npos) pool->first_removed = std::min(pool->first_removed, at);
    }
}

inline void remove_dying(Store& store) {
    for (auto& pool : store.pools) {
        if (pool && pool->first_removed != npos) pool->compact(*pool, store.slots);
    }
    for (const auto slot : store.dying) {
        auto& s = store.slots[slot];
        s.dying = false;
        ++s.generation;
        store.free_slots.push_back(slot);
    }
    store.dying.clear();
}

inline void apply_op(Store& store, const Op& op) {
    if (!is_live(store, op.entity)) return;  // destroyed earlier in the queue
    if (op.kind == OpKind::destruct) {
        mark_dying(store, op.entity);
        return;
    }
    auto& pool = *store.pools[op.pool];
    pool.apply(pool, store.slots, op);
}

// Runs with defer_depth still raised, so anything a component's own
// constructor or destructor asks of the world is queued and handled here too.
inline void flush(Store& store) {
    std::size_t next = 0;
    do {
        for (; next < store.ops.size(); ++next) apply_op(store, Op{store.ops[next]});
        remove_dying(store);
    } while (next < store.ops.size());
    store.ops.clear();
    for (auto& pool : store.pools) {
        if (pool && pool->has_pending) {
            pool->clear_pending(*pool);
            pool->has_pending = false;
        }
    }
}

struct DeferScope {
    Store& store;
    explicit DeferScope(Store& s) : store(s) { ++store.defer_depth; }
    DeferScope(const DeferScope&) = delete;
    DeferScope& operator=(const DeferScope&) = delete;
    ~DeferScope() {
        if (store.defer_depth == 1) flush(store);
        --store.defer_depth;
    }
};

template <class T, class V>
void set(Store& store, entity_t id, V&& value) {
    if (!is_live(store, id)) return;
    auto& p = pool<T>(store);
    auto& cols = columns<T>(p);
    if (const auto at = p.find(slot_of(id)); at != npos) {
        cols.values[at] = std::forward<V>(value);
    } else if (store.defer_depth > 0) {
        cols.pending.emplace_back(std::forward<V>(value));
        p.has_pending = true;
        store.ops.push_back({id, type_index<T>(), static_cast<std::uint32_t>(cols.pending.size() - 1), OpKind::set});
    } else {
        insert<T>(p, store.slots, id, std::forward<V>(value));
    }
}

template <class T>
void add(Store& store, entity_t id) {
    if (!is_live(store, id)) return;
    auto& p = pool<T>(store);
    if (p.find(slot_of(id)) != npos) return;
    if (store.defer_depth > 0) {
        store.ops.push_back({id, type_index<T>(), 0, OpKind::add});
    } else {
        insert<T>(p, store.slots, id);
    }
}

template <class T>
const T* get(const Store& store, entity_t id) {
    check_component_type<T>();
    if (!is_live(store, id)) return nullptr;
    const Pool* p = find_pool<T>(store);
    if (p == nullptr) return nullptr;
    const auto at = p->find(slot_of(id));
    return at == npos ? nullptr : &columns<T>(*p).values[at];
}

inline void destruct(Store& store, entity_t id) {
    if (!is_live(store, id)) return;
    if (store.defer_depth > 0) {
        store.ops.push_back({id, 0, 0, OpKind::destruct});
        return;
    }
    mark_dying(store, id);
    remove_dying(store);
}

}  // namespace detail

// A handle: the world it lives in and its id. Copies are cheap; handles are
// compared by id.
class entity {
public:
    entity() = default;
    static entity null() { return {}; }

    std::uint64_t id() const { return id_; }
    bool is_alive() const;

    template <class T>
    bool has() const {
        return get<T>() != nullptr;
    }
    template <class T>
    const T* get() const;

    template <class T>
    const entity& add() const;
    template <class T>
    const entity& set(const T& value) const;
    template <class T>
        requires(!std::is_lvalue_reference_v<T>)
    const entity& set(T&& value) const;

    void destruct() const;

    friend bool operator==(const entity& a, const entity& b) { return a.id_ == b.id_; }
    friend std::strong_ordering operator<=>(const entity& a, const entity& b) { return a.id_ <=> b.id_; }

private:
    friend class world;
    template <class...>
    friend class query;

    entity(world* w, entity_t id) : world_(w), id_(id) {}

    world* world_ = nullptr;
    entity_t id_ = 0;
};

// A view over the entities that have all of Ts. Holds no resources of its
// own; destruct() marks it released.
template <class... Ts>
class query {
    static_assert(sizeof...(Ts) > 0, "a query needs at least one component");

public:
    query() = default;

    // fn(flecs::entity, Ts&...) or fn(Ts&...); a component may also be taken by value.
    template <class F>
    void each(F&& fn) const;

    void destruct() { world_ = nullptr; }

private:
    friend class world;
    explicit query(world& w);

    template <class F, std::size_t... K>
    void run(F& fn, std::index_sequence<K...> all) const;
    template <std::size_t D, class F, std::size_t... K>
    void run_driven(F& fn, std::index_sequence<K...>) const;
    template <class F>
    [[gnu::always_inline]] void call(F& fn, entity_t id, Ts&... components) const;

    world* world_ = nullptr;
    std::array<detail::Pool*, sizeof...(Ts)> pools_{};
};

template <class... Ts>
struct query_builder {
    world* world_ = nullptr;
    flecs::query<Ts...> build() const;
};

template <class... Ts>
struct system_builder {
    world* world_ = nullptr;
    // Registers an unnamed system in OnUpdate; systems run in registration order.
    template <class F>
    void each(F&& fn) const;
};

class world {
public:
    world() = default;
    world(const world&) = delete;
    world& operator=(const world&) = delete;

    flecs::entity entity() { return {this, detail::create(store_)}; }

    template <class... Ts>
    flecs::system_builder<Ts...> system() {
        return {this};
    }
    template <class... Ts>
    flecs::query_builder<Ts...> query_builder() {
        return {this};
    }
    template <class... Ts>
    flecs::query<Ts...> query() {
        return flecs::query<Ts...>(*this);
    }

    // Runs every system once. A positive delta is the step's time as given;
    // otherwise the step measures the time since the previous step began
    // (the first step, with nothing to measure from, takes 1/60 s).
    bool progress(float delta = 0) {
        assert(store_.defer_depth == 0 && "progress() inside a step or an iteration");
        const auto now = Clock::now();
        float step = 1.0f / 60;
        if (delta > 0) {
            step = delta;
        } else if (stepped_) {
            step = std::chrono::duration<float>(now - last_step_).count();
        }
        last_step_ = now;
        stepped_ = true;
        delta_time_ = step * time_scale_;

        detail::DeferScope defer{store_};
        // A system registered during the step first runs in the next one.
        const auto count = systems_.size();
        for (std::size_t i = 0; i < count; ++i) systems_[i]();
        return true;
    }

    float delta_time() const { return delta_time_; }
    void set_time_scale(float scale) { time_scale_ = scale; }

private:
    friend class flecs::entity;
    template <class...>
    friend class flecs::query;
    template <class...>
    friend struct flecs::system_builder;

    using Clock = std::chrono::steady_clock;

    detail::Store store_;
    std::deque<std::function<void()>> systems_;  // a deque: registering never moves a running system
    Clock::time_point last_step_{};
    bool stepped_ = false;
    float delta_time_ = 0;
    float time_scale_ = 1;
};

inline bool entity::is_alive() const { return world_ != nullptr && detail::is_live(world_->store_, id_); }

template <class T>
const T* entity::get() const {
    return world_ == nullptr ? nullptr : detail::get<T>(world_->store_, id_);
}

template <class T>
const entity& entity::add() const {
    if (world_ != nullptr) detail::add<T>(world_->store_, id_);
    return *this;
}

template <class T>
const entity& entity::set(const T& value) const {
    if (world_ != nullptr) detail::set<T>(world_->store_, id_, value);
    return *this;
}

template <class T>
    requires(!std::is_lvalue_reference_v<T>)
const entity& entity::set(T&& value) const {
    if (world_ != nullptr) detail::set<std::remove_cv_t<T>>(world_->store_, id_, std::move(value));
    return *this;
}

inline void entity::destruct() const {
    if (world_ != nullptr) detail::destruct(world_->store_, id_);
}

template <class... Ts>
query<Ts...>::query(world& w) : world_(&w), pools_{&detail::pool<Ts>(w.store_)...} {}

template <class... Ts>
template <class F>
void query<Ts...>::each(F&& fn) const {
    assert(world_ != nullptr && "query used after destruct()");
    if (world_ == nullptr) return;
    detail::DeferScope defer{world_->store_};
    run(fn, std::index_sequence_for<Ts...>{});
}

template <class... Ts>
template <class F, std::size_t... K>
void query<Ts...>::run(F& fn, std::index_sequence<K...> all) const {
    // The smallest pool drives; each choice is its own loop, so that every
    // lookup in it is known when compiling.
    std::size_t driver = 0;
    for (std::size_t k = 1; k < sizeof...(Ts); ++k) {
        if (pools_[k]->dense.size() < pools_[driver]->dense.size()) driver = k;
    }
    ((driver == K && (run_driven<K>(fn, all), true)) || ...);
}

template <class... Ts>
template <std::size_t D, class F, std::size_t... K>
void query<Ts...>::run_driven(F& fn, std::index_sequence<K...>) const {
    const auto& ids = pools_[D]->dense;
    const std::size_t n = ids.size();
    if (n == 0) return;
    // Deferral keeps every pool's size fixed during the loop.
    const std::tuple<Ts*...> base{detail::columns<Ts>(*pools_[K]).values.data()...};
    const std::array<std::uint32_t, sizeof...(Ts)> offset{detail::run_offset(*pools_[K], *pools_[D])...};
    if (((offset[K] != detail::npos) && ...)) {
        // Every pool holds the driving entities side by side: no lookups.
        const std::tuple<Ts*...> from{std::get<K>(base) + offset[K]...};
        for (std::size_t i = 0; i < n; ++i) call(fn, ids[i], std::get<K>(from)[i]...);
        return;
    }
    std::array<std::uint32_t, sizeof...(Ts)> at{};
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto slot = detail::slot_of(ids[i]);
        const auto locate = [&]<std::size_t L>() -> std::uint32_t {
            if constexpr (L == D) {
                return i;
            } else {
                return pools_[L]->find(slot);
            }
        };
        const bool match = (((at[K] = locate.template operator()<K>()) != detail::npos) && ...);
        if (match) call(fn, ids[i], std::get<K>(base)[at[K]]...);
    }
}

template <class... Ts>
template <class F>
[[gnu::always_inline]] inline void query<Ts...>::call(F& fn, entity_t id, Ts&... components) const {
    if constexpr (std::is_invocable_v<F&, flecs::entity, Ts&...>) {
        fn(flecs::entity(world_, id), components...);
    } else {
        fn(components...);
    }
}

template <class... Ts>
flecs::query<Ts...> query_builder<Ts...>::build() const {
    return world_->template query<Ts...>();
}

template <class... Ts>
template <class F>
void system_builder<Ts...>::each(F&& fn) const {
    world_->systems_.emplace_back(
        [q = world_->template query<Ts...>(), fn = std::forward<F>(fn)]() mutable { q.each(fn); });
}

}  // namespace flecs
