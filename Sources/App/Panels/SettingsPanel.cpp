/*
 * Builds the privacy and storage sheet and keeps its controls in step with the open table and with
 * the availability of the cloud model. The constructor lays out two sections and connects their
 * controls, then refresh() sets what depends on the moment, and runs again when the table changes.
 * Clearing the cache goes through the workspace and is saved at once, while the cloud switch
 * writes to the panels' shared state and to the stored setting.
 */
#include "Panels/SettingsPanel.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kit/Controls.hpp"
#include "Kit/Settings.hpp"
#include "Kit/Style.hpp"
#include "Panels/GroupedForm.hpp"
#include "Panels/Panels.hpp"

namespace lorvane {
namespace {

// A section of the grouped form: its header, then its rows.
QVBoxLayout* section(const QString& header, QVBoxLayout* into, QWidget* parent) {
    // The header sits above the frame, not inside it; callers add their rows to the returned
    // layout, which belongs to the frame.
    into->addWidget(formHeader(header, parent));
    auto* frame = new FormSection(parent);
    into->addWidget(frame);
    return frame->body();
}

}  // namespace

SettingsPanel::SettingsPanel(Panels& panels, Bridge& bridge, QWidget* parent)
    : QWidget(parent), panels_(panels), bridge_(bridge) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);

    QVBoxLayout* local = section(QStringLiteral("On this computer"), rows, this);
    local->addWidget(new SymbolLabel("lock.shield", QStringLiteral("Prediction, ranking and matching run locally."),
                                     style::Tone::primary, this));
    local->addWidget(formNote(QStringLiteral("Lorvane reads your files without modifying them. Saved projects include "
                                             "file access, pasted data, candidates, watched rows, history and cached "
                                             "attributes in a local SQLite database. Delete a project to remove its "
                                             "saved records."),
                              style::Role::body, true, this));
    clear_ = new QPushButton(QStringLiteral("Clear extracted attribute cache"), this);
    connect(clear_, &QPushButton::clicked, this, [this] {
        Workspace& app = bridge_.app();
        // Empties just the cached attributes; the rest of the project is left as it is.
        app.editProject([](Project& project) { project.cachedAttributes.clear(); });
        // At once, not after the usual pause; a failed write is the workspace's alert.
        app.persist();
    });
    local->addWidget(clear_, 0, Qt::AlignLeft);

    rows->addSpacing(8);
    QVBoxLayout* explanations = section(QStringLiteral("Optional explanations"), rows, this);
    cloud_ = new QCheckBox(QStringLiteral("Allow the cloud model"), this);
    // The starting value comes from the shared state. Setting it from code does not raise
    // `clicked`, which the handler below listens to, so showing the state does not write the
    // setting again.
    cloud_->setChecked(panels_.state().cloud);
    connect(cloud_, &QCheckBox::clicked, this, [this](bool allowed) {
        // Both places are written: the state serves the panels that are open now,
        // setCloudSummaries the setting itself. Leaving one out would let them disagree.
        panels_.state().cloud = allowed;
        setCloudSummaries(allowed);
    });
    explanations->addWidget(cloud_);
    note_ = formNote(QString(), style::Role::callout, true, this);
    explanations->addWidget(note_);
    rows->addStretch(1);

    // Must come after all three controls exist, since refresh() uses each of them without a check.
    refresh();
    bridge_.watch(this, {Property::grid}, [this] { refresh(); });
}

// The clear button is shown only while a table is open. When the cloud model is unavailable the
// switch is greyed out but keeps its check mark, so the user's choice is not lost.
void SettingsPanel::refresh() {
    setShown(clear_, !bridge_.app().grid().empty());
    // Asked each time: whether the cloud model may be used can change while the program runs.
    cloud_->setEnabled(cloudAvailable());
    // The note follows the same answer as the switch, so a disabled switch comes with the text
    // that explains it.
    setTextIfChanged(note_, cloudAvailable()
                                ? QStringLiteral("Only aggregate validation statistics may go to the cloud model, and "
                                                 "only when you request an explanation. File contents, individual "
                                                 "predictions and questions stay on this computer.")
                                : QStringLiteral("Cloud reasoning is unavailable in this build or on this device. All "
                                                 "features work locally."));
}

}  // namespace lorvane
