/*
 * Factory functions that fill only the fields each kind of diagnostic uses, and the formatter that
 * turns a diagnostic into one escaped message line.
 */
#include "params/diagnostic.h"

#include <utility>

#include "params/display_text.h"

namespace corvane {

// Out of line: GCC 12 takes the inlined moves of these temporaries for overflows.
Diagnostic Diagnostic::Refused(std::string option, std::string where, std::string text,
                               std::string what, ValueShown shown) {
    Diagnostic d;
    d.What = std::move(what);
    d.Option = std::move(option);
    d.Where = std::move(where);
    d.Text = std::move(text);
    d.Shown = shown;
    d.Class = ExitClass::Usage;
    return d;
}

Diagnostic Diagnostic::Message(std::string what, ExitClass c) {
    Diagnostic d;
    d.What = std::move(what);
    d.Class = c;
    return d;
}

Diagnostic Diagnostic::About(std::string where, std::string what, ExitClass c) {
    Diagnostic d;
    d.What = std::move(what);
    d.Where = std::move(where);
    d.Class = c;
    return d;
}

std::string DiagnosticText(const Diagnostic& d) {
    // Without a Where, Text and Shown are ignored.
    if (d.Where.empty()) return EscapedText(d.What);
    // A quoted value is cut to 60 characters by QuotedText; a plain one goes in whole. The full
    // line is then escaped again, which leaves already escaped text unchanged.
    const std::string value = d.Shown == ValueShown::Quoted  ? " " + QuotedText(d.Text)
                              : d.Shown == ValueShown::Plain ? " " + d.Text
                                                             : std::string();
    return EscapedText(d.Where + value + ": " + d.What);
}

} // namespace corvane
