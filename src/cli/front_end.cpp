#include "cli/front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "cli/command.h"
#include "cli/progress_line.h"
#include "cli/saved_extras.h"
#include "params/display_text.h"
#include "params/settings_extras.h"

namespace corvane::cli {

std::string Plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 || n == -1 ? one : many);
}

void FrontEnd::Refused(ControlId id, const std::string& reason) {
    complaints_.Refuse(Diagnostic::Refused(OptionOf(id), SourceOf(id), model_[id].Text, reason));
}

namespace {

// True when `path` is the file the standard output goes to (-o /dev/stdout), which the
// report must then leave alone.
bool IsStandardOutput(const std::string& path) {
    struct stat file {
    }, out{};
    return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           file.st_dev == out.st_dev && file.st_ino == out.st_ino;
}

// Sets `Busy` for its life: from the check of the files to write to the end of the
// report, a signal cancels instead of ending the program.
class BusyScope {
  public:
    explicit BusyScope(Interruption* i) : i_(i) {
        if (i_) i_->Busy.store(true);
    }
    ~BusyScope() {
        if (i_) i_->Busy.store(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    Interruption* i_;
};

} // namespace

// Every file this command writes, known before the run: one file named twice, or a file
// it reads named as one it writes, is a mistake on the command line; any other target
// that cannot be written fails before the long run. The texts known before the run (the
// response, the settings) are made once the files are known to be writable.
DesignRequest FrontEnd::Request(std::vector<std::string>& prepared) {
    DesignRequest q;
    q.Params = model_.Params;
    q.TestSamples = opts_.TestSamples.value_or(kDefaultTestSamples);
    auto add = [&q](FileTarget t, OutputKind kind = OutputKind::Prepared) {
        q.Files.push_back({std::move(t), kind});
        return q.Files.size() - 1;
    };
    if (generate_)
        add(moduleToOut_ ? FileTarget{"", "module", STDOUT_FILENO}
                         : FileTarget{model_.Params.OutputFile, "module file"},
            OutputKind::Module);
    constexpr size_t kNone = SIZE_MAX;
    const size_t settingsAt =
        opts_.SaveSettings ? add({*opts_.SaveSettings, "settings file"}) : kNone;
    // The extras file beside the settings keeps what the settings file cannot hold.
    const bool extras = opts_.SaveSettings && ExtrasBeside(*opts_.SaveSettings);
    const size_t extrasAt =
        extras ? add({SettingsExtrasPath(*opts_.SaveSettings), "settings extras file"}) : kNone;
    const size_t responseAt =
        opts_.ResponseFile ? add({*opts_.ResponseFile, "response file"}) : kNone;
    if (opts_.Testbench) add({*opts_.Testbench, "testbench file"}, OutputKind::Testbench);
    if (opts_.Vectors) {
        add({*opts_.Vectors + ".in.hex", "input vector file"}, OutputKind::InputVectors);
        add({*opts_.Vectors + ".out.hex", "output vector file"}, OutputKind::OutputVectors);
    }
    if (opts_.SettingsFile) {
        q.Inputs.push_back({*opts_.SettingsFile, "settings file"});
        q.Inputs.push_back({SettingsExtrasPath(*opts_.SettingsFile), "settings extras file"});
    }
    if (opts_.CoefficientsFile) q.Inputs.push_back({*opts_.CoefficientsFile, "coefficients file"});
    if (opts_.RealCoefficientsFile)
        q.Inputs.push_back({*opts_.RealCoefficientsFile, "real coefficients file"});

    // The settings text is that of the fields as validated; the run changes none of them.
    prepared.assign(q.Files.size(), std::string());
    if (opts_.SaveSettings) {
        prepared[settingsAt] = SettingsFileText(*opts_.SaveSettings, model_, geometry_).Text;
        // Written every time, so that no stale one from an earlier design is read back.
        const SettingsExtras kept = ExtrasToSave(opts_, design_ ? &*design_ : nullptr, bands_);
        if (extras)
            prepared[extrasAt] = SettingsExtrasFileText(*opts_.SaveSettings, kept).Text;
        else
            extrasNote_ = ExtrasNotKept(*opts_.SaveSettings, kept);
    }
    // The response depends only on the validated list; drawn before the run so that a
    // failure writes nothing.
    q.Prepare = [this, responseAt, &prepared](std::vector<std::string>& texts,
                                              Diagnostic& problem) {
        if (opts_.ResponseFile) {
            std::string error;
            if (!RenderResponse(*opts_.ResponseFile, model_.Params.Coefficients,
                                design_ ? &*design_ : nullptr, model_.Params.Decimation,
                                prepared[responseAt], error, bands_)) {
                problem = Diagnostic::About("--response '" + *opts_.ResponseFile + "'", error);
                return false;
            }
        }
        if (!extrasNote_.empty()) complaints_.Note(extrasNote_);
        texts = std::move(prepared);
        return true;
    };
    return q;
}

int FrontEnd::Run(Interruption* interruption, bool progressOnTerminal) {
    generate_ = opts_.OutputFile.has_value();
    moduleToOut_ = generate_ && *opts_.OutputFile == "-";
    // The testbench and the vectors belong to the module written with them.
    const bool bench = opts_.Testbench || opts_.Vectors;
    if (bench && !generate_) {
        complaints_.Say(
            Diagnostic::Message(std::string(opts_.Testbench ? "--testbench" : "--vectors") +
                                " needs -o: it is written with the module it tests"));
        return complaints_.Fail(ExitClass::Usage);
    }
    if (opts_.TestSamples && !bench) {
        complaints_.Say(Diagnostic::Message("--test-samples needs --testbench or --vectors"));
        return complaints_.Fail(ExitClass::Usage);
    }
    const bool loaded = LoadStart();
    // The settings and their extras are read: a commit into their folder may go on.
    if (settingsRead_) settingsRead_->Release();
    if (!loaded || !ApplyOptions()) return complaints_.Fail(ExitClass::Usage);
    if (!Validate()) return complaints_.Fail(ExitClass::Usage);

    // The report stays apart from a module written to the standard output.
    std::ostream& report =
        moduleToOut_ || (generate_ && IsStandardOutput(model_.Params.OutputFile)) ? err_ : out_;
    // The module may go to the standard output's descriptor: what `out` holds goes first.
    out_.flush();

    // From here on a signal cancels: the run stops at its next check, a commit that
    // waits for a reader gives up, and whatever was staged goes.
    BusyScope busy(interruption);
    model_.StartRun(generate_ ? RunAction::Generate : RunAction::Calculate);
    std::vector<std::string> prepared;
    const DesignRequest request = Request(prepared);
    DesignResult result;
    {
        // Never with --json: a script reads that run.
        ProgressLine line(err_, progressOnTerminal && !opts_.Json);
        result =
            RunDesign(request, model_.Counters, interruption ? &interruption->Cancel : nullptr,
                      [&line](RunPhase phase, double fraction) { line.Show(phase, fraction); });
    }
    return Finish(result, report);
}

// The failure of a request, or the report of its run.
int FrontEnd::Finish(const DesignResult& result, std::ostream& report) {
    if (result.FailedAt == DesignStage::Testbench && result.Problem.Class == ExitClass::Usage) {
        complaints_.Say(
            Diagnostic::About(opts_.Testbench ? "--testbench" : "--vectors",
                              result.Problem.What + (opts_.TestSamples ? " (--test-samples)" : ""),
                              ExitClass::Usage));
        return complaints_.Fail(ExitClass::Usage);
    }
    if (result.FailedAt == DesignStage::Commit) {
        // A reader of the standard output that has what it wanted (`| head`) has closed
        // it: not worth a message.
        const bool moduleOut = generate_ && result.FailedFile == 0;
        if (result.ReaderGone && moduleOut && (moduleToOut_ || &report == &err_))
            return static_cast<int>(ExitClass::RunFailed);
    }
    if (result.FailedAt != DesignStage::None) {
        complaints_.Say(result.Problem);
        return complaints_.Fail(result.Problem.Class);
    }
    // Back to the editable state; the pass that this runs fills the report.
    model_.EndRun();

    Report values = BuildReport(result.Outcome);
    errno = 0;
    report << (opts_.Json ? values.JsonObject() : values.Text());
    report.flush();
    if (!report) {
        if (errno == EPIPE) return kExitRunFailed; // its reader has gone, as above
        // A script must not take a lost report for a finished one.
        complaints_.Say(Diagnostic::Message(&report == &out_
                                                ? "Cannot write the report to the standard output"
                                                : "Cannot write the report to the standard error"));
        return kExitRunFailed;
    }
    return kExitSuccess;
}

namespace {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               Interruption* interruption, bool progressOnTerminal) {
    ParsedCommandLine parsed = ParseCommandLine(args);
    // The choices kept beside a settings file come in front of the command line; the two
    // files are read as one pair.
    std::optional<SettingsPairRead> pairRead;
    if (parsed.Opts.SettingsFile) pairRead.emplace(*parsed.Opts.SettingsFile);
    std::string extrasNote, extrasError;
    const bool extrasRead = ApplySavedExtras(args, parsed, extrasNote, extrasError);
    Complaints complaints(out, err, WantsJson(args));
    if (!extrasNote.empty()) complaints.Note(extrasNote);
    if (!extrasRead) {
        complaints.Say(Diagnostic::Message(extrasError, ExitClass::Usage));
        return complaints.Fail(ExitClass::Usage);
    }
    if (!parsed.Ok) {
        complaints.Say(parsed.Problem);
        complaints.Advise(std::string("Try '") + kProgram + " --help' for more information.");
        return complaints.Fail(ExitClass::Usage);
    }
    if (parsed.Opts.Help) {
        out << HelpText();
        return kExitSuccess;
    }
    if (parsed.Opts.Version) {
        out << kProgram << ' ' << CORVANE_VERSION << '\n';
        return kExitSuccess;
    }
    FrontEnd frontEnd(parsed.Opts, out, err);
    if (pairRead) frontEnd.HoldSettingsRead(&*pairRead);
    return frontEnd.Run(interruption, progressOnTerminal);
}

} // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   Interruption* interruption, bool progressOnTerminal) {
    // A run turns its own allocation failures into a failed run; this catches the rest
    // (a huge coefficient list while it is validated, the report).
    try {
        return RunCommand(args, out, err, interruption, progressOnTerminal);
    } catch (const std::bad_alloc&) {
        if (interruption) interruption->Busy.store(false);
        Complaints(out, err, false).Say(Diagnostic::Message("out of memory"));
        return kExitRunFailed;
    }
}

} // namespace corvane::cli
