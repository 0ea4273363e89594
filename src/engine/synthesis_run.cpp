#include "engine/synthesis_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "synth/build_network.h"
#include "timing/network_walk.h"
#include "timing/timing.h"
#include "verilog/axis_wrapper.h"
#include "verilog/module_text.h"
#include "verilog/writing_pass.h"

namespace corvane {

namespace {

class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string Reason(int err) {
    return std::generic_category().message(err);
}

// The module goes to a temporary file beside the target, which replaces the target
// only once the whole text is on disk; on any failure the temporary file is removed,
// so an existing module is never left half-written.
class ModuleFile {
  public:
    explicit ModuleFile(std::string target) : target_(std::move(target)) {}
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;
    ~ModuleFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
    }

    void Create() {
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = target_ + ".tmp" + std::to_string(::getpid()) + "-" +
                               std::to_string(serial.fetch_add(1));
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                temp_ = std::move(name);
                return;
            }
            if (errno != EEXIST) break;
        }
        Fail("Cannot create module file");
    }

    void Write(const std::string& text) {
        const char* data = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail("Cannot write module file");
            }
            data += n;
            left -= static_cast<size_t>(n);
        }
    }

    void Commit() {
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            Fail("Cannot write module file");
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail("Cannot write module file");
        if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("Cannot replace module file");
        committed_ = true;
    }

  private:
    [[noreturn]] void Fail(const char* what) {
        throw FileError(std::string(what) + " '" + target_ + "': " + Reason(errno));
    }

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

bool AnyOutputSignal(const Network& net, const RunValues& values, int64_t stripLsbs) {
    const int64_t top = std::min<int64_t>(values.InternalTop, kColumns);
    for (int64_t c = stripLsbs; c < top; ++c) {
        const BitRef* cell = OutputCell(net, static_cast<int>(c));
        if (cell && !cell->IsConstant()) return true;
    }
    return false;
}

} // namespace

RunOutcome SynthesisRun(const DesignParameters& design, CostCounters& counters,
                        const std::atomic<bool>* cancel, ProgressCallback progress) {
    counters.Clear();
    RunOutcome outcome;
    outcome.OutputSigned = design.OutputSigned;
    ProgressMeter meter(std::move(progress));
    const CancelToken token{cancel, &meter};
    const RunPhase lastPhase = design.WriteModule ? RunPhase::Writing : RunPhase::Counting;
    try {
        // With the AXI4-Stream interface the filter below is the wrapper's core, which
        // always has the clock enables that the wrapper drives.
        const bool axis = design.Interface == ModuleInterface::Axis;
        if (axis) CheckAxisNames(design);
        const DesignParameters coreParams = axis ? AxisCoreParameters(design) : DesignParameters{};
        const DesignParameters& params = axis ? coreParams : design;
        std::unique_ptr<ModuleFile> file;
        if (params.WriteModule) {
            if (params.OutputFile.empty()) throw FileError("No module file name given");
            if (ModuleNameOf(params).empty())
                throw FileError("The module file name '" + params.OutputFile +
                                "' gives no module name");
            file = std::make_unique<ModuleFile>(params.OutputFile);
            file->Create();
        }

        RunValues values = SetUpRun(params);
        outcome.InternalStripBits = values.InternalStrip;
        const int64_t outputWidth = static_cast<int64_t>(values.OutputTop) - params.StripLsbs;
        outcome.OutputWidth = static_cast<uint8_t>(std::clamp<int64_t>(outputWidth, 0, 255));
        token.Check();
        Network net = BuildNetwork(params, values, token);
        token.Check();
        const NetworkIndex idx = IndexNetwork(net);
        const TimingState timing = RunTimingPhases(net, idx, values, params, token);

        std::string text;
        const WritingResult written =
            WritingPass(params, values, net, idx, counters, file ? &text : nullptr, token);
        token.Report(lastPhase, file ? 0.9 : 1.0);

        // Every path from an input sample to the output carries the same delay: the stages
        // left after the alignment (one output period each) and the output register,
        // less the delay the FIFO mappings dropped. The leading zero coefficients that
        // were trimmed count as negative delay.
        if (values.Taps > 0 && values.InputWidth > 0 && values.OutputTop > 0 &&
            AnyOutputSignal(net, values, params.StripLsbs)) {
            const int64_t stages = static_cast<int64_t>(timing.StagePositions.size()) -
                                   timing.OutputShift + (values.RegisteredSaturation ? 1 : 0);
            outcome.Latency = params.Decimation * stages - timing.CommonDelay -
                              written.CommonDelay - values.FirstTap;
        }

        if (axis) {
            if (outputWidth < 1)
                throw SynthesisError(
                    "The AXI4-Stream interface needs an output of at least one bit");
            AxisCore shape;
            shape.HasInput = values.Taps > 0 && values.InputWidth > 0;
            shape.InputPortWidth = InputPortWidth(params.InputMin, params.InputMax);
            shape.OutputWidth = outputWidth;
            shape.Latency = outcome.Latency;
            // The top module comes first: tools that expect a file's first module to
            // carry the file's name find it there.
            std::string top;
            AxisWrapper(design, params, shape, counters, file ? &top : nullptr);
            if (file) {
                top += params.UnixLineEnds ? "\n" : "\r\n";
                text.insert(0, top);
            }
        }

        if (file) {
            file->Write(text);
            file->Commit();
            meter.Report(lastPhase, 1.0);
        }
        outcome.Success = true;
        outcome.CountsComplete = true;
    } catch (const RunCancelled&) {
        outcome.Message = "Run cancelled";
    } catch (const SynthesisError& e) {
        outcome.Message = e.what();
    } catch (const FileError& e) {
        outcome.Message = e.what();
    } catch (const std::bad_alloc&) {
        outcome.Message = "Out of memory";
    } catch (const std::exception& e) {
        outcome.Message = std::string("Internal error: ") + e.what();
    }
    return outcome;
}

} // namespace corvane
