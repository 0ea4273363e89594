// Signal use, levels, stage counts, FIFO delays and layout on small hand-built networks.

#include <gtest/gtest.h>

#include "timing/fifo_layout.h"
#include "timing/net_builder.h"
#include "timing/network_walk.h"
#include "timing/output_values.h"
#include "timing/timing.h"

namespace corvane {
namespace {

using testing::NetBuilder;
using B = NetBuilder;

// Marks the sum outputs of `nodes` used with the stage counts given.
StageCounts UsedWithCounts(Network& net, std::initializer_list<std::pair<NodeId, int64_t>> nodes) {
    StageCounts counts(net.Nodes.size());
    for (const auto& [node, count] : nodes) {
        net[node].MarkUsed(0);
        counts.Set({node, 0}, count);
    }
    return counts;
}

RunValues Values(int internalTop, int inputWidth = 4) {
    RunValues v;
    v.Taps = 4;
    v.InputWidth = static_cast<uint8_t>(inputWidth);
    v.OutputTop = static_cast<uint8_t>(internalTop);
    v.InternalTop = static_cast<uint8_t>(internalTop);
    return v;
}

TEST(SignalUse, MarksExactlyWhatTheKeptColumnsNeed) {
    NetBuilder b;
    const NodeId x0 = b.Input(0, 0), x1 = b.Input(0, 1), y0 = b.Input(1, 0);
    const NodeId z0 = b.Input(2, 0);
    // The full adder is listed before the half adder that feeds it: the use must still
    // reach the half adder's operands.
    const NodeId ha = b.Ha(B::S(x0), B::S(y0));
    const NodeId fa = b.Fa(B::S(x1), B::C(ha), B::S(z0));
    std::swap(b.Net.NodeList[0], b.Net.NodeList[1]);
    const NodeId lowOnly = b.Ha(B::S(b.Clone(x0)), B::S(b.Clone(y0))); // feeds column 0 only
    b.Output(0, B::S(lowOnly));
    b.Output(1, B::S(fa));
    b.Output(2, BitRef{}); // constant one: nothing to mark
    Network& net = b.Net;
    const NetworkIndex idx = IndexNetwork(net);
    const int64_t maxLevel = MarkUseAndLevels(net, idx, Values(3), /*stripLsbs=*/1);

    EXPECT_TRUE(net[fa].Used(0));
    EXPECT_FALSE(net[fa].Used(1));
    EXPECT_TRUE(net[ha].Used(1));
    EXPECT_FALSE(net[ha].Used(0));
    for (NodeId n : {x0, x1, y0, z0}) EXPECT_TRUE(net[n].Used(0)) << n;
    EXPECT_FALSE(net[lowOnly].AnyUsed()); // column 0 is stripped
    EXPECT_EQ(net[lowOnly].Level, 1);     // levels are given whether used or not
    EXPECT_EQ(net[fa].Level, 2);
    EXPECT_EQ(maxLevel, 2);
}

TEST(SignalUse, NothingIsUsedWhenEveryColumnIsStripped) {
    NetBuilder b;
    const NodeId ha = b.Ha(B::S(b.Input(0, 0)), B::S(b.Input(1, 0)));
    b.Output(0, B::S(ha));
    b.Output(1, B::C(ha));
    const NetworkIndex idx = IndexNetwork(b.Net);
    MarkUseAndLevels(b.Net, idx, Values(2), 2);
    for (const BitNode& n : b.Net.Nodes) EXPECT_FALSE(n.AnyUsed());
}

TEST(Levels, InvertersAddNoLevelAndWiresTakeTheirConsumersLevel) {
    NetBuilder b;
    const NodeId x = b.Input(0, 0);
    const NodeId w = b.Wire(B::S(b.Clone(x))); // wire feeding the inverter
    const NodeId inv = b.Inverter(B::S(w));
    const NodeId v = b.Wire(B::S(inv)); // the inverted signal
    const NodeId ha = b.Ha(B::S(b.Clone(v)), B::S(b.Input(1, 0)));
    const NodeId fa = b.Fa(B::S(ha), B::C(ha), B::S(b.Clone(v)));
    b.Output(0, B::S(fa));
    const NetworkIndex idx = IndexNetwork(b.Net);
    EXPECT_EQ(MarkUseAndLevels(b.Net, idx, Values(1), 0), 2);
    EXPECT_EQ(b.Net[inv].Level, 0);
    EXPECT_EQ(b.Net[w].Level, 0);
    EXPECT_EQ(b.Net[ha].Level, 1);
    EXPECT_EQ(b.Net[fa].Level, 2);
    EXPECT_EQ(b.Net[b.Net[ha].In[0].Node].Level, 1); // copy of v consumed by the half adder
    EXPECT_EQ(b.Net[b.Net[fa].In[2].Node].Level, 2);
    // The wire chain is used through its copies.
    EXPECT_FALSE(b.Net[v].Used(0));
    EXPECT_TRUE(b.Net[inv].Used(0));
    EXPECT_TRUE(b.Net[w].Used(0));
}

// A chain of four half adders, each adding a fresh input bit: levels 1..4.
struct Chain {
    NetBuilder b;
    std::array<NodeId, 4> ha{};
    std::array<NodeId, 5> x{};
    Chain() {
        for (int i = 0; i < 5; ++i) x[static_cast<size_t>(i)] = b.Input(i, 0);
        BitRef acc = B::S(x[0]);
        for (size_t i = 0; i < 4; ++i) {
            ha[i] = b.Ha(acc, B::S(x[i + 1]));
            acc = B::S(ha[i]);
        }
        b.Output(0, acc);
        b.Output(1, B::C(ha[0])); // level 1, leaves at the end
    }
};

TEST(Pipelining, StageCountsFollowTheChosenBoundaries) {
    Chain c;
    Network& net = c.b.Net;
    const NetworkIndex idx = IndexNetwork(net);
    TimingState st;
    RunValues v = Values(2, 1);
    st.MaxLevel = MarkUseAndLevels(net, idx, v, 0);
    ASSERT_EQ(st.MaxLevel, 4);
    PlacePipelineStages(net, idx, v, 0, /*maxLevels=*/3, st);
    // L = 3: one stage. Boundary 1 is crossed by the sum of adder 1, the fresh bits of
    // levels 2..4 and the carry of adder 1 (counted up to the end).
    ASSERT_EQ(st.CrossCount.size(), 4u);
    EXPECT_EQ(st.CrossCount[1], 5); // sum1, x2, x3, x4, carry1
    EXPECT_EQ(st.CrossCount[2], 4); // sum2, x3, x4, carry1
    EXPECT_EQ(st.CrossCount[3], 3); // sum3, x4, carry1
    // Every boundary is legal; 3 is the cheapest.
    EXPECT_EQ(st.StagePositions, (std::vector<int64_t>{3}));
    const StageCounts& n = st.Stages;
    EXPECT_EQ(n.Of(B::S(c.ha[2])), 1); // produced at 3, consumed at 4
    EXPECT_EQ(n.Of(B::S(c.ha[1])), 0);
    EXPECT_EQ(n.Of(B::S(c.x[4])), 1); // input bit consumed at level 4
    EXPECT_EQ(n.Of(B::S(c.x[3])), 0);
    EXPECT_EQ(n.Of(B::C(c.ha[0])), 1); // output at level 1 passes the stage
    EXPECT_EQ(n.Of(B::S(c.ha[3])), 0);
}

TEST(Pipelining, ResultWiresCountFromTheirSourceNotFromThemselves) {
    // Adder at level 1 -> result wire G1 -> a copy of G1 is the input of result wire G2
    // (a shared term built from an older one) -> a copy of G2 is an output bit.
    Chain c;
    NetBuilder& b = c.b;
    const NodeId g1 = b.Wire(B::S(c.ha[0]));
    const NodeId g2 = b.Wire(B::S(b.Clone(g1)));
    b.Output(1, B::S(b.Clone(g2)));
    const NodeId g3 = b.Wire(B::S(c.ha[1])); // level 2 source, copy consumed at level 4
    const NodeId late = b.Ha(B::S(c.ha[3]), B::S(b.Clone(g3)));
    b.Output(2, B::S(late));
    Network& net = b.Net;
    const NetworkIndex idx = IndexNetwork(net);
    RunValues v = Values(3, 1);
    TimingState st;
    st.MaxLevel = MarkUseAndLevels(net, idx, v, 0);
    ASSERT_EQ(st.MaxLevel, 5);
    PlacePipelineStages(net, idx, v, 0, 1, st);
    ASSERT_EQ(st.StagePositions, (std::vector<int64_t>{1, 2, 3, 4}));
    const NodeId outCopy = net.Output[1].front().Node;
    EXPECT_EQ(st.Stages.Of(B::S(outCopy)), 4);   // stages 1..4 after its source at level 1
    EXPECT_EQ(st.Stages.Of(net[g2].In[0]), 0);   // the inner copy is taken as it is
    EXPECT_EQ(st.Stages.Of(net[late].In[1]), 3); // from level 2 to level 5: stages 2..4
}

TEST(Fifo, DelaysFoldStagesAndSplitIntoSlowAndFastParts) {
    NetBuilder b;
    const NodeId a = b.Input(9, 0); // relative delay 9 after removing 0
    const NodeId d0 = b.Input(0, 1);
    const NodeId s = b.Input(2, 1); // two stages at N = 4: delay 2 + 8
    const NodeId unused = b.Input(5, 0);
    StageCounts counts = UsedWithCounts(b.Net, {{a, 0}, {d0, 0}, {s, 2}});
    counts.Set(B::S(unused), 7); // not used: left alone
    const NetworkIndex idx = IndexNetwork(b.Net);
    EXPECT_EQ(MapStagesToDelays(b.Net, idx, counts, 4), 0);
    EXPECT_EQ(counts.Of(B::S(a)), 2);
    EXPECT_EQ(b.Net[a].Number, 1);
    EXPECT_EQ(counts.Of(B::S(s)), 2);
    EXPECT_EQ(b.Net[s].Number, 2);
    EXPECT_EQ(counts.Of(B::S(unused)), 7);
    EXPECT_EQ(b.Net[unused].Number, 5);

    // Common delay is dropped.
    NetBuilder c;
    const NodeId p = c.Input(3, 0), q = c.Input(5, 0);
    StageCounts cc = UsedWithCounts(c.Net, {{p, 1}, {q, 0}});
    const NetworkIndex cidx = IndexNetwork(c.Net);
    EXPECT_EQ(MapStagesToDelays(c.Net, cidx, cc, 3), 5); // delays 6 and 5
    EXPECT_EQ(cc.Of(B::S(p)), 0);
    EXPECT_EQ(c.Net[p].Number, 1);
    EXPECT_EQ(cc.Of(B::S(q)), 0);
    EXPECT_EQ(c.Net[q].Number, 0);

    // At N = 2^62 three and two stages are delays beyond 64 bits; what is left after the
    // common delay is one stage and a fast position.
    NetBuilder h;
    const NodeId u = h.Input(1, 0), v = h.Input(4, 0);
    StageCounts hc = UsedWithCounts(h.Net, {{u, 3}, {v, 2}});
    const int64_t n = int64_t{1} << 62;
    EXPECT_EQ(MapStagesToDelays(h.Net, IndexNetwork(h.Net), hc, n), (__int128{2} << 62) + 4);
    EXPECT_EQ(hc.Of(B::S(u)), 0);
    EXPECT_EQ(h.Net.NumberOf(u), n - 3);
    EXPECT_EQ(hc.Of(B::S(v)), 0);
    EXPECT_EQ(h.Net.NumberOf(v), 0);
    // The second mapping reads the positions back whole: nothing more to drop. A fast
    // position beyond 32 bits then makes the input-rate FIFO too wide.
    EXPECT_EQ(MapStagesToDelays(h.Net, IndexNetwork(h.Net), hc, n), 0);
    EXPECT_EQ(h.Net.NumberOf(u), n - 3);
    EXPECT_EQ(hc.Of(B::S(u)), 0);
    try {
        RegisterPositions positions(std::move(hc));
        LayOutFifos(h.Net, IndexNetwork(h.Net), positions, 1);
        ADD_FAILURE() << "no error";
    } catch (const SynthesisError& e) {
        EXPECT_STREQ(e.what(), "the input-rate FIFO exceeds 2^31 - 1 bits");
    }
}

// Counts, positions and numbers beyond 32 bits (a slow stage while a large decimation
// splits a delay, a bit of a pipelining register of 2^31 bits or more, a fast position)
// keep their value; the use marks are apart from them.
TEST(OutputValues, ValuesBeyond32BitsKeepTheirValue) {
    NetBuilder b;
    const NodeId x = b.Input(0, 0), y = b.Input(1, 0);
    const NodeId ha = b.Ha(B::S(x), B::S(y));
    b.Net[ha].MarkUsed(1);
    const int64_t values[] = {INT64_MIN,
                              -(int64_t{1} << 31) - 1,
                              -(int64_t{1} << 31),
                              RegisterPositions::kCombinational,
                              -1,
                              0,
                              (int64_t{1} << 31) - 1,
                              int64_t{1} << 31,
                              (int64_t{1} << 40) + 7,
                              INT64_MAX};
    StageCounts counts(b.Net.Nodes.size());
    for (const int64_t value : values) {
        counts.Set(B::C(ha), value);
        counts.Set(B::S(ha), value / 2);
        b.Net.SetNumber(x, -value / 3);
        EXPECT_EQ(counts.Of(B::C(ha)), value);
        EXPECT_EQ(counts.Of(B::S(ha)), value / 2);
        EXPECT_EQ(b.Net.NumberOf(x), -value / 3);
        EXPECT_EQ(b.Net.NumberOf(y), 1);
        EXPECT_TRUE(b.Net[ha].Used(1)) << value;
        EXPECT_FALSE(b.Net[ha].Used(0)) << value;
    }
    counts.Set(B::C(ha), 5);
    EXPECT_EQ(counts.Field(B::C(ha)), 5);
    // The positions take the counts over, wide ones included.
    counts.Set(B::S(ha), INT64_MAX);
    RegisterPositions positions(std::move(counts));
    EXPECT_EQ(positions.PendingCount(B::S(ha)), INT64_MAX);
    positions.Place(B::S(ha), (int64_t{1} << 40) + 1);
    EXPECT_EQ(positions.Of(B::S(ha)), (int64_t{1} << 40) + 1);
    EXPECT_TRUE(positions.Registered(B::S(ha)));
    positions.Place(B::C(ha), RegisterPositions::kCombinational);
    EXPECT_FALSE(positions.Registered(B::C(ha)));
}

TEST(Fifo, LayoutSizesAndPositions) {
    // N = 4; bit 0: (r 1, q 2), (r 3, q 0); bit 1 unused; bit 2: (r 0, q 1), (r 2, q 0) twice.
    // Once more with every fast position k further on: the pairs keep their order, so
    // the sample FIFO is laid out alike (few positions are ordered through a table, far
    // ones by sorting).
    for (const int64_t k : {int64_t{0}, int64_t{10'000'000}}) {
        NetBuilder b;
        std::vector<std::pair<NodeId, int64_t>> stages;
        auto copy = [&](int tap, int bit, int64_t q, int64_t r) {
            const NodeId n = b.Input(tap, bit);
            stages.push_back({n, q});
            b.Net[n].Number = static_cast<int32_t>(r + k);
            return n;
        };
        const NodeId a = copy(0, 0, 2, 1), c = copy(1, 0, 0, 3);
        const NodeId d = copy(0, 2, 1, 0), e = copy(1, 2, 0, 2), f = copy(2, 2, 0, 2);
        const NodeId g = copy(3, 2, 0, 0);
        StageCounts counts(b.Net.Nodes.size());
        for (const auto& [n, q] : stages) {
            b.Net[n].MarkUsed(0);
            counts.Set(B::S(n), q);
        }
        RegisterPositions pos(std::move(counts));
        const NetworkIndex idx = IndexNetwork(b.Net);
        const FifoLayout l = LayOutFifos(b.Net, idx, pos, 3);
        EXPECT_EQ(l.FastMax, (std::vector<int64_t>{k + 3, -1, k + 2})) << k;
        EXPECT_EQ(l.FastFifoBits, 2 * k + 5) << k;
        EXPECT_EQ(l.FastBase[2], k + 3) << k;
        ASSERT_EQ(l.Pairs.size(), 4u) << k;
        EXPECT_EQ(l.Pairs[1].Fast, k + 3) << k;
        EXPECT_EQ(l.FifoBits, 3 + 1 + 2 + 1) << k;
        EXPECT_EQ(pos.Of(B::S(a)), 2) << k;     // pair (0,1) at base 0
        EXPECT_EQ(pos.Of(B::S(c)), 3) << k;     // pair (0,3) at base 3
        EXPECT_EQ(pos.Of(B::S(d)), 4 + 1) << k; // pair (2,0) at base 4
        EXPECT_EQ(pos.Of(B::S(g)), 4) << k;
        EXPECT_EQ(pos.Of(B::S(e)), 6) << k; // pair (2,2) at base 6
        EXPECT_EQ(pos.Of(B::S(f)), 6) << k;
        EXPECT_TRUE(l.TopBitUsed) << k;
    }
}

TEST(Fifo, UnusedLowBitsTakeNoPlace) {
    auto layout = [](int lowest) {
        NetBuilder b;
        for (int bit = lowest; bit < 3; ++bit) {
            const NodeId n = b.Input(0, bit);
            b.Net[n].MarkUsed(0);
            b.Net[n].Number = 0;
        }
        RegisterPositions positions{StageCounts(b.Net.Nodes.size())};
        const NetworkIndex idx = IndexNetwork(b.Net);
        LayOutFifos(b.Net, idx, positions, 3);
        std::vector<int64_t> pos;
        for (NodeId n = 0; n < static_cast<NodeId>(b.Net.Nodes.size()); ++n)
            pos.push_back(positions.Of(B::S(n)));
        return pos;
    };
    EXPECT_EQ(layout(0), (std::vector<int64_t>{0, 1, 2})); // same delay: one bit each
    EXPECT_EQ(layout(1), (std::vector<int64_t>{0, 1}));
}

TEST(Alignment, OutputsLoseSharedStagesAndKeepOneForTheRegister) {
    NetBuilder b;
    const NodeId x = b.Input(0, 0), y = b.Input(1, 0);
    const NodeId ha = b.Ha(B::S(x), B::S(y));
    b.Output(0, B::S(ha));
    b.Output(1, B::C(ha));
    StageCounts counts(b.Net.Nodes.size());
    counts.Set(B::S(ha), 3);
    counts.Set(B::C(ha), 2);
    auto both = [&] { return std::pair{counts.Of(B::S(ha)), counts.Of(B::C(ha))}; };
    RunValues v = Values(2, 1);
    EXPECT_EQ(AlignOutputs(b.Net, counts, v, 0, false), 2);
    EXPECT_EQ(both(), (std::pair<int64_t, int64_t>{1, 0}));
    EXPECT_EQ(AlignOutputs(b.Net, counts, v, 0, true), -1);
    EXPECT_EQ(both(), (std::pair<int64_t, int64_t>{2, 1}));
    v.RegisteredSaturation = true; // the register is a separate one then
    EXPECT_EQ(AlignOutputs(b.Net, counts, v, 0, true), 1);
    EXPECT_EQ(both(), (std::pair<int64_t, int64_t>{1, 0}));
}

// The wire heads are kept for the Wires alone: each Wire, on either side of a 64-node
// word and at the ends of the arena, keeps its own head.
TEST(WireHeads, EachWireKeepsItsHead) {
    Network net;
    net.Nodes.resize(200);
    for (BitNode& n : net.Nodes) n.Kind = NodeKind::FullAdder;
    const std::vector<NodeId> wires = {0, 1, 63, 64, 127, 128, 130, 199};
    for (NodeId w : wires) net[w].Kind = NodeKind::Wire;
    WireHeadTable heads;
    heads.Reset(net);
    for (NodeId w : wires) EXPECT_EQ(heads.Of(w), kNoNode) << w;
    for (NodeId w : wires) heads.Set(w, 1000 + w);
    for (NodeId w : wires) EXPECT_EQ(heads.Of(w), 1000 + w) << w;
    std::vector<NodeId> visited;
    heads.ForEachWire([&visited](NodeId w) { visited.push_back(w); });
    EXPECT_EQ(visited, wires);
}

} // namespace
} // namespace corvane
