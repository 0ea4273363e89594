// corvane-cli's plot plugin as a user meets it: a run without a picture loads no Qt, the
// installed program finds the plugin relative to itself and nowhere else, and a missing
// or broken plugin stops the command before the run with the file and the reason.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_support.h"

namespace fs = std::filesystem;

namespace {

using corvane::test::ShellQuote;
using corvane::test::Slurp;
using corvane::test::Spit;

class PlotPluginCli : public corvane::test::CliTest {
  protected:
    PlotPluginCli() : CliTest("corvane-plugin") {}

    // corvane-cli copied into <dir>/prefix/bin, as `cmake --install` lays it out.
    fs::path InstallProgram() const {
        const fs::path bin = dir / "prefix" / "bin";
        fs::create_directories(bin);
        fs::copy_file(CORVANE_CLI_PATH, bin / "corvane-cli");
        return fs::canonical(bin) / "corvane-cli";
    }
    static std::string Args(const std::vector<std::string>& args) {
        std::string s;
        for (const std::string& a : args) s += " " + ShellQuote(a);
        return s;
    }

    const std::vector<std::string> design_ = {
        "--real-coefficients", "0.25 0.5 0.25", "--coefficient-bits", "8", "--decimation", "2"};
};

TEST_F(PlotPluginCli, RunsWithoutAPictureLoadNoQt) {
    const Result ldd = Shell("ldd " + ShellQuote(CORVANE_CLI_PATH));
    ASSERT_EQ(ldd.Status, 0) << ldd.Err;
    EXPECT_EQ(ldd.Out.find("libQt"), std::string::npos) << ldd.Out;
    EXPECT_NE(ldd.Out.find("libc.so"), std::string::npos) << ldd.Out;

    // The loader's own account of what it opens: nothing of Qt for a table.
    const Result csv = Shell("LD_DEBUG=files " + Command(design_) + " --response r.csv");
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    EXPECT_EQ(csv.Err.find("libQt6"), std::string::npos);
#ifdef CORVANE_CLI_DRAWS_PLOTS
    const Result png = Shell("LD_DEBUG=files " + Command(design_) + " --response r.png");
    ASSERT_EQ(png.Status, 0) << png.Err;
    EXPECT_NE(png.Err.find("libQt6Gui"), std::string::npos) << "the check above sees Qt";
#endif
}

#ifdef CORVANE_CLI_DRAWS_PLOTS

// The installed program finds its plugin from its own location, whatever the caller's
// folder, library path or way of starting it (here a link elsewhere), and draws the same
// bytes as the build tree's.
TEST_F(PlotPluginCli, InstalledProgramFindsItsOwnPlugin) {
    const fs::path program = InstallProgram();
    const fs::path pluginDir = program.parent_path() / CORVANE_PLOT_PLUGIN_FROM_BIN;
    fs::create_directories(pluginDir);
    fs::copy_file(CORVANE_PLOT_PLUGIN_PATH, pluginDir / "corvane-plot.so");
    // Decoys that must not be opened: in the current folder and on the library path.
    const fs::path decoys = dir / "decoys";
    fs::create_directory(decoys);
    Spit(decoys / "corvane-plot.so", "not a library\n");
    Spit(work / "corvane-plot.so", "not a library\n");
    fs::create_symlink(program, dir / "linked-cli");

    const Result built = Run({"--real-coefficients", "0.25 0.5 0.25", "--coefficient-bits", "8",
                              "--decimation", "2", "--response", "built.png"});
    ASSERT_EQ(built.Status, 0) << built.Err;
    const std::string env = "LD_LIBRARY_PATH=" + ShellQuote(decoys) + " ";
    for (const fs::path& start : {program, dir / "linked-cli"}) {
        const Result r = Shell(env + ShellQuote(start) + Args(design_) + " --response r.png");
        ASSERT_EQ(r.Status, 0) << start << ": " << r.Err;
        const std::string png = Slurp(work / "r.png");
        EXPECT_TRUE(png.starts_with("\x89PNG"));
        EXPECT_TRUE(png == Slurp(work / "built.png")) << start;
        fs::remove(work / "r.png");
    }
}

// Refused like any other impossible response file: exit status 2, nothing written, the
// message naming the file and what the loader said. A table needs no plugin.
TEST_F(PlotPluginCli, MissingOrBrokenPluginStopsTheCommandFirst) {
    const fs::path program = InstallProgram();
    const fs::path pluginDir = program.parent_path() / CORVANE_PLOT_PLUGIN_FROM_BIN;
    const std::string plugin = (pluginDir / "corvane-plot.so").lexically_normal().string();
    const std::string beside = (program.parent_path() / "corvane-plot.so").string();

    const Result csv = Shell(ShellQuote(program) + Args(design_) + " --response r.csv");
    EXPECT_EQ(csv.Status, 0) << csv.Err;
    EXPECT_TRUE(Slurp(work / "r.csv").starts_with("frequency,ideal_db,quantized_db\n"));
    fs::remove(work / "r.csv");

    // A shared library without the entry point: libm, wherever this system keeps it.
    Dl_info libm{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cbrt)), &libm), 0);
    ASSERT_NE(libm.dli_fname, nullptr);

    struct Case {
        const char* What;
        std::string Message;
    };
    const Case cases[] = {
        {"missing", "cannot load the plot plugin '" + plugin +
                        "': cannot open shared object file: No such file or directory (nor is "
                        "there one beside the program: '" +
                        beside + "')"},
        {"not a library", "cannot load the plot plugin '" + plugin + "': "},
        {"no entry point",
         "cannot use the plot plugin '" + plugin + "': undefined symbol: corvane_plot_render_v2"},
    };
    for (const Case& c : cases) {
        const std::string what = c.What;
        fs::remove_all(pluginDir);
        if (what != "missing") fs::create_directories(pluginDir);
        std::string message = c.Message;
        if (what == "not a library") {
            Spit(plugin, std::string(256, 'x'));
            // The loader's own words for it ("invalid ELF header" on glibc).
            ASSERT_EQ(dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
            const std::string said = dlerror();
            ASSERT_TRUE(said.starts_with(plugin + ": ")) << said;
            message += said.substr(plugin.size() + 2);
        }
        if (what == "no entry point") fs::copy_file(libm.dli_fname, plugin);
        const Result r = Shell(ShellQuote(program) + Args(design_) + " -o f.v --response r.png");
        EXPECT_EQ(r.Status, 2) << what;
        EXPECT_NE(r.Err.find("--response 'r.png': " + message + "\n"), std::string::npos)
            << what << ": " << r.Err;
        EXPECT_TRUE(WorkEntries().empty()) << what;
    }
}

#endif // CORVANE_CLI_DRAWS_PLOTS

} // namespace
