#include "verilog/writing_pass.h"

#include <string>

#include "synth/large_array.h"
#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"
#include "verilog/writing_pass_internal.h"

namespace corvane {

namespace writing {

void ModuleWriter::Run() {
    Sections();
    out_.Flush();
}

void ModuleWriter::Sections() {
    N_ = p_.Decimation;
    inputPortWidth_ = InputPortWidth(p_.InputMin, p_.InputMax);
    outputWidth_ = static_cast<int64_t>(v_.OutputTop) - p_.StripLsbs;
    cancel_.Report(RunPhase::Writing, 0.0);
    // About one declaration and one assignment per listed node, some 100 bytes:
    // growing the text step by step would copy it over and over. What is reserved
    // and not written costs address space only. A streamed text needs a block and
    // the longest line that may end it.
    std::string& text = out_.Text();
    if (out_.Streaming()) {
        text.reserve(text.size() + TextEmitter::kBlockBytes + 65536);
    } else {
        text.reserve(text.size() + 192 * net_.NodeList.size() + 65536);
        AdviseHugePages(text.data(), text.capacity());
    }
    if (!Header()) return;
    // The sections' shares of a large module's text, roughly.
    const RunPhase phase = RunPhase::Writing;
    Ports();
    cancel_.Report(phase, 0.05);
    Wiring();
    cancel_.Report(phase, 0.35);
    Body();
    cancel_.Report(phase, 0.45);
    Cells();
    cancel_.Report(phase, 0.85);
    OutputStage();
    Clocked();
}

// ---------------------------------------------------------------------- header, ports

bool ModuleWriter::Header() {
    return WriteModuleHead(out_, p_, v_.OutputTop != 0);
}

void ModuleWriter::Ports() {
    WritePortSection(out_, p_, InputPresent(), OutputRegister(), inputPortWidth_, outputWidth_);
}

} // namespace writing

bool CheckAsicModule(const DesignParameters& params, const RunValues& values, bool forText) {
    const int64_t decimation = params.Decimation;
    if (decimation <= 0) throw SynthesisError("the decimation factor must be above 0");
    // A name that the module text needs but that is empty would leave broken Verilog.
    if (forText && values.OutputTop != 0) {
        auto require = [](const std::string& name, const char* what) {
            if (name.empty()) throw SynthesisError(std::string("The ") + what + " name is empty");
        };
        require(params.OutputName, "output");
        if (values.Taps > 0 && values.InputWidth > 0) {
            require(params.ClockName, "clock");
            require(params.InputName, "input");
            if (decimation > 1 && params.CeOutName.empty())
                throw SynthesisError("The output clock enable name is empty; decimation 1:" +
                                     Dec(decimation) + " needs one");
        }
    }
    if (values.OutputTop == 0) return false;
    if (static_cast<int64_t>(values.OutputTop) - params.StripLsbs < 1)
        throw SynthesisError("No bits left after stripping!");
    if (values.InternalTop > kColumns)
        throw SynthesisError("the output is wider than 64 bits (" + Dec(values.InternalTop) + ")");
    return true;
}

void WriteAsicModule(const DesignParameters& params, const RunValues& values, const Network& net,
                     const AsicLayout& layout, const ResetConstants& reset, std::string& text,
                     CancelToken cancel, TextSink sink) {
    writing::ModuleWriter writer(params, values, net, layout, reset, text, std::move(sink), cancel);
    writer.Run();
}

} // namespace corvane
