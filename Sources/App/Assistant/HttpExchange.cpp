/*
 * Carries out one HTTP/1.1 request over a plain or TLS socket and hands its outcome to a callback
 * at most once. Bytes from the socket pass through read() into in_, where parse() gives them to
 * the step that stage_ names, and body bytes reach outcome_ through keep(). Success, fault and
 * timeout all end in finish(), whose move to Stage::done makes later signals harmless. abort()
 * ends the exchange without an answer, and in both cases the object deletes itself.
 */
#include "Assistant/HttpExchange.hpp"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace lorvane {
namespace {

// The longest line of a chunked body's framing (a chunk's size, a trailer).
constexpr qsizetype lineBytes = 4096;

QByteArray requestHead(const QUrl& url, const std::optional<QByteArray>& body, int port) {
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) path = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal needs brackets to keep its colons apart from the port's: "::1" with port
    // 8080 is sent as "[::1]:8080".
    if (host.contains(':')) host = '[' + host + ']';
    QByteArray head = QByteArray(body ? "POST " : "GET ") + path + " HTTP/1.1\r\nHost: " + host + ':' +
                      QByteArray::number(port) + "\r\nAccept: application/json\r\nConnection: close\r\n";
    if (body) head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body->size()) + "\r\n";
    return head + "\r\n";
}

// The line at the start of `in` without its end (CR LF or LF), and the bytes it took.
std::optional<std::pair<QByteArray, qsizetype>> firstLine(const QByteArray& in) {
    // Without a line feed the line is still incomplete and in_ is left alone. For "1a\r\n" the
    // result is "1a" and 4, so the caller removes the line end too.
    const qsizetype end = in.indexOf('\n');
    if (end < 0) return std::nullopt;
    QByteArray line = in.left(end);
    if (line.endsWith('\r')) line.chop(1);
    return std::pair{line, end + 1};
}

}  // namespace

HttpExchange::HttpExchange(const QUrl& url, std::optional<QByteArray> body, qint64 answerBytes,
                           std::chrono::milliseconds limit, Done done, QObject* parent)
    : QObject(parent), timer_(new QTimer(this)), answerBytes_(answerBytes), done_(std::move(done)) {
    const bool secure = url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    const int port = url.port(secure ? 443 : 80);
    socket_ = secure ? new QSslSocket(this) : new QTcpSocket(this);
    socket_->setProxy(QNetworkProxy::NoProxy);
    // Bounds what the socket buffers ahead of the parser, so a large answer waits in the
    // connection instead of in memory.
    socket_->setReadBufferSize(readAhead);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
    // The last bytes may still be buffered when the connection closes, so they are parsed first.
    // If they complete the answer, the finish() below returns at once.
    connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        read();
        // Without a length, the answer's body ends with the connection.
        finish(stage_ == Stage::body && framing_ == Framing::untilClose ? Outcome::Fault::none
                                                                         : Outcome::Fault::connection);
    });
    // A close by the server is left to the handler above, since it can be the regular end of a
    // body without a length.
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError) finish(Outcome::Fault::connection);
    });
    // Started once and never restarted by arriving data, so the limit covers the whole exchange,
    // connecting included.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { finish(Outcome::Fault::timedOut); });
    timer_->start(limit);

    // The host is an address literal: nothing is looked up. Both sockets send what is written
    // before they are connected once they are.
    const QHostAddress host(url.host());
    if (secure) static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(host.toString(), static_cast<quint16>(port));
    else socket_->connectToHost(host, static_cast<quint16>(port));
    socket_->write(requestHead(url, body, port) + body.value_or(QByteArray()));
}

HttpExchange::~HttpExchange() = default;

// Clearing done_ first also silences an answer that finish() has already queued. The signals are
// cut before the socket is aborted, because aborting can emit disconnected and lead back into
// finish().
void HttpExchange::abort() {
    done_ = nullptr;
    if (stage_ != Stage::done) {
        stage_ = Stage::done;
        timer_->stop();
        socket_->disconnect(this);
        socket_->abort();
    }
    deleteLater();
}

// The first ending wins. Emptying in_ also stops the parsing steps that may still be running
// further up the call stack; they must check stage_ after any call that can end here.
void HttpExchange::finish(Outcome::Fault fault) {
    if (stage_ == Stage::done) return;
    stage_ = Stage::done;
    timer_->stop();
    socket_->disconnect(this);
    socket_->abort();
    in_.clear();
    outcome_.fault = fault;
    if (fault != Outcome::Fault::none) outcome_.body.clear();
    // Answered on a later turn, as the caller may still be inside the call that failed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // done_ is emptied before the call, so an abort() from inside the callback does not
            // destroy the function being run.
            if (Done done = std::exchange(done_, nullptr)) done(outcome_);
            deleteLater();
        },
        Qt::QueuedConnection);
}

void HttpExchange::read() {
    while (stage_ != Stage::done && socket_->bytesAvailable() > 0) {
        in_ += socket_->read(readAhead);
        if (!parse()) return;
    }
}

// A piece that would pass the cap is refused whole: with a cap of 10 and 8 bytes held, 2 more fit
// and 3 end the exchange.
void HttpExchange::keep(QByteArrayView bytes) {
    if (outcome_.body.size() + bytes.size() > answerBytes_) return finish(Outcome::Fault::tooLarge);
    outcome_.body += bytes;
}

// False means the exchange is over; true can also mean that the current step waits for more bytes.
// The steps return false for both, so stage_ tells them apart.
bool HttpExchange::parse() {
    while (stage_ != Stage::done && !in_.isEmpty()) {
        const Stage before = stage_;
        const qsizetype unparsed = in_.size();
        switch (stage_) {
            case Stage::head:
                if (!parseHead()) return stage_ != Stage::done;
                break;
            case Stage::body: {
                const qsizetype take = framing_ == Framing::length ? std::min<qint64>(remaining_, in_.size()) : in_.size();
                keep(QByteArrayView(in_).first(take));
                in_.remove(0, take);
                remaining_ -= take;
                if (framing_ == Framing::length && remaining_ == 0) finish(Outcome::Fault::none);
                break;
            }
            default:
                if (!parseChunks()) return stage_ != Stage::done;
                break;
        }
        // A pass that neither changes the stage nor uses up bytes would repeat forever.
        if (stage_ == before && in_.size() == unparsed) break;
    }
    return stage_ != Stage::done;
}

bool HttpExchange::parseHead() {
    // Searched only where the end could be that was not searched before.
    const qsizetype end = in_.indexOf("\r\n\r\n", std::max<qsizetype>(0, headScanned_ - 3));
    if (end < 0 || end > headBytes) {
        headScanned_ = in_.size();
        if (end > headBytes || in_.size() > headBytes) finish(Outcome::Fault::connection);
        return false;
    }
    // After an interim answer another head follows, and it has to be searched from its own start.
    headScanned_ = 0;
    const QList<QByteArray> lines = in_.left(end).split('\n');
    in_.remove(0, end + 4);
    const QList<QByteArray> first = lines.value(0).simplified().split(' ');
    bool number = false;
    const int status = first.value(1).toInt(&number);
    if (!first.value(0).startsWith("HTTP/1.") || !number || status < 100 || status > 999) {
        finish(Outcome::Fault::connection);
        return false;
    }
    if (status < 200) return true;  // an interim answer; the real head follows
    std::optional<qint64> length;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool valid = false;
            const qint64 given = value.toLongLong(&valid);
            // Repeated lengths must agree: 5 and 5 pass, 5 and 6 are a fault.
            if (!valid || given < 0 || (length && *length != given)) {
                finish(Outcome::Fault::connection);
                return false;
            }
            length = given;
        } else if (name == "transfer-encoding") {
            chunked = value.toLower().endsWith("chunked");
        }
    }
    outcome_.status = status;
    // Chunked framing takes precedence over a length given beside it.
    if (chunked) {
        framing_ = Framing::chunked;
        stage_ = Stage::chunkSize;
    } else if (length) {
        framing_ = Framing::length;
        stage_ = Stage::body;
        remaining_ = *length;
        // An answer announced too long is refused before any of it is read.
        if (*length > answerBytes_) finish(Outcome::Fault::tooLarge);
        else if (*length == 0) finish(Outcome::Fault::none);
    } else {
        stage_ = Stage::body;
    }
    return stage_ != Stage::done;
}

// Takes one step per call and relies on parse() to repeat it. "5\r\nhello\r\n0\r\n\r\n" goes
// through size 5, the data "hello", the empty line after it, size 0 and the empty line that ends
// the trailers.
bool HttpExchange::parseChunks() {
    if (stage_ == Stage::chunkData) {
        const qsizetype take = std::min<qint64>(remaining_, in_.size());
        keep(QByteArrayView(in_).first(take));
        in_.remove(0, take);
        remaining_ -= take;
        // keep() may have ended the exchange, and Stage::done must not be overwritten.
        if (remaining_ == 0 && stage_ != Stage::done) stage_ = Stage::chunkEnd;
        return stage_ != Stage::done;
    }
    const auto line = firstLine(in_);
    if (!line) {
        if (in_.size() > lineBytes) finish(Outcome::Fault::connection);
        return false;
    }
    in_.remove(0, line->second);
    if (stage_ == Stage::chunkEnd) {
        if (!line->first.isEmpty()) finish(Outcome::Fault::connection);
        stage_ = stage_ == Stage::done ? stage_ : Stage::chunkSize;
    } else if (stage_ == Stage::chunkSize) {
        bool valid = false;
        // The size is hexadecimal and anything after a semicolon is dropped: "1A;x=1" gives 26.
        const qint64 size = line->first.split(';').value(0).trimmed().toLongLong(&valid, 16);
        if (!valid || size < 0) {
            finish(Outcome::Fault::connection);
        } else if (size > answerBytes_ - outcome_.body.size()) {
            finish(Outcome::Fault::tooLarge);
        } else if (size == 0) {
            stage_ = Stage::trailer;
        } else {
            remaining_ = size;
            stage_ = Stage::chunkData;
        }
    } else if (stage_ == Stage::trailer) {
        // Trailers are read past, within the head's cap.
        trailer_ += line->second;
        if (line->first.isEmpty()) finish(Outcome::Fault::none);
        else if (trailer_ > headBytes) finish(Outcome::Fault::connection);
    }
    return stage_ != Stage::done;
}

}  // namespace lorvane
