#pragma once
// The one place corvane-cli says what is wrong: each Diagnostic as a line on the standard
// error ("corvane-cli: <message>"), and with --json one error object on the standard
// output when the command fails: the first complaint as its summary (or how many values
// were refused), and every refused value with its option, source, text and reason.

#include <ostream>
#include <string>
#include <vector>

#include "params/diagnostic.h"

namespace corvane::cli {

inline constexpr const char* kProgram = "corvane-cli";

class Complaints {
  public:
    Complaints(std::ostream& out, std::ostream& err, bool json)
        : out_(out), err_(err), json_(json) {}

    // A line on the standard error; the first one is the JSON object's summary.
    void Say(const Diagnostic& d);
    // A refused value: said, and listed in the JSON object (first when `first`).
    void Refuse(const Diagnostic& d, bool first = false);
    // A refused value listed without a line of its own (one line said for several).
    void List(const Diagnostic& d) { fields_.push_back(d); }
    // A remark that is no failure: a line on the standard error only.
    void Note(const std::string& text);
    // A line of advice after a complaint, as it stands.
    void Advise(const std::string& line) { err_ << line << '\n'; }
    // Ends the command: the JSON object when asked for; the exit status of `c`.
    int Fail(ExitClass c);

    const std::vector<Diagnostic>& Refused() const { return fields_; }

  private:
    std::ostream& out_;
    std::ostream& err_;
    bool json_;
    std::string first_;
    std::vector<Diagnostic> fields_;
};

} // namespace corvane::cli
