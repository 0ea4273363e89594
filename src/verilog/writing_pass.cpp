#include "verilog/writing_pass.h"

#include <string>

#include "synth/large_array.h"
#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"
#include "verilog/writing_pass_internal.h"

namespace corvane {

namespace writing {

WritingResult ModuleWriter::Run() {
    const WritingResult result = Sections();
    out_.Flush();
    return result;
}

WritingResult ModuleWriter::Sections() {
    N_ = p_.Decimation;
    if (N_ <= 0) throw SynthesisError("the decimation factor must be above 0");
    inputPortWidth_ = InputPortWidth(p_.InputMin, p_.InputMax);
    outputWidth_ = static_cast<int64_t>(v_.OutputTop) - p_.StripLsbs;
    cancel_.Report(Writing() ? RunPhase::Writing : RunPhase::Counting, 0.0);
    if (Writing()) {
        CheckNames();
        RenumberAdders();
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
    }
    if (!Header()) return result_;
    if (outputWidth_ < 1) throw SynthesisError("No bits left after stripping!");
    if (v_.InternalTop > kColumns)
        throw SynthesisError("the output is wider than 64 bits (" + Dec(v_.InternalTop) + ")");
    // The sections' shares of a large module's text, roughly.
    const RunPhase phase = Writing() ? RunPhase::Writing : RunPhase::Counting;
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
    result_.FastFifoBits = layout_.FastFifoBits;
    result_.FifoBits = layout_.FifoBits;
    result_.PipelineBits = pipelineBits_;
    return result_;
}

// A name that the module text needs but that is empty would leave broken Verilog.
void ModuleWriter::CheckNames() {
    if (v_.OutputTop == 0) return;
    auto require = [](const std::string& name, const char* what) {
        if (name.empty()) throw SynthesisError(std::string("The ") + what + " name is empty");
    };
    require(p_.OutputName, "output");
    if (!InputPresent()) return;
    require(p_.ClockName, "clock");
    require(p_.InputName, "input");
    if (N_ > 1 && p_.CeOutName.empty())
        throw SynthesisError("The output clock enable name is empty; decimation 1:" + Dec(N_) +
                             " needs one");
}

void ModuleWriter::RenumberAdders() {
    int64_t number = 0;
    for (NodeId id : net_.NodeList) {
        Tick();
        BitNode& n = net_[id];
        if (n.IsAdder() && n.AnyUsed()) n.Number = ++number;
    }
}

// ---------------------------------------------------------------------- header, ports

bool ModuleWriter::Header() {
    return WriteModuleHead(out_, p_, v_.OutputTop != 0);
}

void ModuleWriter::Ports() {
    if (!Writing()) return;
    WritePortSection(out_, p_, InputPresent(), OutputRegister(), inputPortWidth_, outputWidth_);
}

} // namespace writing

WritingResult WritingPass(const DesignParameters& params, RunValues& values, Network& net,
                          const NetworkIndex& idx, CostCounters& counters, std::string* text,
                          CancelToken cancel, TextSink sink) {
    writing::ModuleWriter writer(params, values, net, idx, counters, text, std::move(sink), cancel);
    return writer.Run();
}

} // namespace corvane
