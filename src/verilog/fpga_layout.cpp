/*
 * Turns a run's word network and word pipeline into an FpgaLayout. FpgaPlanner::Run first decides
 * whether the output register is split and which adder bits adders of the same stage read
 * directly. Then, when there is input, it lays out the delay-line and adder-chain registers. It
 * adds the output register (`pipeline` or the output port), the output logic and the adder
 * instances, and finally sums every register's width. Reset values come from evaluating the
 * network on a rest-sample history. LutFedRegisterBits is added to by Plan, PlanSplitOutput and
 * PlanOutputLogic, and the first two need direct_ already filled.
 */
#include "verilog/fpga_layout.h"

#include <algorithm>

#include "params/bit_count.h"
#include "params/rest_sample.h"
#include "verilog/module_sections.h"
#include "verilog/module_text.h"
#include "verilog/port_encoding.h"
#include "verilog/text_emitter.h"

namespace corvane {

namespace {

using Int128 = __int128;

// Keeps references to the run's inputs, which must outlive Run; Run moves layout_ out, so each
// planner serves one call.
class FpgaPlanner {
  public:
    FpgaPlanner(const DesignParameters& p, const RunValues& v, const WordNetwork& net,
                const WordPipeline& pipe, uint64_t outputReset)
        : p_(p), v_(v), net_(net), pipe_(pipe), outputReset_(outputReset),
          inputPortWidth_(InputPortWidth(p.InputMin, p.InputMax)) {}

    FpgaLayout Run();

  private:
    // Without taps or input bits Plan is skipped and OutputRegister is false, so the layout holds
    // no registers at all.
    bool InputPresent() const { return v_.Taps > 0 && v_.InputWidth > 0; }
    bool OutputRegister() const { return p_.RegisteredOutput && InputPresent(); }
    const Word& W(WordId id) const { return net_.Words[static_cast<size_t>(id)]; }
    // The bits of the input port lo..hi.
    std::string PortBits(int lo, int hi) const {
        // A one-bit port is named alone, whatever lo and hi are.
        if (inputPortWidth_ == 1) return p_.InputName;
        return BitSelect(p_.InputName, lo, hi);
    }
    void Plan();
    // Returns the reset value of `pipeline`.
    uint64_t PlanSplitOutput();
    // The output logic, and which bits of the output register load a LUT's output alone.
    void PlanOutputLogic();
    // Per adder word, the bits that adders of its own stage read directly (bit k at 1 << k).
    std::vector<uint64_t> DirectReads() const;

    const DesignParameters& p_;
    const RunValues& v_;
    const WordNetwork& net_;
    const WordPipeline& pipe_;
    uint64_t outputReset_;
    int inputPortWidth_;
    FpgaLayout layout_;
    std::vector<uint64_t> direct_; // DirectReads()
};

// The registers: the delay line as far as each bit is read, and behind each adder the
// chain of its output bits that later stages read.
void FpgaPlanner::Plan() {
    // Every tap is fed the rest sample less net_.TapOffset; each register resets to the bits its
    // source word holds then.
    const Int128 rest = Int128{RestSample(p_)} - net_.TapOffset;
    const std::vector<Int128> restValues =
        EvaluateWords(net_, std::vector<__int128>(static_cast<size_t>(v_.Taps), rest));
    // E.g. bits 2..5 take BitsOf(value, 2, 4) as the reset.
    const auto reg = [](std::string name, const BitRange& bits, std::string next, Int128 value) {
        return FpgaRegister{std::move(name), bits.Lo, bits.Hi, std::move(next),
                            BitsOf(value, bits.Lo, bits.Hi - bits.Lo + 1)};
    };
    const auto slice = [](const std::string& name, const BitRange& bits) {
        return BitSelect(name, bits.Lo, bits.Hi);
    };
    if (p_.Decimation == 1) {
        for (size_t k = 0; k < pipe_.TapBits.size(); ++k) {
            const BitRange& b = pipe_.TapBits[k];
            if (b.Empty()) continue;
            const std::string from =
                k == 0 ? PortBits(b.Lo, b.Hi) : slice("tap" + Dec(static_cast<int64_t>(k)), b);
            layout_.OutputRate.push_back(
                reg("tap" + Dec(static_cast<int64_t>(k + 1)), b, from, rest));
        }
    } else {
        // Decimated: fast1, fast2, ... at the input rate, fast1 loading the port; then per phase r
        // a chain slow0_r, slow1_r, ... at the output rate. slow0_0 loads the port, slow0_r loads
        // fast r, slow q_r loads slow(q-1)_r; e.g. slow0_2 reads fast2.
        for (size_t r = 1; r < pipe_.FastBits.size(); ++r) {
            const BitRange& b = pipe_.FastBits[r];
            if (b.Empty()) continue;
            const std::string from =
                r == 1 ? PortBits(b.Lo, b.Hi) : slice("fast" + Dec(static_cast<int64_t>(r - 1)), b);
            layout_.InputRate.push_back(reg("fast" + Dec(static_cast<int64_t>(r)), b, from, rest));
        }
        for (size_t r = 0; r < pipe_.SlowBits.size(); ++r) {
            const std::string phase = "_" + Dec(static_cast<int64_t>(r));
            for (size_t q = 0; q < pipe_.SlowBits[r].size(); ++q) {
                const BitRange& b = pipe_.SlowBits[r][q];
                if (b.Empty()) continue;
                const std::string from =
                    q > 0    ? slice("slow" + Dec(static_cast<int64_t>(q - 1)) + phase, b)
                    : r == 0 ? PortBits(b.Lo, b.Hi)
                             : slice("fast" + Dec(static_cast<int64_t>(r)), b);
                layout_.OutputRate.push_back(
                    reg("slow" + Dec(static_cast<int64_t>(q)) + phase, b, from, rest));
            }
        }
    }
    const std::vector<uint64_t>& direct = direct_;
    // Behind adder i: s<i>_r1 loads s<i>, s<i>_r2 loads s<i>_r1, each holding only its SumBits
    // range.
    for (size_t i = 0; i < pipe_.SumBits.size(); ++i) {
        const Word& w = net_.Words[i];
        const std::string base = "s" + Dec(static_cast<int64_t>(i));
        // The adder's output: the word's bits above those that pass by it.
        const AdderShape shape = ShapeOf(net_, w);
        // Shifted so that bit 0 of the reset value lines up with bit 0 of the adder's output.
        const Int128 value = restValues[i] >> (w.Lsb + shape.Pass);
        for (size_t k = 0; k < pipe_.SumBits[i].size(); ++k) {
            const BitRange& b = pipe_.SumBits[i][k];
            const std::string from =
                slice(k == 0 ? base : base + "_r" + Dec(static_cast<int64_t>(k)), b);
            layout_.OutputRate.push_back(
                reg(base + "_r" + Dec(static_cast<int64_t>(k + 1)), b, from, value));
            // Only the first register of a chain loads the adder's LUTs. A bit counts when no
            // same-stage adder reads it, since then the flip-flop is its only reader; bits from 64
            // up lie outside the mask and always count.
            if (k == 0)
                for (int bit = b.Lo; bit <= b.Hi; ++bit)
                    if (bit >= 64 || !((direct[i] >> bit) & 1u)) ++layout_.LutFedRegisterBits;
        }
    }
}

// Covers the same adders AdderInstances lists (live words written as instances) and their operand
// bits from Lsb + Pass up to Upper. A replicated segment reads only its bit Lo; bits from 64 up
// are not recorded.
std::vector<uint64_t> FpgaPlanner::DirectReads() const {
    std::vector<uint64_t> direct(net_.Words.size(), 0);
    const std::vector<uint8_t>& live = pipe_.Live();
    for (size_t j = 0; j < net_.Words.size(); ++j) {
        const Word& w = net_.Words[j];
        const AdderShape shape = ShapeOf(net_, w);
        if (!live[j] || !shape.Instance) continue;
        const int from = w.Lsb + shape.Pass;
        for (const WordOperand* o : {&w.A, &w.B, &w.C}) {
            if (o->Word == kNoWord) continue;
            for (const WordSegment& s : pipe_.Slice(*o, from, shape.Upper)) {
                if (s.Source != WordSegment::Kind::Sum || W(s.Index).Stage != w.Stage) continue;
                const int hi = s.Replicate ? s.Lo : s.Lo + s.Count - 1;
                for (int bit = s.Lo; bit <= hi && bit < 64; ++bit)
                    direct[static_cast<size_t>(s.Index)] |= uint64_t{1} << bit;
            }
        }
    }
    return direct;
}

// Maps each output bit to a source. Constants get bit -1, delay-line bits the register the last
// stage reads, and adder bits one slot of `pipeline` per distinct s<i>[bit]. The linear find makes
// repeated bits, such as a replicated sign, share their first slot.
uint64_t FpgaPlanner::PlanSplitOutput() {
    uint64_t splitReset = 0;
    const Segments bits = pipe_.Slice({net_.Root, 0, 0}, static_cast<int>(p_.StripLsbs),
                                      static_cast<int>(v_.InternalWidth));
    for (const WordSegment& s : bits) {
        for (int k = 0; k < s.Count; ++k) {
            const int bit = s.Replicate ? s.Lo : s.Lo + k;
            const size_t position = layout_.OutputBits.size();
            switch (s.Source) {
            case WordSegment::Kind::Zero:
                layout_.OutputBits.push_back({"1'b0", -1});
                break;
            case WordSegment::Kind::Constant:
                layout_.OutputBits.push_back({(s.Bits >> k) & 1u ? "1'b1" : "1'b0", -1});
                break;
            case WordSegment::Kind::Tap:
                layout_.OutputBits.push_back(
                    {FpgaTapName(pipe_, p_.Decimation, s.Index, pipe_.Stages()), bit});
                break;
            case WordSegment::Kind::Sum: {
                const int64_t delay = net_.Stages - W(s.Index).Stage;
                const FpgaBit source{"s" + Dec(s.Index) + (delay > 0 ? "_r" + Dec(delay) : ""),
                                     bit};
                auto at =
                    std::find(layout_.SplitSources.begin(), layout_.SplitSources.end(), source);
                if (at == layout_.SplitSources.end()) {
                    // A slot's reset bit is that of the output position where its source first
                    // appears.
                    if ((outputReset_ >> position) & 1u)
                        splitReset |= uint64_t{1} << layout_.SplitSources.size();
                    layout_.SplitSources.push_back(source);
                    // Only with delay 0 does the slot load the adder's LUT output itself; delayed
                    // bits come from a chain register.
                    if (delay == 0 &&
                        (bit >= 64 || !((direct_[static_cast<size_t>(s.Index)] >> bit) & 1u)))
                        ++layout_.LutFedRegisterBits;
                    at = layout_.SplitSources.end() - 1;
                }
                layout_.OutputBits.push_back(
                    {"pipeline", static_cast<int>(at - layout_.SplitSources.begin())});
                break;
            }
            }
        }
    }
    return splitReset;
}

// Fills the output logic counts for the cost estimate. Only for an unsplit output register does it
// also count the register bits fed by a LUT alone.
void FpgaPlanner::PlanOutputLogic() {
    FpgaOutputLogic& o = layout_.OutputLogic;
    const int strip = static_cast<int>(p_.StripLsbs);
    const int width = static_cast<int>(v_.InternalWidth);
    if (ConvergentRounding(p_)) o.ConvergentBits = strip;
    const bool saturate = p_.StripMsbs > 0 && p_.SaturateOutput;
    if (saturate) {
        const writing::SaturationFlags flags = OutputSaturationFlags(p_, v_);
        if (flags.Written) {
            o.SaturatedBits = flags.Limit - strip;
            if (flags.Positive) o.PositiveFlagBits = p_.MaxBits - flags.Limit;
            if (flags.Negative) o.NegativeFlagBits = p_.MinBits - flags.Limit;
            o.FlagsReadSign = p_.OutputMixedSign;
        }
    }
    if (!OutputRegister() || layout_.Split) return;
    if (o.SaturatedBits > 0) {
        // With saturation every saturated bit leaves a saturation LUT, so those bits alone are
        // counted.
        layout_.LutFedRegisterBits += o.SaturatedBits;
        return;
    }
    // Without saturation the register loads the sum's bits: those of the last adders'
    // LUTs, and the kept LSB that convergent rounding clears.
    bool lowest = true;
    for (const WordSegment& s : pipe_.Slice({net_.Root, 0, 0}, strip, width)) {
        const bool sum = s.Source == WordSegment::Kind::Sum && W(s.Index).Stage == net_.Stages;
        // A replicated bit counts only when it fills one output bit; copied into several, its LUT
        // has several flip-flops reading it.
        int64_t fed = sum ? (s.Replicate ? (s.Count == 1 ? 1 : 0) : s.Count) : 0;
        // The lowest non-empty segment, when it is not a last-stage sum, still passes the AND with
        // ~lsb_tie, so its kept LSB comes out of a LUT.
        if (lowest && o.ConvergentBits > 0 && s.Count > 0 && !sum) fed = 1;
        if (s.Count > 0) lowest = false;
        layout_.LutFedRegisterBits += fed;
    }
}

FpgaLayout FpgaPlanner::Run() {
    // Split must be known before PlanSplitOutput and PlanOutputLogic, and direct_ before Plan and
    // PlanSplitOutput read it.
    layout_.Split = OutputRegister() && pipe_.SplitOutput();
    direct_ = DirectReads();
    if (InputPresent()) Plan();
    if (layout_.Split) {
        const uint64_t splitReset = PlanSplitOutput();
        if (!layout_.SplitSources.empty())
            layout_.Output.push_back({"pipeline", 0,
                                      static_cast<int>(layout_.SplitSources.size()) - 1,
                                      "nxt_pipeline", splitReset});
    } else if (OutputRegister()) {
        // E.g. OutputTop 20 with 4 stripped LSBs gives out[15:0].
        const int64_t outputWidth = static_cast<int64_t>(v_.OutputTop) - p_.StripLsbs;
        layout_.Output.push_back(
            {p_.OutputName, 0, static_cast<int>(outputWidth) - 1, "nxt_out", outputReset_});
    }
    PlanOutputLogic();
    layout_.Adders = AdderInstances(net_, pipe_.Live());
    for (const auto* regs : {&layout_.InputRate, &layout_.OutputRate, &layout_.Output})
        for (const FpgaRegister& r : *regs) layout_.RegisterBits += r.Width();
    return std::move(layout_);
}

} // namespace

// E.g. ("x", 3, 3) gives "x[3]" and ("x", 2, 5) gives "x[5:2]".
std::string BitSelect(const std::string& name, int64_t lo, int64_t hi) {
    return name + "[" + (lo == hi ? Dec(lo) : Dec(hi) + ":" + Dec(lo)) + "]";
}

std::string FpgaTapName(const WordPipeline& pipe, int64_t decimation, int32_t tap, int64_t stage) {
    // The sample taken at an edge is held from that edge on, as the asic FIFO does.
    if (decimation == 1) return "tap" + Dec(pipe.TapDelay(tap, stage) + 1);
    const WordPipeline::TapPlace at = pipe.TapAt(tap, stage);
    return "slow" + Dec(at.Period) + "_" + Dec(at.Phase);
}

FpgaLayout LayOutFpgaRegisters(const DesignParameters& params, const RunValues& values,
                               const WordNetwork& net, const WordPipeline& pipeline,
                               uint64_t outputReset) {
    return FpgaPlanner(params, values, net, pipeline, outputReset).Run();
}

// Input-rate registers are counted at the input rate by the decimation factor; the rest, and the
// adders, are counted once.
void CountFpgaCells(const DesignParameters& params, const FpgaLayout& layout,
                    CostCounters& counters) {
    // A three-input adder bit does the work of two full adders.
    int64_t adderBits = 0;
    for (const AdderInstance& a : layout.Adders)
        adderBits += a.Ternary ? 2 * int64_t{a.Width} : a.Width;
    counters.Add(kFullAdder, adderBits, adderBits);
    for (const FpgaRegister& r : layout.InputRate)
        counters.AddAtInputRate(kFlipFlop, r.Width(), params.Decimation);
    for (const auto* regs : {&layout.OutputRate, &layout.Output})
        for (const FpgaRegister& r : *regs) counters.Add(kFlipFlop, r.Width(), r.Width());
}

} // namespace corvane
