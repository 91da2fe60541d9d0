#pragma once
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "Kit/Bridge.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

class Badge;

// One listed project: its name, its symbol (samples "square.stack.3d.up", others
// "tablecells") and whether it is the open project.
struct ProjectRow {
    Uuid id;
    std::string name;
    std::string symbol;
    bool current = false;

    bool operator==(const ProjectRow&) const = default;
};
// The rows of the "Projects" section, in the order of the recent list.
std::vector<ProjectRow> projectRows(const std::vector<std::shared_ptr<const Project>>& recent, const Uuid& current);
// The Watched row's badge: the number of watched rows; empty (no badge) for none.
std::string watchBadge(std::size_t watched);
// The sidebar's text and symbol colour: white at 0.9 in a dark appearance, black at 0.85 in a
// light one.
QColor sidebarForeground(bool dark);

// One row of the sidebar: a symbol and a one-line label across the whole row, clickable
// anywhere, with an optional highlight (the open project) and badge.
class SidebarRow : public QPushButton {
    Q_OBJECT
public:
    SidebarRow(std::string_view symbol, const QString& text, QWidget* parent = nullptr);
    void setSymbol(std::string_view symbol);
    void setHighlighted(bool highlighted);
    bool highlighted() const { return highlighted_; }
    void setDestructive(bool destructive);
    // The badge's text; empty hides it.
    void setBadge(const QString& text);
    Badge* badge() const { return badge_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString symbol_;
    bool highlighted_ = false;
    bool destructive_ = false;
    Badge* badge_;
};

// The project sidebar: New project, the saved projects, and while a table is open the Saved
// (Watched, History) and Data (View table, Summarize…, Delete project) sections; in its
// footer "On device" and the settings button.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    explicit Sidebar(Bridge& bridge, QWidget* parent = nullptr);

    // For tests and the window: the rows as they stand.
    SidebarRow* newProject() const { return newProject_; }
    const std::vector<SidebarRow*>& projects() const { return projects_; }
    SidebarRow* watched() const { return watched_; }
    SidebarRow* history() const { return history_; }
    SidebarRow* viewTable() const { return viewTable_; }
    SidebarRow* summarize() const { return summarize_; }
    SidebarRow* deleteProject() const { return delete_; }
    QWidget* savedSection() const { return saved_; }
    QWidget* dataSection() const { return data_; }
    QToolButton* settings() const { return settings_; }

Q_SIGNALS:
    // "Delete project": the window asks for confirmation.
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void openProject(const Uuid& id);

    Bridge& bridge_;
    SidebarRow* newProject_;
    QWidget* projectBox_;
    QVBoxLayout* projectList_;
    std::vector<SidebarRow*> projects_;
    std::vector<Uuid> projectIDs_;
    QWidget* saved_;
    QWidget* data_;
    SidebarRow* watched_;
    SidebarRow* history_;
    SidebarRow* viewTable_;
    SidebarRow* summarize_;
    SidebarRow* delete_;
    QToolButton* settings_;
};

}  // namespace lorvane
