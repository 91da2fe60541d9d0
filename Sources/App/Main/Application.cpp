#include "Main/Application.hpp"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

#include "Kit/Format.hpp"
#include "Kit/Icons.hpp"
#include "Kit/Style.hpp"
#include "Project/Library.hpp"

namespace lorvane {

void useModelsBesideProgram() {
    if (const char* set = std::getenv("LORVANE_MODELS"); set && *set) return;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return;
    const std::filesystem::path models = program.parent_path().parent_path() / "share" / "lorvane" / "models";
    if (std::filesystem::is_directory(models, error)) ::setenv("LORVANE_MODELS", models.c_str(), 1);
}

namespace {

// The write end of the pipe from the signal handler to the event loop.
int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

Application::Identity::Identity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Lorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Lorvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lorvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("lorvane"));
    style::applyAppStyle();
    symbolNames();  // registers the resources before the first icon is made
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/lorvane/lorvane.svg")));
    useLocaleNumbers();
}

Application::Application(std::vector<std::string> arguments)
    : services_(dialogs_, std::move(arguments)),
      app_(services_.services(), false),
      bridge_(app_),
      root_(bridge_) {
    dialogs_.setWindow(&root_);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Application::aboutToQuit);
    quitOnSignals();
    if (const std::shared_ptr<Library>& library = app_.library(); library && library->access() == LibraryAccess::write)
        handoff_.listen(WindowHandoff::channel(services_.services().libraryFile), [this] { bringForward(); });
}

Application::~Application() {
    for (int& end : signalPipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

void Application::show() { root_.show(); }

void Application::bringForward() {
    root_.setWindowState(root_.windowState() & ~Qt::WindowMinimized);
    root_.show();
    root_.raise();
    root_.activateWindow();
}

void Application::aboutToQuit() {
    // Once, and complete before the process ends.
    if (persisted_) return;
    persisted_ = true;
    app_.persist();
    services_.services().writer.drain();
}

void Application::quitOnSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    signals_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signals_, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    sigset_t wanted;
    sigemptyset(&wanted);
    for (int number : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        ::sigaction(number, nullptr, &current);
        // A signal the starter chose to ignore stays ignored (a job started in the background).
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = onTerminationSignal;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESTART;
        ::sigaction(number, &handler, nullptr);
        sigaddset(&wanted, number);
    }
    // A starter that blocked them until the program could take them gets them now.
    ::sigprocmask(SIG_UNBLOCK, &wanted, nullptr);
}

}  // namespace lorvane
