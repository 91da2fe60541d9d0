#pragma once
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Assistant/ModelServer.hpp"
#include "Engine/Predictor.hpp"
#include "Project/Setup.hpp"

// The three questions the assistant puts to the language model (a setup from a question, an
// explanation of the validation result, one attribute of one description), what they send and
// how their answers are read. Only column names, the user's question, one description at a
// time and aggregate validation statistics ever go to the model, and only to the local server.
namespace lorvane {

// The structured answer of a proposal, its fields in the order the model fills them.
struct Proposal {
    std::string target;
    std::vector<std::string> future;    // known only after the outcome: hidden
    std::vector<std::string> subtract;  // subtracted from the outcome in a goal
    std::string start;
    std::string end;
    std::int64_t days = 0;  // the goal's window; below 1 when no goal is asked for
    double threshold = 0;

    bool operator==(const Proposal&) const = default;
};

// The messages of this part that the sheets show.
extern const char* const proposeUnavailable;    // no model for a proposal
extern const char* const attributeUnavailable;  // no model for an attribute

// The most columns a proposal may subtract. The setup panel builds a row of controls for
// every calculation term at once, each with a picker of all the table's columns; a goal
// subtracts a few costs, and this many rows already fill the sheet several times over. More
// are refused with a message that says to review the calculation by hand.
constexpr std::size_t maxProposedTerms = 32;

// The generation schema of a Proposal: its fields in order, with their descriptions.
void writeProposalSchema(json::Writer& out);
std::string proposalSchema();
// The model's answer read strictly against the schema: every field present with its type and
// nothing else; Failure when it does not fit, never a half-read proposal.
Proposal readProposal(std::string_view answer);
// The proposal mapped onto the table's columns, starting from `given`; throws the Failures
// that tell the user what to choose in the setup panel instead. A subtracted column named
// more than once is subtracted once.
Setup proposedSetup(const Proposal& proposal, const std::vector<std::string>& names, Setup given);

// The prompts, and what is made of the answers.
std::string proposalPrompt(const std::vector<std::string>& names, std::string_view question);
std::string explanationPrompt(const Report& report);
// The explanation when no model can be asked.
std::string fallbackExplanation(const Report& report);
std::string attributePrompt(std::string_view name, std::string_view text);
std::string attributeValue(std::string_view answer);

// The requests. Each answers once, on the main thread and on a later turn of the event
// loop, unless its call is cancelled first; every request asks afresh whether the server is
// there. Destroying the assistant drops the answers of its calls.
class Assistant : public QObject {
    Q_OBJECT
public:
    explicit Assistant(ServerConfig config, QObject* parent = nullptr);

    // Whether the local model answers now.
    Call available(Done<bool> done);
    // A setup proposed for a question about a table with these column names.
    Call propose(std::string question, std::vector<std::string> names, Setup setup, Done<Setup> done);
    // Two sentences on what the held-out test says, or the fallback text without a model.
    Call explain(Report report, bool cloud, Done<std::string> done);
    // A short value of the named attribute in one description.
    Call attribute(std::string name, std::string text, Done<std::string> done);

private:
    ModelServer server_;
};

}  // namespace lorvane
