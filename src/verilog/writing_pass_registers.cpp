// The register statements: the statements that give the pipeline and FIFO registers
// their next values, from the register layout, built as text for the module body.

#include <string>
#include <vector>

#include "verilog/module_text.h"
#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

// Builds nxt_pipeline as one concatenation, MSB first, with the chains in list order; a one-bit
// register gets no braces and ends with ";".
void ModuleWriter::PipelineStatement() {
    if (layout_.PipelineBits <= 0) return;
    const bool braces = layout_.PipelineBits > 1;
    ConcatText stmt("    assign nxt_pipeline = ", braces, out_.LineEnd(), &out_);
    std::string e, source; // reused: no allocation per element
    for (size_t i = 0; i < layout_.Chains.size(); ++i) {
        Tick();
        const PipelineChain& s = layout_.Chains[i];
        const int64_t top = s.Position + s.Length; // p before the chain was placed
        // A chain shifts by one: its bits top-1..Position load bits top-2..Position, and its
        // lowest bit loads the source. For example, Position 5 and Length 4 give pipeline[7:5] and
        // then the source. Length 2 gives a single bit, and Length 1 the source only.
        if (s.Length >= 2) {
            e.assign("pipeline[");
            AppendDec(e, top - 2);
            if (s.Length > 2) {
                e += ':';
                AppendDec(e, top - s.Length);
            }
            e += ']';
            // Add is given the length without the comma; only the last source below is given its
            // full length, with the closing text.
            const size_t charged = e.size();
            e += ',';
            stmt.Add(e, charged);
        }
        source.clear();
        if (s.IsWire) {
            AppendSignalName(source, net_[s.Node].In[0], false);
        } else {
            const BitNode& n = net_[s.Node];
            source += "sum";
            AppendDec(source, n.Number);
            // A sum wire is two bits wide only when both adder outputs are used (Wiring declares
            // it so), so only then is one output selected.
            if (n.BothUsed()) {
                source += '[';
                AppendDec(source, s.Select);
                source += ']';
            }
        }
        const size_t charged = source.size();
        source += i + 1 < layout_.Chains.size() ? "," : braces ? "};" : ";";
        stmt.Add(source, i + 1 < layout_.Chains.size() ? charged : source.size());
    }
    Line(stmt.Text());
}

void ModuleWriter::FifoStatements() {
    // Each element goes in once the next is known, with "," after it, or the statement's
    // end after the last; the wrapped lines go straight into the text.
    std::string pending;
    bool any = false;
    auto add = [&](ConcatText& stmt, std::string e) {
        if (any) {
            pending += ',';
            stmt.Add(pending);
        }
        pending = std::move(e);
        any = true;
    };
    auto finish = [&](ConcatText& stmt, bool braces) {
        if (any) {
            pending += braces ? "};" : ";";
            stmt.Add(pending);
        }
        // pending and any are shared by both statements, so clearing any keeps the fast FIFO's
        // last element out of the slow FIFO's statement.
        any = false;
        Line(stmt.Text());
        Empty();
    };
    const int64_t width = v_.InputWidth;
    if (fifos_.FastFifoBits > 0) {
        Line("    // " + Dec(fifos_.FastFifoBits) + "-bit FIFO running at the input sampling rate");
        Empty();
        const bool braces = fifos_.FastFifoBits > 1;
        ConcatText stmt("    assign nxt_fastfifo = ", braces, out_.LineEnd(), &out_);
        // Input bits are walked from the MSB down, each taking FastMax bits just below p: its
        // slice shifted by one, then the input bit itself. For 5 bits with FastMax 3 and then 2,
        // the elements are fastfifo[3:2], the bit, fastfifo[0], the bit.
        int64_t p = fifos_.FastFifoBits;
        for (int64_t b = width - 1; b >= 0; --b) {
            const int64_t t = fifos_.FastMax[static_cast<size_t>(b)];
            // An input bit without fast stages adds nothing to the fast FIFO.
            if (t < 1) continue;
            p -= t;
            if (t == 2) add(stmt, "fastfifo[" + Dec(p) + "]");
            if (t > 2) add(stmt, "fastfifo[" + Dec(p + t - 2) + ":" + Dec(p) + "]");
            add(stmt, InputBitName(b));
        }
        finish(stmt, braces);
    }
    if (fifos_.FifoBits > 0) {
        Line("    // " + Dec(fifos_.FifoBits) + "-bit FIFO" +
             (N_ > 1 ? " running at the output sampling rate" : ""));
        Empty();
        const bool braces = fifos_.FifoBits > 1;
        const std::string reg = N_ == 1 ? "fifo" : "slowfifo";
        ConcatText stmt(N_ == 1 ? "    assign nxt_fifo     = " : "    assign nxt_slowfifo = ",
                        braces, out_.LineEnd(), &out_);
        std::string e; // reused: no allocation per element
        // Each pair, taken from the last, supplies MaxStage+1 bits: its slice shifted by one, then
        // its source. With FifoBits 7 and a last pair of MaxStage 2, p becomes 4 and slowfifo[5:4]
        // is added.
        int64_t p = fifos_.FifoBits;
        for (auto it = fifos_.Pairs.rbegin(); it != fifos_.Pairs.rend(); ++it) {
            Tick();
            const int64_t t = it->MaxStage;
            p -= t + 1;
            if (t >= 1) {
                e.assign(reg);
                e += '[';
                if (t > 1) {
                    AppendDec(e, p + t - 1);
                    e += ':';
                }
                AppendDec(e, p);
                e += ']';
                add(stmt, e);
            }
            // The source is the fast FIFO's last stage for this bit when the bit has fast stages;
            // otherwise it is the input bit.
            if (it->Fast >= 1) {
                e.assign("fastfifo");
                // A one-bit fast FIFO is declared without a range in Wiring, so it is named bare.
                if (fifos_.FastFifoBits > 1) {
                    e += '[';
                    AppendDec(e, fifos_.FastBase[static_cast<size_t>(it->Bit)] + it->Fast - 1);
                    e += ']';
                }
                add(stmt, e);
            } else {
                add(stmt, InputBitName(it->Bit));
            }
        }
        finish(stmt, braces);
    }
}

} // namespace corvane::writing
