// The documentation's command-line examples, run as shown (the ones that simulate are in
// tests/sim/docs_sim_test.cpp).

#include <gtest/gtest.h>

#include "support/doc_examples.h"

namespace corvane::test {
namespace {

std::vector<DocExample> CliExamples() {
    std::vector<DocExample> examples;
    for (const DocExample& e : DocumentationExamples(CORVANE_SOURCE_DIR))
        if (!e.Simulates()) examples.push_back(e);
    return examples;
}

class DocExampleTest : public ::testing::TestWithParam<DocExample> {};

TEST_P(DocExampleTest, PrintsWhatThePageShows) {
    ScratchFolder folder("corvane-docs");
    ASSERT_TRUE(folder.Valid());
    const std::vector<std::string> failures =
        RunExample(GetParam(), CORVANE_SOURCE_DIR, CORVANE_CLI_PATH, folder.Path());
    for (const std::string& f : failures) ADD_FAILURE() << GetParam().Where << ": " << f;
    folder.KeepIf(!failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExampleTest, ::testing::ValuesIn(CliExamples()),
                         [](const auto& info) { return info.param.Name(); });

// The examples are found at all: the pages the README sends a reader to show commands.
TEST(DocExamples, EveryPageWithCommandsIsRead) {
    std::string where;
    for (const DocExample& e : DocumentationExamples(CORVANE_SOURCE_DIR)) where += e.Where + " ";
    for (const char* page : {"README.md:", "docs/cli.md:", "docs/verification.md:"})
        EXPECT_NE(where.find(page), std::string::npos) << page << " in " << where;
}

} // namespace
} // namespace corvane::test
