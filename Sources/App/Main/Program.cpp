#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Threads.hpp"
#include "Main/Application.hpp"
#include "Main/WindowHandoff.hpp"

int main(int argc, char** argv) {
    lorvane::applyThreadPolicy(argv);
    lorvane::useModelsBesideProgram();
    QApplication qt(argc, argv);
    // Started again on a library that a window writes: that window comes forward instead.
    if (const std::filesystem::path library = lorvane::defaultLibraryFile();
        !library.empty() && lorvane::WindowHandoff::raiseRunning(lorvane::WindowHandoff::channel(library)))
        return 0;
    lorvane::Application app(std::vector<std::string>(argv, argv + argc));
    app.show();
    return QApplication::exec();
}
