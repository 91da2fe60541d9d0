// Start-up, closing, and the reaction to memory pressure.
#include <algorithm>
#include <string>

#include "Base/Failure.hpp"
#include "Project/Library.hpp"
#include "Steps.hpp"

namespace lorvane {

void Workspace::startUp() {
    services_.memory.start(onMain<MemoryLevel>([this](MemoryLevel level) { memoryRose(level); }));
    pressure_.set(registrar_, &services_.memory);
    try {
        library_.set(registrar_, services_.openLibrary());
        std::vector<std::shared_ptr<const Project>> listed;
        for (Project& project : library_.get()->projects())
            listed.push_back(std::make_shared<const Project>(std::move(project)));
        recent_.set(registrar_, std::move(listed));
    } catch (...) {
        setMessage(describeCurrent());
        return;
    }
    // Said once: this window's writes are not attempted (see write()).
    if (std::string refusal = library_.get()->refusal(); !refusal.empty()) setMessage(std::move(refusal));
    if (!recent().empty()) {
        std::shared_ptr<const Project> newest = recent().front();
        open(*newest);
    }
}

// The monitor reports a level once when it rises, so lasting pressure does not restart the
// compact training over and over.
void Workspace::memoryRose(MemoryLevel) {
    // Without a table there is nothing to train.
    if (grid().empty()) return;
    cancel();
    train(true);
}

// Stops loading, training and the delayed save, then deletes or stores the project while it is
// still in place, and clears the state last. If deleting fails, the project stays open with a
// message, but the stopped work is not resumed.
void Workspace::close(bool deleting) {
    sourceID_.set(registrar_, Uuid::random());
    sourceTask_.get().cancel();
    cancel();
    // A delayed save left running could store the project again after its deletion.
    saveTask_.get().cancel();
    if (deleting) {
        if (const std::shared_ptr<Library>& library = library_.get()) {
            try {
                services_.writer.drain();  // a queued write of this project must not bring it back
                library->save(project(), true);
            } catch (...) {
                setMessage(describeCurrent());
                return;
            }
        }
        // Needs the project's ID, so it must come before the project is replaced by an empty one.
        recent_.change(registrar_, [&](std::vector<std::shared_ptr<const Project>>& list) {
            const Uuid& current = project().id;
            std::erase_if(list, [&](const std::shared_ptr<const Project>& p) { return p->id == current; });
        });
    } else {
        persist();
    }
    ++generation_;
    grid_.assign(Grid());
    registrar_.changed(Property::grid);
    project_.assign(Project());
    registrar_.changed(Property::project);
    ranked_.set(registrar_, {});
    watched_.set(registrar_, {});
    matches_.set(registrar_, {});
    comparisons_.set(registrar_, {});
    explore_.set(registrar_, {});
    prediction_.set(registrar_, std::nullopt);
    selected_.set(registrar_, std::nullopt);
    report_.set(registrar_, std::nullopt);
    groups_.set(registrar_, Groups());
    explanation_.set(registrar_, "");
    note_.set(registrar_, "");
    changes_.set(registrar_, "");
    dropPendingCandidates();
    services_.worker.reset([](Outcome<void>) {});
}

}  // namespace lorvane
