// The register statements: each registered signal's place in `pipeline` (the tags
// turn from stage counts into bit positions), and the statements that give the
// pipeline and FIFO registers their next values, built as text for the module body.

#include <algorithm>
#include <string>
#include <vector>

#include "verilog/module_text.h"
#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

template <class Visit> void ModuleWriter::ForEachRegisteredSignal(Visit&& visit) {
    // The registered signals in statement order: list order, each listed Wire with the
    // rest of its term chain, adders with their sum and then their carry; then the
    // Wires that nothing listed reaches.
    wireSeen_.assign(net_.Nodes.size(), 0);
    auto wire = [&](NodeId g) {
        if (wireSeen_[static_cast<size_t>(g)]) return;
        wireSeen_[static_cast<size_t>(g)] = 1;
        visit(g, uint8_t{0}, true);
    };
    for (NodeId id : net_.NodeList) {
        Tick();
        const BitNode& n = net_[id];
        if (n.Kind == NodeKind::Wire) {
            for (NodeId g = id; g != kNoNode && net_[g].Kind == NodeKind::Wire; g = net_[g].NextBit)
                wire(g);
        } else if (n.Kind == NodeKind::Inverter) {
            visit(id, uint8_t{0}, false);
        } else if (n.IsAdder()) {
            visit(id, uint8_t{0}, false);
            if (n.Used(1)) visit(id, uint8_t{1}, false);
        }
    }
    for (NodeId g : idx_.WireHeads) wire(g);
}

// The stages a signal is registered over: the longest of its copies for a Wire.
int64_t ModuleWriter::RegisteredLength(NodeId node, uint8_t select, bool isWire) const {
    // Stage counts still (the positions come after): never wide.
    if (!isWire) return std::max<int64_t>(net_[node].Out[select], 0);
    int64_t len = 0;
    for (NodeId c = node; c != kNoNode; c = net_[c].NextClone)
        len = std::max<int64_t>(len, net_[c].Out[0]);
    return len;
}

void ModuleWriter::AssignPipelinePositions() {
    // Two walks in the same order instead of a list of every signal: on a large filter
    // that list would outweigh the network. Each tag belongs to one signal, so a
    // length read in the second walk is the one the first walk summed.
    pipelineBits_ = 0;
    ForEachRegisteredSignal([&](NodeId node, uint8_t select, bool isWire) {
        if (__builtin_add_overflow(pipelineBits_, RegisteredLength(node, select, isWire),
                                   &pipelineBits_))
            throw SynthesisError("the pipelining register exceeds the 64-bit range");
    });
    int64_t p = pipelineBits_;
    chains_.clear();
    // A stage count becomes the bit of the last stage the signal needs; a used signal
    // that passes no stage is taken combinationally.
    auto retag = [&](BitRef r) {
        const int64_t tag = net_.Tag(r);
        if (tag > 0)
            net_.SetTag(r, tag + p - 1);
        else if (tag == kTagUsed)
            net_.SetTag(r, kTagCombinational);
    };
    ForEachRegisteredSignal([&](NodeId node, uint8_t select, bool isWire) {
        const int64_t length = RegisteredLength(node, select, isWire);
        p -= length;
        if (isWire) {
            for (NodeId c = node; c != kNoNode; c = net_[c].NextClone) retag({c, 0});
        } else {
            retag({node, select});
        }
        // Only the text needs the chains.
        if (length >= 1 && Writing()) chains_.push_back({node, select, isWire, length, p});
    });
    wireSeen_ = {};
}

void ModuleWriter::PipelineStatement() {
    if (pipelineBits_ <= 0) return;
    const bool braces = pipelineBits_ > 1;
    ConcatText stmt("    assign nxt_pipeline = ", braces, out_.LineEnd(), &out_);
    std::string e, source; // reused: no allocation per element
    for (size_t i = 0; i < chains_.size(); ++i) {
        Tick();
        const PipelineChain& s = chains_[i];
        const int64_t top = s.Position + s.Length; // p before the chain was placed
        if (s.Length >= 2) {
            e.assign("pipeline[");
            AppendDec(e, top - 2);
            if (s.Length > 2) {
                e += ':';
                AppendDec(e, top - s.Length);
            }
            e += ']';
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
            if (n.BothUsed()) {
                source += '[';
                AppendDec(source, s.Select);
                source += ']';
            }
        }
        const size_t charged = source.size();
        source += i + 1 < chains_.size() ? "," : braces ? "};" : ";";
        stmt.Add(source, i + 1 < chains_.size() ? charged : source.size());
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
        any = false;
        Line(stmt.Text());
        Empty();
    };
    const int64_t width = v_.InputWidth;
    if (layout_.FastFifoBits > 0) {
        Line("    // " + Dec(layout_.FastFifoBits) +
             "-bit FIFO running at the input sampling rate");
        Empty();
        const bool braces = layout_.FastFifoBits > 1;
        ConcatText stmt("    assign nxt_fastfifo = ", braces, out_.LineEnd(), &out_);
        int64_t p = layout_.FastFifoBits;
        for (int64_t b = width - 1; b >= 0; --b) {
            const int64_t t = layout_.FastMax[static_cast<size_t>(b)];
            if (t < 1) continue;
            p -= t;
            if (t == 2) add(stmt, "fastfifo[" + Dec(p) + "]");
            if (t > 2) add(stmt, "fastfifo[" + Dec(p + t - 2) + ":" + Dec(p) + "]");
            add(stmt, InputBitName(b));
        }
        finish(stmt, braces);
    }
    if (layout_.FifoBits > 0) {
        Line("    // " + Dec(layout_.FifoBits) + "-bit FIFO" +
             (N_ > 1 ? " running at the output sampling rate" : ""));
        Empty();
        const bool braces = layout_.FifoBits > 1;
        const std::string reg = N_ == 1 ? "fifo" : "slowfifo";
        ConcatText stmt(N_ == 1 ? "    assign nxt_fifo     = " : "    assign nxt_slowfifo = ",
                        braces, out_.LineEnd(), &out_);
        std::string e; // reused: no allocation per element
        int64_t p = layout_.FifoBits;
        for (auto it = layout_.Pairs.rbegin(); it != layout_.Pairs.rend(); ++it) {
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
            if (it->Fast >= 1) {
                e.assign("fastfifo");
                if (layout_.FastFifoBits > 1) {
                    e += '[';
                    AppendDec(e, layout_.FastBase[static_cast<size_t>(it->Bit)] + it->Fast - 1);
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
