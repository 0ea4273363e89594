// The combinational logic: the functions of the adder kinds in use, then one
// continuous assignment per used Inverter and adder of the network, in list order.

#include <array>
#include <string>
#include <vector>

#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

namespace {

// The section's comment and the function of every adder kind that some cell uses.
void AdderFunctions(TextEmitter& out, const std::array<bool, kFunctionCount>& used, bool inList) {
    out.Line("    // Combinatorial logic of the constant multiplications and adder tree");
    out.Empty();
    struct Definition {
        const char* Comment;
        const char* Head;
        int Inputs;
        const char* Body;
    };
    const std::array<Definition, kFunctionCount> defs{{
        {"    // Half-adder", "    function [1:0] HA", 2,
         "        HA              = {1'b0,a} + {1'b0,b};"},
        // One addition of three operands: the form with a carry-in trick leaves a
        // bit of its temporary unused, which lint tools reject.
        {"    // Full-adder", "    function [1:0] FA", 3,
         "        FA              = {1'b0,a} + {1'b0,b} + {1'b0,c};"},
        {"    // Half-adder, only sum output used", "    function [0:0] HA_S", 2,
         "        HA_S            = a ^ b;"},
        {"    // Full-adder, only sum output used", "    function [0:0] FA_S", 3,
         "        FA_S            = a ^ b ^ c;"},
        {"    // Half-adder, only carry output used", "    function [0:0] HA_C", 2,
         "        HA_C            = a & b;"},
        {"    // Full-adder, only carry output used", "    function [0:0] FA_C", 3,
         "        FA_C            = (a & b) | ((a | b) & c);"},
    }};
    for (int f = 0; f < kFunctionCount; ++f) {
        if (!used[static_cast<size_t>(f)]) continue;
        const Definition& d = defs[static_cast<size_t>(f)];
        out.Line(d.Comment);
        out.Line(std::string(d.Head) + (inList ? "(" : ";"));
        if (inList) {
            out.Line("    input a,");
            out.Line(d.Inputs == 2 ? "    input b);" : "    input b,");
            if (d.Inputs == 3) out.Line("    input c);");
        } else {
            out.Line("    input a;");
            out.Line("    input b;");
            if (d.Inputs == 3) out.Line("    input c;");
        }
        out.Line(d.Body);
        out.Line("    endfunction");
        out.Empty();
    }
}

} // namespace

void ModuleWriter::Cells() {
    std::array<bool, kFunctionCount> used{};
    for (NodeId id : net_.NodeList) {
        const BitNode& n = net_[id];
        if (n.IsAdder() && n.AnyUsed()) used[FunctionOf(n)] = true;
    }
    static constexpr std::array<const char*, kFunctionCount> kFunctionNames{"HA",   "FA",   "HA_S",
                                                                            "FA_S", "HA_C", "FA_C"};

    // "    assign ", a name padded, "= FA_S(", three names and ");".
    static_assert(11 + kSignalNameChars + 7 + 3 * kSignalNameChars + 4 <= 256);
    bool first = true;
    // Each cell's line: "    assign <left>", padded to 24 characters, then
    // "= <right>;", gathered whole and then appended.
    const std::vector<NodeId>& list = net_.NodeList;
    for (size_t i = 0; i < list.size(); ++i) {
        Tick();
        PrefetchAhead(list, i);
        const BitNode& n = net_[list[i]];
        const bool isUsed = n.Used(0) || (n.IsAdder() && n.Used(1));
        if (!isUsed || n.Kind == NodeKind::InputBit || n.Kind == NodeKind::Wire) continue;
        if (first) {
            AdderFunctions(out_, used, p_.PortDeclsInList);
            first = false;
        }
        LineText line;
        line += "    assign ";
        if (n.Kind == NodeKind::Inverter) {
            AppendSignalName(line, n.In[0], true);
            line.PadTo(24);
            line += "= ~";
            AppendSignalName(line, n.In[0], false);
        } else {
            line += "sum";
            line.AppendNumber(n.Number);
            line.PadTo(24);
            line += "= ";
            line += kFunctionNames[static_cast<size_t>(FunctionOf(n))];
            line += '(';
            for (int k = 0; k < n.OperandCount(); ++k) {
                if (k > 0) line += ',';
                AppendSignalName(line, n.In[static_cast<size_t>(k)], false);
            }
            line += ')';
        }
        line += ';';
        out_.Append(line.View());
        out_.EndLine();
    }
    if (!first) Empty();
}

} // namespace corvane::writing
