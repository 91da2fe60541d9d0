/*
 * Brings the window already open on a library forward when the program is started on it again.
 * Both starts derive the same socket name with channel(); raiseRunning() asks on it, while
 * listen() and answer() serve the window that is open. Each side checks the other's user id, then
 * sends one line ending in a newline.
 */
#include "Main/WindowHandoff.hpp"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace lorvane {

namespace {

constexpr char request[] = "raise\n";
constexpr char reply[] = "raised\n";

// The other end belongs to this user: a window of someone else's never answers for ours,
// and nobody else's request moves our window.
bool sameUser(const QLocalSocket& socket) {
    // The kernel fills in the peer's user id; a failed call counts as another user.
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

}  // namespace

QString WindowHandoff::channel(const std::filesystem::path& library) {
    std::error_code error;
    // Resolves links and dots even if the file doesn't exist yet; on an error only the spelling is
    // normalised.
    std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::absolute(library), error);
    if (error) path = std::filesystem::absolute(library).lexically_normal();
    // 32 hex digits are half the digest and keep the socket name short: 45 characters for user id
    // 1000.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(path.string()),
                                                       QCryptographicHash::Sha256).toHex().left(32);
    // In the abstract namespace: no file to create, none left behind by a crash.
    return QStringLiteral("lorvane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool WindowHandoff::raiseRunning(const QString& channel, int waitMilliseconds) {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(channel);
    if (!socket.waitForConnected(waitMilliseconds) || !sameUser(socket)) return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(waitMilliseconds)) return false;
    QByteArray answered;
    // The answer may arrive in pieces, so reading goes on until a newline or 64 bytes; each wait
    // has the full time limit.
    while (!answered.contains('\n') && answered.size() < 64) {
        if (!socket.waitForReadyRead(waitMilliseconds)) return false;
        answered += socket.read(64 - answered.size());
    }
    return answered == reply;
}

bool WindowHandoff::listen(const QString& channel, std::function<void()> raise) {
    // Set before listening, so that answer() has a callback to run.
    raise_ = std::move(raise);
    server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server_.listen(channel)) return false;
    connect(&server_, &QLocalServer::newConnection, this, &WindowHandoff::answer);
    return true;
}

void WindowHandoff::answer() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(*socket)) {
            socket->abort();
            continue;
        }
        // A request is one short line; anything longer is not one of ours.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Peeking leaves a partial line in place: after "rai", the next signal sees "raise\n"
            // whole.
            QByteArray line = socket->peek(64);
            if (!line.contains('\n')) {
                if (line.size() >= 64) socket->abort();
                return;
            }
            socket->readAll();
            if (line == request) {
                // Runs before the reply, so "raised" is sent only once the callback has returned.
                raise_();
                socket->write(reply);
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace lorvane
