#pragma once
#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;
class QTimer;

// One HTTP/1.1 request to the language-model server and its answer, over a socket of the
// calling thread. The answer is read as it arrives and never further ahead than a small
// buffer, so what is held stays within the caps however much a server sends; the head of
// the answer has a cap of its own. Aborting closes the socket at once: nothing is left
// reading, and nothing waits on another thread.
namespace lorvane {

class HttpExchange : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Fault { none, connection, timedOut, tooLarge };
        Fault fault = Fault::none;
        int status = 0;  // of a whole answer head, else 0
        QByteArray body;
    };
    using Done = std::function<void(const Outcome&)>;

    // The longest answer head (status line and headers) that is read.
    static constexpr qint64 headBytes = 64 << 10;
    // How far the socket reads ahead of the answer taken from it.
    static constexpr qint64 readAhead = 64 << 10;

    // Sends a GET, or a POST of `body` as JSON, to `url` (an address literal), and calls `done`
    // once, on a later turn of the event loop, unless aborted first.
    HttpExchange(const QUrl& url, std::optional<QByteArray> body, qint64 answerBytes,
                 std::chrono::milliseconds limit, Done done, QObject* parent = nullptr);
    ~HttpExchange() override;

    // Stops at once; `done` is not called. The exchange deletes itself later.
    void abort();

private:
    void read();
    // Takes what the head or the body can from `in_`; false when the answer is over.
    bool parse();
    bool parseHead();
    bool parseChunks();
    void finish(Outcome::Fault fault);
    void keep(QByteArrayView bytes);

    enum class Framing { length, chunked, untilClose };
    enum class Stage { head, body, chunkSize, chunkData, chunkEnd, trailer, done };

    QTcpSocket* socket_;
    QTimer* timer_;
    qint64 answerBytes_;
    Done done_;
    QByteArray in_;  // read but not yet parsed
    Stage stage_ = Stage::head;
    Framing framing_ = Framing::untilClose;
    qint64 remaining_ = 0;    // of the body or of the current chunk
    qsizetype headScanned_ = 0;  // of `in_`, for the head's end
    qint64 trailer_ = 0;      // bytes of trailers read
    Outcome outcome_;
};

}  // namespace lorvane
