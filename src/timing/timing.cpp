/*
 * Works out the network's timing in four phases that RunTimingPhases runs in order, and each needs
 * the one before it. MarkUseAndLevels marks which outputs the kept columns need and gives every
 * cell a logic level. PlacePipelineStages counts the register bits each level boundary would need,
 * picks the stage positions, and stores in a StageCounts how many stages each used output passes.
 * MapStagesToDelays turns each used input copy's count into a slow stage and a fast position.
 * AlignOutputs then removes the stage count the output columns share.
 */
#include "timing/timing.h"

#include <algorithm>
#include <limits>

#include "timing/stage_placement.h"

namespace corvane {

namespace {

size_t Index(NodeId id) {
    return static_cast<size_t>(id);
}

// The output columns that reach the writer, from the top one down.
template <typename F>
void ForEachOutputRef(const Network& net, const RunValues& values, int64_t stripLsbs, F f) {
    // Columns at or above kColumns have no cell, so the walk starts below both limits. It skips
    // empty and constant columns.
    const int64_t top = std::min<int64_t>(values.InternalTop, kColumns);
    for (int64_t c = top - 1; c >= stripLsbs && c >= 0; --c) {
        const BitRef* cell = OutputCell(net, static_cast<int>(c));
        if (cell && !cell->IsConstant()) f(*cell);
    }
}

} // namespace

int64_t MarkUseAndLevels(Network& net, const NetworkIndex& idx, const RunValues& values,
                         int64_t stripLsbs, CancelToken cancel) {
    const size_t count = net.Nodes.size();
    for (BitNode& n : net.Nodes) {
        if (n.Kind == NodeKind::InputBit) n.Level = 0;
    }

    // Use: the least set of outputs that holds the kept output bits and is closed under
    // "a used node uses its operands". Each node expands its operands once.
    std::vector<NodeId> work;
    std::vector<uint8_t> expanded(count, 0);
    // Only the first marking of an output queues its node, so each output is pushed once at most.
    auto mark = [&](BitRef r) {
        if (r.IsConstant()) return;
        BitNode& n = net[r.Node];
        if (!n.Used(r.Select)) {
            n.MarkUsed(r.Select);
            work.push_back(r.Node);
        }
    };
    ForEachOutputRef(net, values, stripLsbs, mark);
    size_t steps = 0;
    while (!work.empty()) {
        cancel.Poll(++steps);
        const NodeId x = work.back();
        work.pop_back();
        NodeId owner = x;
        // Every copy in a Wire chain stands for the same signal, so it is expanded once through
        // its head. An unmarked Wire (kNoNode) expands nothing.
        if (net[x].Kind == NodeKind::Wire) owner = idx.HeadOf.Of(x);
        if (owner == kNoNode || expanded[Index(owner)]) continue;
        expanded[Index(owner)] = 1;
        const BitNode& n = net[owner];
        // An InputBit is a source: its operands, if it has any, are never followed.
        const int operands = n.Kind == NodeKind::InputBit ? 0 : n.OperandCount();
        for (int k = 0; k < operands; ++k) mark(n.In[static_cast<size_t>(k)]);
    }

    // Levels of every listed cell, used or not: the deepest source plus one per adder.
    // 1 waiting for operands, 2 done; in the marks' place, which are not read again.
    std::vector<uint8_t> state = std::move(expanded);
    // The marks are reused as a visit state for an iterative depth-first walk. The walk uses an
    // explicit stack, so a deep network cannot overflow the call stack.
    std::fill(state.begin(), state.end(), uint8_t{0});
    std::vector<NodeId> stack;
    int64_t maxLevel = 0;
    for (NodeId id : net.NodeList) {
        cancel.Poll(++steps);
        if (!IsCell(net[id].Kind)) continue;
        if (net[id].Level == kLevelUnknown) stack.push_back(id);
        while (!stack.empty()) {
            const NodeId t = stack.back();
            if (net[t].Level != kLevelUnknown) {
                stack.pop_back();
                continue;
            }
            state[Index(t)] = 1;
            bool ready = true;
            int64_t level = 0;
            const int operands = net[t].OperandCount();
            for (int k = 0; k < operands; ++k) {
                const BitRef src = ResolveWires(net, net[t].In[static_cast<size_t>(k)]);
                if (src.IsConstant()) continue;
                const BitNode& s = net[src.Node];
                if (s.Level != kLevelUnknown) {
                    level = std::max<int64_t>(level, s.Level);
                } else if (IsCell(s.Kind)) {
                    // A cell at state 1 was entered earlier and still waits on the stack for its
                    // operands. Meeting it again from an operand closes a loop.
                    if (state[Index(src.Node)] == 1)
                        throw SynthesisError("internal error: the network has a cycle");
                    stack.push_back(src.Node);
                    ready = false;
                }
            }
            if (!ready) continue;
            stack.pop_back();
            state[Index(t)] = 2;
            BitNode& n = net[t];
            // Only adders add a level; an Inverter sits at its source's level. For example, a full
            // adder whose deepest source is at level 3 gets level 4.
            const int64_t own = level + (n.IsAdder() ? 1 : 0);
            if (own > kMaxLevel) throw SynthesisError("the network exceeds 2^23 - 1 logic levels");
            n.Level = static_cast<int32_t>(own);
            // A Wire operand takes its consumer's level. The crossing and stage loops below then
            // read it as consumed there.
            for (int k = 0; k < operands; ++k) {
                const BitRef op = n.In[static_cast<size_t>(k)];
                // A Wire copy has a single consumer and sits at its level.
                if (!op.IsConstant() && net[op.Node].Kind == NodeKind::Wire)
                    net[op.Node].Level = n.Level;
            }
        }
        // The result is the deepest level of any listed cell; Wires and input bits do not raise
        // it.
        maxLevel = std::max<int64_t>(maxLevel, net[id].Level);
    }
    return maxLevel;
}

void PlacePipelineStages(Network& net, const NetworkIndex& idx, const RunValues& values,
                         int64_t stripLsbs, int64_t maxLevels, TimingState& state,
                         CancelToken cancel) {
    if (maxLevels <= 0) throw SynthesisError("the logic level limit must be above 0");
    state.Stages = StageCounts(net.Nodes.size());
    StageCounts& counts = state.Stages;
    state.CrossCount.clear();
    state.StagePositions.clear();
    // Boundary b lies between levels b and b+1. With MaxLevel 10, L is 9, and a limit of 9 or more
    // needs no stage at all.
    const int64_t L = state.MaxLevel - 1;
    if (maxLevels > L) return;

    // Crossing counts, summed over ranges of boundaries with a difference array.
    std::vector<int64_t> diff(static_cast<size_t>(L + 2), 0);
    // A signal made at level 2 and read at level 5 crosses boundaries 2, 3 and 4. So it adds one
    // to diff[2] and subtracts one at diff[5].
    auto addRange = [&](int64_t from, int64_t to) { // boundaries from..to, both included
        from = std::max<int64_t>(from, 1);
        to = std::min(to, L);
        if (from > to) return;
        ++diff[static_cast<size_t>(from)];
        --diff[static_cast<size_t>(to + 1)];
    };
    size_t steps = 0;
    // A Wire is named after its consumer's level; the signal it carries is produced
    // where its first non-Wire source is.
    for (NodeId g : idx.WireHeads) {
        cancel.Poll(++steps);
        // The copies of one Wire chain carry the same signal, so the chain counts once per
        // boundary, up to its latest reader.
        int64_t farthest = kLevelUnknown;
        for (NodeId c = g; c != kNoNode; c = net[c].NextClone)
            farthest = std::max<int64_t>(farthest, net[c].Level);
        const int64_t produced = SourceLevel(net, net[g].In[0]);
        if (farthest > produced) addRange(produced, farthest - 1);
    }
    for (NodeId id : net.NodeList) {
        cancel.Poll(++steps);
        const BitNode& n = net[id];
        if (!IsCell(n.Kind)) continue;
        for (int k = 0; k < n.OperandCount(); ++k) {
            const BitRef op = n.In[static_cast<size_t>(k)];
            if (op.IsConstant()) continue;
            addRange(net[op.Node].Level, n.Level - 1);
        }
    }
    ForEachOutputRef(net, values, stripLsbs, [&](BitRef r) {
        BitNode& n = net[r.Node];
        if (n.Kind == NodeKind::Wire) {
            addRange(SourceLevel(net, n.In[0]), L);
            // The Wire chain loop above has already run, so this level only feeds the stage count
            // loop below. That loop charges the Wire from its source through boundary L.
            n.Level = static_cast<int32_t>(state.MaxLevel); // consumed after the last level
        } else {
            addRange(n.Level, L);
        }
    });
    state.CrossCount.assign(static_cast<size_t>(L + 1), 0);
    int64_t running = 0;
    // A running prefix sum of diff gives the number of crossings at each boundary b.
    for (int64_t b = 1; b <= L; ++b) {
        running += diff[static_cast<size_t>(b)];
        state.CrossCount[static_cast<size_t>(b)] = running;
    }

    state.StagePositions = ChooseStagePositions(state.CrossCount, maxLevels);
    const std::vector<int64_t>& pos = state.StagePositions;
    // This counts the stage positions that lie in from..to. For example, with positions {3, 6},
    // the range 2..5 holds one stage.
    auto stagesBetween = [&](int64_t from, int64_t to) -> int64_t { // positions in from..to
        if (from > to) return 0;
        return std::upper_bound(pos.begin(), pos.end(), to) -
               std::lower_bound(pos.begin(), pos.end(), from);
    };

    // The stages each used output passes.
    for (NodeId g : idx.WireHeads) {
        cancel.Poll(++steps);
        const int64_t produced = SourceLevel(net, net[g].In[0]);
        for (NodeId c = g; c != kNoNode; c = net[c].NextClone) {
            BitNode& copy = net[c];
            // Unused copies keep their count of 0.
            if (copy.Kind != NodeKind::Wire || !copy.Used(0)) continue;
            counts.Narrow({c, 0}) += static_cast<int32_t>(stagesBetween(produced, copy.Level - 1));
        }
    }
    for (NodeId id : net.NodeList) {
        cancel.Poll(++steps);
        const BitNode& n = net[id];
        if (!IsCell(n.Kind)) continue;
        const int64_t consumer = n.Level;
        for (int k = 0; k < n.OperandCount(); ++k) {
            const BitRef op = n.In[static_cast<size_t>(k)];
            if (op.IsConstant() || !net[op.Node].Used(op.Select)) continue;
            counts.Narrow(op) +=
                static_cast<int32_t>(stagesBetween(net[op.Node].Level, consumer - 1));
        }
    }
    ForEachOutputRef(net, values, stripLsbs, [&](BitRef r) {
        const BitNode& n = net[r.Node];
        // An output Wire was already counted through its chain, because its level was raised to
        // MaxLevel above.
        if (n.Kind == NodeKind::Wire) return;
        counts.Narrow(r) += static_cast<int32_t>(stagesBetween(n.Level, L));
    });
}

__int128 MapStagesToDelays(Network& net, const NetworkIndex& idx, StageCounts& counts,
                           int64_t decimation, CancelToken cancel) {
    if (decimation <= 0) throw SynthesisError("the decimation factor must be above 0");
    // Delays in input samples, exact: stages times a decimation near 2^63 leave 64 bits,
    // while the stage and the fast position stored in the end stay within them.
    auto delay = [&net, &counts, decimation](NodeId id) {
        // The narrow fields are read directly unless either one is marked wide. In that case the
        // full 64-bit values come from the side table.
        const BitNode& n = net[id];
        const int32_t count = counts.Field({id, 0});
        if (count != kWideField && n.Number != kWideField) [[likely]]
            return static_cast<__int128>(count) * decimation + n.Number;
        return static_cast<__int128>(counts.Of({id, 0})) * decimation + net.NumberOf(id);
    };
    __int128 dmin = 0;
    bool any = false;
    uint64_t steps = 0;
    for (NodeId id : idx.InputCopies) {
        cancel.Poll(++steps);
        if (!net[id].Used(0)) continue;
        // dmin is the earliest delay among the used copies; it becomes the common delay and is
        // returned.
        dmin = any ? std::min(dmin, delay(id)) : delay(id);
        any = true;
    }
    if (!any) return 0;
    for (NodeId id : idx.InputCopies) {
        cancel.Poll(++steps);
        if (!net[id].Used(0)) continue;
        // Subtracting dmin makes every delay 0 or more. For example, with decimation 4, delays 9
        // and 14 become 0 and 5. That is slow stage 0, fast position 0, and slow stage 1, fast
        // position 1.
        const __int128 d = delay(id) - dmin;
        const auto slow = static_cast<int64_t>(d / decimation);
        const auto fast = static_cast<int64_t>(d % decimation);
        BitNode& n = net[id];
        // Values that fit are stored in place. The count's slot now holds the slow stage and
        // Number holds the fast position, which is what LayOutFifos reads later.
        if (slow < INT32_MAX && fast < INT32_MAX) [[likely]] { // both 0 or more
            counts.Narrow({id, 0}) = static_cast<int32_t>(slow);
            n.Number = static_cast<int32_t>(fast);
        } else {
            counts.Set({id, 0}, slow);
            net.SetNumber(id, fast);
        }
    }
    return dmin;
}

int64_t AlignOutputs(const Network& net, StageCounts& counts, const RunValues& values,
                     int64_t stripLsbs, bool registeredOutput) {
    std::vector<BitRef> refs;
    ForEachOutputRef(net, values, stripLsbs, [&](BitRef r) {
        if (std::find(refs.begin(), refs.end(), r) == refs.end()) refs.push_back(r);
    });
    if (refs.empty()) return 0;
    int64_t m = std::numeric_limits<int64_t>::max();
    for (BitRef r : refs) m = std::min(m, counts.Of(r));
    // With a registered output and no RegisteredSaturation, one stage is kept on every column. For
    // example, counts 3 and 5 become 1 and 3 instead of 0 and 2.
    if (registeredOutput && !values.RegisteredSaturation) m -= 1;
    for (BitRef r : refs) counts.Set(r, counts.Of(r) - m);
    return m;
}

TimingState RunTimingPhases(Network& net, const NetworkIndex& idx, const RunValues& values,
                            const DesignParameters& params, CancelToken cancel) {
    TimingState state;
    // Convergent rounding reads the stripped columns too (to find a tie): they are kept
    // and staged like output columns.
    const int64_t kept = ConvergentRounding(params) ? 0 : params.StripLsbs;
    cancel.Report(RunPhase::Timing, 0.0);
    // The phases run in this order. Stage placement reads the use marks and levels, and the delay
    // mapping and the alignment both read the counts that placement writes.
    state.MaxLevel = MarkUseAndLevels(net, idx, values, kept, cancel);
    cancel.Report(RunPhase::Timing, 0.4);
    PlacePipelineStages(net, idx, values, kept, params.MaxLevels, state, cancel);
    cancel.Report(RunPhase::Timing, 0.9);
    state.CommonDelay = MapStagesToDelays(net, idx, state.Stages, params.Decimation, cancel);
    state.OutputShift = AlignOutputs(net, state.Stages, values, kept, params.RegisteredOutput);
    return state;
}

} // namespace corvane
