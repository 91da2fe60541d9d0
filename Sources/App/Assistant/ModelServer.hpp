#pragma once
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <exception>
#include <memory>
#include <functional>
#include <optional>
#include <string>

#include "Assistant/HttpExchange.hpp"
#include "Engine/Worker.hpp"


namespace lorvane::json {
class Writer;
}

// The transport to the language model: a server on this computer that speaks the common
// OpenAI-compatible chat API. Only a loopback address is ever contacted; no proxy is used,
// redirects are not followed and every answer is capped in size and time. Nothing of an
// exchange runs on another thread, so a cancelled call ends at once.
namespace lorvane {

// Where the server is and how long and how much of an answer is waited for.
struct ServerConfig {
    std::string address;  // the server's base address; empty when none is configured
    std::string model;    // the model to ask; empty: the first one the server lists
    std::chrono::milliseconds probeLimit{3000};
    std::chrono::milliseconds answerLimit{120000};
    qint64 answerBytes = 4 << 20;

    // LORVANE_ASSISTANT_URL and LORVANE_ASSISTANT_MODEL when set, else the stored settings.
    static ServerConfig configured();
};

// The base URL of `address` when it is an http or https address on a loopback host
// (127.0.0.0/8, ::1, or localhost, which is taken as 127.0.0.1 so that no name is looked up);
// nothing for any other address, before anything is sent.
std::optional<QUrl> loopbackBase(const std::string& address);
// The API's paths under a base, which may already end in "/v1".
QUrl modelsURL(const QUrl& base);
QUrl chatURL(const QUrl& base);

// The server is not configured, refuses the address, or does not answer its model list.
class ServerUnavailable : public std::exception {
public:
    const char* what() const noexcept override { return "The language model server is unavailable."; }
};

// One call to the server, which may take several requests. Cancelling aborts the request
// under way, and a cancelled call never answers. Copies share the call.
class Call {
public:
    void cancel();
    bool cancelled() const noexcept { return state_->cancelled; }

private:
    friend class ModelServer;
    struct State {
        bool cancelled = false;
        QPointer<HttpExchange> exchange;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One chat exchange: the instructions (the system message, none when empty), the prompt and,
// for a structured answer, the name and the writer of the JSON schema the answer must follow.
struct ChatRequest {
    std::string instructions;
    std::string prompt;
    std::string schemaName;
    std::function<void(json::Writer&)> schema;
};

// The chat request's body as the API takes it, with default generation options.
std::string chatBody(const ChatRequest& request, const std::string& model);
// The text of the first choice of a chat answer; Failure when the answer is not of that form.
std::string chatAnswer(std::string_view body);

class ModelServer : public QObject {
    Q_OBJECT
public:
    explicit ModelServer(ServerConfig config, QObject* parent = nullptr);
    ~ModelServer() override;
    const ServerConfig& config() const noexcept { return config_; }

    // Whether the server answers its model list: `done` gets the model to ask (empty when
    // neither configured nor listed) or ServerUnavailable. Always answers on a later turn of
    // the event loop, never after `call` is cancelled.
    void probe(const Call& call, Done<std::string> done);
    // The probe, then one chat exchange: `done` gets the answer's text, ServerUnavailable, or
    // a Failure telling what went wrong.
    void ask(const Call& call, ChatRequest request, Done<std::string> done);

private:
    using Exchange = HttpExchange::Outcome;
    void send(const Call& call, const QUrl& url, std::optional<QByteArray> body, std::chrono::milliseconds limit,
              std::function<void(const Exchange&)> then);

    ServerConfig config_;
    std::optional<QUrl> base_;
};

}  // namespace lorvane
