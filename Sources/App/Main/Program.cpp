/*
 * Applies the thread policy and the model location before Qt starts, then shows the application
 * and runs the event loop.
 */
#include <QApplication>
#include <string>
#include <vector>

#include "Base/Threads.hpp"
#include "Main/Application.hpp"

int main(int argc, char** argv) {
    lorvane::applyThreadPolicy(argv);
    lorvane::useModelsBesideProgram();
    QApplication qt(argc, argv);
    lorvane::Application app(std::vector<std::string>(argv, argv + argc));
    app.show();
    return QApplication::exec();
}
