// The documentation's examples that simulate a module in Icarus Verilog or Verilator, run
// as shown (the others are in tests/cli/docs_test.cpp).

#include <gtest/gtest.h>

#include "sim_harness.h"
#include "support/doc_examples.h"

#ifdef CORVANE_CLI_PATH
namespace corvane::test {
namespace {

// A script reads a settings file (`--settings NAME`) that a designer saved before: saved
// here from the first command of the same page, the design the page is about.
std::vector<DocExample> SimExamples() {
    const std::vector<DocExample> all = DocumentationExamples(CORVANE_SOURCE_DIR);
    std::vector<DocExample> examples;
    for (DocExample e : all) {
        if (!e.Simulates()) continue;
        const std::string& script = e.Commands.front().Text;
        if (const size_t at = script.find("--settings "); e.Script && at != std::string::npos) {
            const size_t from = at + 11;
            const std::string name = script.substr(from, script.find(' ', from) - from);
            const std::string page = e.Where.substr(0, e.Where.find(':') + 1);
            for (const DocExample& first : all)
                if (first.Where.find(page) != std::string::npos && !first.Script) {
                    DocCommand save;
                    save.Text = first.Commands.front().Text + " --save-settings " + name;
                    e.Commands.insert(e.Commands.begin(), save);
                    break;
                }
        }
        examples.push_back(e);
    }
    return examples;
}

// Verilator's build of a testbench as the suite's own (VerilatorBinary): without
// optimisation, linked with the runtime the build tree compiled once. The commands stay as
// the pages show them: make takes these from its environment.
std::string VerilatorMakeFlags() {
    std::string flags = CORVANE_VERILATOR_OPT;
#ifdef CORVANE_VERILATOR_RUNTIME
    std::vector<std::string> objects;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(CORVANE_VERILATOR_RUNTIME, error))
        if (entry.path().extension() == ".o") objects.push_back(entry.path().string());
    std::sort(objects.begin(), objects.end());
    if (!objects.empty()) {
        flags += " VM_GLOBAL_FAST= VM_GLOBAL_SLOW= USER_LDFLAGS=";
        for (size_t i = 0; i < objects.size(); ++i) flags += (i ? "\\ " : "") + objects[i];
    }
#endif
    return "MAKEFLAGS=" + ShellQuote(flags);
}

class DocSimExampleTest : public ::testing::TestWithParam<DocExample> {};

TEST_P(DocSimExampleTest, PrintsWhatThePageShows) {
    ASSERT_TRUE(sim::ToolAvailable("iverilog") && sim::ToolAvailable("verilator"));
    ScratchFolder folder("corvane-docs-sim");
    ASSERT_TRUE(folder.Valid());
    const std::vector<std::string> failures = RunExample(
        GetParam(), CORVANE_SOURCE_DIR, CORVANE_CLI_PATH, folder.Path(), VerilatorMakeFlags());
    for (const std::string& f : failures) ADD_FAILURE() << GetParam().Where << ": " << f;
    folder.KeepIf(!failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Docs, DocSimExampleTest, ::testing::ValuesIn(SimExamples()),
                         [](const auto& info) { return info.param.Name(); });

} // namespace
} // namespace corvane::test
#endif
