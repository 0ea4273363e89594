// The report of a finished run: every fact as a text line and a JSON member.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/command.h"
#include "engine/equivalence_files.h"
#include "params/number_format.h"
#include "verilog/module_text.h"

namespace corvane::cli {
namespace {

using C = ControlId;

} // namespace

// Ripple and attenuation of the integer filter, and of the real design when there is one.
void FrontEnd::AddBandFigures(Report& r) const {
    // With no band edges, all six band keys are still present as null, so JSON readers see the
    // same members every time; no text line is added.
    if (!bands_.Any()) {
        for (const char* key :
             {"passband_ripple_db", "stopband_attenuation_db", "ideal_passband_ripple_db",
              "ideal_stopband_attenuation_db", "passband", "stopband"})
            r.Add("", "", key, Json::Null());
        return;
    }
    const std::vector<int64_t>& c = model_.Params.Coefficients;
    // The integer coefficients are converted to doubles so the same ComputeBandFigures call
    // measures both the integer list and the real design.
    const BandFigures q = ComputeBandFigures(std::vector<double>(c.begin(), c.end()), bands_);
    std::optional<BandFigures> ideal;
    if (design_) ideal = ComputeBandFigures(design_->Reals, bands_);
    auto db = [](double v, const char* format) {
        char text[40];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    // JSON has no infinity, so an undefined figure, a missing value or an infinite value is
    // written as null.
    auto json = [](const BandFigures& f, const std::optional<double>& v) {
        return f.Defined && v && std::isfinite(*v) ? Json::Real(*v) : Json::Null();
    };
    const std::string passEdge = bands_.Passband ? FormatGeneral(*bands_.Passband) : "";
    const std::string stopEdge = bands_.Stopband ? FormatGeneral(*bands_.Stopband) : "";
    // An undefined figure means the response is zero over the reference range: 0 to the passband
    // edge when there is one, otherwise 0 to the stopband edge.
    const std::string zero =
        "undefined (the response is 0 over 0 to " + (bands_.Passband ? passEdge : stopEdge) + ")";
    // The real design's figure in brackets after the integer filter's.
    auto idealValue = [&](const BandFigures& f, const std::optional<double>& v,
                          const char* format) {
        // The bracketed ideal figure is "undefined", a dB value in the given format, or
        // "unbounded" when the value is infinite.
        if (!f.Defined) return std::string("undefined");
        return std::isfinite(*v) ? db(*v, format) + " dB" : std::string("unbounded");
    };
    if (bands_.Passband) {
        // An infinite ripple is reported as unbounded because |H| reaches zero somewhere in the
        // pass band.
        std::string text = !q.Defined ? zero
                           : std::isfinite(*q.RippleDb)
                               ? db(*q.RippleDb, "%.4f") + " dB peak to peak over 0 to " + passEdge
                               : "unbounded (|H| reaches 0 between 0 and " + passEdge + ")";
        if (ideal) text += " (ideal " + idealValue(*ideal, ideal->RippleDb, "%.4f") + ")";
        r.Add("passband ripple", text, "passband_ripple_db", json(q, q.RippleDb));
    } else {
        r.Add("", "", "passband_ripple_db", Json::Null());
    }
    if (bands_.Stopband) {
        // Attenuation is measured against the pass band's peak when a passband edge is set;
        // otherwise it is measured against the peak from 0 to the stopband edge.
        const std::string reference =
            bands_.Passband ? "the pass band's peak" : "the peak over 0 to " + stopEdge;
        std::string text =
            !q.Defined ? zero
            : std::isfinite(*q.AttenuationDb)
                ? "at least " + db(*q.AttenuationDb, "%.2f") + " dB below " + reference +
                      ", from " + stopEdge + " to 0.5"
                : "unbounded (|H| is 0 throughout the stop band, from " + stopEdge + " to 0.5)";
        if (ideal) text += " (ideal " + idealValue(*ideal, ideal->AttenuationDb, "%.2f") + ")";
        r.Add("stopband", text, "stopband_attenuation_db", json(q, q.AttenuationDb));
    } else {
        r.Add("", "", "stopband_attenuation_db", Json::Null());
    }
    // The ideal keys are null unless there is a real design and the matching edge is set.
    r.Add("", "", "ideal_passband_ripple_db",
          ideal && bands_.Passband ? json(*ideal, ideal->RippleDb) : Json::Null());
    r.Add("", "", "ideal_stopband_attenuation_db",
          ideal && bands_.Stopband ? json(*ideal, ideal->AttenuationDb) : Json::Null());
    r.Add("", "", "passband", bands_.Passband ? Json::Real(*bands_.Passband) : Json::Null());
    r.Add("", "", "stopband", bands_.Stopband ? Json::Real(*bands_.Stopband) : Json::Null());
}

Report FrontEnd::BuildReport(const RunOutcome& outcome) const {
    const DesignParameters& p = model_.Params;
    const std::vector<int64_t>& c = p.Coefficients;
    Report r;
    // This compares c[i] with c[n-1-i] for each i below n/2. For [1,2,1], n/2 is 1, so only c[0]
    // and c[2] are compared, and the list is symmetric. An empty list also counts as symmetric.
    const bool symmetric = std::equal(c.begin(), c.begin() + c.size() / 2, c.rbegin());
    r.Add("taps", Plural(c.size(), "tap", "taps") + (symmetric ? ", symmetric" : ", not symmetric"),
          "taps", Json::Int(static_cast<int64_t>(c.size())));
    r.Add("", "", "symmetric", Json::Bool(symmetric));
    std::string list;
    // The coefficients are joined with commas and no spaces, for example "1,2,1".
    for (size_t i = 0; i < c.size(); ++i) list += (i ? "," : "") + std::to_string(c[i]);
    r.Add("coefficients", list, "coefficients", Json::IntArray(c));
    if (design_) {
        const Quantization& q = design_->Quantized;
        // In DC mode the scale makes the coefficients sum to 2^DcShift. In peak mode the largest
        // magnitude is 2^(bits-1)-1; for 12 bits that is 2047.
        const bool dc = design_->Mode == ScaleMode::Dc;
        const int bits = design_->Bits;
        r.Add(
            "scale",
            FormatGeneral(q.Scale) +
                (dc ? " (dc: the coefficients sum to 2^" + std::to_string(q.DcShift) + ")"
                    : " (peak: the largest |coefficient| is 2^" + std::to_string(bits - 1) + "-1)"),
            "scale", Json::Real(q.Scale));
        r.Add("", "", "scale_mode", Json::String(dc ? "dc" : "peak"));
        // An infinite error in dB means the quantised response equals the scaled real one; JSON
        // gets null rather than an infinity.
        const bool exact = std::isinf(design_->ErrorDb);
        char db[32];
        std::snprintf(db, sizeof db, "%.2f", design_->ErrorDb);
        r.Add("response error",
              exact ? std::string("none (the quantized response is the real one, scaled)")
                    : std::string(db) + " dB (largest deviation from the real response, "
                                        "relative to its peak)",
              "response_error_db", exact ? Json::Null() : Json::Real(design_->ErrorDb));
    } else {
        r.Add("", "", "scale", Json::Null());
        r.Add("", "", "scale_mode", Json::Null());
        r.Add("", "", "response_error_db", Json::Null());
    }
    AddBandFigures(r);
    r.Add("input", InputRangeText(p), "input_min", Json::Int(p.InputMin));
    r.Add("", "", "input_max", Json::Int(p.InputMax));
    r.Add("", "", "input_encoding", InputEncodingJson(p));
    r.Add("decimation", "1:" + std::to_string(p.Decimation), "decimation", Json::Int(p.Decimation));
    r.Add("dc gain", std::to_string(p.DcGain), "dc_gain", Json::Int(p.DcGain));
    // The sum of what the additive term and the DC-gain factor add; the parts follow.
    const int64_t added =
        static_cast<int64_t>(static_cast<uint64_t>(p.AddTerm) + static_cast<uint64_t>(p.DcTerm));
    r.Add("added constant",
          std::to_string(added) + " (additive term " + std::to_string(p.AddTerm) + " + DC term " +
              std::to_string(p.DcTerm) + " = " + FormatGeneral(p.DcGainFactor) + " x DC gain)",
          "added_constant", Json::Int(added));
    r.Add("", "", "additive_term", Json::Int(p.AddTerm));
    r.Add("", "", "dc_gain_factor", Json::Real(p.DcGainFactor));
    r.Add("", "", "dc_term", Json::Int(p.DcTerm));
    // Convergent rounding is only named when rounding is on; without rounding, the mode is
    // truncation whatever the convergent flag says.
    const char* lsbMode = !p.RoundOutput       ? "truncation"
                          : p.ConvergentOutput ? "convergent"
                                               : "rounding";
    const char* msbMode = p.SaturateOutput ? "saturate" : "overflow";
    // Stripping derived from --output-width says so.
    const std::optional<int64_t> width =
        opts_.OutputWidth ? std::optional(std::stoll(*opts_.OutputWidth)) : std::nullopt;
    const std::string forWidth =
        width ? " (for --output-width " + std::to_string(*width) + ")" : "";
    r.Add("strip LSBs",
          (p.StripLsbs == 0 ? "none" : Plural(p.StripLsbs, "bit", "bits") + ", " + lsbMode) +
              forWidth,
          "strip_lsbs", Json::Int(p.StripLsbs));
    r.Add("", "", "requested_output_width", width ? Json::Int(*width) : Json::Null());
    r.Add("", "", "lsb_mode", Json::String(lsbMode));
    r.Add("strip MSBs",
          p.StripMsbs == 0 ? "none" : Plural(p.StripMsbs, "bit", "bits") + ", " + msbMode,
          "strip_msbs", Json::Int(p.StripMsbs));
    r.Add("", "", "msb_mode", Json::String(msbMode));
    r.Add("internal strip",
          (outcome.InternalStripBits == 0 ? std::string("none")
                                          : Plural(outcome.InternalStripBits, "bit", "bits")) +
              " (error " + FormatGeneral(outcome.InternalStripErrorLsb) + " output LSB, ratio " +
              FormatGeneral(p.InternalStripRatio) + ")",
          "internal_strip_bits", Json::Int(outcome.InternalStripBits));
    r.Add("", "", "internal_strip_error_lsb", Json::Real(outcome.InternalStripErrorLsb));
    r.Add("", "", "internal_strip_ratio", Json::Real(p.InternalStripRatio));
    r.Add("registered output", p.RegisteredOutput ? "yes" : "no", "registered_output",
          Json::Bool(p.RegisteredOutput));
    const bool axis = p.Interface == ModuleInterface::Axis;
    r.Add("interface",
          axis ? "axis (AXI4-Stream, the filter in module <name>_core)" : "enable (clock enables)",
          "interface", Json::String(axis ? "axis" : "enable"));
    // The Verilog report keeps its lines; only the JSON names the language there.
    const bool vhdl = p.Language == HdlLanguage::Vhdl;
    // An empty caption and empty text add the member to the JSON only, so the Verilog text report
    // stays unchanged.
    r.Add(vhdl ? "language" : "", vhdl ? "vhdl (VHDL-93)" : "", "language",
          Json::String(vhdl ? "vhdl" : "verilog"));

    // The asic report keeps its lines; only the JSON names the target there.
    const bool fpga = p.Target == Target::Fpga;
    const bool xc7 = p.FpgaFamily == FpgaFamily::Xc7;
    r.Add(fpga ? "target" : "",
          fpga ? std::string("fpga (") + (xc7 ? "xc7 three-input" : "word-level") +
                     " adders, at most " + std::to_string(p.MaxAdderDepth) + " between registers)"
               : "",
          "target", Json::String(fpga ? "fpga" : "asic"));
    // These two members are absent, not null, for an ASIC target.
    if (fpga) r.Add("", "", "max_adder_depth", Json::Int(p.MaxAdderDepth));
    if (fpga) r.Add("", "", "fpga_family", Json::String(xc7 ? "xc7" : "generic"));
    // The cost figures are the result controls' texts, shown as they are and read as numbers for
    // the JSON.
    r.Add("inverters", model_[C::InvCnt].Text, "inverters", Json::Number(model_[C::InvCnt].Text));
    r.Add("half adders",
          model_[C::HaCnt].Text + " (counted in halves: a half adder with one output used is 0.5)",
          "half_adders", Json::Number(model_[C::HaCnt].Text));
    r.Add("full adders", model_[C::FaCnt].Text, "full_adders", Json::Number(model_[C::FaCnt].Text));
    r.Add("flip-flops", model_[C::FfCnt].Text, "flip_flops", Json::Number(model_[C::FfCnt].Text));
    r.Add("area", model_[C::ARes].Text + " sqmm", "area_sqmm", Json::Number(model_[C::ARes].Text));
    r.Add("power", model_[C::PRes].Text + " uW/MHz", "power_uw_per_mhz",
          Json::Number(model_[C::PRes].Text));
    r.Add("output", OutputPortText(outcome.OutputWidth, p), "output_width",
          Json::Int(outcome.OutputWidth));
    r.Add("", "", "output_signed", Json::Bool(outcome.OutputSigned));
    r.Add("", "", "output_encoding", OutputEncodingJson(p));
    r.Add("latency", Plural(outcome.Latency, "input sample", "input samples"), "latency",
          Json::Int(outcome.Latency));
    r.Add("pipeline stages",
          std::to_string(outcome.PipelineStages) +
              " (pipelining register stages, output register included)",
          "pipeline_stages", Json::Int(outcome.PipelineStages));
    r.Add("latency in clocks",
          Plural(outcome.LatencyCycles, "clock cycle", "clock cycles") +
              (axis ? " (s_axis_tvalid and m_axis_tready high at every edge)"
                    : " (ce_in high at every edge)"),
          "latency_cycles", Json::Int(outcome.LatencyCycles));
    // The xc7 object is always filled. The ice40 object is null for the xc7 family, whose module
    // uses Xilinx primitives.
    if (outcome.HasFpgaCost) {
        const FpgaCostEstimate& c = outcome.FpgaCost;
        // An xc7 module instantiates Xilinx primitives for synthesis: no iCE40 figures.
        const bool ice40 = p.FpgaFamily != FpgaFamily::Xc7;
        r.Add("fpga cost, xc7",
              std::to_string(c.Xc7Luts) + " LUTs, " + std::to_string(c.Xc7Carry4) + " CARRY4, " +
                  Plural(c.Xc7FlipFlops, "flip-flop", "flip-flops") + " (estimated)",
              "fpga_cost",
              Json::Object(
                  {{"xc7", Json::Object({{"luts", Json::Int(c.Xc7Luts)},
                                         {"carry4", Json::Int(c.Xc7Carry4)},
                                         {"flip_flops", Json::Int(c.Xc7FlipFlops)}})},
                   {"ice40", ice40 ? Json::Object({{"luts", Json::Int(c.Ice40Luts)},
                                                   {"carry_bits", Json::Int(c.Ice40CarryBits)},
                                                   {"flip_flops", Json::Int(c.Ice40FlipFlops)},
                                                   {"logic_cells", Json::Int(c.Ice40LogicCells)}})
                                   : Json::Null()}}));
        // This iCE40 text line carries no JSON key, because its figures are already in the
        // fpga_cost object.
        if (ice40)
            r.Add("fpga cost, ice40",
                  std::to_string(c.Ice40Luts) + " SB_LUT4, " + std::to_string(c.Ice40CarryBits) +
                      " SB_CARRY, " + Plural(c.Ice40FlipFlops, "flip-flop", "flip-flops") + ", " +
                      Plural(c.Ice40LogicCells, "logic cell", "logic cells") + " (estimated)",
                  "", Json::Null());
    }
    if (generate_) {
        r.Add("module", ModuleNameOf(p), "module_name", Json::String(ModuleNameOf(p)));
        // With output to the standard output, the report names "-" even though the output control
        // holds the fixed module file name.
        const std::string file = moduleToOut_ ? "-" : p.OutputFile;
        r.Add("module file", file, "module_file", Json::String(file));
    } else {
        r.Add("", "", "module_name", Json::Null());
        r.Add("", "", "module_file", Json::Null());
    }
    if (opts_.ResponseFile)
        r.Add("response file", *opts_.ResponseFile, "response_file",
              Json::String(*opts_.ResponseFile));
    else
        r.Add("", "", "response_file", Json::Null());
    if (opts_.Testbench)
        r.Add("testbench", *opts_.Testbench, "testbench_file", Json::String(*opts_.Testbench));
    else
        r.Add("", "", "testbench_file", Json::Null());
    if (opts_.Vectors) {
        // The vectors option is a prefix; the input and output hex files are named by adding
        // ".in.hex" and ".out.hex" to it.
        const std::string in = *opts_.Vectors + ".in.hex", out = *opts_.Vectors + ".out.hex";
        r.Add("vectors", in + ", " + out, "vectors",
              Json::Array({Json::String(in), Json::String(out)}));
    } else {
        r.Add("", "", "vectors", Json::Null());
    }
    if (opts_.Equivalence) {
        // The reference file's path comes from the equivalence path together with the module name.
        const std::string ref =
            EquivalenceReferencePath(*opts_.Equivalence, ModuleNameOf(model_.Params));
        r.Add("equivalence", *opts_.Equivalence + ", " + ref, "equivalence",
              Json::Array({Json::String(*opts_.Equivalence), Json::String(ref)}));
    } else {
        r.Add("", "", "equivalence", Json::Null());
    }
    return r;
}

} // namespace corvane::cli
