#pragma once
#include <QPointer>
#include <QWidget>

#include "Workspace/Services.hpp"

namespace lorvane {

// The dialogs and the clipboard the workspace asks for, as Qt Widgets: the open and save
// panels, the clipboard's text and a modal alert with a text field. They open over the
// window once it is set.
class QtDialogs final : public Dialogs {
public:
    void setWindow(QWidget* window) { window_ = window; }

    std::optional<std::filesystem::path> openFile(const std::vector<std::string>& extensions) override;
    std::optional<std::filesystem::path> saveFile(const std::string& suggestedName) override;
    std::optional<std::string> clipboardText() override;
    std::optional<std::string> askText(const std::string& title, const std::string& informative, const std::string& text,
                                       const std::string& accept, const std::string& reject) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace lorvane
