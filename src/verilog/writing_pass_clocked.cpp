// The clocked process that loads every register from its next value (or its reset
// value), and the end of the module.

#include <string>

#include "verilog/module_text.h"
#include "verilog/writing_pass_internal.h"

namespace corvane::writing {

// Only the FIFO register's loads are one statement per branch and need no begin/end; when the
// pipeline, the fast FIFO or the output register is present, both branches get begin/end.
void ModuleWriter::Clocked() {
    const bool havePipeline = layout_.PipelineBits > 0;
    const bool haveFast = fifos_.FastFifoBits > 0;
    const bool haveFifo = fifos_.FifoBits > 0;
    const bool outReg = OutputRegister();
    const bool grouped = havePipeline || haveFast || outReg;
    // Only registers that are declared get statements; no register, no process.
    if (InputPresent() && (haveFifo || havePipeline || outReg)) {
        const std::string& clk = p_.ClockName;
        const std::string& rst = p_.ResetName;
        Line("    // Synchronous elements in " + clk + " clock domain");
        Empty();
        std::string line = "    always @(posedge " + clk;
        // A reset name makes the reset asynchronous and active low. The process also wakes on its
        // falling edge and first loads each present register with its reset value. The clocked
        // loads then follow the else.
        if (!rst.empty()) {
            Line(line + " or negedge " + rst + ")");
            Line("    if (!" + rst + ")" + (grouped ? " begin" : ""));
            if (haveFast) Line(ResetStatement("        fastfifo        <= ", reset_.Fast));
            if (haveFifo) {
                Line(ResetStatement(N_ == 1 ? "        fifo            <= "
                                            : "        slowfifo        <= ",
                                    reset_.Fifo));
            }
            if (havePipeline) Line(ResetStatement("        pipeline        <= ", reset_.Pipeline));
            if (outReg) {
                std::string buf = "        " + p_.OutputName;
                // Padding to 23 and then the space put "<=" at column 24, where the fixed register
                // names have it.
                PadLine(buf, 23);
                Line(ResetStatement(buf + " <= ", reset_.Out));
            }
            line = std::string("    ") + (grouped ? "end " : "") + "else";
        } else {
            line += ")";
        }
        // At full rate an input clock enable gates every load. When decimating without a fast
        // FIFO, the output enable gates the whole process. With a fast FIFO the process runs on
        // every clock, and the enables are written per register below.
        if (N_ == 1 && !p_.CeInName.empty()) line += " if (" + p_.CeInName + ")";
        if (N_ != 1 && !haveFast) line += " if (" + p_.CeOutName + ")";
        if (grouped) line += " begin";
        Line(line);

        // prefix and filler keep "<=" at column 24 inside a nested if: prefix adds four spaces of
        // indent and filler removes four, so 4+8+8+4 equals 8+8+4+4.
        std::string prefix, filler = "    ";
        if (haveFast) {
            if (N_ > 1 && !p_.CeInName.empty()) {
                Line("        if (" + p_.CeInName + ")");
                prefix = "    ";
                filler.clear();
            }
            Line(prefix + "        fastfifo    " + filler + "<= nxt_fastfifo;");
        }
        // The input-enable guard held only the fast FIFO's single statement, so the alignment goes
        // back to plain.
        prefix.clear();
        filler = "    ";
        if (haveFifo) {
            if (N_ == 1) {
                Line("        fifo            <= nxt_fifo;");
            } else {
                if (haveFast) {
                    prefix = "    ";
                    filler.clear();
                    // When decimating with a fast FIFO, the slow registers load under the output
                    // enable; begin opens only when the pipeline or the output register also
                    // follows inside it.
                    Line("        if (" + p_.CeOutName + ")" +
                         (havePipeline || outReg ? " begin" : ""));
                }
                Line(prefix + "        slowfifo    " + filler + "<= nxt_slowfifo;");
            }
        }
        if (havePipeline) Line(prefix + "        pipeline    " + filler + "<= nxt_pipeline;");
        if (outReg) {
            std::string buf = prefix + "        " + p_.OutputName;
            PadLine(buf, 23);
            Line(buf + " <= nxt_out;");
        }
        if ((havePipeline || outReg) && haveFast && N_ > 1) Line("        end");
        if (grouped) Line("    end");
        Empty();
    }
    // The module end is written whether or not a process was written.
    Line(Banner("END OF THIS MODULE"));
    Empty();
    Line("endmodule");
}

} // namespace corvane::writing
