// The design entry both front ends run: names refused before any work, a cancel seen
// after the run (while the testbench is made and written) leaves nothing behind.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>

#include "engine/design_run.h"
#include "engine/module_files.h"
#include "params/control_model.h"
#include "support/files.h"

namespace corvane {

// The largest single allocation while `gWatching`: a text held whole is one block at
// least its size.
std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0};

} // namespace corvane

// Under AddressSanitizer the allocation functions are the sanitizer's own (replacing only
// some of them would pair its allocations with our frees), and the run's arenas come from
// the heap there: the streaming check runs in the other builds.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(size_t bytes) {
    if (corvane::gWatching.load(std::memory_order_relaxed) &&
        bytes > corvane::gLargest.load(std::memory_order_relaxed))
        corvane::gLargest.store(bytes, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#endif

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::EntriesBelow;

class DesignRun : public test::FolderTest {
  protected:
    DesignRun() : FolderTest("corvane-design-run") {}

    // The window's defaults (a 11-tap filter decimating 1:2) generating `file`.
    DesignParameters Generate(const fs::path& file) {
        ControlModel model;
        model[ControlId::FnInp].Text = file.string();
        model.Validate();
        EXPECT_TRUE(model.GenerateOffered());
        model.StartRun(RunAction::Generate);
        return model.Params;
    }

    // Every file a Generate can write, the settings text made before the run.
    DesignRequest Everything() {
        DesignRequest q;
        q.Params = Generate(dir / "m.v");
        q.TestSamples = 3000;
        q.Files = {
            {{(dir / "m.v").string(), "module file"}, OutputKind::Module},
            {{(dir / "s.ini").string(), "settings file"}, OutputKind::Prepared},
            {{(dir / "tb.v").string(), "testbench file"}, OutputKind::Testbench},
            {{(dir / "v.in.hex").string(), "input vector file"}, OutputKind::InputVectors},
            {{(dir / "v.out.hex").string(), "output vector file"}, OutputKind::OutputVectors}};
        q.Prepare = [](std::vector<std::string>& texts, Diagnostic&) {
            texts[1] = "settings\n";
            return true;
        };
        return q;
    }
};

TEST_F(DesignRun, WritesEveryFileTogether) {
    CostCounters counters;
    const DesignResult r = RunDesign(Everything(), counters);
    ASSERT_EQ(r.FailedAt, DesignStage::None) << r.Problem.What;
    EXPECT_TRUE(r.Outcome.Success);
    EXPECT_EQ(r.Written.size(), 5u);
    EXPECT_EQ(EntriesBelow(dir),
              (std::vector<std::string>{"m.v", "s.ini", "tb.v", "v.in.hex", "v.out.hex"}));
    EXPECT_EQ(test::Slurp(dir / "s.ini"), "settings\n");
}

TEST_F(DesignRun, ACancelAfterTheRunWritesNothing) {
    // The flag is set once the module is whole, as a signal or the window's close that
    // comes while the testbench is made: for the command line's request and the
    // window's alike, no file is written, not even the module.
    std::atomic<bool> cancel{false};
    auto cancelAtModuleEnd = [&cancel](RunPhase phase, double fraction) {
        if (phase == RunPhase::Writing && fraction >= 1.0) cancel.store(true);
    };
    CostCounters counters;
    const DesignResult r = RunDesign(Everything(), counters, &cancel, cancelAtModuleEnd);
    EXPECT_TRUE(cancel.load()) << "the module was never reported whole";
    EXPECT_FALSE(r.Outcome.Success);
    EXPECT_EQ(r.Problem.What, "Run cancelled");
    EXPECT_EQ(r.Problem.Class, ExitClass::RunFailed);
    EXPECT_TRUE(r.Written.empty());
    EXPECT_EQ(EntriesBelow(dir), std::vector<std::string>{});

    cancel.store(false);
    const GeneratedFiles window =
        GenerateModuleFiles(Generate(dir / "m.v"), {ModuleInterface::Enable, true, 3000}, counters,
                            &cancel, cancelAtModuleEnd);
    EXPECT_TRUE(cancel.load());
    EXPECT_FALSE(window.Outcome.Success);
    EXPECT_EQ(window.Outcome.Message, "Run cancelled");
    EXPECT_EQ(DiagnosticText(window.Outcome.Problem), "Run cancelled");
    EXPECT_TRUE(window.Written.empty());
    EXPECT_EQ(EntriesBelow(dir), std::vector<std::string>{});
}

TEST_F(DesignRun, TheWindowsGenerateStreamsTheModuleWithItsTestbench) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are the sanitizer's: checked in the other builds";
#endif
    // 1,500 random 16-bit taps: a module of megabytes. With the testbench the window's
    // Generate puts it into its file as it is written, as without: no block the size of
    // the module is ever held (at 100,000 taps the text alone is 240 MB).
    DesignParameters p = Generate(dir / "big.v");
    std::mt19937_64 rng(3);
    p.Coefficients.clear();
    for (int i = 0; i < 1500; ++i)
        p.Coefficients.push_back(static_cast<int64_t>(rng() % 65536) - 32768);
    p.InputMin = -32768;
    p.InputMax = 32767;
    p.Decimation = 1;
    p.StripLsbs = 16;
    p.InternalStripRatio = 0;
    CostCounters counters;
    gLargest.store(0);
    gWatching.store(true);
    const GeneratedFiles run =
        GenerateModuleFiles(p, {ModuleInterface::Enable, true, 300}, counters);
    gWatching.store(false);
    ASSERT_TRUE(run.Outcome.Success) << run.Outcome.Message;
    const size_t module = fs::file_size(dir / "big.v");
    EXPECT_GT(module, size_t{4} << 20);
    // (The run's own largest block, its adder arrays, is some two thirds of it here.)
    EXPECT_LT(gLargest.load(), module) << "of a module of " << module << " bytes";
}

TEST_F(DesignRun, ANameTheTargetUsesInsideIsRefusedBeforeTheRun) {
    // tap1 is a register of the FPGA target's delay line, s_axis_tvalid a port of the
    // streaming top: refused before any work (no progress, no file), as a usage mistake.
    struct Case {
        Target T;
        ModuleInterface I;
        std::string DesignParameters::*Field;
        const char* Name;
        SignalRole Role;
    };
    const Case cases[] = {
        {Target::Fpga, ModuleInterface::Enable, &DesignParameters::InputName, "tap1",
         SignalRole::Input},
        {Target::Fpga, ModuleInterface::Enable, &DesignParameters::OutputName, "s7_r2",
         SignalRole::Output},
        {Target::Fpga, ModuleInterface::Enable, &DesignParameters::CeInName, "a12",
         SignalRole::CeIn},
        {Target::Asic, ModuleInterface::Axis, &DesignParameters::ResetName, "s_axis_tvalid",
         SignalRole::Reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DesignRequest q = Everything();
        q.Params.Target = c.T;
        q.Params.Interface = c.I;
        q.Params.*c.Field = c.Name;
        const std::optional<SignalClash> clash = DesignNameClash(q.Params);
        ASSERT_TRUE(clash);
        EXPECT_EQ(clash->Role, c.Role);
        EXPECT_NE(clash->Reason.find(std::string("'") + c.Name + "'"), std::string::npos);
        bool progressed = false;
        CostCounters counters;
        const DesignResult r =
            RunDesign(q, counters, nullptr, [&](RunPhase, double) { progressed = true; });
        EXPECT_EQ(r.FailedAt, DesignStage::Names);
        EXPECT_EQ(r.Problem.Class, ExitClass::Usage);
        EXPECT_EQ(r.Problem.What, clash->Reason);
        EXPECT_FALSE(progressed);
        EXPECT_EQ(EntriesBelow(dir), std::vector<std::string>{});
    }
    // The window's Generate for the FPGA target says so before any work, too.
    DesignParameters window = Generate(dir / "m.v");
    window.InputName = "tap1";
    ModuleChoices fpga;
    fpga.Target = Target::Fpga;
    bool progressed = false;
    CostCounters counters;
    const GeneratedFiles refused = GenerateModuleFiles(
        window, fpga, counters, nullptr, [&](RunPhase, double) { progressed = true; });
    EXPECT_EQ(refused.Outcome.Message,
              "The input name 'tap1' is used inside the module of the FPGA target");
    EXPECT_EQ(refused.Outcome.Problem.What, refused.Outcome.Message);
    EXPECT_EQ(refused.Outcome.Problem.Class, ExitClass::Usage);
    EXPECT_FALSE(progressed);
    EXPECT_EQ(EntriesBelow(dir), std::vector<std::string>{});

    // The asic target's module has none of these names inside.
    DesignParameters asic = Generate(dir / "m.v");
    asic.InputName = "tap1";
    EXPECT_FALSE(DesignNameClash(asic));
    asic.Target = Target::Fpga;
    asic.InputName = "tap";
    EXPECT_FALSE(DesignNameClash(asic));
}

} // namespace
} // namespace corvane
