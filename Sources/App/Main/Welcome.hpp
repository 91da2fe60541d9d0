#pragma once
#include <QWidget>
#include <string>
#include <vector>

#include "Kit/Bridge.hpp"

class QLabel;
class QPushButton;

namespace lorvane {

class Busy;
namespace style {
class CardButton;
}

// A sample project offered on the welcome screen: its name (as Workspace::demo knows it), its
// symbol and its caption.
struct WelcomeSample {
    std::string name;
    std::string symbol;
    std::string caption;
};
// "Sneakers" and "Customers", in the order shown.
const std::vector<WelcomeSample>& welcomeSamples();

// What the window shows while no table is open: the question, the ways to bring a table in
// (open, paste, drop), the progress of a table being read and the two sample projects.
class Welcome : public QWidget {
    Q_OBJECT
public:
    explicit Welcome(Bridge& bridge, QWidget* parent = nullptr);

    QPushButton* openButton() const { return open_; }
    QPushButton* pasteButton() const { return paste_; }
    QWidget* progress() const { return progress_; }
    QLabel* progressText() const { return progressText_; }
    const std::vector<style::CardButton*>& samples() const { return samples_; }

private:
    // One sample's card.
    style::CardButton* demo(const WelcomeSample& sample);
    void refresh();

    Bridge& bridge_;
    QPushButton* open_;
    QPushButton* paste_;
    QWidget* progress_;
    QLabel* progressText_;
    std::vector<style::CardButton*> samples_;
};

}  // namespace lorvane
