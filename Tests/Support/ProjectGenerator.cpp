/*
 * Fills a Project with values drawn from one seeded stream. Small methods pick texts, numbers and
 * integers from fixed lists or draw raw bytes, and larger ones assemble them into decisions,
 * setups, snapshots and finally the project. They share random_, so each draw affects the ones
 * after it. Adding, removing or reordering a draw, or changing the length of a list, can therefore
 * give a different project for the same seed.
 */
#include "ProjectGenerator.hpp"

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "Base/Seeded.hpp"

namespace lorvane::test {

namespace {

class Generator {
public:
    explicit Generator(std::uint64_t seed) { random_.state = seed; }

    bool coin() { return random_.draw(0, 2) == 1; }
    // The upper bound is exclusive: count(5) gives 0 to 4. pick relies on this to stay inside its
    // list, which must not be empty.
    std::size_t count(std::int64_t below) { return static_cast<std::size_t>(random_.draw(0, below)); }

    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[count(static_cast<std::int64_t>(items.size()))];
    }

    std::string text() {
        // The NUL text passes its length because a plain literal would end at the NUL. The byte
        // order mark is a separate literal because \xBF followed by b would read as one longer hex
        // escape.
        static const std::vector<std::string> texts = {
            "", "a", "Yes", "12.5", "-3", "2024-05-01", "East", "\xE2\x89\xA5", "\xC3\x97",
            "e\xCC\x81", "\xF0\x9F\x98\x80", "\"", "\\", "\"q\"", "a\\\"b", "/", "\t", "\n\r", "\x01\x1F", "\x7F",
            std::string("nul\0inside", 10), "\xE2\x80\xA8", "</script>", "{\"not\":\"json\"}", "\xEF\xBB\xBF" "bom",
            "   spaced   ", std::string(300, 'x'), "\xC2\xA0", "1e400", "null",
        };
        return pick(texts);
    }

    double number() {
        // -0.0 equals 0.0 under ==, so only a check of the sign tells them apart.
        // 9007199254740993.0 has no exact double and is held as 9007199254740992.
        static const std::vector<double> numbers = {
            0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1.0 / 3, 12.5, 7.5e8 + 0.125, 123456789012345678.0, 1e21, 1e22,
            9007199254740993.0, 1e-300, 5e-324, 2.2250738585072014e-308, std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max(), 1e300, -1e-7, 4294967296.0, 100.0, 1e16,
        };
        return pick(numbers);
    }

    int integer() {
        static const std::vector<int> integers = {0, 1, -1, 2, 3, 7, 10, 511, -2, INT_MAX, INT_MIN, 100000};
        return pick(integers);
    }

    Uuid uuid() {
        Uuid id;
        for (auto& byte : id.bytes) byte = static_cast<std::uint8_t>(random_.draw(0, 256));
        // Sets the version 4 and variant bits of a random UUID and keeps the other bits: 0xAB in
        // byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
        id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
        id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
        return id;
    }

    std::string bytes() {
        std::string out;
        for (std::size_t n = count(24); n > 0; --n) out += static_cast<char>(random_.draw(0, 256));
        return out;
    }

    Row row(std::size_t most) {
        Row out;
        // One is added because the bound is exclusive: row(8) has 0 to 8 cells.
        for (std::size_t n = count(static_cast<std::int64_t>(most) + 1); n > 0; --n) out.push_back(text());
        return out;
    }

    std::vector<Row> rows() {
        std::vector<Row> out;
        for (std::size_t n = count(5); n > 0; --n) out.push_back(row(6));
        return out;
    }

    std::set<int> integerSet() {
        std::set<int> out;
        // Repeated picks collapse, so the set may hold fewer values than were drawn.
        for (std::size_t n = count(6); n > 0; --n) out.insert(integer());
        return out;
    }

    // The argument is evaluated before the coin is tossed, so an absent value has still used up
    // its draws.
    template <class T>
    std::optional<T> maybe(T value) {
        return coin() ? std::optional<T>(std::move(value)) : std::nullopt;
    }

    Decision decision() {
        Decision d;
        d.capacity = integer();
        d.percent = coin();
        d.period = pick(std::vector<IntervalUnit>(std::begin(allIntervalUnits), std::end(allIntervalUnits)));
        d.extra = number();
        d.missed = number();
        d.reference = integer();
        d.segment = integer();
        d.available = integer();
        d.transit = integer();
        d.allowance = integer();
        d.minimum = maybe(number());
        d.useRule = coin();
        d.ruleName = maybe(text());
        return d;
    }

    Setup setup() {
        Setup s;
        s.target = integer();
        s.start = integer();
        s.end = integer();
        s.group = integer();
        s.key = integer();
        s.mode = pick(std::vector<Mode>(std::begin(allModes), std::end(allModes)));
        s.inputs = integerSet();
        s.hidden = integerSet();
        // Braces evaluate their items left to right, so the draws come in a fixed order; function
        // arguments in parentheses would leave that order to the compiler.
        for (std::size_t n = count(4); n > 0; --n) s.terms.push_back(Formula{text(), integer(), number()});
        s.threshold = number();
        s.horizon = integer();
        s.cutoff = text();
        s.comparison = text();
        s.positive = text();
        // The reset makes the decision absent whatever a default Setup holds.
        if (coin()) s.decision = decision();
        else s.decision.reset();
        s.useToday = coin();
        // In an assignment the right side is evaluated first, so the kind is drawn before its key.
        // A repeated key overwrites the earlier kind.
        for (std::size_t n = count(4); n > 0; --n)
            s.kinds[integer()] = pick(std::vector<Kind>(std::begin(allKinds), std::end(allKinds)));
        return s;
    }

    Snapshot snapshot() {
        return Snapshot{uuid(),          number(),         row(8),         text(),        number(), text(), setup(),
                        maybe(text()),   maybe(text()),    maybe(number()), maybe(text()), maybe(number())};
    }

    Recipe recipe() {
        Recipe r;
        r.entity = integer();
        r.amount = integer();
        r.date = integer();
        r.orderField = integer();
        r.unit = pick(std::vector<IntervalUnit>(std::begin(allIntervalUnits), std::end(allIntervalUnits)));
        r.lookback = integer();
        r.measure = text();
        r.through = text();
        return r;
    }

    Project project() {
        Project p;
        p.id = uuid();
        p.name = text();
        p.headers = row(8);
        if (coin()) p.recipe = recipe();
        p.originID = maybe(uuid());
        if (coin()) {
            CandidateSource source;
            source.bookmark = bytes();
            source.table = maybe(text());
            source.headers = row(5);
            for (std::size_t n = count(5); n > 0; --n) source.mapping.push_back(integer());
            p.candidateSource = source;
        }
        p.lastMethod = maybe(text());
        p.bookmark = maybe(bytes());
        p.table = maybe(text());
        p.example = maybe(text());
        p.pasted = maybe(rows());
        p.setup = setup();
        p.candidates = rows();
        p.watch = rows();
        for (std::size_t n = count(4); n > 0; --n) p.history.push_back(snapshot());
        p.page = pick(std::vector<Page>(std::begin(allPages), std::end(allPages)));
        for (std::size_t n = count(5); n > 0; --n) p.weights[integer()] = number();
        p.exact = integerSet();
        p.groups = integer();
        for (std::size_t n = count(4); n > 0; --n) p.groupNames[integer()] = text();
        p.filter = number();
        p.descending = coin();
        p.useUnknown = coin();
        for (std::size_t n = count(3); n > 0; --n) {
            // A repeated outer key returns the map already there, and the new pairs join it.
            auto& values = p.cachedAttributes[text()];
            for (std::size_t k = count(3); k > 0; --k) values[text()] = text();
        }
        p.scenario = row(6);
        for (std::size_t n = count(5); n > 0; --n) p.previous[text()] = number();
        return p;
    }

private:
    Seeded random_;
};

}  // namespace

// Each call starts a new Generator, so nothing carries over from earlier calls.
Project generatedProject(std::uint64_t seed) { return Generator(seed).project(); }

}  // namespace lorvane::test
