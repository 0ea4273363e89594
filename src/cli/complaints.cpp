/*
 * Prints each complaint as "corvane-cli: <text>" on the error stream and keeps the first text and
 * the refused values. With JSON asked for, Fail then prints them as one object on the output
 * stream, so it belongs after the other calls.
 */
#include "cli/complaints.h"

#include "cli/report.h"
#include "params/display_text.h"

namespace corvane::cli {

void Complaints::Say(const Diagnostic& d) {
    const std::string text = DiagnosticText(d);
    err_ << kProgram << ": " << text << '\n';
    // Only the earliest line is kept as the summary.
    if (first_.empty()) first_ = text;
}

void Complaints::Refuse(const Diagnostic& d, bool first) {
    Say(d);
    // With `first`, it leads the JSON list, ahead of values refused earlier.
    fields_.insert(first ? fields_.begin() : fields_.end(), d);
}

void Complaints::Note(const std::string& text) {
    err_ << kProgram << ": " << EscapedText(text) << '\n';
}

int Complaints::Fail(ExitClass c) {
    if (json_) {
        std::vector<Json> fields;
        for (const Diagnostic& f : fields_)
            fields.push_back(Json::Object({{"option", Json::String(f.Option)},
                                           {"source", Json::String(f.Where)},
                                           {"text", Json::String(f.Text)},
                                           {"reason", Json::String(f.What)}}));
        // With no listed values the summary is the first line said; three listed values give "3
        // invalid fields".
        const std::string summary = fields_.empty() ? first_
                                    : fields_.size() == 1
                                        ? "invalid field"
                                        : std::to_string(fields_.size()) + " invalid fields";
        out_ << Json::Object({{"error", Json::String(summary)}, {"fields", Json::Array(fields)}})
                    .Text()
             << '\n';
        out_.flush();
    }
    return static_cast<int>(c);
}

} // namespace corvane::cli
