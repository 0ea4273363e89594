#pragma once
// The examples the documentation shows (README.md, CONTRIBUTING.md, docs/*.md), read from
// its Markdown and run in a shell as a reader would type them, each command's output
// compared with what the page shows under it. A page is wrong as soon as the program
// prints something else.
//
// In a fenced block, a line "$ command" (continued on the next line after a trailing
// "\") is a command; the lines up to the next one are what it prints, standard output
// then standard error, where a line "..." stands for any number of lines. A command that
// prints what no page line shows (a tool's build log) is compared by its last lines
// only, and one shown without output only succeeds. A block of prompt-less commands that
// starts with "set -e" is a script, run as a whole.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/shell.h"

namespace corvane::test {

struct DocCommand {
    std::string Text;               // joined at its "\" line ends
    std::vector<std::string> Shown; // what the page shows it printing
    bool ShownWhole = true;         // false: only the last lines of the output are shown
};

struct DocExample {
    std::string Where;                // page:line of the block, every page that shows it
    std::vector<DocCommand> Commands; // a script is one command without shown output
    bool Script = false;

    // Icarus Verilog, Verilator or GHDL run in it: the simulation suite's part.
    bool Simulates() const {
        return std::any_of(Commands.begin(), Commands.end(), [](const DocCommand& c) {
            return c.Text.find("iverilog") != std::string::npos ||
                   c.Text.find("verilator") != std::string::npos ||
                   c.Text.find("ghdl") != std::string::npos;
        });
    }
    // A name for the test: the page and line, as letters, digits and '_'.
    std::string Name() const {
        std::string name = Where.substr(0, Where.find(' '));
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

// gtest names a parameter by where the page shows it.
inline void PrintTo(const DocExample& e, std::ostream* out) {
    *out << e.Where;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The examples of one page, in order. `page` is relative to `source`.
inline std::vector<DocExample> PageExamples(const std::filesystem::path& source,
                                            const std::string& page) {
    const std::vector<std::string> lines = Lines(Slurp(source / page));
    std::vector<DocExample> examples;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("```")) continue;
        size_t end = i + 1;
        while (end < lines.size() && !lines[end].starts_with("```")) ++end;
        DocExample example;
        example.Where = page + ":" + std::to_string(i + 1);
        if (end > i + 1 && lines[i + 1] == "set -e") {
            DocCommand script;
            for (size_t k = i + 1; k < end; ++k) script.Text += lines[k] + "\n";
            example.Commands.push_back(script);
            example.Script = true;
        }
        for (size_t k = i + 1; k < end && !example.Script;) {
            if (!lines[k].starts_with("$ ")) {
                ++k;
                continue;
            }
            DocCommand command;
            command.Text = lines[k].substr(2);
            while (command.Text.ends_with("\\") && ++k < end) {
                command.Text.pop_back();
                command.Text += lines[k].substr(lines[k].find_first_not_of(' '));
            }
            for (++k; k < end && !lines[k].starts_with("$ "); ++k)
                command.Shown.push_back(lines[k]);
            // A build tool's log is not the page's business; the program's verdict is.
            command.ShownWhole = command.Text.find("verilator") == std::string::npos;
            example.Commands.push_back(command);
        }
        if (!example.Commands.empty()) examples.push_back(example);
        i = end;
    }
    return examples;
}

// Every example of the documentation; one that several pages show, once.
inline std::vector<DocExample> DocumentationExamples(const std::filesystem::path& source) {
    std::vector<std::string> pages{"README.md", "CONTRIBUTING.md"};
    std::vector<std::string> docs;
    for (const auto& e : std::filesystem::directory_iterator(source / "docs"))
        if (e.path().extension() == ".md") docs.push_back("docs/" + e.path().filename().string());
    std::sort(docs.begin(), docs.end());
    pages.insert(pages.end(), docs.begin(), docs.end());
    std::vector<DocExample> all;
    for (const std::string& page : pages)
        for (DocExample& example : PageExamples(source, page)) {
            auto same = std::find_if(all.begin(), all.end(), [&](const DocExample& e) {
                if (e.Commands.size() != example.Commands.size()) return false;
                for (size_t k = 0; k < e.Commands.size(); ++k)
                    if (e.Commands[k].Text != example.Commands[k].Text ||
                        e.Commands[k].Shown != example.Commands[k].Shown)
                        return false;
                return true;
            });
            if (same != all.end())
                same->Where += " " + example.Where;
            else
                all.push_back(example);
        }
    return all;
}

// Whether `output` is what `shown` shows: line for line, "..." standing for any lines.
inline bool Matches(const std::vector<std::string>& shown, size_t s,
                    const std::vector<std::string>& output, size_t o) {
    if (s == shown.size()) return o == output.size();
    if (shown[s] == "...") {
        for (size_t k = o; k <= output.size(); ++k)
            if (Matches(shown, s + 1, output, k)) return true;
        return false;
    }
    return o < output.size() && shown[s] == output[o] && Matches(shown, s + 1, output, o + 1);
}

// A refusal, whose exit status is not 0: the page shows the program's message or error
// object.
inline bool ShowsRefusal(const DocCommand& c) {
    return std::any_of(c.Shown.begin(), c.Shown.end(), [](const std::string& line) {
        return line.starts_with("corvane-cli: ") || line.starts_with("{\"error\": ");
    });
}

// Runs `example` in `folder` as a reader would in the top folder of the source tree:
// `corvane-cli` on the PATH, `docs/` holding the inputs the examples read. Returns what
// went otherwise than the page shows; empty when all went as shown. `environment` comes
// before every command (variables for the tools, not for what they print).
inline std::vector<std::string> RunExample(const DocExample& example,
                                           const std::filesystem::path& source,
                                           const std::filesystem::path& cli,
                                           const std::filesystem::path& folder,
                                           const std::string& environment = {}) {
    namespace fs = std::filesystem;
    std::vector<std::string> failures;
    const fs::path work = folder / "work", bin = folder / "bin";
    fs::create_directories(work / "docs");
    fs::create_directories(bin);
    fs::create_symlink(cli, bin / "corvane-cli");
    for (const auto& e : fs::directory_iterator(source / "docs"))
        if (e.path().extension() == ".txt")
            fs::copy_file(e.path(), work / "docs" / e.path().filename());
    for (const DocCommand& command : example.Commands) {
        Spit(folder / "command.sh", command.Text + "\n");
        const int status =
            ShellStatus("cd " + ShellQuote(work) + " && PATH=" + ShellQuote(bin) + ":\"$PATH\" " +
                        environment + " bash " + ShellQuote(folder / "command.sh") + " >" +
                        ShellQuote(folder / "out") + " 2>" + ShellQuote(folder / "err"));
        std::vector<std::string> output = Lines(Slurp(folder / "out"));
        for (std::string& line : Lines(Slurp(folder / "err"))) output.push_back(line);
        const std::string what = "`" + command.Text + "`";
        if ((status != 0) != ShowsRefusal(command))
            failures.push_back(what + " exited with " + std::to_string(status) + ":\n" +
                               Slurp(folder / "out") + Slurp(folder / "err"));
        if (command.Shown.empty()) continue;
        const size_t tail =
            command.ShownWhole ? 0 : output.size() - std::min(output.size(), command.Shown.size());
        if (!Matches(command.Shown, 0, output, tail)) {
            std::string printed;
            for (const std::string& line : output) printed += line + "\n";
            std::string shown;
            for (const std::string& line : command.Shown) shown += line + "\n";
            failures.push_back(what + " printed\n" + printed + "where the page shows\n" + shown);
        }
    }
    return failures;
}

} // namespace corvane::test
