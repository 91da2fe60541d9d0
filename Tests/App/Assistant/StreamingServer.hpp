// A chat server of ours on 127.0.0.1 that runs on a thread of its own, so that it keeps sending
// while the program under test is busy. It answers the model list at once and every chat with
// `head` followed by `filler` over and over, until the client stops reading (hangs up) or
// `limit` bytes have gone out. It counts what it sent; it never waits on a client for long,
// and stops by itself at its limit or when it is destroyed.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace lorvane::test {

class StreamingServer {
public:
    StreamingServer(std::string head, std::string filler, std::size_t limit)
        : head_(std::move(head)), filler_(std::move(filler)), limit_(limit) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamingServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    StreamingServer(const StreamingServer&) = delete;
    StreamingServer& operator=(const StreamingServer&) = delete;

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Bytes of chat answers handed to the system so far.
    std::size_t sent() const { return sent_; }
    // A chat answer went out whole, to its limit.
    bool finished() const { return finished_; }
    // A client closed a chat connection before its answer was whole.
    bool hungUp() const { return hungUp_; }
    int chats() const { return chats_; }

private:
    static constexpr int tick = 50;  // milliseconds between two looks at `stop_`

    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, tick) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }

    // Reads one request (its head and the body its length names) and answers it.
    void answer(int client) {
        std::string request;
        std::size_t end = std::string::npos;
        while (!stop_) {
            if (end != std::string::npos) {
                const std::size_t length = contentLength(request.substr(0, end));
                if (request.size() >= end + 4 + length) break;
            }
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, tick) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
            end = request.find("\r\n\r\n");
        }
        if (stop_) return;
        if (request.find(" /v1/models ") != std::string::npos) {
            const std::string body = R"({"object":"list","data":[{"id":"local-model"}]})";
            put(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
            return;
        }
        ++chats_;
        if (!put(client, head_)) return;
        while (!stop_ && sent_ < limit_) {
            if (!put(client, filler_)) {
                hungUp_ = true;
                return;
            }
            sent_ += filler_.size();
        }
        if (sent_ >= limit_) finished_ = true;
    }

    static std::size_t contentLength(const std::string& head) {
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("content-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
    }

    // Writes all of `bytes` unless the client hangs up or the server stops.
    bool put(int client, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (stop_) return false;
            pollfd writable{client, POLLOUT, 0};
            if (::poll(&writable, 1, tick) <= 0) continue;
            const ssize_t wrote = ::send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    std::string head_;
    std::string filler_;
    std::size_t limit_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> sent_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> hungUp_{false};
    std::atomic<int> chats_{0};
    std::thread thread_;
};

}  // namespace lorvane::test
