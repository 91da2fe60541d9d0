/*
 * Turns a configured address into requests to a loopback model server and turns the replies into a
 * text or an error. `loopbackBase()` vets the address once, at construction, and both request
 * kinds build their URLs from its result. `ask()` first runs `probe()` to learn the model, then
 * sends the chat body; both go through `send()`, which ties the running exchange to the shared
 * state of the `Call`. That state is how a cancel reaches whichever request is under way.
 */
#include "Assistant/ModelServer.hpp"

#include <QHostAddress>
#include <QTimer>
#include <cstdlib>
#include <utility>

#include "Base/Failure.hpp"
#include "Kit/Settings.hpp"
#include "Base/Json.hpp"

namespace lorvane {
namespace {

// A variable that is set but empty counts as unset, so it cannot blank out a stored setting.
std::string fromEnvironment(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::move(fallback);
}

// Trailing slashes go first, so that the "/v1" test sees the last real segment. A base path of "/"
// or "/v1/" gives "/v1/models", and "/api/" gives "/api/v1/models".
QUrl under(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString prefix = base.path();
    while (prefix.endsWith('/')) prefix.chop(1);
    if (!prefix.endsWith(QStringLiteral("/v1"))) prefix += QStringLiteral("/v1");
    url.setPath(prefix + path);
    return url;
}

// The answer is readable JSON of the expected form, or this.
[[noreturn]] void unreadableAnswer() { throw Failure("The language model\u2019s answer could not be read."); }

}  // namespace

ServerConfig ServerConfig::configured() {
    ServerConfig config;
    config.address = fromEnvironment("LORVANE_ASSISTANT_URL", assistantURL());
    config.model = fromEnvironment("LORVANE_ASSISTANT_MODEL", assistantModel());
    return config;
}

// Requires an explicit scheme: in "localhost:8080" the part before the colon parses as the scheme,
// so the address is refused. The caller's port and path are kept, while query and fragment are
// dropped, because `under()` only replaces the path and would carry them into each request.
std::optional<QUrl> loopbackBase(const std::string& address) {
    QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) return std::nullopt;
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        url.setHost(QStringLiteral("127.0.0.1"));
    } else {
        // Only address literals: a name would have to be looked up, and could lead anywhere.
        QHostAddress literal;
        if (!literal.setAddress(host) || !literal.isLoopback()) return std::nullopt;
    }
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl modelsURL(const QUrl& base) { return under(base, QStringLiteral("/models")); }
QUrl chatURL(const QUrl& base) { return under(base, QStringLiteral("/chat/completions")); }

// The flag is set before the abort, so whatever checks the state from then on sees a cancelled
// call. Clearing the pointer first makes a second cancel harmless. The flag is never reset: a new
// request needs a new `Call`.
void Call::cancel() {
    state_->cancelled = true;
    if (HttpExchange* exchange = state_->exchange) {
        state_->exchange = nullptr;
        exchange->abort();
    }
}

std::string chatBody(const ChatRequest& request, const std::string& model) {
    json::Writer out;
    const auto message = [&](const char* role, const std::string& content) {
        out.beginObject();
        out.member("role", role);
        out.member("content", content);
        out.endObject();
    };
    out.beginObject();
    // With no model name the member is left out entirely instead of being sent empty.
    if (!model.empty()) out.member("model", model);
    out.key("messages");
    out.beginArray();
    if (!request.instructions.empty()) message("system", request.instructions);
    message("user", request.prompt);
    out.endArray();
    if (request.schema) {
        out.key("response_format");
        out.beginObject();
        out.member("type", "json_schema");
        out.key("json_schema");
        out.beginObject();
        out.member("name", request.schemaName);
        out.member("strict", true);
        out.key("schema");
        // The callback must write exactly one JSON value here, as the key before it is still
        // waiting for its value.
        request.schema(out);
        out.endObject();
        out.endObject();
    }
    // `chatAnswer()` parses the body as a single JSON document, so the answer has to come whole
    // and not as a stream of events.
    out.member("stream", false);
    out.endObject();
    return out.finish();
}

// Later choices are visited but ignored once the first has given its text. An empty list leaves
// `content` unset and ends in the same Failure as malformed JSON, so callers have one error to
// handle.
std::string chatAnswer(std::string_view body) {
    try {
        json::Reader reader;
        const json::In root = reader.parse(body);
        const json::In choices = root["choices"];
        std::optional<std::string> content;
        choices.eachElement([&](const json::In& choice) {
            if (content) return;
            const json::In message = choice["message"];
            content = message["content"].text();
        });
        if (!content) unreadableAnswer();
        return *content;
    } catch (const json::Error&) {
        unreadableAnswer();
    }
}

// `base_` is computed from `config_`, which works because `config_` is declared first in the class
// and so is initialised first.
ModelServer::ModelServer(ServerConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), base_(loopbackBase(config_.address)) {}

ModelServer::~ModelServer() = default;

// Does nothing for a call that is already cancelled, and `then` is not called in that case. The
// callback holds the shared state, so it stays valid even if the caller has let go of its `Call`.
void ModelServer::send(const Call& call, const QUrl& url, std::optional<QByteArray> body,
                       std::chrono::milliseconds limit, std::function<void(const Exchange&)> then) {
    std::shared_ptr<Call::State> state = call.state_;
    if (state->cancelled) return;
    state->exchange = new HttpExchange(
        url, std::move(body), config_.answerBytes, limit,
        [state, then = std::move(then)](const Exchange& exchange) {
            // Cleared before `then` runs, because `then` may send the next request of the same
            // call, as `ask()` does after its probe. Clearing it afterwards would wipe the new
            // exchange, and a cancel could no longer abort it.
            state->exchange = nullptr;
            if (!state->cancelled) then(exchange);
        },
        this);
}

void ModelServer::probe(const Call& call, Done<std::string> done) {
    if (!base_) {
        // No server to ask: answered on a later turn all the same, like every other outcome.
        QTimer::singleShot(0, this, [call, done = std::move(done)] {
            if (!call.cancelled()) done({std::nullopt, std::make_exception_ptr(ServerUnavailable())});
        });
        return;
    }
    send(call, modelsURL(*base_), std::nullopt, config_.probeLimit,
         [model = config_.model, done = std::move(done)](const Exchange& exchange) {
             if (exchange.fault != Exchange::Fault::none || exchange.status != 200)
                 return done({std::nullopt, std::make_exception_ptr(ServerUnavailable())});
             // A model list, whose first entry is asked when no model is configured.
             std::string listed;
             try {
                 json::Reader reader;
                 const json::In root = reader.parse(std::string_view(exchange.body.data(), exchange.body.size()));
                 // A readable answer without a "data" list, or whose first entry has no "id",
                 // still counts as an available server; the model name is then empty unless one is
                 // configured.
                 if (const auto data = root.find("data")) {
                     bool first = true;
                     data->eachElement([&](const json::In& entry) {
                         if (!std::exchange(first, false)) return;
                         if (const auto id = entry.find("id")) listed = id->text();
                     });
                 }
             } catch (const json::Error&) {
                 return done({std::nullopt, std::make_exception_ptr(ServerUnavailable())});
             }
             // A configured model wins without being looked up in the list.
             done({model.empty() ? listed : model, nullptr});
         });
}

// The chat request goes out under the same `call`, each stage with its own time limit: by default
// up to 3 s for the probe and then 120 s for the answer. A probe without an error also guarantees
// that `base_` and the probed value are present, so both are dereferenced unchecked.
void ModelServer::ask(const Call& call, ChatRequest request, Done<std::string> done) {
    probe(call, [this, call, request = std::move(request), done = std::move(done)](Outcome<std::string> probed) mutable {
        if (probed.error) return done({std::nullopt, probed.error});
        send(call, chatURL(*base_), QByteArray::fromStdString(chatBody(request, *probed.value)), config_.answerLimit,
             [done = std::move(done)](const Exchange& exchange) {
                 Outcome<std::string> outcome;
                 try {
                     // The order of the tests picks the most telling message. A timeout or an
                     // oversized answer can come after a head with status 200, so those are tested
                     // first. An error status goes before the general connection fault: status 500
                     // followed by a dropped connection is reported as status 500.
                     if (exchange.fault == Exchange::Fault::timedOut) throw Failure("The language model did not answer in time.");
                     if (exchange.fault == Exchange::Fault::tooLarge) throw Failure("The language model\u2019s answer is too long.");
                     if (exchange.status != 0 && exchange.status != 200)
                         throw Failure("The language model server answered with status " +
                                       std::to_string(exchange.status) + ".");
                     if (exchange.fault != Exchange::Fault::none)
                         throw Failure("The connection to the language model server failed.");
                     outcome.value = chatAnswer(std::string_view(exchange.body.data(), exchange.body.size()));
                 } catch (...) {
                     outcome.error = std::current_exception();
                 }
                 // Called outside the `try`, so an exception thrown by `done` is not caught here
                 // and turned into a second answer.
                 done(std::move(outcome));
             });
    });
}

}  // namespace lorvane
