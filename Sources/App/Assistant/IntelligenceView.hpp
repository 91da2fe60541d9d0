#pragma once
#include <QWidget>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Assistant/Assistant.hpp"
#include "Assistant/Extraction.hpp"
#include "Assistant/IntelligenceRules.hpp"
#include "Kit/Bridge.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace lorvane {

class Busy;
class ColumnPicker;
class Panels;
class ValueRow;

// The content of the Ask and Extract sheets: the request routine they share, the Ask content
// (a setup suggested from a question, reviewed in the setup panel; the explanation of the
// validation result) and the Extract content (an attribute read from a column of
// descriptions into a new project).
//
// One request runs at a time; closing or replacing the sheet cancels it. An answer for a
// project that is no longer the open one is dropped, and when another project opens under the
// sheet, the content starts afresh.
class IntelligenceView : public QWidget {
    Q_OBJECT
public:
    IntelligenceView(Panels& panels, Bridge& bridge, bool extract, QWidget* parent = nullptr);
    ~IntelligenceView() override;

    bool extract() const noexcept { return extract_; }
    bool busy() const noexcept { return busy_; }
    const std::string& explanation() const noexcept { return explanation_; }
    const std::optional<Setup>& proposed() const noexcept { return proposed_; }
    const AttributeValues& values() const noexcept { return values_; }
    Availability availability() const noexcept { return availability_; }
    // Asks the server again whether it is there.
    void probe();

    // The controls, for tests.
    QPlainTextEdit* questionField() const { return questionField_; }
    QPushButton* suggestButton() const { return suggest_; }
    QLabel* proposalText() const { return proposal_; }
    QPushButton* reviewButton() const { return review_; }
    QLabel* unavailableNotice() const { return unavailable_; }
    QPushButton* configureButton() const { return configure_; }
    QLabel* summaryText() const { return summary_; }
    QPushButton* explainButton() const { return explain_; }
    QPushButton* extractButton() const { return toExtract_; }
    QLabel* explanationText() const { return explanationText_; }
    Busy* busyIndicator() const { return busyIndicator_; }
    ColumnPicker* fromPicker() const { return from_; }
    QLineEdit* attributeField() const { return attribute_; }
    QPushButton* extractLocallyButton() const { return extractLocally_; }
    QPushButton* createButton() const { return create_; }
    // The value field of a description in the list, or null.
    QLineEdit* valueField(const std::string& description) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using Finish = std::function<void(std::exception_ptr)>;
    // Busy, the explanation cleared, then `work`, which keeps its call in `job_` and
    // calls `finish` once (with the error that becomes the explanation, or none).
    void run(std::function<void(Finish)> work);

    void build();
    QWidget* askContent();
    QWidget* extractContent();
    void refresh();
    void showValues();
    void stop();
    // The open project changed under the sheet: everything starts afresh.
    void restart();

    void suggest();
    void explainReport();
    void extractValues();
    struct Extraction;
    void askNext(std::shared_ptr<Extraction> extraction, Finish finish);
    void createProject();

    Panels& panels_;
    Bridge& bridge_;
    const bool extract_;
    Assistant* assistant_;
    QTimer* recheck_;

    // The sheet's state.
    bool cloud_ = false;
    std::string question_;
    std::string explanation_;
    int column_ = 0;
    bool busy_ = false;
    std::optional<Setup> proposed_;
    AttributeValues values_;
    Call job_;
    // Which column and attribute name `values_` belong to, fixed when an extraction starts.
    std::optional<std::pair<int, std::string>> valuesFor_;
    Call probe_;
    Availability availability_ = Availability::checking;
    Uuid project_;  // the project the sheet's state belongs to
    std::uint64_t runs_ = 0;

    QVBoxLayout* frame_;
    QWidget* content_ = nullptr;
    QPlainTextEdit* questionField_ = nullptr;
    QPushButton* suggest_ = nullptr;
    QLabel* proposal_ = nullptr;
    QPushButton* review_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QPushButton* configure_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* explain_ = nullptr;
    QPushButton* toExtract_ = nullptr;
    ColumnPicker* from_ = nullptr;
    QLineEdit* attribute_ = nullptr;
    QPushButton* extractLocally_ = nullptr;
    QPushButton* create_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listRows_ = nullptr;
    std::map<std::string, ValueRow*> rows_;
    Busy* busyIndicator_ = nullptr;
    QLabel* explanationText_ = nullptr;
};

}  // namespace lorvane
