#!/usr/bin/env python3
"""FPGA comparison rig: Corvane's bit-level modules against word-level adder trees.

For each filter it writes
  beh    behavioural reference: symmetric pre-add, one sum of `*` products
  ct0    word-level tree: canonical-signed-digit terms summed by a balanced tree of two-input
         adders of exact width, each adder a kept submodule, no register inside
  ct1    the same tree with a register after every adder
  cv30   corvane-cli --max-levels 30
  cv4    corvane-cli --max-levels 4
  cvf0   corvane-cli --target fpga --max-adder-depth 0
  cvf1   corvane-cli --target fpga --max-adder-depth 1
(and with --variants a few more structures, see VARIANTS), checks every module against a
Python model of the filter in Icarus, synthesises it with Yosys for xc7 (synth_xilinx -nodsp)
and for iCE40 (synth_ice40, then nextpnr-ice40 --hx8k --package ct256 over several seeds) and
prints the comparison, the goal checks of the fpga target against the trees and corvane-cli's
own cost estimate against Yosys's counts. A module that fails its simulation gets no figures.

All modules: 12-bit signed input, registered input and output, full-precision output, no
reset, no clock enable, ports clk / in / out.
"""

import argparse
import hashlib
import concurrent.futures as cf
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

IN_BITS = 12
# Changes whenever what the rig measures of a module changes (--reuse compares it).
RIG_VERSION = 2
IN_MIN = -(1 << (IN_BITS - 1))
IN_MAX = (1 << (IN_BITS - 1)) - 1


# ------------------------------------------------------------------------------------------
# Filters


def windowed_sinc(taps, cutoff):
    """Hamming-windowed sinc low-pass, cut-off in cycles per sample."""
    mid = (taps - 1) / 2
    h = []
    for n in range(taps):
        t = n - mid
        s = 2 * cutoff if t == 0 else math.sin(2 * math.pi * cutoff * t) / (math.pi * t)
        w = 0.54 - 0.46 * math.cos(2 * math.pi * n / (taps - 1))
        h.append(s * w)
    return h


def quantise_peak(real, bits):
    """Signed integers of `bits` bits, the largest magnitude 2^(bits-1)-1; rounding half away
    from zero (the rule of corvane-cli --scale peak)."""
    s = ((1 << (bits - 1)) - 1) / max(abs(r) for r in real)
    out = []
    for r in real:
        v = r * s
        out.append(int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1))
    return out


def windowed_bandpass(taps, low, high):
    """Hamming-windowed band-pass: the low-pass at `high` minus the low-pass at `low`."""
    return [h - l for h, l in zip(windowed_sinc(taps, high), windowed_sinc(taps, low))]


FILTERS = {
    # name: (description, taps, coefficient bits, cut-off); a cut-off of 0.25 is a half-band
    "a": ("31-tap low-pass, 12-bit coefficients", 31, 12, 0.09),
    "b": ("63-tap low-pass, 16-bit coefficients", 63, 16, 0.06),
    "c": ("15-tap half-band, 12-bit coefficients", 15, 12, 0.25),
}


def held_out_filters():
    """Six filters that no structure was tuned on, chosen here from a fixed seed: two each of
    low-pass, band-pass (cut-offs as a pair) and half-band, 23 to 127 taps, 10- to 18-bit
    coefficients. The tap counts and widths are spread over their whole ranges (one of each
    end) and dealt out to the kinds at random, so no kind gets only small or only large
    filters. A half-band has 4k + 3 taps, so that its outermost taps are not zero."""
    rng = random.Random(2112)
    kinds = ["low-pass", "band-pass", "half-band"] * 2
    rng.shuffle(kinds)
    spans = [(23, 40), (41, 58), (59, 76), (77, 94), (95, 112), (113, 127)]
    tap_counts = [rng.randint(lo, hi) for lo, hi in spans]
    tap_counts[0], tap_counts[-1] = 23, 127
    rng.shuffle(tap_counts)
    widths = [10, 18] + [rng.randint(11, 17) for _ in range(4)]
    rng.shuffle(widths)
    out = {}
    for name, kind, taps, bits in zip("defghi", kinds, tap_counts, widths):
        if kind == "half-band":
            taps = taps - (taps - 3) % 4
            cut = 0.25
        else:
            taps |= 1  # odd: a centre tap, symmetric coefficients
            if kind == "low-pass":
                cut = round(rng.uniform(0.04, 0.2), 3)
            else:
                lo = round(rng.uniform(0.05, 0.25), 3)
                cut = (lo, round(lo + rng.uniform(0.05, 0.15), 3))
        what = (f"{cut[0]}..{cut[1]}" if isinstance(cut, tuple) else f"{cut}")
        out[name] = (f"{taps}-tap {kind} ({what}), {bits}-bit coefficients", taps, bits, cut)
    return out


HELD_OUT = held_out_filters()
FILTERS.update(HELD_OUT)
# Named sets for --filters.
FILTER_SETS = {"seen": "abc", "held": "".join(HELD_OUT), "all": "abc" + "".join(HELD_OUT)}


def filter_coefficients(name):
    _, taps, bits, cutoff = FILTERS[name]
    if isinstance(cutoff, tuple):
        return quantise_peak(windowed_bandpass(taps, *cutoff), bits)
    c = quantise_peak(windowed_sinc(taps, cutoff), bits)
    if cutoff == 0.25:
        # A half-band's even offsets from the centre are zero in theory; rounding noise there
        # must not survive.
        mid = taps // 2
        c = [0 if (k - mid) % 2 == 0 and k != mid else v for k, v in enumerate(c)]
    return c


def output_range(coefs):
    lo = sum(min(c * IN_MIN, c * IN_MAX) for c in coefs)
    hi = sum(max(c * IN_MIN, c * IN_MAX) for c in coefs)
    return lo, hi


def signed_width(lo, hi):
    """Bits of the two's-complement word that holds every value in [lo, hi]."""
    w = 1
    while not (-(1 << (w - 1)) <= lo and hi <= (1 << (w - 1)) - 1):
        w += 1
    return w


def csd(value):
    """Canonical signed digits of an integer: [(sign, shift)], no two adjacent non-zero."""
    digits = []
    v, shift = value, 0
    while v != 0:
        if v & 1:
            d = 2 - (v & 3)  # +1 when v = 1 mod 4, -1 when v = 3 mod 4
            digits.append((d, shift))
            v -= d
        v >>= 1
        shift += 1
    return digits


# ------------------------------------------------------------------------------------------
# Verilog: behavioural reference


def delay_line(lines, taps):
    """Input register d0 and the tap registers d1..d(taps-1)."""
    for k in range(taps):
        lines.append(f"    reg signed [{IN_BITS - 1}:0] d{k};")
    lines.append("    always @(posedge clk) begin")
    lines.append("        d0 <= in;")
    for k in range(1, taps):
        lines.append(f"        d{k} <= d{k - 1};")
    lines.append("    end")


def symmetric_pairs(coefs):
    """[(coefficient, k, mirror k or None)]: each distinct product once, zeros left out."""
    n = len(coefs)
    if coefs != coefs[::-1]:
        return [(c, k, None) for k, c in enumerate(coefs) if c != 0]
    pairs = []
    for k in range((n + 1) // 2):
        if coefs[k] == 0:
            continue
        pairs.append((coefs[k], k, None if k == n - 1 - k else n - 1 - k))
    return pairs


def gen_behavioural(mod, coefs):
    lo, hi = output_range(coefs)
    w = signed_width(lo, hi)
    lines = [f"module {mod}(clk, in, out);", "    input clk;",
             f"    input [{IN_BITS - 1}:0] in;", f"    output reg signed [{w - 1}:0] out;"]
    delay_line(lines, len(coefs))
    prods = []
    for c, k, m in symmetric_pairs(coefs):
        if m is None:
            prods.append(f"{'-' if c < 0 else ''}{w}'sd{abs(c)} * d{k}")
        else:
            lines.append(f"    wire signed [{IN_BITS}:0] p{k} = d{k} + d{m};")
            prods.append(f"{'-' if c < 0 else ''}{w}'sd{abs(c)} * p{k}")
    lines.append("    always @(posedge clk)")
    lines.append("        out <= " + "\n             + ".join(prods) + ";")
    lines.append("endmodule")
    return "\n".join(lines) + "\n", 1


# ------------------------------------------------------------------------------------------
# Verilog: word-level adder trees


class Node:
    """A word in the tree. Its value is sign * V * 2^shift, V the `width`-bit signed word
    `name`; [lo, hi] bounds V (the full range of the word once it was cut to the output)."""

    def __init__(self, name, width, shift, sign, lo, hi, stage=0):
        self.name, self.width, self.shift, self.sign = name, width, shift, sign
        self.lo, self.hi = lo, hi
        self.stage = stage  # registers between the tap registers and this word

    def like(self, name, shift=None, sign=None):
        """The same word under another name, or used at another shift or sign."""
        return Node(name, self.width, self.shift if shift is None else shift,
                    self.sign if sign is None else sign, self.lo, self.hi, self.stage)


ADDER_MODULES = {
    # Two-input adder or subtractor of exact width; a kept submodule so that synthesis maps
    # it on its own onto a carry chain and cannot merge the tree back into one sum.
    "add2": """(* keep_hierarchy *)
module ct_add2 #(parameter WA = 1, WB = 1, WO = 1, SUB = 0) (a, b, o);
    input signed [WA-1:0] a;
    input signed [WB-1:0] b;
    output signed [WO-1:0] o;
    generate
        if (SUB) assign o = a - b;
        else     assign o = a + b;
    endgenerate
endmodule
""",
}


ADDER_MODULES["add3"] = """(* keep_hierarchy *)
module ct_add3 #(parameter WA = 1, WB = 1, WC = 1, WO = 1, CIN = 0, M0 = 0,
                 parameter [63:0] INIT = 64'h0) (a, b, c, o);
    // o = a + b + c (b and c inverted inside the LUTs when subtracted, the +1s as carry-in
    // and as the carry-save bit of bit 0): per bit one LUT6_2, whose O5 is the majority of
    // the three input bits (the carry-save word, fed to the next bit) and whose O6 the sum
    // of the three bits and the previous bit's majority, on the CARRY4 chain.
    input signed [WA-1:0] a;
    input signed [WB-1:0] b;
    input signed [WC-1:0] c;
    output [WO-1:0] o;
    localparam N4 = (WO + 3) / 4;
    wire signed [WO-1:0] ae = a;
    wire signed [WO-1:0] be = b;
    wire signed [WO-1:0] ce = c;
    wire [4*N4-1:0] s, co, so;
    wire [4*N4:0] m;
    assign m[0] = M0;
    genvar i;
    generate
        for (i = 0; i < 4 * N4; i = i + 1) begin : bits
            if (i < WO) begin : used
                LUT6_2 #(.INIT(INIT)) lut(.I0(ae[i]), .I1(be[i]), .I2(ce[i]), .I3(m[i]),
                                         .I4(1'b0), .I5(1'b1), .O6(s[i]), .O5(m[i + 1]));
            end else begin : pad
                assign s[i] = 1'b0;
                assign m[i + 1] = 1'b0;
            end
        end
        for (i = 0; i < N4; i = i + 1) begin : chain
            if (i == 0) begin : first
                CARRY4 c4(.CI(1'b0), .CYINIT(CIN[0]), .DI(m[3:0]), .S(s[3:0]), .O(so[3:0]),
                          .CO(co[3:0]));
            end else begin : next
                CARRY4 c4(.CI(co[4 * i - 1]), .CYINIT(1'b0), .DI(m[4 * i + 3:4 * i]),
                          .S(s[4 * i + 3:4 * i]), .O(so[4 * i + 3:4 * i]),
                          .CO(co[4 * i + 3:4 * i]));
            end
        end
    endgenerate
    assign o = so[WO-1:0];
endmodule
"""

# Simulation models of the two xc7 primitives the ternary adder instantiates (their
# documented behaviour), for Icarus only; Yosys brings its own.
XC7_SIM_MODELS = """module LUT6_2(output O6, output O5, input I0, I1, I2, I3, I4, I5);
    parameter [63:0] INIT = 0;
    wire [5:0] idx = {I5, I4, I3, I2, I1, I0};
    assign O6 = INIT[idx];
    assign O5 = INIT[{1'b0, idx[4:0]}];
endmodule
module CARRY4(output [3:0] CO, output [3:0] O, input CI, input CYINIT, input [3:0] DI, S);
    assign O = S ^ {CO[2:0], CI | CYINIT};
    assign CO[0] = S[0] ? CI | CYINIT : DI[0];
    assign CO[1] = S[1] ? CO[0] : DI[1];
    assign CO[2] = S[2] ? CO[1] : DI[2];
    assign CO[3] = S[3] ? CO[2] : DI[3];
endmodule
"""


def add3_init(nb, nc):
    """LUT6_2 contents for I0..I3 = a, b, c, previous majority (I4 = 0, I5 = 1): O5 the
    majority of a, b^nb, c^nc, O6 their sum bit with the previous majority."""
    init = 0
    for idx in range(32):
        a, b, c, m = idx & 1, (idx >> 1 & 1) ^ nb, (idx >> 2 & 1) ^ nc, idx >> 3 & 1
        init |= (a + b + c >= 2) << idx
        init |= (a ^ b ^ c ^ m) << (32 + idx)
    return init


class TreeWriter:
    """Balanced tree of two-input word adders over the CSD terms of the (pre-added) taps.

    registered: a register after every adder (and on every word that waits for the others of
    its level); otherwise the tree is combinational between the tap registers and `out`.
    style: 'sub' each adder a kept submodule; 'flat' each adder its own assign into a kept
    wire (synthesis merges those back, kept only to show it)."""

    def __init__(self, mod, coefs, registered, style="sub", order="index", arity=2):
        self.mod, self.coefs, self.registered = mod, coefs, registered
        self.style, self.order, self.arity = style, order, arity
        lo, hi = output_range(coefs)
        self.out_width = signed_width(lo, hi)
        self.decls, self.body, self.regs = [], [], []
        self.count = 0
        self.adder_bits = 0
        self.adders = 0
        self.stage = 0

    def fresh(self, prefix):
        self.count += 1
        return f"{prefix}{self.count}"

    def cap(self, shift):
        # Bits at or above the output width are never looked at: every word is kept modulo
        # 2^out_width, which keeps the sum exact.
        return max(1, self.out_width - shift)

    def emit_adder(self, a_expr, wa, b_expr, wb, wo, sub):
        """o = a +/- b, both signed, o of wo bits; returns the name of the result word."""
        o = self.fresh("s")
        self.adders += 1
        self.adder_bits += wo
        self.decls.append(f"    wire signed [{wo - 1}:0] {o};")
        if self.style == "sub":
            self.body.append(f"    ct_add2 #(.WA({wa}), .WB({wb}), .WO({wo}), .SUB({int(sub)})) "
                             f"u_{o}(.a({a_expr}), .b({b_expr}), .o({o}));")
        else:
            self.decls[-1] = f"    (* keep *) wire signed [{wo - 1}:0] {o};"
            # A part-select is unsigned: $signed keeps the sign extension of the operands.
            self.body.append(f"    assign {o} = $signed({a_expr}) {'-' if sub else '+'} "
                             f"$signed({b_expr});")
        return o

    def register(self, node):
        if not self.registered:
            return node
        r = self.fresh("r")
        self.decls.append(f"    reg signed [{node.width - 1}:0] {r};")
        self.regs.append(f"        {r} <= {node.name};")
        n = node.like(r)
        n.stage = node.stage + 1
        return n

    def slice_expr(self, node, lsb):
        """Signed node.V >>> lsb as an expression and its width."""
        if lsb == 0:
            return node.name, node.width
        if lsb >= node.width:
            return f"{node.name}[{node.width - 1}]", 1
        return f"{node.name}[{node.width - 1}:{lsb}]", node.width - lsb

    def combine(self, a, b, root=False):
        if a.shift > b.shift or (a.shift == b.shift and a.sign < b.sign):
            # At equal shifts the positive word is the minuend: the sum stays positive.
            a, b = b, a
        d = b.shift - a.shift
        sub = a.sign != b.sign
        if root and a.sign < 0 < b.sign:
            return self.subtract_whole(b, a)
        # The low d bits of a pass by the adder; the adder sums (a >>> d) +/- b.
        if sub:
            lo, hi = a.lo - (b.hi << d), a.hi - (b.lo << d)
        else:
            lo, hi = a.lo + (b.lo << d), a.hi + (b.hi << d)
        hlo, hhi = lo >> d, hi >> d
        wh = min(signed_width(hlo, hhi), self.cap(b.shift))
        ax, wa = self.slice_expr(a, d)
        s = self.emit_adder(ax, wa, b.name, b.width, wh, sub)
        if wh == self.cap(b.shift):
            hlo, hhi = -(1 << (wh - 1)), (1 << (wh - 1)) - 1
        return self.pass_low(a, d, Node(s, wh, a.shift, a.sign, hlo, hhi,
                                        max(a.stage, b.stage)))

    def subtract_whole(self, b, a):
        """(b << d) - a over the whole width, for a root whose lowest word is negative: d
        more adder bits instead of a negation of the whole sum."""
        d = b.shift - a.shift
        lo, hi = (b.lo << d) - a.hi, (b.hi << d) - a.lo
        w = min(signed_width(lo, hi), self.cap(a.shift))
        bx = b.name if d == 0 else f"{{{b.name}, {d}'b0}}"
        s = self.emit_adder(bx, b.width + d, a.name, a.width, w, True)
        if w == self.cap(a.shift):
            lo, hi = -(1 << (w - 1)), (1 << (w - 1)) - 1
        return Node(s, w, a.shift, 1, lo, hi, max(a.stage, b.stage))

    def combine3(self, a, b, c):
        a, b, c = sorted((a, b, c), key=lambda n: n.shift)
        d, e = b.shift - a.shift, c.shift - b.shift
        nb, nc = int(b.sign != a.sign), int(c.sign != a.sign)
        lo, hi = a.lo, a.hi
        for n, neg, sh in ((b, nb, d), (c, nc, d + e)):
            lo += (-n.hi if neg else n.lo) << sh
            hi += (-n.lo if neg else n.hi) << sh
        hlo, hhi = lo >> d, hi >> d
        wh = min(signed_width(hlo, hhi), self.cap(b.shift))
        ax, wa = self.slice_expr(a, d)
        cx, wc = (c.name, c.width) if e == 0 else (f"{{{c.name}, {e}'b0}}", c.width + e)
        o = self.fresh("s")
        self.adders += 1
        self.adder_bits += wh
        self.decls.append(f"    wire signed [{wh - 1}:0] {o};")
        self.body.append(
            f"    ct_add3 #(.WA({wa}), .WB({b.width}), .WC({wc}), .WO({wh}), "
            f".CIN({int(nb or nc)}), .M0({int(nb and nc)}), .INIT(64'h{add3_init(nb, nc):016x})) "
            f"u_{o}(.a({ax}), .b({b.name}), .c({cx}), .o({o}));")
        if wh == self.cap(b.shift):
            hlo, hhi = -(1 << (wh - 1)), (1 << (wh - 1)) - 1
        return self.pass_low(a, d, Node(o, wh, a.shift, a.sign, hlo, hhi,
                                        max(a.stage, b.stage, c.stage)))

    def pass_low(self, a, d, high):
        """high * 2^d with the low d bits of a below it."""
        if d == 0:
            return high
        if a.width >= d:
            low = f"{a.name}[{d - 1}:0]"
        else:
            low = "{" + f"{{{d - a.width}{{{a.name}[{a.width - 1}]}}}}, {a.name}" + "}"
        t = self.fresh("t")
        w = high.width + d
        self.decls.append(f"    wire signed [{w - 1}:0] {t} = {{{high.name}, {low}}};")
        return Node(t, w, a.shift, a.sign, high.lo << d, (high.hi << d) + (1 << d) - 1,
                    high.stage)

    def negate(self, node):
        """0 - node, for a tree whose lowest word came out negative."""
        w = min(signed_width(-node.hi, -node.lo), self.cap(node.shift))
        s = self.emit_adder(f"{1}'sd0", 1, node.name, node.width, w, True)
        return Node(s, w, node.shift, 1, -node.hi, -node.lo, node.stage)

    def leaves(self):
        taps = len(self.coefs)
        terms = []
        for c, k, m in symmetric_pairs(self.coefs):
            if m is None:
                src = Node(f"d{k}", IN_BITS, 0, 1, IN_MIN, IN_MAX)
            else:
                p = self.emit_adder(f"d{k}", IN_BITS, f"d{m}", IN_BITS, IN_BITS + 1, False)
                src = Node(p, IN_BITS + 1, 0, 1, 2 * IN_MIN, 2 * IN_MAX)
            for sign, shift in csd(c):
                terms.append((k, sign, shift, src))
        if self.order == "shift":
            terms.sort(key=lambda t: (t[2], t[0]))
        pre_added = any(m is not None for _, _, m in symmetric_pairs(self.coefs))
        nodes = [Node(src.name, src.width, shift, sign, src.lo, src.hi)
                 for _, sign, shift, src in terms]
        return nodes, pre_added and taps > 1

    def write(self):
        taps = len(self.coefs)
        nodes, pre_added = self.leaves()
        latency = 1
        if self.registered and pre_added:
            nodes = self.register_sources(nodes)
            latency += 1
        while len(nodes) > 1:
            nxt = []
            i = 0
            while i < len(nodes):
                group = nodes[i:i + self.arity]
                i += self.arity
                if len(group) == 3:
                    nxt.append(self.combine3(*group))
                elif len(group) == 2:
                    nxt.append(self.combine(*group, root=len(nodes) == 2))
                else:
                    nxt.append(group[0])
            nodes = nxt
            if len(nodes) > 1 and self.registered:
                nodes = [self.register(n) for n in nodes]
                latency += 1
        root = nodes[0]
        if root.sign < 0:
            root = self.negate(root)
        w = self.out_width
        lines = [f"module {self.mod}(clk, in, out);", "    input clk;",
                 f"    input [{IN_BITS - 1}:0] in;", f"    output reg signed [{w - 1}:0] out;"]
        delay_line(lines, taps)
        lines += self.decls
        lines += self.body
        value = self.aligned(root, w)
        lines.append("    always @(posedge clk) begin")
        lines += self.regs
        lines.append(f"        out <= {value};")
        lines.append("    end")
        lines.append("endmodule")
        return "\n".join(lines) + "\n" + self.library(), latency

    def register_sources(self, nodes):
        """Registers each distinct pre-added word once (terms of one tap share it)."""
        done = {}
        out = []
        for n in nodes:
            if n.name not in done:
                done[n.name] = self.register(Node(n.name, n.width, 0, 1, n.lo, n.hi))
            r = done[n.name]
            out.append(Node(r.name, r.width, n.shift, n.sign, n.lo, n.hi))
        return out

    def aligned(self, root, w):
        """The root word shifted into place and cut or extended to the output width."""
        word = root.name
        width = root.width
        if width + root.shift > w:
            width = w - root.shift
            word = f"{root.name}[{width - 1}:0]"
        ext = w - root.shift - width
        parts = []
        if ext > 0:
            parts.append(f"{{{ext}{{{root.name}[{root.width - 1}]}}}}")
        parts.append(word)
        if root.shift > 0:
            parts.append(f"{root.shift}'d0")
        return "{" + ", ".join(parts) + "}" if len(parts) > 1 else word

    def library(self):
        if self.style != "sub":
            return ""
        return ADDER_MODULES["add2"] + (ADDER_MODULES["add3"] if self.arity == 3 else "")


def gen_tree(mod, coefs, registered, style="sub", order="index", arity=2):
    tw = TreeWriter(mod, coefs, registered, style, order, arity)
    text, latency = tw.write()
    return text, latency, {"adders": tw.adders, "adder_bits": tw.adder_bits}


# ------------------------------------------------------------------------------------------
# Word-level sums over Corvane's shared terms (a model of the engine's front half)


def recode(c):
    """Corvane's minimum-weight signed digits of c: [(sign, position)], least significant
    first (3 = 2 + 1 and 13 = 16 - 2 - 1, unlike the non-adjacent form)."""
    v, carry, digits = c & ((1 << 64) - 1), 0, []
    for pos in range(64):
        if not carry and not v:
            break
        b0, b1, b2, b3 = v & 1, v >> 1 & 1, v >> 2 & 1, v >> 3 & 1
        if b0 != carry:
            carry = b1
            if b2 != b1 and b3 != b1:
                carry = 1 - b1
            digits.append((-1 if carry else 1, pos))
        v >>= 1
    return digits


class SharedTerms:
    """Pattern sharing as Corvane does it: every subset of two or more digits of a term is a
    pattern (made independent of shift and overall sign); the longest pattern that occurs at
    least twice without overlap, then the most frequent, then the earliest found, becomes a
    shared term, whose own patterns join the search.

    terms[i] = {"digits": [(sign, pos)], "shared": set of digit indices taken over,
    "uses": [(user, pos, sign)] for shared terms, "tap": d for coefficient terms}."""

    def __init__(self, coefs):
        self.terms = [{"digits": recode(c), "shared": set(), "uses": None, "tap": d}
                      for d, c in enumerate(coefs)]
        self.cands = []  # [key, occurrences [(term, frozenset of digit indices)]]
        for t in range(len(self.terms)):
            self.enumerate(t)
        self.select()

    def enumerate(self, t):
        digits = self.terms[t]["digits"]
        n = len(digits)
        for mask in range(1, 1 << n):
            sel = [i for i in range(n) if mask >> i & 1]
            if len(sel) < 2:
                continue
            s0, p0 = digits[sel[0]]
            key = tuple((digits[i][1] - p0, digits[i][0] * s0) for i in sel[1:])
            occ = frozenset(sel)
            for cand in self.cands:
                if cand[0] == key:
                    if not any(u == t and o & occ for u, o in cand[1]):
                        cand[1].insert(0, (t, occ))
                    break
            else:
                at = next((i for i, c in enumerate(self.cands) if len(c[0]) < len(key)),
                          len(self.cands))
                self.cands.insert(at, [key, [(t, occ)]])

    def select(self):
        while self.cands:
            best, i = None, 0
            while i < len(self.cands) and (best is None or
                                           len(self.cands[i][0]) >= len(best[0])):
                c = self.cands[i]
                if len(c[1]) <= 1:
                    del self.cands[i]
                    continue
                if best is None or len(c[1]) > len(best[1]):
                    best = c
                i += 1
            if best is None:
                break
            self.cands.remove(best)
            uses = []
            for u, occ in best[1]:
                self.terms[u]["shared"] |= occ
                sign, pos = self.terms[u]["digits"][min(occ)]
                uses.append((u, pos, sign))
                for c in self.cands:
                    c[1] = [(v, o) for v, o in c[1] if not (v == u and o & occ)]
            min_pos = min(p for _, p, _ in uses)
            digits = [(1, min_pos)] + [(sg, min_pos + rp) for rp, sg in best[0]]
            self.terms.append({"digits": digits, "shared": set(),
                               "uses": [(u, p - min_pos, sg) for u, p, sg in uses],
                               "tap": None})
            self.enumerate(len(self.terms) - 1)

    def final_digits(self):
        """(term, position, sign) of every digit that the output sum adds itself."""
        return [(t, pos, sg) for t, term in enumerate(self.terms)
                for i, (sg, pos) in enumerate(term["digits"]) if i not in term["shared"]]

    def weights(self, t):
        """The term's value as {tap: weight}."""
        term = self.terms[t]
        if term["uses"] is None:
            return {term["tap"]: 1}
        w = {}
        for u, p, sg in term["uses"]:
            for d, v in self.weights(u).items():
                w[d] = w.get(d, 0) + sg * (v << p)
        return w


class SharedTreeWriter(TreeWriter):
    """Every shared term's sum and the output sum as trees of two-input word adders, each
    adder as wide as its exact range. Operands are paired by arrival (the two earliest
    first, equal arrival in list order), so that with a register after every adder a late
    word waits in as few registers as possible."""

    def __init__(self, mod, coefs, registered, arity=2, order="index"):
        super().__init__(mod, coefs, registered, "sub", order, arity)
        self.delayed = {}

    def delay(self, node, stage):
        while node.stage < stage:
            key = (node.name, node.stage + 1)
            if key not in self.delayed:
                self.delayed[key] = self.register(node.like(node.name, 0, 1))
            r = self.delayed[key]
            node = node.like(r.name)
            node.stage = r.stage
        return node

    def sum(self, operands, root=False):
        ops = list(operands)
        while len(ops) > 1:
            k = 3 if self.arity == 3 and len(ops) >= 3 else 2
            # Arrival: the register stage, or without registers the adder depth.
            arrival = [n.stage if self.registered else getattr(n, "depth", 0) for n in ops]
            if self.order == "shift":
                order = sorted(range(len(ops)), key=lambda i: (arrival[i], ops[i].shift, i))
            else:
                order = sorted(range(len(ops)), key=lambda i: (arrival[i], i))
            order = order[:k]
            group = [ops[i] for i in sorted(order)]
            depth = max(arrival[i] for i in order) + 1
            if self.registered:
                stage = max(n.stage for n in group)
                group = [self.delay(n, stage) for n in group]
            r = (self.combine3(*group) if k == 3 else
                 self.combine(*group, root=root and len(ops) == 2))
            r.depth = depth
            ops = [n for i, n in enumerate(ops) if i not in order] + [r]
            if self.registered:
                ops[-1] = self.register(ops[-1])
        return ops[0]

    def exact(self, node, t, st):
        """A shared term's sum cut to the exact width of its range."""
        w = st.weights(t)
        pos = sum(v for v in w.values() if v > 0)
        neg = sum(-v for v in w.values() if v < 0)
        lo, hi = pos * IN_MIN - neg * IN_MAX, pos * IN_MAX - neg * IN_MIN
        if node.sign < 0:
            lo, hi = -hi, -lo
        assert node.shift == 0
        width = min(signed_width(lo, hi), node.width)
        if width == node.width:
            return node
        t_ = self.fresh("t")
        self.decls.append(f"    wire signed [{width - 1}:0] {t_} = {node.name}[{width - 1}:0];")
        n = Node(t_, width, 0, node.sign, lo, hi, node.stage)
        return n

    def write(self):
        st = SharedTerms(self.coefs)
        words = {}
        for t, term in enumerate(st.terms):
            if term["uses"] is None:
                words[t] = Node(f"d{t}", IN_BITS, 0, 1, IN_MIN, IN_MAX)
            else:
                ops = [words[u].like(words[u].name, words[u].shift + p, words[u].sign * sg)
                       for u, p, sg in term["uses"]]
                words[t] = self.exact(self.sum(ops), t, st)
        ops = [words[t].like(words[t].name, words[t].shift + p, words[t].sign * sg)
               for t, p, sg in st.final_digits()]
        self.shared_terms = len(st.terms) - len(self.coefs)
        root = self.sum(ops, root=True)
        if root.sign < 0:
            root = self.negate(root)
        latency = root.stage + 1
        w = self.out_width
        lines = [f"module {self.mod}(clk, in, out);", "    input clk;",
                 f"    input [{IN_BITS - 1}:0] in;", f"    output reg signed [{w - 1}:0] out;"]
        delay_line(lines, len(self.coefs))
        lines += self.decls + self.body
        lines.append("    always @(posedge clk) begin")
        lines += self.regs
        lines.append(f"        out <= {self.aligned(root, w)};")
        lines.append("    end")
        lines.append("endmodule")
        return "\n".join(lines) + "\n" + self.library(), latency


def gen_shared_tree(mod, coefs, registered, arity=2, order="index"):
    tw = SharedTreeWriter(mod, coefs, registered, arity, order)
    text, latency = tw.write()
    return text, latency, {"adders": tw.adders, "adder_bits": tw.adder_bits,
                           "shared_terms": tw.shared_terms}


# ------------------------------------------------------------------------------------------
# Corvane


def gen_corvane(cli, mod, coefs, workdir, levels=None, fpga_depth=None):
    """corvane-cli's module: the asic target at `levels` logic levels between registers, or
    with `fpga_depth` the fpga target at that many adders between registers."""
    path = os.path.join(workdir, mod + ".v")
    cmd = [cli, "--coefficients", ",".join(map(str, coefs)), "--input-min", str(IN_MIN),
           "--input-max", str(IN_MAX), "--registered-output", "yes", "--reset", "",
           "--ce-in", "", "-o", path, "--json"]
    if fpga_depth is None:
        cmd += ["--max-levels", str(levels)]
    else:
        cmd += ["--target", "fpga", "--max-adder-depth", str(fpga_depth)]
    r = tool(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"corvane-cli failed: {r.stdout} {r.stderr}")
    rep = json.loads(r.stdout)
    with open(path) as f:
        text = f.read()
    info = {k: rep[k] for k in ("full_adders", "half_adders", "flip_flops") if k in rep}
    if "fpga_cost" in rep:
        info["estimate"] = rep["fpga_cost"]
    return text, rep["latency"], info


# ------------------------------------------------------------------------------------------
# Exactness in Icarus


def stimulus(coefs, count, seed):
    rng = random.Random(seed)
    n = len(coefs)
    xs = []
    xs += [0] * n + [IN_MIN] + [0] * n + [IN_MAX] + [0] * n  # impulses
    xs += [IN_MAX] * n + [IN_MIN] * n  # steps
    xs += [IN_MAX if c > 0 else IN_MIN for c in reversed(coefs)]  # window of the largest sum
    xs += [IN_MIN if c > 0 else IN_MAX for c in reversed(coefs)]  # ... and of the smallest
    xs += [IN_MAX if i % 2 else IN_MIN for i in range(2 * n)]
    while len(xs) < count:
        xs.append(rng.randint(IN_MIN, IN_MAX))
    return xs


def model(coefs, xs):
    """y[t] for every t with a full window, None before."""
    n = len(coefs)
    return [None if t < n - 1 else sum(coefs[k] * xs[t - k] for k in range(n))
            for t in range(len(xs))]


def simulate(work, mod, vfile, coefs, latency, out_width, samples, xc7_prims=False):
    xs = stimulus(coefs, samples, seed=len(coefs) * 1009 + out_width)
    stim = os.path.join(work, mod + ".stim.hex")
    with open(stim, "w") as f:
        for x in xs:
            f.write(f"{x & ((1 << IN_BITS) - 1):03x}\n")
    tb = os.path.join(work, mod + "_tb.v")
    with open(tb, "w") as f:
        f.write(f"""`timescale 1ns/1ps
module {mod}_tb;
    reg clk = 0;
    reg [{IN_BITS - 1}:0] in = 0;
    wire [{out_width - 1}:0] out;
    reg [{IN_BITS - 1}:0] mem [0:{len(xs) - 1}];
    integer i;
    {mod} dut(.clk(clk), .in(in), .out(out));
    initial begin
        $readmemh("{stim}", mem);
        for (i = 0; i < {len(xs)}; i = i + 1) begin
            in = mem[i];
            #1 clk = 1;
            #1 $display("%0d", $signed(out));
            clk = 0;
            #1;
        end
        $finish;
    end
endmodule
""")
    exe = os.path.join(work, mod + ".vvp")
    files = [tb, vfile]
    if xc7_prims:
        files.append(os.path.join(work, mod + "_prims.v"))
        with open(files[-1], "w") as f:
            f.write(XC7_SIM_MODELS)
    r = tool(["iverilog", "-g2005", "-o", exe] + files, capture_output=True, text=True)
    if r.returncode != 0:
        return f"iverilog: {r.stderr.strip()[:500]}"
    r = tool(["vvp", "-n", exe], capture_output=True, text=True)
    # One line per clock: a number, or x / X while the pipeline still holds unknown bits.
    got = [ln.strip() for ln in r.stdout.splitlines()
           if re.fullmatch(r"-?\d+|[xXzZ]+", ln.strip())]
    if len(got) < len(xs):
        return f"vvp printed {len(got)} of {len(xs)} outputs"
    ys = model(coefs, xs)
    checked = 0
    for t in range(len(xs)):
        n = t - latency
        if n < 0 or ys[n] is None or t < latency + 2 * len(coefs) + 4:
            continue
        if got[t] != str(ys[n]):
            return f"output at cycle {t}: got {got[t]}, expected y[{n}] = {ys[n]}"
        checked += 1
    if checked < samples // 2:
        return f"only {checked} outputs checked"
    return None


# ------------------------------------------------------------------------------------------
# Synthesis and place-and-route

UNKEEP = "setattr -mod -unset keep_hierarchy; flatten; opt_clean"


# Bounds the tools running at once (--jobs), whichever thread starts them.
SLOTS = threading.Semaphore(4)


def tool(cmd, **kw):
    with SLOTS:
        return subprocess.run(cmd, **kw)


def run(cmd, log, cwd=None, timeout=3600):
    with open(log, "w") as f:
        r = tool(cmd, stdout=f, stderr=subprocess.STDOUT, cwd=cwd, timeout=timeout)
    with open(log) as f:
        return r.returncode, f.read()


def stat_cells(text):
    """Cell counts of the last `stat` in a Yosys log."""
    part = text[text.rfind("Number of cells:"):]
    cells = {}
    for m in re.finditer(r"^\s+(\S+)\s+(\d+)\s*$", part, re.M):
        cells[m.group(1)] = int(m.group(2))
    return cells


def synth_xc7(work, mod, vfile):
    log = os.path.join(work, mod + ".xc7.log")
    script = (f"read_verilog {vfile}; synth_xilinx -family xc7 -nodsp -nosrl -flatten "
              f"-top {mod}; {UNKEEP}; stat")
    rc, text = run(["yosys", "-q", "-l", log + ".full", "-p", script], log)
    if rc != 0:
        return {"error": "yosys xc7 failed, see " + log}
    with open(log + ".full") as f:
        cells = stat_cells(f.read())
    luts = sum(v for k, v in cells.items() if re.fullmatch(r"LUT[1-6](_2)?", k))
    ffs = sum(v for k, v in cells.items() if k in ("FDRE", "FDSE", "FDCE", "FDPE"))
    return {"lut": luts, "carry4": cells.get("CARRY4", 0), "ff": ffs,
            "muxf": cells.get("MUXF7", 0) + cells.get("MUXF8", 0),
            "srl": sum(v for k, v in cells.items() if k.startswith("SRL")),
            "lut6": cells.get("LUT6", 0)}


def synth_ice40(work, mod, vfile):
    log = os.path.join(work, mod + ".ice40.log")
    js = os.path.join(work, mod + ".ice40.json")
    script = (f"read_verilog {vfile}; synth_ice40 -top {mod}; {UNKEEP}; stat; "
              f"write_json {js}")
    rc, _ = run(["yosys", "-q", "-l", log + ".full", "-p", script], log)
    if rc != 0:
        return {"error": "yosys ice40 failed, see " + log}
    with open(log + ".full") as f:
        cells = stat_cells(f.read())
    ffs = sum(v for k, v in cells.items() if k.startswith("SB_DFF"))
    return {"json": js, "lut4": cells.get("SB_LUT4", 0), "carry": cells.get("SB_CARRY", 0),
            "ff": ffs}


def pnr_ice40(work, mod, js, seed, timeout):
    """One nextpnr run. With automatically placed pins, router1 sometimes circles for ever on
    a few arcs (the count of arcs left stops falling): such a run is ended once that count
    has set no new low for `stall` seconds, or after `timeout` seconds in all."""
    log = os.path.join(work, f"{mod}.pnr{seed}.log")
    full = log + ".full"
    stall = 60
    cmd = ["nextpnr-ice40", "--hx8k", "--package", "ct256", "--json", js, "--seed", str(seed),
           "--timing-allow-fail", "-q", "-l", full]
    with SLOTS, open(log, "w") as out:
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)
        start = time.time()
        best, best_at = None, start
        why = None
        while proc.poll() is None:
            time.sleep(2)
            now = time.time()
            left = None
            try:
                with open(full, "rb") as f:
                    f.seek(max(0, os.path.getsize(full) - 2000))
                    tail = f.read().decode(errors="replace")
                rows = re.findall(r"^Info:\s+\d+ \|[^|]*\|[^|]*\|\s*(\d+)\|", tail, re.M)
                left = int(rows[-1]) if rows else None
            except OSError:
                pass
            if left is not None and (best is None or left < best):
                best, best_at = left, now
            if left is not None and now - best_at > stall:
                why = f"router stuck at {left} arcs"
            elif now - start > timeout:
                why = f"still running after {timeout} s"
            if why:
                proc.kill()
                proc.wait()
                # Packing comes before routing: the count of logic cells stands.
                return {"error": f"nextpnr seed {seed}: {why}", "seed": seed,
                        "lc": packed_cells(full)}
        rc = proc.returncode
    with open(full) as f:
        text = f.read()
    lc = re.findall(r"ICESTORM_LC:\s+(\d+)/\s*(\d+)", text)
    if lc and int(lc[-1][0]) > int(lc[-1][1]):
        # Does not fit the device: the count is still worth a column, fmax is not.
        return {"lc": int(lc[-1][0]), "fmax": None, "nofit": True, "seed": seed}
    if rc != 0:
        return {"error": f"nextpnr seed {seed} failed, see {log}", "seed": seed}
    fm = re.findall(r"Max frequency for clock\s+'[^']*':\s+([\d.]+) MHz", text)
    return {"lc": int(lc[-1][0]) if lc else None, "fmax": float(fm[-1]) if fm else None,
            "seed": seed}


def packed_cells(log):
    """The logic cells nextpnr packed, from its log (None before packing)."""
    try:
        with open(log) as f:
            lc = re.findall(r"ICESTORM_LC:\s+(\d+)/\s*(\d+)", f.read())
    except OSError:
        return None
    return int(lc[-1][0]) if lc else None


def pnr_seeds(pool, work, mod, js, seeds, timeout):
    """`seeds` successful runs: a seed whose router does not converge is replaced by the next
    one (three more at most)."""
    done, failed, nxt = [], [], 1
    while len(done) < seeds and nxt <= seeds + 3:
        batch = list(range(nxt, nxt + seeds - len(done)))
        nxt += len(batch)
        for r in [f.result() for f in
                  [pool.submit(pnr_ice40, work, mod, js, s, timeout) for s in batch]]:
            if r.get("nofit"):
                return [r], failed
            (failed if "error" in r else done).append(r)
    return done, failed


# ------------------------------------------------------------------------------------------
# Small experiments behind the facts in README.md (--facts)


def facts_sources():
    """{name: (description, Verilog)}: eight 12-bit signed words summed into 15 bits, written
    five ways, and a 26-bit ternary adder written two ways."""
    ops = "\n".join(f"    wire signed [11:0] a{i} = x[{12 * i + 11}:{12 * i}];" for i in range(8))
    head = "module {m}(input clk, input [95:0] x, output reg [14:0] o);\n" + ops + "\n"
    pairs = "s0 = a0 + a1, s1 = a2 + a3, s2 = a4 + a5, s3 = a6 + a7, t0 = s0 + s1, t1 = s2 + s3"
    src = {
        "one": ("one statement, a0 + ... + a7",
                head + "    always @(posedge clk) o <= a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7;\n"
                "endmodule\n"),
        "chain": ("seven two-input adders, one assign each",
                  head + f"    wire signed [14:0] {pairs};\n"
                  "    always @(posedge clk) o <= t0 + t1;\nendmodule\n"),
        "keep": ("the same with (* keep *) on every sum",
                 head + f"    (* keep *) wire signed [14:0] {pairs};\n"
                 "    always @(posedge clk) o <= t0 + t1;\nendmodule\n"),
        "sub": ("the same, each adder a kept submodule",
                head + "    wire signed [14:0] s0, s1, s2, s3, t0, t1, r;\n"
                + "".join(f"    ct_add2 #(.WA({wa}), .WB({wa}), .WO(15), .SUB(0)) u{o}(.a({a}), "
                          f".b({b}), .o({o}));\n"
                          for o, a, b, wa in (("s0", "a0", "a1", 12), ("s1", "a2", "a3", 12),
                                              ("s2", "a4", "a5", 12), ("s3", "a6", "a7", 12),
                                              ("t0", "s0", "s1", 15), ("t1", "s2", "s3", 15),
                                              ("r", "t0", "t1", 15)))
                + "    always @(posedge clk) o <= r;\nendmodule\n" + ADDER_MODULES["add2"]),
        "reg": ("the same, a register after every adder",
                head + "    reg signed [14:0] s0, s1, s2, s3, t0, t1;\n"
                "    always @(posedge clk) begin\n"
                "        s0 <= a0 + a1; s1 <= a2 + a3; s2 <= a4 + a5; s3 <= a6 + a7;\n"
                "        t0 <= s0 + s1; t1 <= s2 + s3; o <= t0 + t1;\n    end\nendmodule\n"),
        "add3": ("26-bit x + y + z in a kept submodule",
                 "module {m}(input clk, input [77:0] x, output reg [25:0] o);\n"
                 "    wire [25:0] r;\n    ct_plus3 u(.a(x[25:0]), .b(x[51:26]), .c(x[77:52]), "
                 ".o(r));\n    always @(posedge clk) o <= r;\nendmodule\n"
                 "(* keep_hierarchy *)\nmodule ct_plus3(input [25:0] a, b, c, output [25:0] o);\n"
                 "    assign o = a + b + c;\nendmodule\n"),
        "lut62": ("26-bit ternary adder of LUT6_2 + CARRY4",
                  "module {m}(input clk, input [77:0] x, output reg [25:0] o);\n"
                  "    wire [25:0] r;\n    ct_add3 #(.WA(26), .WB(26), .WC(26), .WO(26), "
                  f".INIT(64'h{add3_init(0, 0):016x})) u(.a(x[25:0]), .b(x[51:26]), "
                  ".c(x[77:52]), .o(r));\n    always @(posedge clk) o <= r;\nendmodule\n"
                  + ADDER_MODULES["add3"]),
    }
    return {k: (d, v.replace("{m}", "fact_" + k)) for k, (d, v) in src.items()}


def run_facts(work, jobs):
    os.makedirs(work, exist_ok=True)
    src = facts_sources()
    jobs_ = {}
    with cf.ThreadPoolExecutor(max_workers=jobs) as pool:
        for k, (_, text) in src.items():
            v = os.path.join(work, f"fact_{k}.v")
            with open(v, "w") as f:
                f.write(text)
            jobs_[k] = (pool.submit(synth_xc7, work, f"fact_{k}", v),
                        None if k == "lut62" else pool.submit(synth_ice40, work, f"fact_{k}", v))
    print("| written as | xc7 LUT (CARRY4) | iCE40 LUT4 (SB_CARRY) |")
    print("|---|---|---|")
    for k, (d, _) in src.items():
        x, i = jobs_[k][0].result(), jobs_[k][1].result() if jobs_[k][1] else None
        xs = f"{x['lut']} ({x['carry4']})" if "error" not in x else x["error"]
        is_ = "–" if i is None else (f"{i['lut4']} ({i['carry']})" if "error" not in i
                                     else i["error"])
        print(f"| {d} | {xs} | {is_} |")


# ------------------------------------------------------------------------------------------
# The rig

DESIGNS = [
    # key, label
    ("beh", "behavioural `*`, pre-add, one sum"),
    ("ct0", "word-level tree CT0"),
    ("ct1", "word-level tree CT1 (register after every adder)"),
    ("cv30", "Corvane `--max-levels 30`"),
    ("cv4", "Corvane `--max-levels 4`"),
    ("cvf0", "Corvane `--target fpga --max-adder-depth 0`"),
    ("cvf1", "Corvane `--target fpga --max-adder-depth 1`"),
]

VARIANTS = [
    ("ct0f", "CT0 written flat, adders into `keep` wires"),
    ("ct0s", "CT0, terms ordered by shift"),
    ("ct1s", "CT1, terms ordered by shift"),
    ("cs0", "word-level adders over Corvane's shared terms, unregistered"),
    ("cs1", "the same, a register after every adder"),
    ("cs0s", "shared terms, unregistered, operands paired by depth, then shift"),
    ("cs1s", "shared terms, registered, operands paired by arrival, then shift"),
    ("ct0t", "CT0 of ternary adders (LUT6_2 + CARRY4, xc7 only)"),
    ("ct1t", "CT1 of ternary adders (LUT6_2 + CARRY4, xc7 only)"),
    ("cs0t", "shared terms, ternary adders, unregistered (xc7 only)"),
    ("cs1t", "shared terms, ternary adders, registered (xc7 only)"),
    ("cvf2", "Corvane `--target fpga --max-adder-depth 2`"),
]

# Designs that instantiate xc7 primitives: no iCE40 run, primitive models in simulation.
XC7_ONLY = {"ct0t", "ct1t", "cs0t", "cs1t"}


def generate(key, mod, coefs, cli, work):
    if key == "beh":
        text, lat = gen_behavioural(mod, coefs)
        return text, lat, {}
    if key.startswith("cs"):
        return gen_shared_tree(mod, coefs, registered=key.startswith("cs1"),
                               arity=3 if key.endswith("t") else 2,
                               order="shift" if key.endswith("s") else "index")
    if key.startswith("ct"):
        return gen_tree(mod, coefs, registered=key.startswith("ct1"),
                        style="flat" if key.endswith("f") else "sub",
                        order="shift" if key.endswith("s") else "index",
                        arity=3 if key.endswith("t") else 2)
    if key.startswith("cvf"):
        return gen_corvane(cli, mod, coefs, work, fpga_depth=int(key[3:]))
    if key.startswith("cv"):
        return gen_corvane(cli, mod, coefs, work, levels=int(key[2:]))
    raise KeyError(key)


class Rig:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        os.makedirs(self.work, exist_ok=True)
        self.pool = cf.ThreadPoolExecutor(max_workers=16)
        self.lock = threading.Lock()
        self.results = {}

    def say(self, msg):
        with self.lock:
            print(msg, file=sys.stderr, flush=True)

    def design(self, fname, key):
        coefs = filter_coefficients(fname)
        mod = f"f{fname}_{key}"
        res = {"mod": mod}
        text, latency, info = generate(key, mod, coefs, self.args.cli, self.work)
        res.update(info)
        vfile = os.path.join(self.work, mod + ".v")
        with open(vfile, "w") as f:
            f.write(text)
        # With --reuse, a module whose text and settings are those of an earlier run keeps
        # that run's figures (place and route of the larger filters takes many minutes).
        digest = hashlib.sha1(json.dumps(
            [text, latency, self.args.samples, self.args.seeds, self.args.no_pnr,
             RIG_VERSION]).encode()).hexdigest()
        saved = os.path.join(self.work, f"{mod}.{digest[:12]}.result.json")
        if self.args.reuse and os.path.exists(saved):
            with open(saved) as f:
                old = json.load(f)
            if old.get("digest") == digest:
                self.say(f"{mod}: figures of an earlier run of the same module")
                old["result"].update(info)
                return old["result"]
        res = self.measure(key, mod, vfile, coefs, latency, res)
        if not any("error" in part for part in (res, res.get("xc7", {}), res.get("ice40", {}))
                   if part.get("error") != "xc7 only"):
            with open(saved, "w") as f:
                json.dump({"digest": digest, "result": res}, f, indent=1)
        return res

    def measure(self, key, mod, vfile, coefs, latency, res):
        w = signed_width(*output_range(coefs))
        err = simulate(self.work, mod, vfile, coefs, latency, w, self.args.samples,
                       xc7_prims=key in XC7_ONLY)
        res["latency"] = latency
        if err:
            res["error"] = "NOT EXACT: " + err
            self.say(f"{mod}: {res['error']}")
            return res
        self.say(f"{mod}: exact over {self.args.samples} samples (latency {latency})")
        fx = self.pool.submit(synth_xc7, self.work, mod, vfile)
        fi = {"error": "xc7 only"} if key in XC7_ONLY else synth_ice40(self.work, mod, vfile)
        res["ice40"] = fi
        if "error" not in fi and not self.args.no_pnr:
            res["pnr"], res["pnr_failed"] = pnr_seeds(self.pool, self.work, mod, fi["json"],
                                                      self.args.seeds, self.args.pnr_timeout)
        res["xc7"] = fx.result()
        self.say(f"{mod}: done")
        return res

    def run(self, filters, keys):
        # Designs run in their own threads so that their synthesis and place-and-route jobs
        # share the pool of --jobs workers.
        outer = cf.ThreadPoolExecutor(max_workers=len(filters) * len(keys))
        futs = {(f, k): outer.submit(self.design, f, k) for f in filters for k in keys}
        for (f, k), fut in futs.items():
            try:
                self.results[(f, k)] = fut.result()
            except Exception as e:  # keep the other rows
                self.results[(f, k)] = {"error": f"{type(e).__name__}: {e}"}
        outer.shutdown()
        self.pool.shutdown()


def fmt(v):
    return "–" if v is None else f"{v:,}"


def table(rig, filters, keys, labels):
    res = rig.results
    def cells(key, fn):
        out = []
        for f in filters:
            r = res.get((f, key), {})
            try:
                out.append(fn(r))
            except (KeyError, IndexError, TypeError, ValueError):
                out.append("–")
        return " / ".join(out)

    def lc(r):
        return fmt(ice40_cells(r))

    def fmax(r):
        f = best_fmax(r)
        if f is None and r.get("pnr_failed"):
            return "no route"
        return f if isinstance(f, str) else f"{f:.0f}"

    names = " / ".join(filters)
    lines = [f"| design | iCE40 LCs {names} | fmax MHz {names} | iCE40 LUT4 (carry, FF) {names} "
             f"| xc7 LUT {names} (CARRY4) | xc7 FF {names} |",
             "|---|---|---|---|---|---|"]
    for key in keys:
        lines.append(
            f"| {labels[key]} | {cells(key, lc)} | {cells(key, fmax)} | "
            + cells(key, lambda r: f"{r['ice40']['lut4']:,} ({r['ice40']['carry']}, "
                                   f"{r['ice40']['ff']})")
            + " | " + cells(key, lambda r: fmt(r["xc7"]["lut"]))
            + " (" + cells(key, lambda r: str(r["xc7"]["carry4"])) + ")"
            + " | " + cells(key, lambda r: fmt(r["xc7"]["ff"])) + " |")
    return "\n".join(lines)


def xc7_logic(r):
    """xc7 LUTs + CARRY4 of a measured design, None without figures."""
    x = r.get("xc7", {})
    return None if "lut" not in x else x["lut"] + x["carry4"]


def ice40_cells(r):
    """iCE40 logic cells as nextpnr packed them, None without a run that packed."""
    counts = [p["lc"] for p in r.get("pnr", []) + r.get("pnr_failed", [])
              if p.get("lc") is not None]
    return max(counts) if counts else None


def best_fmax(r):
    """The best fmax of the seeds; "no fit" for a design the HX8K cannot hold."""
    pnr = r.get("pnr", [])
    if pnr and pnr[0].get("nofit"):
        return "no fit"
    found = [p["fmax"] for p in pnr if p.get("fmax") is not None]
    return max(found) if found else None


# The goal for --target fpga: at most this share of the word-level tree's logic, pipelined at
# an fmax of at least the pipelined tree's.
GOAL_SHARE = 0.9
GOALS = [  # ours, reference, with the fmax check
    ("cvf1", "ct1", True),
    ("cvf0", "ct0", False),
]


def goal_checks(results, f):
    """{(ours, ref): {"xc7": (ratio, ok), "ice40": (ratio, ok), "fmax": (ours, ref, ok)}}
    for the goal pairs measured on filter f; a figure missing on either side is None."""
    out = {}
    for ours, ref, with_fmax in GOALS:
        a, b = results.get((f, ours)), results.get((f, ref))
        if a is None or b is None:
            continue
        row = {}
        for part, fn in (("xc7", xc7_logic), ("ice40", ice40_cells)):
            va, vb = fn(a), fn(b)
            if va is None or vb is None or vb == 0:
                row[part] = None
            else:
                row[part] = (va / vb, va <= GOAL_SHARE * vb)
        if with_fmax:
            fa, fb = best_fmax(a), best_fmax(b)
            if not isinstance(fb, float):
                # Without a routed reference there is nothing to be at least as fast as.
                row["fmax"] = (fa, fb, None)
            else:
                row["fmax"] = (fa, fb, isinstance(fa, float) and fa >= fb)
        out[(ours, ref)] = row
    return out


def mark(ok):
    return "–" if ok is None else ("pass" if ok else "FAIL")


def goal_table(results, filters):
    """One line per filter: each goal pair's ratios of logic and fmax, marked pass/fail."""
    pairs = [(o, r, fm) for o, r, fm in GOALS
             if any((f, o) in results and (f, r) in results for f in filters)]
    if not pairs:
        return ""
    head = "| filter |"
    for o, r, fm in pairs:
        head += f" {o}/{r} xc7 LUT+CARRY4 | {o}/{r} iCE40 LCs |"
        if fm:
            head += f" fmax {o} / {r} MHz |"
    lines = [head, "|---|" + "---|" * (head.count("|") - 2)]
    for f in filters:
        checks = goal_checks(results, f)
        line = f"| {f}: {FILTERS[f][0]} |"
        for o, r, fm in pairs:
            row = checks.get((o, r), {})
            for part in ("xc7", "ice40"):
                v = row.get(part)
                line += " – |" if v is None else f" {v[0]:.2f}× {mark(v[1])} |"
            if fm:
                v = row.get("fmax")
                if v is None:
                    line += " – |"
                else:
                    def show(x):
                        return f"{x:.0f}" if isinstance(x, float) else (x or "–")
                    line += f" {show(v[0])} / {show(v[1])} {mark(v[2])} |"
        lines.append(line)
    return "\n".join(lines)


# corvane-cli's fpga_cost against Yosys's counts: (estimate family, key, Yosys family, key).
ESTIMATE_FIELDS = [
    ("xc7", "luts", "xc7", "lut"),
    ("xc7", "carry4", "xc7", "carry4"),
    ("xc7", "flip_flops", "xc7", "ff"),
    ("ice40", "luts", "ice40", "lut4"),
    ("ice40", "carry_bits", "ice40", "carry"),
    ("ice40", "flip_flops", "ice40", "ff"),
    ("ice40", "logic_cells", "pnr", "lc"),
]
# Beyond these deviations (percent) the estimate misses what it promises: 3% of Yosys's
# counts, 5% of nextpnr's packed logic cells.
ESTIMATE_BOUND = {"xc7": 3, "ice40": 3, "pnr": 5}


def deviation(est, got):
    """The estimate's deviation from the measured count in percent (None without a count)."""
    if got is None:
        return None
    if got == 0:
        return 0.0 if est == 0 else float("inf")
    return 100.0 * (est - got) / got


def estimate_rows(results):
    """[(filter, key, [(field label, estimate, Yosys, deviation %)])] of every design that
    reports an estimate."""
    rows = []
    for (f, k), r in sorted(results.items()):
        est = r.get("estimate")
        if not est:
            continue
        cells = []
        for fam, key, yfam, ykey in ESTIMATE_FIELDS:
            e = (est.get(fam) or {}).get(key)
            # nextpnr's logic cells as packed; Yosys's counts otherwise.
            got = ice40_cells(r) if yfam == "pnr" else r.get(yfam, {}).get(ykey)
            cells.append((f"{fam} {key}", e, got, None if e is None else deviation(e, got),
                          ESTIMATE_BOUND[yfam]))
        rows.append((f, k, cells))
    return rows


def estimate_table(results):
    rows = estimate_rows(results)
    if not rows:
        return ""
    head = "| module | " + " | ".join(label for label, *_ in rows[0][2]) + " |"
    lines = [head, "|---|" + "---|" * len(rows[0][2])]
    for f, k, cells in rows:
        parts = []
        for _, e, got, dev, bound in cells:
            if e is None or got is None:
                parts.append(f"{fmt(e)} / {fmt(got)}")
            else:
                parts.append(f"{e:,} / {got:,} ({dev:+.1f}%{' !' if abs(dev) > bound else ''})")
        lines.append(f"| {f}/{k} | " + " | ".join(parts) + " |")
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cli", default=os.path.join(root, "build", "corvane-cli"))
    ap.add_argument("--work", default=os.path.join(root, "build", "bench-fpga"))
    ap.add_argument("--filters", default="abc",
                    help="letters of the filters to run (a, b, c; d to i the held-out set), "
                         "or 'seen' (abc), 'held' (d to i), 'all'")
    ap.add_argument("--designs", default=",".join(k for k, _ in DESIGNS))
    ap.add_argument("--variants", action="store_true", help="also the variants")
    ap.add_argument("--seeds", type=int, default=3)
    ap.add_argument("--pnr-timeout", type=int, default=1200,
                    help="seconds one nextpnr run may take")
    ap.add_argument("--samples", type=int, default=400)
    ap.add_argument("-j", "--jobs", type=int, default=4)
    ap.add_argument("--json", help="also write every figure to this file")
    ap.add_argument("--no-pnr", action="store_true",
                    help="Yosys only: no nextpnr, so no logic cells or fmax (a quick look)")
    ap.add_argument("--reuse", action="store_true",
                    help="take an earlier run's figures for a module whose text is unchanged")
    ap.add_argument("--facts", action="store_true",
                    help="only the small synthesis experiments behind README.md's facts")
    args = ap.parse_args()
    args.jobs = max(1, min(args.jobs, 4))
    global SLOTS
    SLOTS = threading.Semaphore(args.jobs)
    for tool in ("yosys", "iverilog", "vvp") + (() if args.no_pnr else ("nextpnr-ice40",)):
        if not shutil.which(tool):
            sys.exit(f"fpga_bench: {tool} not found (scripts/install-fpga-deps installs it)")
    if args.facts:
        run_facts(os.path.abspath(os.path.join(args.work, "facts")), args.jobs)
        return
    keys = args.designs.split(",")
    if args.variants:
        keys += [k for k, _ in VARIANTS]
    if any(k.startswith("cv") for k in keys) and not os.access(args.cli, os.X_OK):
        sys.exit(f"fpga_bench: no corvane-cli at {args.cli} (build it first)")
    spec = FILTER_SETS.get(args.filters, args.filters)
    unknown = [f for f in spec if f not in FILTERS]
    if unknown:
        sys.exit(f"fpga_bench: no filter {''.join(unknown)!r} (letters of "
                 f"{''.join(FILTERS)}, or one of {', '.join(FILTER_SETS)})")
    filters = list(dict.fromkeys(spec))
    labels = dict(DESIGNS + VARIANTS)
    print("Filters (12-bit signed input, registered input and output, full precision):")
    for f in filters:
        c = filter_coefficients(f)
        lo, hi = output_range(c)
        print(f"  {f}: {FILTERS[f][0]}, output {signed_width(lo, hi)} bits: "
              + ",".join(map(str, c[: (len(c) + 1) // 2])) + "*")
    sys.stdout.flush()
    t0 = time.time()
    rig = Rig(args)
    rig.run(filters, keys)
    if args.json:
        with open(args.json, "w") as fj:
            json.dump({
                "designs": {f"{f}/{k}": r for (f, k), r in rig.results.items()},
                "filters": {f: {"description": FILTERS[f][0],
                                "coefficients": filter_coefficients(f),
                                "goals": {f"{o}/{r}": v for (o, r), v in
                                          goal_checks(rig.results, f).items()}}
                            for f in filters},
                "estimates": [{"module": f"{f}/{k}", "fields": cells}
                              for f, k, cells in estimate_rows(rig.results)],
            }, fj, indent=1)
    print()
    print(table(rig, filters, keys, labels))
    goals = goal_table(rig.results, filters)
    if goals:
        print(f"\nGoal of --target fpga (ratios to the word-level trees, pass at "
              f"<= {GOAL_SHARE}x the logic and, pipelined, at least CT1's fmax):\n")
        print(goals)
    estimates = estimate_table(rig.results)
    if estimates:
        print("\nOur estimate (corvane-cli's fpga_cost) / Yosys's count (iCE40 logic cells: "
              "nextpnr's, as packed), deviation, marked ! beyond 3% (logic cells 5%):\n")
        print(estimates)
    # An inexact module or a failed tool fails the run; a seed whose router did not
    # converge only leaves fewer seeds behind its fmax.
    extra, notes = [], []
    for (f, k), r in sorted(rig.results.items()):
        if "error" in r:
            extra.append(f"  {f}/{k}: {r['error']}")
        for part in ("ice40", "xc7"):
            if "error" in r.get(part, {}) and r[part]["error"] != "xc7 only":
                extra.append(f"  {f}/{k}: {r[part]['error']}")
        if r.get("pnr_failed"):
            # Without a routed seed but with the packed count the row still has its
            # logic cells; only fmax is missing.
            (notes if r.get("pnr") or ice40_cells(r) is not None else extra).append(
                f"  {f}/{k}: fmax of {len(r.get('pnr', []))} seed(s); "
                + "; ".join(p["error"] for p in r["pnr_failed"]))
    if extra:
        print("\nProblems:")
        print("\n".join(extra))
    if notes:
        print("\nSeeds left out:")
        print("\n".join(notes))
    print("\nAdder bits of the word-level trees: " + "; ".join(
        f"{f}/{k} {r['adder_bits']} in {r['adders']} adders"
        for (f, k), r in sorted(rig.results.items()) if "adder_bits" in r))
    print(f"fmax: best of {args.seeds} nextpnr seeds; LCs as placed.  "
          f"({time.time() - t0:.0f} s, work files in {rig.work})")
    sys.exit(1 if extra else 0)


if __name__ == "__main__":
    main()
