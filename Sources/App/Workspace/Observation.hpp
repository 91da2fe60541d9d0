#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

// The observable properties of the workspace, in declaration order (`worker` is not observed):
// the one list the enumeration, the names and the count are made from.
#define LORVANE_PROPERTIES(X)                                                                                      \
    X(project) X(library) X(recent) X(grid) X(report) X(prediction) X(ranked) X(watched) X(comparisons)          \
    X(selected) X(explore) X(exploreIndex) X(panel) X(message) X(status) X(note) X(changes) X(search)            \
    X(explanation) X(matches) X(groups) X(matching) X(grouping) X(excluded) X(options) X(pendingURL)             \
    X(pendingSource) X(pendingGrid) X(mapping) X(adding) X(pressure) X(sourceTask) X(modelTask) X(scoreTask)     \
    X(rankTask) X(matchTask) X(clusterTask) X(saveTask) X(id) X(sourceID) X(suggested) X(previousWatch)          \
    X(influences) X(sortBy)

enum class Property : std::uint8_t {
#define LORVANE_PROPERTY_ENUMERATOR(name) name,
    LORVANE_PROPERTIES(LORVANE_PROPERTY_ENUMERATOR)
#undef LORVANE_PROPERTY_ENUMERATOR
};
inline constexpr std::string_view propertyNames[] = {
#define LORVANE_PROPERTY_NAME(name) #name,
    LORVANE_PROPERTIES(LORVANE_PROPERTY_NAME)
#undef LORVANE_PROPERTY_NAME
};
inline constexpr std::size_t propertyCount = std::size(propertyNames);
constexpr std::string_view propertyName(Property property) noexcept {
    return propertyNames[static_cast<std::size_t>(property)];
}

// Keeps a subscription alive; destroying it (or the registrar) ends it.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept;
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void end();

private:
    friend class Registrar;
    Subscription(std::weak_ptr<void> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
    std::weak_ptr<void> registry_;
    std::uint64_t id_ = 0;
};

// Listeners per property. Main thread only. A listener may subscribe, unsubscribe and
// write properties; listeners added during a notification hear only later ones.
class Registrar {
public:
    Registrar();
    ~Registrar();
    Registrar(const Registrar&) = delete;
    Registrar& operator=(const Registrar&) = delete;

    Subscription observe(Property property, std::function<void()> listener);
    Subscription observe(std::span<const Property> properties, std::function<void()> listener);
    Subscription observe(std::initializer_list<Property> properties, std::function<void()> listener) {
        return observe(std::span<const Property>(properties.begin(), properties.size()), std::move(listener));
    }
    // Tells the listeners of `property` that it changed.
    void changed(Property property);

private:
    friend class Subscription;
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

// Equality of the texts the workspace compares before notifying: canonical equivalence.
bool sameText(std::string_view a, std::string_view b);
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace lorvane

namespace lorvane {

// Whether a whole-value write of a property compares with the stored value first.
enum class Notify { onChange, always };

namespace observation {
template <class T>
bool equal(const T& a, const T& b) {
    return a == b;
}
inline bool equal(const std::string& a, const std::string& b) { return sameText(a, b); }
inline bool equal(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return sameOptionalText(a, b);
}
inline bool equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameText(a[i], b[i])) return false;
    return true;
}
}  // namespace observation

// One stored property: its value, its name for the registrar and its notification rule.
// A whole-value write of an `onChange` property that equals the stored value is stored
// and tells nobody; every other write, and every in-place change, tells the listeners.
template <class T, Property P, Notify N>
class Observed {
public:
    static constexpr Property property = P;

    Observed() = default;
    explicit Observed(T initial) : value_(std::move(initial)) {}

    const T& get() const noexcept { return value_; }

    void set(Registrar& registrar, T value) {
        if constexpr (N == Notify::onChange) {
            if (observation::equal(value_, value)) {
                value_ = std::move(value);
                return;
            }
        }
        value_ = std::move(value);
        registrar.changed(P);
    }

    template <class Change>
    void change(Registrar& registrar, Change&& change) {
        change(value_);
        registrar.changed(P);
    }

private:
    T value_{};
};

}  // namespace lorvane
