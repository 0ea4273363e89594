#pragma once
// The writing pass inside: one object per run that walks the module text section by
// section, reading the register layout (timing/asic_layout.h) and the reset values
// (asic_reset_values.h) that earlier passes made. Each section lives in its own file:
//   writing_pass.cpp            the run, the shape check, header and ports
//   writing_pass_names.cpp      the Verilog name of a network signal
//   writing_pass_wiring.cpp     the internal wiring: declarations
//   writing_pass_registers.cpp  the FIFO and pipeline statements
//   writing_pass_body.cpp       the body comments and the register statements' text
//   writing_pass_cells.cpp      the adder functions and one assignment per cell
//   writing_pass_output.cpp     the output assignment and the saturation logic
//   writing_pass_reset.cpp      the reset statements
//   writing_pass_clocked.cpp    the clocked process and the module end
// The text primitives are in text_emitter.h and module_text.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "params/design_parameters.h"
#include "synth/network.h"
#include "timing/asic_layout.h"
#include "timing/network_walk.h"
#include "verilog/asic_cell_costs.h"
#include "verilog/asic_reset_values.h"
#include "verilog/text_emitter.h"
#include "verilog/writing_pass.h"

namespace corvane::writing {

// A signal name: a register or FIFO word, or "sum", a number and an index, and "_n".
constexpr size_t kSignalNameChars = 48;
// One line of the long runs (a declaration, a cell's assignment with three operands).
using LineText = ShortText<256>;

class ModuleWriter {
  public:
    ModuleWriter(const DesignParameters& params, const RunValues& values, const Network& net,
                 const AsicLayout& layout, const ResetConstants& reset, std::string& text,
                 TextSink sink, CancelToken cancel)
        : p_(params), v_(values), net_(net), layout_(layout), fifos_(layout.Fifos), reset_(reset),
          out_(&text, LineEndFor(params.UnixLineEnds), std::move(sink)), cancel_(cancel) {}

    void Run();

  private:
    void Sections();
    // --- the run (writing_pass.cpp)
    void Line(std::string_view s) { out_.Line(s); }
    void Empty() { out_.Empty(); }
    void Tick() { cancel_.Poll(++steps_); }
    bool Header();
    void Ports();

    // --- signal names (writing_pass_names.cpp)
    std::string SignalName(BitRef r, bool inverted) const;
    // Into a std::string or a LineText; a name has at most kSignalNameChars characters.
    template <class Out> void AppendSignalName(Out& out, BitRef r, bool inverted) const;
    std::string InputBitName(int64_t b) const;
    // Inline below: called once per listed node of the long loops.
    void PrefetchAhead(const std::vector<NodeId>& list, size_t i) const;

    // --- internal wiring (writing_pass_wiring.cpp)
    void Wiring();

    // --- the register statements (writing_pass_registers.cpp)
    // Written into the text where the body needs them.
    void PipelineStatement();
    void FifoStatements();

    // --- module body (writing_pass_body.cpp, writing_pass_cells.cpp)
    void Body();
    void Cells();

    // --- output stage (writing_pass_output.cpp)
    SaturationFlags Flags() const;
    void OutputStage();

    // --- reset statements (writing_pass_reset.cpp)
    std::string ResetStatement(std::string head, const std::vector<uint8_t>& bits) const;

    // --- clocked process (writing_pass_clocked.cpp)
    void Clocked();

    bool InputPresent() const { return v_.Taps > 0 && v_.InputWidth > 0; }
    // The separate output register after the saturation logic. Without an input the
    // module has no clock, and its constant output is assigned directly.
    bool OutputRegister() const { return v_.RegisteredSaturation && InputPresent(); }

    const DesignParameters& p_;
    const RunValues& v_;
    const Network& net_;
    const AsicLayout& layout_;
    const FifoLayout& fifos_;
    const ResetConstants& reset_;
    TextEmitter out_;
    CancelToken cancel_;
    size_t steps_ = 0;

    int64_t N_ = 1; // decimation factor
    int inputPortWidth_ = 0;
    int64_t outputWidth_ = 0;
};

// The operands' nodes lie anywhere in the arena, and a name usually follows an
// operand (a copy) to its source: fetch the operands of a line written a little
// later, and the sources of one written sooner, whose operands are in the cache.
inline void ModuleWriter::PrefetchAhead(const std::vector<NodeId>& list, size_t i) const {
    constexpr size_t kOperandsAhead = 32;
    constexpr size_t kSourcesAhead = 16;
    if (i + kOperandsAhead < list.size()) {
        const BitNode& n = net_[list[i + kOperandsAhead]];
        for (int k = 0; k < n.OperandCount(); ++k) {
            const BitRef r = n.In[static_cast<size_t>(k)];
            if (!r.IsConstant()) __builtin_prefetch(&net_[r.Node]);
        }
    }
    if (i + kSourcesAhead < list.size()) {
        const BitNode& n = net_[list[i + kSourcesAhead]];
        for (int k = 0; k < n.OperandCount(); ++k) {
            const BitRef r = n.In[static_cast<size_t>(k)];
            if (r.IsConstant()) continue;
            const BitNode& op = net_[r.Node];
            if (op.Kind == NodeKind::Wire && !op.In[0].IsConstant())
                __builtin_prefetch(&net_[op.In[0].Node]);
        }
    }
}

} // namespace corvane::writing
