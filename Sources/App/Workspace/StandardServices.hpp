#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Services.hpp"

namespace lorvane {

// The library's file at its default place; empty without a home folder.
std::filesystem::path defaultLibraryFile();

// The program's services: the main thread's queue and precise timers and a thread pool over
// Qt Core, one writer thread, the system clock, file bookmarks, the system's memory monitor,
// the core Worker and the library at its default place. The dialogs come from the window.
// Made on the main thread after the Qt application object and destroyed before it; outlives
// the workspace. Destroying it waits for the running training and import to stop and for the
// writer to store what it was given (the save at termination).
class StandardServices {
public:
    StandardServices(Dialogs& dialogs, std::vector<std::string> arguments);
    ~StandardServices();
    StandardServices(const StandardServices&) = delete;
    StandardServices& operator=(const StandardServices&) = delete;

    Services services();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace lorvane
