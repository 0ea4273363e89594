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
    if (!isWire) return std::max<int64_t>(net_[node].Out[select], 0);
    int64_t len = 0;
    for (NodeId c = node; c != kNoNode; c = net_[c].NextClone) len = std::max(len, net_[c].Out[0]);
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
    auto retag = [&](int64_t& tag) {
        if (tag > 0)
            tag += p - 1;
        else if (tag == kTagUsed)
            tag = kTagCombinational;
    };
    ForEachRegisteredSignal([&](NodeId node, uint8_t select, bool isWire) {
        const int64_t length = RegisteredLength(node, select, isWire);
        p -= length;
        if (isWire) {
            for (NodeId c = node; c != kNoNode; c = net_[c].NextClone) retag(net_[c].Out[0]);
        } else {
            retag(net_[node].Out[select]);
        }
        // Only the text needs the chains.
        if (length >= 1 && Writing()) chains_.push_back({node, select, isWire, length, p});
    });
    wireSeen_ = {};
}

std::string ModuleWriter::PipelineStatement() {
    if (pipelineBits_ <= 0) return {};
    const bool braces = pipelineBits_ > 1;
    ConcatText stmt("    assign nxt_pipeline = ", braces, out_.LineEnd());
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
    return stmt.Text();
}

std::string ModuleWriter::FifoStatements() {
    const std::string_view eol = out_.LineEnd();
    std::string text;
    auto finish = [&](std::vector<std::string>& elems, ConcatText& stmt, bool braces) {
        for (size_t i = 0; i < elems.size(); ++i) {
            std::string e = std::move(elems[i]);
            e += i + 1 < elems.size() ? "," : (braces ? "};" : ";");
            stmt.Add(e);
        }
        text += stmt.Text();
        text += eol;
        text += eol;
    };
    const int64_t width = v_.InputWidth;
    if (layout_.FastFifoBits > 0) {
        text +=
            "    // " + Dec(layout_.FastFifoBits) + "-bit FIFO running at the input sampling rate";
        text += eol;
        text += eol;
        const bool braces = layout_.FastFifoBits > 1;
        ConcatText stmt("    assign nxt_fastfifo = ", braces, eol);
        std::vector<std::string> elems;
        int64_t p = layout_.FastFifoBits;
        for (int64_t b = width - 1; b >= 0; --b) {
            const int64_t t = layout_.FastMax[static_cast<size_t>(b)];
            if (t < 1) continue;
            p -= t;
            if (t == 2) elems.push_back("fastfifo[" + Dec(p) + "]");
            if (t > 2) elems.push_back("fastfifo[" + Dec(p + t - 2) + ":" + Dec(p) + "]");
            elems.push_back(InputBitName(b));
        }
        finish(elems, stmt, braces);
    }
    if (layout_.FifoBits > 0) {
        text += "    // " + Dec(layout_.FifoBits) + "-bit FIFO";
        if (N_ > 1) text += " running at the output sampling rate";
        text += eol;
        text += eol;
        const bool braces = layout_.FifoBits > 1;
        const std::string reg = N_ == 1 ? "fifo" : "slowfifo";
        ConcatText stmt(
            N_ == 1 ? "    assign nxt_fifo     = " : "    assign nxt_slowfifo = ", braces, eol);
        std::vector<std::string> elems;
        int64_t p = layout_.FifoBits;
        for (auto it = layout_.Pairs.rbegin(); it != layout_.Pairs.rend(); ++it) {
            Tick();
            const int64_t t = it->MaxStage;
            p -= t + 1;
            if (t == 1) elems.push_back(reg + "[" + Dec(p) + "]");
            if (t > 1) elems.push_back(reg + "[" + Dec(p + t - 1) + ":" + Dec(p) + "]");
            if (it->Fast >= 1) {
                std::string e = "fastfifo";
                if (layout_.FastFifoBits > 1)
                    e += "[" + Dec(layout_.FastBase[static_cast<size_t>(it->Bit)] + it->Fast - 1) +
                         "]";
                elems.push_back(e);
            } else {
                elems.push_back(InputBitName(it->Bit));
            }
        }
        finish(elems, stmt, braces);
    }
    return text;
}

} // namespace corvane::writing
