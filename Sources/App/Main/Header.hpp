#pragma once
#include <QLabel>
#include <QWidget>

#include "Kit/Bridge.hpp"

class QPushButton;

namespace lorvane {

// The validation badge: its text in a capsule tinted pine (reliable) or orange.
class CapsuleBadge : public QLabel {
    Q_OBJECT
public:
    explicit CapsuleBadge(QWidget* parent = nullptr);
    void setReliable(bool reliable);
    bool reliable() const { return reliable_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool reliable_ = false;
};

// The strip above the page: what the page answers, the table's size and inputs, a badge when
// the validation is preliminary or small, and Configure.
class Header : public QWidget {
    Q_OBJECT
public:
    explicit Header(Bridge& bridge, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    CapsuleBadge* badge() const { return badge_; }
    QPushButton* configure() const { return configure_; }

private:
    void refresh();

    Bridge& bridge_;
    QLabel* title_;
    QLabel* subtitle_;
    CapsuleBadge* badge_;
    QPushButton* configure_;
};

}  // namespace lorvane
