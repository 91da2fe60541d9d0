// A chat server of ours on 127.0.0.1 for the assistant's tests: it speaks just enough HTTP/1.1
// for one request per connection, keeps every request it got, and answers each with what the
// test scripted for its path (or not at all, for the time limits).
#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvane::test {

class FakeChatServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string body;
        nlohmann::json json() const { return nlohmann::json::parse(body); }
    };
    struct Response {
        using Headers = std::vector<std::pair<std::string, std::string>>;
        Response(int status, std::string body, bool silent = false, Headers headers = {})
            : status(status), body(std::move(body)), silent(silent), headers(std::move(headers)) {}
        int status;
        std::string body;
        bool silent;  // never answers
        Headers headers;
    };
    using Handler = std::function<Response(const Request&)>;

    FakeChatServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) accept(socket);
        });
        // A model server with one model that answers every chat with `reply`.
        handlers_["/v1/models"] = [](const Request&) { return Response{200, R"({"object":"list","data":[{"id":"local-model"}]})"}; };
        handlers_["/v1/chat/completions"] = [this](const Request&) { return Response{200, completion(reply)}; };
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
    quint16 port() const { return server_.serverPort(); }
    void handle(const std::string& path, Handler handler) { handlers_[path] = std::move(handler); }
    // Stops listening: later connections are refused.
    void close() { server_.close(); }

    // A chat answer whose first choice says `content`.
    static std::string completion(const std::string& content) {
        nlohmann::json body = {{"object", "chat.completion"},
                               {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
        return body.dump();
    }

    std::string reply = "Blue";
    std::vector<Request> requests;
    int hangUps = 0;  // connections the client closed before they were answered
    // The chat requests alone, in order.
    std::vector<Request> chats() const {
        std::vector<Request> out;
        for (const Request& request : requests)
            if (request.path == "/v1/chat/completions") out.push_back(request);
        return out;
    }

private:
    void accept(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, answered] {
            if (!*answered) ++hangUps;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            qsizetype length = 0;
            for (const QByteArray& line : lines) {
                const QByteArray trimmed = line.trimmed();
                if (trimmed.toLower().startsWith("content-length:")) length = trimmed.mid(15).trimmed().toLongLong();
            }
            if (buffer->size() < end + 4 + length) return;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            Request request{first.value(0).toStdString(), first.value(1).toStdString(),
                            buffer->mid(end + 4, length).toStdString()};
            buffer->clear();
            requests.push_back(request);
            const auto handler = handlers_.find(request.path);
            const Response response = handler == handlers_.end() ? Response{404, "{}"} : handler->second(request);
            if (response.silent) return;
            *answered = true;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
            out += "Content-Type: application/json\r\nConnection: close\r\n";
            for (const auto& [name, value] : response.headers) out += QByteArray::fromStdString(name + ": " + value + "\r\n");
            out += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(response.body.size())) + "\r\n\r\n";
            out += QByteArray::fromStdString(response.body);
            socket->write(out);
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
    std::map<std::string, Handler> handlers_;
};

// Runs the event loop until `done` holds; the bound only guards against a fault that would
// otherwise hang the test, no outcome depends on it.
inline bool runUntil(const std::function<bool()>& done, int guardMilliseconds = 20000) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > guardMilliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

}  // namespace lorvane::test
