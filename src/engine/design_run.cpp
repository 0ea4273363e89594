/*
 * Runs one design request through fixed stages: names, staged files, the prepare hook, synthesis,
 * the testbench texts, then writing and one commit. Each stage returns false after recording its
 * stage and diagnostic in the result, so Run's chain of calls stops at the first failure. The
 * module text is appended to its staged file block by block during synthesis, while the other
 * texts collect in texts_, indexed like the request's files, and are appended in pieces before the
 * commit. A cancel flag is checked between stages and pieces, and running out of memory anywhere
 * drops every staged file.
 */
#include "engine/design_run.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/axis_testbench_files.h"
#include "engine/testbench_files.h"
#include "synth/network.h"
#include "verilog/axis_wrapper.h"
#include "verilog/module_text.h"
#include "vhdl/vhdl_names.h"

namespace corvane {

namespace {

// The late texts go into their temporaries in pieces of this size, the cancel flag
// looked at between them: a million-sample testbench is some 80 MB.
constexpr size_t kPiece = size_t{1} << 20;

// The one message every cancelled stage reports.
constexpr const char* kCancelled = "Run cancelled";

// A null flag means the run cannot be cancelled.
bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// Used once per RunDesign call; q_ is a reference, so the request must outlive Run.
class Request {
  public:
    Request(const DesignRequest& request, CostCounters& counters, const std::atomic<bool>* cancel,
            ProgressCallback progress)
        : q_(request), counters_(counters), cancel_(cancel), progress_(std::move(progress)) {}

    DesignResult Run();

  private:
    // Always returns false so a stage can end with return Fail(...); clearing Success also marks a
    // run that synthesised but failed at a later stage.
    bool Fail(DesignStage stage, Diagnostic problem) {
        r_.FailedAt = stage;
        r_.Problem = std::move(problem);
        r_.Outcome.Success = false;
        return false;
    }
    bool FailCancelled(DesignStage stage) { return Fail(stage, Diagnostic::Message(kCancelled)); }
    // A failure of the staged files: the file it names and why.
    bool FailFiles(DesignStage stage, Diagnostic problem) {
        // Needs staged_ engaged, so it is used only from OpenFiles on; when the staged files saw
        // the cancel themselves, the cancel message replaces their problem.
        r_.ReaderGone = staged_->ReaderGone();
        r_.FailedFile = staged_->FailedTarget();
        return Fail(stage,
                    staged_->Cancelled() ? Diagnostic::Message(kCancelled) : std::move(problem));
    }
    bool CheckNames();
    bool OpenFiles();
    bool Prepare();
    bool Synthesise();
    bool MakeLateTexts();
    bool WriteAndCommit();

    // The request as given, read by every stage and never changed.
    const DesignRequest& q_;
    CostCounters& counters_;
    const std::atomic<bool>* cancel_;
    ProgressCallback progress_;
    DesignResult r_;
    // Created only by OpenFiles, so name errors touch no file; reset on out of memory.
    std::optional<StagedFiles> staged_;
    // One text per requested file, at the same index as q_.Files and the staged targets.
    std::vector<std::string> texts_;
};

// Runs before any file is opened; all its failures are usage errors.
bool Request::CheckNames() {
    // The module is named after its file unless a name is given apart from it.
    if (q_.Params.WriteModule && (q_.Params.OutputFile.empty() || ModuleNameOf(q_.Params).empty()))
        return Fail(DesignStage::Names,
                    Diagnostic::Message(q_.Params.OutputFile.empty()
                                            ? "No module file name given"
                                            : "The module file name '" + q_.Params.OutputFile +
                                                  "' gives no module name",
                                        ExitClass::Usage));
    if (const std::optional<SignalClash> clash = DesignNameClash(q_.Params))
        return Fail(DesignStage::Names, Diagnostic::Message(clash->Reason, ExitClass::Usage));
    return true;
}

bool Request::OpenFiles() {
    std::vector<FileTarget> targets;
    for (const RequestedFile& f : q_.Files) targets.push_back(f.Target);
    // Targets keep the order of q_.Files, so index i in Append and texts_ names the same file.
    staged_.emplace(std::move(targets), q_.Inputs, cancel_);
    Diagnostic problem;
    if (!staged_->Open(&problem)) return FailFiles(DesignStage::Files, std::move(problem));
    // Sized here so the prepare hook can fill any file's entry; an entry left empty appends
    // nothing.
    texts_.assign(q_.Files.size(), std::string());
    return true;
}

bool Request::Prepare() {
    if (q_.Prepare) {
        Diagnostic problem;
        if (!q_.Prepare(texts_, problem)) return Fail(DesignStage::Prepare, std::move(problem));
    }
    // Drawing a response can take long: a signal meanwhile ends the request here.
    if (Cancelled(cancel_)) return FailCancelled(DesignStage::Prepare);
    return true;
}

bool Request::Synthesise() {
    RunFiles files;
    // Only the first Module file gets the streamed blocks; with WriteModule but no such file,
    // synthesis gets no sink for them.
    const auto module = std::find_if(q_.Files.begin(), q_.Files.end(), [](const RequestedFile& f) {
        return f.Kind == OutputKind::Module;
    });
    if (q_.Params.WriteModule && module != q_.Files.end()) {
        const size_t at = static_cast<size_t>(module - q_.Files.begin());
        // The lambda captures this, so it must not outlive the Request; it appends each block
        // straight to staged file at.
        files.ModuleBlocks = [this, at](std::string_view block, Diagnostic* problem) {
            return staged_->Append(at, block, problem);
        };
    }
    r_.Outcome = SynthesisRun(q_.Params, counters_, cancel_, progress_, &files);
    // The module is whole in its temporary: what is left is the testbench and the commit.
    if (r_.Outcome.Success && q_.Params.WriteModule && progress_) progress_(RunPhase::Writing, 1.0);
    // Streaming may have failed inside the staged files, so the failed target and reader state are
    // taken from them; a problem with no text gets a generic one.
    if (!r_.Outcome.Success) {
        r_.FailedFile = staged_->FailedTarget();
        r_.ReaderGone = staged_->ReaderGone();
        Diagnostic problem = r_.Outcome.Problem;
        if (problem.What.empty()) problem.What = "the run failed";
        return Fail(DesignStage::Run, std::move(problem));
    }
    return true;
}

bool Request::MakeLateTexts() {
    const bool bench = std::any_of(q_.Files.begin(), q_.Files.end(), [](const RequestedFile& f) {
        return f.Kind == OutputKind::Testbench || f.Kind == OutputKind::InputVectors ||
               f.Kind == OutputKind::OutputVectors;
    });
    // Without a testbench or vector file no testbench is built, and the stages' texts are left as
    // the hook made them.
    if (!bench) return true;
    if (Cancelled(cancel_)) return FailCancelled(DesignStage::Testbench);
    TestbenchFiles tb;
    try {
        // The streaming top has its own testbench: a stream source and sink.
        const auto make = q_.Params.Interface == ModuleInterface::Axis ? MakeAxisTestbenchFiles
                                                                       : MakeTestbenchFiles;
        // Both makers share one signature; latency and tolerance come from the finished run, and a
        // refusal (too few samples, wrong interface) becomes a usage error.
        tb = make(q_.Params, r_.Outcome.Latency, TestbenchToleranceLsb(r_.Outcome), q_.TestSamples);
    } catch (const std::invalid_argument& e) {
        return Fail(DesignStage::Testbench, Diagnostic::Message(e.what(), ExitClass::Usage));
    }
    if (Cancelled(cancel_)) return FailCancelled(DesignStage::Testbench);
    for (size_t i = 0; i < q_.Files.size(); ++i) {
        switch (q_.Files[i].Kind) {
        case OutputKind::Testbench:
            texts_[i] = std::move(tb.Testbench);
            break;
        case OutputKind::InputVectors:
            texts_[i] = std::move(tb.InputHex);
            break;
        case OutputKind::OutputVectors:
            texts_[i] = std::move(tb.OutputHex);
            break;
        default:
            break;
        }
    }
    return true;
}

bool Request::WriteAndCommit() {
    Diagnostic problem;
    for (size_t i = 0; i < texts_.size(); ++i) {
        const std::string_view text = texts_[i];
        // For an 80 MB testbench this is 80 pieces of 1 MiB, with the cancel flag checked before
        // each append.
        for (size_t at = 0; at < text.size(); at += kPiece) {
            if (Cancelled(cancel_)) return FailCancelled(DesignStage::Commit);
            if (!staged_->Append(i, text.substr(at, kPiece), &problem))
                return FailFiles(DesignStage::Commit, std::move(problem));
        }
        // Swapping with an empty string frees the written text's memory before the next file's.
        std::string().swap(texts_[i]);
    }
    if (Cancelled(cancel_)) return FailCancelled(DesignStage::Commit);
    // The commit comes only after every text has been appended, so a failure before it leaves no
    // target written.
    if (!staged_->Commit(&problem)) return FailFiles(DesignStage::Commit, std::move(problem));
    return true;
}

DesignResult Request::Run() {
    try {
        if (!CheckNames() || !OpenFiles() || !Prepare() || !Synthesise() || !MakeLateTexts() ||
            !WriteAndCommit())
            return std::move(r_);
    } catch (const std::bad_alloc&) {
        // A bad_alloc from any stage lands here; a failure recorded before it keeps its stage,
        // otherwise Commit is named.
        staged_.reset(); // nothing staged stays
        Fail(r_.FailedAt == DesignStage::None ? DesignStage::Commit : r_.FailedAt,
             Diagnostic::Message("out of memory"));
        return std::move(r_);
    }
    // Written is filled only after every stage succeeded, in the request's file order.
    for (const RequestedFile& f : q_.Files) r_.Written.push_back(f.Target);
    return std::move(r_);
}

} // namespace

// The first clash found wins: stream names, then VHDL names, then the target's. A stream clash is
// read from the thrown message: it is a reset clash when the message mentions "reset", a clock
// clash otherwise, and the message serves as both texts.
std::optional<SignalClash> DesignNameClash(const DesignParameters& params) {
    if (params.Interface == ModuleInterface::Axis) {
        try {
            CheckAxisNames(params);
        } catch (const SynthesisError& e) {
            const std::string why = e.what();
            return SignalClash{why.find("reset") != std::string::npos ? SignalRole::Reset
                                                                      : SignalRole::Clock,
                               why, why};
        }
    }
    if (params.Language == HdlLanguage::Vhdl)
        if (std::optional<SignalClash> clash = VhdlNameClash(params)) return clash;
    return TargetNameClash(params);
}

// Builds a temporary Request and runs it; counters is updated through the reference it keeps.
DesignResult RunDesign(const DesignRequest& request, CostCounters& counters,
                       const std::atomic<bool>* cancel, ProgressCallback progress) {
    return Request(request, counters, cancel, std::move(progress)).Run();
}

} // namespace corvane
