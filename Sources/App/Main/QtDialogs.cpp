/*
 * Answers the workspace's requests for a file, the clipboard or a line of text. The file and
 * clipboard methods turn an empty result into nullopt, while askText() gives nullopt only when its
 * dialog is not accepted. The dialogs block their caller until the user answers. They take window_
 * as parent, a guarded pointer that is null before setWindow() and again once the window is
 * destroyed.
 */
#include "Main/QtDialogs.hpp"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "Kit/Format.hpp"

namespace lorvane {

std::optional<std::filesystem::path> QtDialogs::openFile(const std::vector<std::string>& extensions) {
    QStringList patterns;
    // Extensions come without a dot: "csv" and "tsv" give the filter "Tables (*.csv *.tsv)".
    for (const std::string& extension : extensions) patterns << QStringLiteral("*.") + qs(extension);
    const QString filter = QStringLiteral("Tables (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QString file = QFileDialog::getOpenFileName(window_, QStringLiteral("Open Data"), QString(), filter);
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

std::optional<std::filesystem::path> QtDialogs::saveFile(const std::string& suggestedName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder stands in when the system names no documents folder. The result is just a
    // proposal, and the user may pick another folder or name.
    const QString proposal = QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(qs(suggestedName));
    const QString file = QFileDialog::getSaveFileName(window_, QStringLiteral("Export Ranking"), proposal,
                                                      QStringLiteral("CSV files (*.csv)"));
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

std::optional<std::string> QtDialogs::clipboardText() {
    const QString text = QGuiApplication::clipboard()->text();
    // A clipboard that holds no text, such as one with only an image, also ends here.
    if (text.isEmpty()) return std::nullopt;
    return str(text);
}

std::optional<std::string> QtDialogs::askText(const std::string& title, const std::string& informative,
                                              const std::string& text, const std::string& accept,
                                              const std::string& reject) {
    // The dialog lives on the stack and owns the labels, field and buttons as its children, so all
    // of them are gone when the method returns.
    QDialog dialog(window_);
    dialog.setWindowTitle(QStringLiteral("Lorvane"));
    dialog.setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(qs(title), &dialog);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    column->addWidget(heading);
    if (!informative.empty()) {
        auto* details = new QLabel(qs(informative), &dialog);
        details->setWordWrap(true);
        column->addWidget(details);
    }
    auto* field = new QLineEdit(qs(text), &dialog);
    field->setAccessibleName(qs(title));
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* yes = buttons->addButton(qs(accept), QDialogButtonBox::AcceptRole);
    buttons->addButton(qs(reject), QDialogButtonBox::RejectRole);
    // Enter in the field presses the default button.
    yes->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    field->selectAll();
    // The workspace waits for the answer: this one alert is modal by design.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // An accepted empty field comes back as an empty string, which callers can tell from the
    // nullopt of a rejected or closed dialog.
    return str(field->text());
}

}  // namespace lorvane
