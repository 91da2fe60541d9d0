/*
 * Keeps a list of listeners per property and calls them on each change. observe files one id under
 * all the given properties and returns a Subscription, whose end removes that id everywhere. The
 * text comparisons at the end help Observed::set decide whether a write counts as a change.
 */
#include "Observation.hpp"

#include <algorithm>
#include <utility>

#include "Base/Unicode.hpp"

namespace lorvane {

struct Registrar::Registry {
    struct Entry {
        std::uint64_t id;
        // Shared, so that the copy made in changed keeps a listener alive while it runs, even if
        // it ends its own subscription.
        std::shared_ptr<std::function<void()>> listener;
    };
    std::vector<Entry> lists[propertyCount];
    // Ids start at 1; 0 marks a subscription that holds nothing.
    std::uint64_t next = 1;

    void remove(std::uint64_t id) {
        for (auto& list : lists)
            std::erase_if(list, [id](const Entry& e) { return e.id == id; });
    }
};

Registrar::Registrar() : registry_(std::make_shared<Registry>()) {}
Registrar::~Registrar() = default;

Subscription Registrar::observe(Property property, std::function<void()> listener) {
    const Property one[] = {property};
    return observe(std::span<const Property>(one), std::move(listener));
}

Subscription Registrar::observe(std::span<const Property> properties, std::function<void()> listener) {
    std::uint64_t id = registry_->next++;
    auto shared = std::make_shared<std::function<void()>>(std::move(listener));
    for (Property p : properties) {
        auto& list = registry_->lists[static_cast<std::size_t>(p)];
        // One notification per change even when a property is named twice.
        if (std::none_of(list.begin(), list.end(), [id](const Registry::Entry& e) { return e.id == id; }))
            list.push_back({id, shared});
    }
    return Subscription(registry_, id);
}

void Registrar::changed(Property property) {
    // A copy: listeners may change the list while they run; one that was removed
    // meanwhile is not called any more.
    const auto& list = registry_->lists[static_cast<std::size_t>(property)];
    if (list.empty()) return;
    std::vector<Registry::Entry> calling = list;
    // If listener 1 ends listener 3, only 1 and 2 run; a listener 4 added meanwhile waits for the
    // next change.
    for (const auto& entry : calling) {
        const auto& now = registry_->lists[static_cast<std::size_t>(property)];
        bool live = std::any_of(now.begin(), now.end(), [&](const Registry::Entry& e) { return e.id == entry.id; });
        if (live) (*entry.listener)();
    }
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    // Without this test a self-move would end the subscription it should keep.
    if (this != &other) {
        end();
        registry_ = std::move(other.registry_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Subscription::~Subscription() { end(); }

void Subscription::end() {
    // The lock fails once the registrar is gone, so a subscription may outlive it. A second call
    // does nothing.
    if (auto registry = registry_.lock()) static_cast<Registrar::Registry*>(registry.get())->remove(id_);
    registry_.reset();
    id_ = 0;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Bytes that are not text compare as bytes.
    if (isAscii(a) && isAscii(b)) return false;
    if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
    // An é stored as one code point equals an e followed by a combining accent.
    return nfc(a) == nfc(b);
}

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // An absent text equals only another absent one, not an empty one.
    if (!a || !b) return !a && !b;
    return sameText(*a, *b);
}

}  // namespace lorvane
