#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>

namespace lorvane {

// One window per library: the program started again on a library that a window already
// writes brings that window forward and ends, instead of opening a second window that
// could only read. The window that writes the library listens on the library's channel,
// a local socket of this user's (the requests of other users are not answered).
class WindowHandoff final : public QObject {
public:
    // The channel of a library file: the same for every spelling of its path.
    static QString channel(const std::filesystem::path& library);

    // Asks the window listening on the channel to come forward; true once it said it did.
    // False at once when none listens, and after `waitMilliseconds` when it does not answer.
    static bool raiseRunning(const QString& channel, int waitMilliseconds = 3000);

    // Listens on the channel, calling `raise` for each request. False when another window
    // already listens there.
    bool listen(const QString& channel, std::function<void()> raise);

private:
    void answer();

    QLocalServer server_;
    std::function<void()> raise_;
};

}  // namespace lorvane
