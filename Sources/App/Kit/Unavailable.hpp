#pragma once
#include <QWidget>
#include <string_view>

class QLabel;

namespace lorvane {

class SymbolView;

// The empty state of a list: a large symbol, a title and a description, centred.
class Unavailable : public QWidget {
    Q_OBJECT
public:
    explicit Unavailable(QWidget* parent = nullptr);
    void show(std::string_view symbol, const QString& title, const QString& description);
    QLabel* title() const { return title_; }
    QLabel* description() const { return description_; }
    SymbolView* symbol() const { return symbol_; }

private:
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* description_;
};

}  // namespace lorvane
