#pragma once
#include <QWidget>

namespace lorvane::style {

// Mark: the application's logo, always 62 by 62.
class Mark : public QWidget {
    Q_OBJECT
public:
    explicit Mark(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {62, 62}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lorvane::style
