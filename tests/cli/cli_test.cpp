// corvane-cli as a user runs it: the options and a settings file drive the same model as
// the window, exit statuses with their messages, nothing written on a refusal, an old
// module kept when a run fails, and the JSON report.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/flat_json.h"
#include "cli/shell_wait.h"
#include "engine/synthesis_run.h"
#include "params/control_model.h"
#include "params/settings_file.h"

using namespace corvane;
using C = ControlId;
namespace fs = std::filesystem;
using corvane::test::Slurp;
using corvane::test::Spit;

namespace {

// One option as a user would type it: the same pair is passed to the tool as arguments (Args),
// typed into a model (TypeInto) or stored in a settings file, so one list drives all three paths.
struct Typed {
    std::string Option;
    std::string Value;
};
using Config = std::vector<Typed>;

// Starts with one empty part, so every comma opens a new part and empty pieces are kept.
// "5,25,50,70" gives four parts, "" gives one empty part, and "1,2," gives three, the last one
// empty.
std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

// Matches on the option name only. An option given with an empty value, such as "--reset" "",
// still counts.
bool Has(const Config& cfg, const std::string& option) {
    return std::any_of(cfg.begin(), cfg.end(), [&](const Typed& t) { return t.Option == option; });
}

// Every expected line is in the report with its value (the report has more lines).
void ExpectReportHas(const std::map<std::string, std::string>& report,
                     const std::map<std::string, std::string>& expected) {
    // A missing key stops this helper through ASSERT_NE, which returns from the helper and not
    // from the test. Keys after it are then left unchecked, but the failure is still recorded.
    for (const auto& [key, value] : expected) {
        auto it = report.find(key);
        ASSERT_NE(it, report.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
}

// What each option does to the window's controls, written down for the test.
void TypeInto(ControlModel& m, const Typed& t) {
    // Options that are plain text fields. The value is copied verbatim into the control's Text, so
    // the model does its own parsing and refusing, as it would for text typed into the window.
    static const std::map<std::string, ControlId> edits = {
        {"--coefficients", C::CoefInp},  {"--input-min", C::MinInp},
        {"--input-max", C::MaxInp},      {"--additive-term", C::AddInp},
        {"--dc-gain-factor", C::MulInp}, {"--decimation", C::DecInp},
        {"--max-levels", C::LvlInp},     {"--strip-lsbs", C::LSBinp},
        {"--strip-msbs", C::MSBinp},     {"--clock", C::ClkInp},
        {"--input", C::InInp},           {"--output", C::OutInp},
        {"--reset", C::RstInp},          {"--ce-in", C::CEinInp},
        {"--ce-out", C::CEoutInp},       {"--area-overhead", C::ARInp},
        {"--power-overhead", C::PRInp},
    };
    // A two-state control: a combo box whose value picks item 0 or 1, or a check box.
    struct Choice {
        ControlId Id;
        std::string First; // item 0, or the checked state
    };
    // Any value other than First picks the other state. "truncation" therefore gives item 1, and
    // "no" unchecks the box. A third combo item cannot be reached through this table.
    static const std::map<std::string, Choice> choices = {
        {"--lsb-mode", {C::RoundCombo, "rounding"}},
        {"--msb-mode", {C::SatCombo, "saturate"}},
        {"--line-ends", {C::FormatCombo, "unix"}},
        {"--registered-output", {C::RegChk, "yes"}},
        {"--port-declarations-in-list", {C::PortChk, "yes"}},
    };
    // Each of these options carries four comma-separated figures, which go to the four listed
    // controls in list order.
    static const std::map<std::string, std::vector<ControlId>> cells = {
        {"--cell-area", {C::InvAInp, C::HaAInp, C::FaAInp, C::FfAInp}},
        {"--cell-power", {C::InvPInp, C::HaPInp, C::FaPInp, C::FfPInp}},
    };
    // Options are looked up in the text table first, then the choices table, then the four-figure
    // table. An option in none of them fails the test.
    if (auto e = edits.find(t.Option); e != edits.end()) {
        m[e->second].Text = t.Value;
    } else if (auto c = choices.find(t.Option); c != choices.end()) {
        // The control's registered kind decides whether First sets Checked or selects item 0.
        if (Info(c->second.Id).Kind == ControlKind::CheckBox)
            m[c->second.Id].Checked = t.Value == c->second.First;
        else
            m[c->second.Id].ItemIndex = t.Value == c->second.First ? 0 : 1;
    } else if (auto f = cells.find(t.Option); f != cells.end()) {
        std::vector<std::string> parts = SplitCommas(t.Value);
        // ASSERT_EQ returns only from TypeInto. A wrong count records a failure and leaves the
        // four controls unchanged.
        ASSERT_EQ(parts.size(), 4u);
        for (size_t i = 0; i < 4; ++i) m[f->second[i]].Text = parts[i];
    } else {
        // --internal-strip-ratio is not in any table. Callers must take it out before calling
        // this, as ModelGenerate and the settings loop below do.
        FAIL() << "test table lacks " << t.Option;
    }
}

// getline drops each '\n' but keeps any '\r'. A last line without a newline is still returned, and
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// "key: value" lines into a map.
std::map<std::string, std::string> ParseReport(const std::string& text) {
    std::map<std::string, std::string> r;
    for (const std::string& l : Lines(text)) {
        // The text is split at the first colon, so a value may itself contain colons. Lines
        // without a colon are skipped, and a repeated key keeps its last value.
        size_t colon = l.find(':');
        if (colon == std::string::npos) continue;
        // Spaces after the colon are skipped. "area: 12 sqmm" maps "area" to "12 sqmm", and "key:"
        // with nothing after it maps to "".
        size_t v = l.find_first_not_of(' ', colon + 1);
        r[l.substr(0, colon)] = v == std::string::npos ? "" : l.substr(v);
    }
    return r;
}

// Builds the wording of the report's "output" line: Bits(1, false) gives "1 bit, unsigned", and
// Bits(5, true) gives "5 bits, signed".
std::string Bits(int width, bool isSigned) {
    return std::to_string(width) + (width == 1 ? " bit, " : " bits, ") +
           (isSigned ? "signed" : "unsigned");
}

// The window's road for the same texts: type, pass, (ratio typed and left), Generate.
struct Reference {
    // The module text read back from disk after the model's own Generate run.
    std::string Module;
    // The report lines the tool must print for the same configuration, keyed as ParseReport keys
    // them.
    std::map<std::string, std::string> Report;
};

// Without a settings file the tool starts from values that add, strip and decimate
// nothing; the internal stripping ratio 0 is typed after the first pass.
const Config kNeutralStart = {{"--decimation", "1"},    {"--dc-gain-factor", "0"},
                              {"--additive-term", "0"}, {"--strip-lsbs", "0"},
                              {"--strip-msbs", "0"},    {"--internal-strip-ratio", "0"}};

// The neutral entries come first, so an option from cfg that sets the same control is typed later
// and overwrites it. The same holds for the ratio, because ModelGenerate keeps the last ratio it
// sees.
Config Neutral(const Config& cfg) {
    Config all = kNeutralStart;
    all.insert(all.end(), cfg.begin(), cfg.end());
    return all;
}

// Replays the window's order of steps. First every option except the ratio is typed, together with
// the module file name, and the whole model is validated. Then the ratio is typed and validated
// again with that control named. Only after that is the run started, performed and ended.
Reference ModelGenerate(const Config& cfg, const fs::path& module) {
    ControlModel m;
    // Set aside until after the first validation. A later --internal-strip-ratio replaces an
    // earlier one.
    std::optional<std::string> ratio;
    for (const Typed& t : cfg) {
        if (t.Option == "--internal-strip-ratio")
            ratio = t.Value;
        else
            TypeInto(m, t);
    }
    // The file name is typed before the first Validate, so a name that gives no module name would
    // show up there, as it does in the window.
    m[C::FnInp].Text = module.string();
    m.Validate();
    if (ratio) {
        // The ratio is typed only after the first pass has run, matching the note on
        // kNeutralStart.
        m[C::IntInp].Text = *ratio;
        m.Validate(C::IntInp);
    }
    Reference ref;
    // EXPECT rather than ASSERT, so a refused model still runs and may leave an empty module.
    // Callers catch that with ASSERT_FALSE(Module.empty()).
    EXPECT_TRUE(m.GenerateOffered());
    m.StartRun(RunAction::Generate);
    // The run works on the model's Params and Counters between StartRun and EndRun. The counts are
    // read back from the result controls only after EndRun.
    RunOutcome o = SynthesisRun(m.Params, m.Counters);
    EXPECT_TRUE(o.Success) << o.Message;
    m.EndRun();
    ref.Module = Slurp(module);
    // The expected text mirrors the tool's report wording: units are appended to area and power,
    // the half adder count carries its note about halves, and "input sample" is singular only when
    // the latency is 1.
    ref.Report = {
        {"inverters", m[C::InvCnt].Text},
        {"half adders",
         m[C::HaCnt].Text + " (counted in halves: a half adder with one output used is 0.5)"},
        {"full adders", m[C::FaCnt].Text},
        {"flip-flops", m[C::FfCnt].Text},
        {"area", m[C::ARes].Text + " sqmm"},
        {"power", m[C::PRes].Text + " uW/MHz"},
        {"output", Bits(o.OutputWidth, o.OutputSigned)},
        {"latency",
         std::to_string(o.Latency) + (o.Latency == 1 ? " input sample" : " input samples")},
        {"module file", module.string()},
    };
    return ref;
}

// The base class supplies the work folder and the Run, Shell, Command and WorkEntries helpers used
// below, all bound to the program name given here.
class Cli : public test::CliTest {
  protected:
    Cli() : CliTest("corvane-cli") {}
};

// Flattens the pairs in order, option then value, and always appends the value. An empty value
// such as --reset "" therefore reaches the tool as an empty argument.
std::vector<std::string> Args(const Config& cfg) {
    std::vector<std::string> args;
    for (const Typed& t : cfg) {
        args.push_back(t.Option);
        args.push_back(t.Value);
    }
    return args;
}

// The first configuration has no options at all, so its options-only run takes the "no
// coefficients" path. The other two cover the trailing "*" form, hexadecimal "$7F", "-0x20" and
// "0xFF", empty port names, a typed ratio and custom cell figures.
const std::vector<std::pair<const char*, Config>> kConfigs = {
    {"window defaults", {}},
    {"symmetric low-pass, decimation 4",
     {{"--coefficients", "-3,-7,0,24,58,81*"},
      {"--input-min", "-128"},
      {"--input-max", "127"},
      {"--decimation", "4"},
      {"--max-levels", "4"},
      {"--strip-lsbs", "6"},
      {"--lsb-mode", "truncation"},
      {"--registered-output", "yes"},
      {"--reset", ""},
      {"--line-ends", "pc"},
      {"--port-declarations-in-list", "yes"},
      {"--ce-out", "strobe"}}},
    {"saturating output, own ratio and figures",
     {{"--coefficients", "$7F,-0x20,9,*"},
      {"--input-min", "0"},
      {"--input-max", "0xFF"},
      {"--additive-term", "100"},
      {"--dc-gain-factor", "0.25"},
      {"--decimation", "1"},
      {"--strip-lsbs", "3"},
      {"--strip-msbs", "2"},
      {"--msb-mode", "overflow"},
      {"--internal-strip-ratio", "1.5"},
      {"--clock", "ck"},
      {"--input", "x"},
      {"--output", "y"},
      {"--ce-in", ""},
      {"--cell-area", "5,25,50,70"},
      {"--cell-power", "0.01,0.02,0.03,0.04"},
      {"--area-overhead", "2"},
      {"--power-overhead", "1"}}},
};

// Runs each configuration two ways. Options alone must match a model started from the neutral
// values. A settings file plus the ratio option must match a model started from the window's
// defaults.
TEST_F(Cli, OptionsAndSettingsFileMatchTheWindowModel) {
    for (const auto& [name, cfg] : kConfigs) {
        SCOPED_TRACE(name);
        // Separate folders keep the three module files apart so each can be compared on its own.
        // The work folder is emptied at the end of every pass.
        for (const char* sub : {"model", "neutral", "options", "settings"})
            fs::create_directory(work / sub);

        // Options alone start from the neutral values, and need coefficients.
        std::vector<std::string> args = Args(cfg);
        // An absolute -o path, so the report's "module file" line prints this path in full.
        args.insert(args.end(), {"-o", (work / "options" / "filt.v").string()});
        Result r = Run(args);
        // Only the "window defaults" configuration lacks coefficients. It must be refused with
        // status 2 and must not create the module file.
        if (!Has(cfg, "--coefficients")) {
            EXPECT_EQ(r.Status, 2);
            EXPECT_EQ(r.Err, "corvane-cli: no coefficients given\n");
            EXPECT_FALSE(fs::exists(work / "options" / "filt.v"));
        } else {
            Reference neutral = ModelGenerate(Neutral(cfg), work / "neutral" / "filt.v");
            ASSERT_FALSE(neutral.Module.empty());
            ASSERT_EQ(r.Status, 0) << r.Err;
            EXPECT_EQ(r.Err, "");
            EXPECT_EQ(Slurp(work / "options" / "filt.v"), neutral.Module);
            std::map<std::string, std::string> expected = neutral.Report;
            // The reference wrote its module under "neutral", so the expected "module file" line
            // is replaced with the path the tool was given.
            expected["module file"] = (work / "options" / "filt.v").string();
            ExpectReportHas(ParseReport(r.Out), expected);
        }

        // The same texts stored in a settings file start from the window's values; the
        // ratio, like in the window, is typed after the file has been read.
        Reference ref = ModelGenerate(cfg, work / "model" / "filt.v");
        ASSERT_FALSE(ref.Module.empty());
        // The settings file is written from a model that never saw the ratio. The ratio therefore
        // travels as a command-line option and is applied after the file is read.
        ControlModel typed;
        std::vector<std::string> settingsArgs = {"--settings", "s.ini"};
        for (const Typed& t : cfg) {
            if (t.Option == "--internal-strip-ratio")
                settingsArgs.insert(settingsArgs.end(), {t.Option, t.Value});
            else
                TypeInto(typed, t);
        }
        Diagnostic error;
        // A default WindowGeometry is used because only the controls matter here. On failure,
        // error.What carries the reason into the assertion message.
        ASSERT_TRUE(WriteSettings((work / "s.ini").string(), typed, WindowGeometry{}, &error))
            << error.What;
        // Relative names resolve in the work folder, where s.ini was written. The report is then
        // expected to echo "settings/filt.v" exactly as given.
        settingsArgs.insert(settingsArgs.end(), {"-o", "settings/filt.v"});
        r = Run(settingsArgs);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(Slurp(work / "settings" / "filt.v"), ref.Module);
        std::map<std::string, std::string> expected = ref.Report;
        expected["module file"] = "settings/filt.v";
        ExpectReportHas(ParseReport(r.Out), expected);

        // Empties the work folder for the next configuration, which recreates its own subfolders.
        fs::remove_all(work);
        fs::create_directory(work);
    }
}

// The file mixes CRLF and LF line ends, tabs, comments, a blank line and a comma before a break.
// It must parse to 3,0,-25,0,150,256* so that "256" and the "*" on the next line join as "256*".
TEST_F(Cli, CoefficientsFileLinesBlanksAndComments) {
    // A break, blank or comment between two numbers separates them; next to a separator
    // or "*" it is dropped.
    Spit(work / "c.txt", "# low-pass\r\n3 0\t-25 # first half\n0,\n150\n\n256\n*\n#end");
    Result fromFile =
        Run({"--coefficients-file", "c.txt", "-o", "a.v", "--save-settings", "s.ini"});
    ASSERT_EQ(fromFile.Status, 0) << fromFile.Err;
    fs::create_directory(work / "b");
    // The second module also goes to a file called a.v, in folder b. The module name follows the
    // file name, so the two files can be compared byte for byte.
    Result typed = Run({"--coefficients", "3,0,-25,0,150,256*", "-o", "b/a.v"});
    ASSERT_EQ(typed.Status, 0) << typed.Err;
    EXPECT_EQ(Slurp(work / "a.v"), Slurp(work / "b" / "a.v"));
    ControlModel saved;
    WindowGeometry g;
    ASSERT_TRUE(ReadSettings((work / "s.ini").string(), saved, g));
    // The saved settings hold the list in its comma-separated form, not the name of the
    // coefficients file.
    EXPECT_EQ(saved[C::CoefInp].Text, "3,0,-25,0,150,256*");

    // Signs and hexadecimal prefixes stay with their number; a dangling separator is
    // refused and named by the file.
    Spit(work / "signs.txt", "-3 +4\t$1F\n0x10\n");
    // With no -o the tool only calculates, and the JSON report carries the parsed coefficients.
    Result signs = Run({"--coefficients-file", "signs.txt", "--json"});
    ASSERT_EQ(signs.Status, 0) << signs.Err;
    std::map<std::string, test::JsonValue> obj;
    std::string error;
    ASSERT_TRUE(test::FlatJsonReader().Read(signs.Out, obj, error)) << error;
    std::vector<std::string> list;
    for (const test::JsonValue& v : obj["coefficients"].Items) list.push_back(v.Text);
    // "+4" loses its sign, "$1F" is 31 and "0x10" is 16, each kept as one number.
    EXPECT_EQ(list, (std::vector<std::string>{"-3", "4", "31", "16"}));
    // The comma after 2 has no number after it: the comment line and the end of the file do not
    // supply one.
    Spit(work / "bad.txt", "1 2,\n# nothing follows\n");
    Result bad = Run({"--coefficients-file", "bad.txt"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_NE(bad.Err.find("--coefficients-file 'bad.txt'"), std::string::npos) << bad.Err;

    Result missing = Run({"--coefficients-file", "nothere.txt"});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_NE(missing.Err.find("nothere.txt"), std::string::npos) << missing.Err;
    // The system's error text for a missing file is passed through after the file name.
    EXPECT_NE(missing.Err.find("No such file or directory"), std::string::npos) << missing.Err;
}

// Each case checks substrings. An empty expected string always matches, because find("") returns
// 0, so "" places no demand on that stream.
TEST_F(Cli, UsageAndHelp) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Out, Err; // expected substrings
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: corvane-cli [options]", ""},
        {{"-h"}, 0, "--coefficients-file FILE", ""},
        {{"--version"}, 0, std::string("corvane-cli ") + CORVANE_VERSION, ""},
        {{"--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"filter.v"}, 2, "", "unexpected argument 'filter.v'"},
        {{"--decimation"}, 2, "", "--decimation needs a value"},
        {{"--json=yes"}, 2, "", "--json takes no value"},
        {{"--lsb-mode", "round"}, 2, "", "--lsb-mode takes rounding, truncation or convergent"},
        {{"--registered-output", "1"}, 2, "", "--registered-output takes yes or no"},
        {{"--cell-area", "1,2,3"}, 2, "", "--cell-area takes four figures"},
        {{"--settings", "nothere.ini"}, 2, "", "nothere.ini"},
        {{"--input-max", "7"}, 2, "", "no coefficients given"},
        {{"--coefficients", "1", "--", "-o"}, 2, "", "unexpected argument '-o'"},
        // A file to write needs a name: a slip on the command line, found before the run.
        {{"--coefficients", "1", "-o", "f.v", "--save-settings", ""},
         2,
         "",
         "--save-settings needs a file name"},
        {{"--coefficients", "1", "-o", "f.v", "--testbench", ""},
         2,
         "",
         "--testbench needs a file name"},
        {{"--coefficients", "1", "-o", "f.v", "--vectors", ""},
         2,
         "",
         "--vectors needs a file name"},
        {{"--coefficients", "1", "--response", ""}, 2, "", "--response needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[0]);
        Result r = Run(c.Args);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_NE(r.Out.find(c.Out), std::string::npos) << r.Out;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
        // Every refusal must leave standard output empty, so a caller reading the report sees
        // nothing.
        if (c.Status != 0) {
            EXPECT_EQ(r.Out, "");
        }
    }
    // None of these cases may create a file. That includes the cases whose --save-settings,
    // --testbench or --vectors name is empty, which must be refused before the run.
    EXPECT_TRUE(WorkEntries().empty());

    // Options in the --name=value form and the later of two settings win; "--" may end
    // the options.
    Result r = Run({"--coefficients=1,2", "--decimation=3", "--decimation", "1", "--json", "--"});
    Result one = Run({"--coefficients", "1,2", "--decimation", "1", "--json"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, one.Out);
}

TEST_F(Cli, HelpShowsEveryDefault) {
    Result r = Run({"--help"});
    ASSERT_EQ(r.Status, 0);
    // The text from an option's row up to the next option's row.
    auto block = [&](const std::string& row) {
        size_t at = r.Out.find("\n  " + row);
        if (at == std::string::npos) return std::string();
        size_t end = r.Out.find("\n  -", at + 1);
        return r.Out.substr(at, end - at);
    };
    const std::pair<const char*, const char*> defaults[] = {
        {"--input-min N", "0"},
        {"--input-max N", "1"},
        {"--additive-term N", "0"},
        {"--dc-gain-factor R", "0"},
        {"--decimation N", "1"},
        {"--max-levels N", "30"},
        {"--strip-lsbs N", "0"},
        {"--lsb-mode", "rounding"},
        {"--strip-msbs N", "0"},
        {"--msb-mode", "saturate"},
        {"--registered-output", "no"},
        {"--internal-strip-ratio R", "0"},
        {"--port-declarations-in-list", "no"},
        {"--clock NAME", "clk"},
        {"--input NAME", "in"},
        {"--output NAME", "out"},
        {"--reset NAME", "reset_n"},
        {"--ce-in NAME", "ce_in"},
        {"--ce-out NAME", "ce_out"},
        {"--line-ends", "unix"},
        {"--cell-area", "6,30,60,80"},
        {"--cell-power", "0.03,0.06,0.07,0.08"},
        {"--area-overhead R", "1.5"},
        {"--power-overhead R", "2"},
    };
    for (const auto& [row, value] : defaults) {
        std::string text = block(row);
        ASSERT_FALSE(text.empty()) << row;
        // Each default must appear in its own option's block as "(default: value)", not merely
        // somewhere in the help.
        EXPECT_NE(text.find(std::string("(default: ") + value + ")"), std::string::npos) << text;
    }
}

TEST_F(Cli, InvalidFieldsAreListedAndNothingIsWritten) {
    // Four of these texts are refused: "abc", an identifier that starts with a digit, the second
    // cell-area figure, and decimation 0. The coefficient list itself is valid.
    const Config cfg = {{"--coefficients", "3,0,-25,0,150,256*"},
                        {"--input-min", "abc"},
                        {"--clock", "9lives"},
                        {"--cell-area", "6,x,60,80"},
                        {"--decimation", "0"}};
    // The model's own reasons for the same texts.
    ControlModel m;
    for (const Typed& t : cfg) TypeInto(m, t);
    m[C::FnInp].Text = "f.v";
    m.Validate();
    auto refused = m.RefusedFields();
    // The model's refusals are the reference. The tool must print exactly one stderr line per
    // refused field, in the model's order.
    ASSERT_EQ(refused.size(), 4u);

    std::vector<std::string> args = Args(cfg);
    args.insert(args.end(), {"-o", "f.v", "--save-settings", "s.ini"});
    Result r = Run(args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "");
    std::vector<std::string> lines = Lines(r.Err);
    ASSERT_EQ(lines.size(), refused.size()) << r.Err;
    // Each line quotes the option and the text that was given. A refused cell figure is tagged
    // with the one figure it belongs to.
    const std::map<ControlId, std::string> expectedStart = {
        {C::MinInp, "corvane-cli: --input-min \"abc\": "},
        {C::ClkInp, "corvane-cli: --clock \"9lives\": "},
        {C::HaAInp, "corvane-cli: --cell-area (HA) \"x\": "},
        {C::DecInp, "corvane-cli: --decimation \"0\": "},
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        ASSERT_TRUE(expectedStart.count(refused[i].first)) << Info(refused[i].first).Name;
        EXPECT_EQ(lines[i], expectedStart.at(refused[i].first) + refused[i].second);
    }
    // The run is refused before anything is written, so neither f.v nor the requested s.ini may
    // exist.
    EXPECT_TRUE(WorkEntries().empty());

    // The stripping check names both counts. The sums are 562 and -50, so inputs 0..1
    // give -50..562: 11 bits.
    r = Run({"--coefficients", "3,0,-25,0,150,256*", "--strip-lsbs", "6", "--strip-msbs", "5", "-o",
             "f.v"});
    // Stripping 6 LSBs and 5 MSBs from those 11 bits leaves none. Because both options share the
    // blame, one line names both.
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "corvane-cli: --strip-lsbs \"6\" and --strip-msbs \"5\": No bits left after "
                     "stripping!\n");

    // A file name that gives no Verilog module name.
    r = Run({"--coefficients", "1", "-o", "my-filter.v"});
    // The hyphen in "my-filter" keeps the file name from giving a module name. The fault is
    // reported against -o.
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("-o \"my-filter.v\": "), std::string::npos) << r.Err;
    EXPECT_TRUE(WorkEntries().empty());

    // A settings line is named by its file and number; the unset defaults by their option.
    ControlModel bad;
    // The input maximum is stored as "1.5", which is not an integer. It sits on the sixth line of
    // the settings file.
    bad[C::MaxInp].Text = "1.5";
    ASSERT_TRUE(WriteSettings((work / "bad.ini").string(), bad, WindowGeometry{}));
    // The file error and the option error must both be reported in one run, not only the first of
    // them.
    r = Run({"--settings", "bad.ini", "--input-min", "0x8000000000000000"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("'bad.ini' line 6 \"1.5\": "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("--input-min \"0x8000000000000000\": "), std::string::npos) << r.Err;
    // With decimation 2 the output clock-enable port exists, with its default name ce_out. Naming
    // the clock ce_out makes both fields clash, and the untyped one is tagged "(default)".
    r = Run({"--coefficients", "1", "--decimation", "2", "--clock", "ce_out"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "corvane-cli: --clock \"ce_out\": same name as the output clock-enable port\n"
                     "corvane-cli: --ce-out (default) \"ce_out\": same name as the clock port\n");
}

TEST_F(Cli, CalculateIgnoresTheOutputFileName) {
    ControlModel m;
    // The stored file name cannot give a module name. Without -o the tool only calculates, so the
    // name must not be checked.
    m[C::FnInp].Text = "my-filter.v"; // no module name, but Calculate writes nothing
    ASSERT_TRUE(WriteSettings((work / "s.ini").string(), m, WindowGeometry{}));
    Result r = Run({"--settings", "s.ini", "--json"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"module_file\": null"), std::string::npos) << r.Out;
    // Only the settings file may remain: the run must write no module.
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"s.ini"});
}

TEST_F(Cli, FailedRunsKeepTheOldModule) {
    const std::string coefficients = "3,0,-25,0,150,256*";
    // No folder for the module.
    Result r = Run({"--coefficients", coefficients, "-o", "no/such/filt.v"});
    // Status 1 marks a run that failed after its input was accepted. Status 2 is kept for refused
    // input.
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("no/such/filt.v"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("No such file or directory"), std::string::npos) << r.Err;

    // A write that fails part-way (file size limit, effective for privileged users too).
    Spit(work / "filt.v", "old module\n");
    // "ulimit -f 1" caps file size at one block. Ignoring XFSZ makes an over-long write fail with
    // an error instead of the signal ending the process.
    r = Shell("ulimit -f 1 && trap '' XFSZ && " + Command({"--coefficients", coefficients, "-o",
                                                           "filt.v", "--save-settings", "s.ini"}));
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("filt.v"), std::string::npos) << r.Err;
    // The old content survives and no other file appears. The settings file is not saved after a
    // failed run either.
    EXPECT_EQ(Slurp(work / "filt.v"), "old module\n");
    EXPECT_EQ(WorkEntries(), std::vector<std::string>{"filt.v"});

    // A settings file that cannot be written fails the command after the run.
    r = Run({"--coefficients", coefficients, "--save-settings", "no/s.ini"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("no/s.ini"), std::string::npos) << r.Err;

    // A report that cannot be printed is no success.
    r = Shell(Command({"--coefficients", "1", "--json"}) + " >/dev/full");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("standard output"), std::string::npos) << r.Err;

    // Interrupted while working on a large filter (some seconds of work, also in a Release
    // build).
    std::string big;
    // A fixed seed and a 64-bit multiply-add step that wraps, so every run gets the same 12000
    // coefficients. Shifting by 33 keeps 31 bits, 0 to 2^31-1. Subtracting 2^30 centres them on
    // -2^30 to 2^30-1.
    uint64_t x = 12345;
    for (int i = 0; i < 12000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        big += std::to_string(static_cast<int64_t>(x >> 33) - (int64_t(1) << 30)) + "\n";
    }
    Spit(work / "big.txt", big);
    // The tool runs in the background of a subshell. The shell function from CaughtFunction is
    // called with its pid, and after half a second SIGINT is sent. The status that wait returns
    // becomes the subshell's status.
    r = Shell("( " + test::CaughtFunction() +
              Command({"--coefficients-file", "big.txt", "--input-min", "-32768", "--input-max",
                       "32767", "--max-levels", "4", "-o", "filt.v"}) +
              " & pid=$!; caught $pid; sleep 0.5; kill -INT $pid; wait $pid )");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("cancelled"), std::string::npos) << r.Err;
    EXPECT_EQ(Slurp(work / "filt.v"), "old module\n");
    // The cancelled run must leave the old module and create no other file.
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"big.txt", "filt.v"}));
}

TEST_F(Cli, JsonReportParsesAndAgreesWithTheText) {
    // A folder name that needs escaping in JSON.
    const std::string folder = "q\"b\\s \xC3\xA9";
    fs::create_directory(work / folder);
    const std::string module = folder + "/lp.v";
    // Both passes use the same arguments and differ only in -o, so Calculate and Generate report
    // the same figures.
    for (bool generate : {false, true}) {
        SCOPED_TRACE(generate ? "Generate" : "Calculate");
        std::vector<std::string> args = {"--coefficients",      "1,4,6*", "--decimation", "3",
                                         "--registered-output", "yes",    "--input-min",  "-8"};
        if (generate) args.insert(args.end(), {"-o", module});
        Result text = Run(args);
        ASSERT_EQ(text.Status, 0) << text.Err;
        args.push_back("--json");
        Result json = Run(args);
        ASSERT_EQ(json.Status, 0) << json.Err;

        std::map<std::string, test::JsonValue> obj;
        std::string error;
        ASSERT_TRUE(test::FlatJsonReader().Read(json.Out, obj, error)) << error << "\n" << json.Out;
        // The JSON report must be a single line.
        EXPECT_EQ(Lines(json.Out).size(), 1u);
        std::vector<std::string> keys;
        for (const auto& kv : obj) keys.push_back(kv.first);
        // std::map iterates in key order, so this list is sorted. Comparing all of it fails on any
        // key that is added, dropped or renamed.
        EXPECT_EQ(keys, (std::vector<std::string>{
                            "added_constant",
                            "additive_term",
                            "area_sqmm",
                            "coefficients",
                            "dc_gain",
                            "dc_gain_factor",
                            "dc_term",
                            "decimation",
                            "flip_flops",
                            "full_adders",
                            "half_adders",
                            "ideal_passband_ripple_db",
                            "ideal_stopband_attenuation_db",
                            "input_encoding",
                            "input_max",
                            "input_min",
                            "interface",
                            "internal_strip_bits",
                            "internal_strip_error_lsb",
                            "internal_strip_ratio",
                            "inverters",
                            "language",
                            "latency",
                            "latency_cycles",
                            "lsb_mode",
                            "module_file",
                            "module_name",
                            "msb_mode",
                            "output_encoding",
                            "output_signed",
                            "output_width",
                            "passband",
                            "passband_ripple_db",
                            "pipeline_stages",
                            "power_uw_per_mhz",
                            "registered_output",
                            "requested_output_width",
                            "response_error_db",
                            "response_file",
                            "scale",
                            "scale_mode",
                            "stopband",
                            "stopband_attenuation_db",
                            "strip_lsbs",
                            "strip_msbs",
                            "symmetric",
                            "taps",
                            "target",
                            "testbench_file",
                            "vectors",
                        }));
        // Neither option is given: the report names no testbench and no vectors.
        EXPECT_EQ(obj["testbench_file"].Kind, test::JsonValue::Type::Null);
        EXPECT_EQ(obj["vectors"].Kind, test::JsonValue::Type::Null);

        std::map<std::string, std::string> rep = ParseReport(text.Out);
        // Checks that the value is a JSON number and returns its raw text. The text report and the
        // JSON must then spell the figure the same way, not merely agree in value.
        auto number = [&](const char* key) {
            EXPECT_EQ(obj[key].Kind, test::JsonValue::Type::Number) << key;
            return obj[key].Text;
        };
        EXPECT_EQ(number("inverters"), rep["inverters"]);
        // Only the start of the line is compared; the rest is the note about halves.
        EXPECT_TRUE(rep["half adders"].starts_with(number("half_adders") + " (counted in halves"))
            << rep["half adders"];
        EXPECT_EQ(number("full_adders"), rep["full adders"]);
        EXPECT_EQ(number("flip_flops"), rep["flip-flops"]);
        EXPECT_EQ(number("area_sqmm") + " sqmm", rep["area"]);
        EXPECT_EQ(number("power_uw_per_mhz") + " uW/MHz", rep["power"]);
        ASSERT_EQ(obj["output_signed"].Kind, test::JsonValue::Type::Bool);
        EXPECT_EQ(Bits(std::stoi(number("output_width")), obj["output_signed"].Bool),
                  rep["output"]);
        int64_t latency = std::stoll(number("latency"));
        EXPECT_EQ(std::to_string(latency) + (latency == 1 ? " input sample" : " input samples"),
                  rep["latency"]);
        // The JSON repeats the relative path as given, as does the text report.
        if (generate) {
            ASSERT_EQ(obj["module_file"].Kind, test::JsonValue::Type::String);
            EXPECT_EQ(obj["module_file"].Text, module);
            EXPECT_EQ(rep["module file"], module);
        } else {
            EXPECT_EQ(obj["module_file"].Kind, test::JsonValue::Type::Null);
            // In Calculate, the text report has no "module file" line at all, while the JSON has
            // the key with null.
            EXPECT_EQ(rep.count("module file"), 0u);
        }
    }
}

// No -o is given, so the saved file name must stay empty. Coefficients, LSB stripping and the
// typed ratio are stored as typed.
TEST_F(Cli, SavedSettingsAndTheInternalStripRatio) {
    Result first = Run({"--coefficients", "100,-37,12,5", "--input-min", "-512", "--input-max",
                        "511", "--strip-lsbs", "4", "--internal-strip-ratio", "0.25",
                        "--save-settings", "s.ini", "--json"});
    ASSERT_EQ(first.Status, 0) << first.Err;
    ControlModel saved;
    WindowGeometry g;
    ASSERT_TRUE(ReadSettings((work / "s.ini").string(), saved, g));
    EXPECT_EQ(saved[C::CoefInp].Text, "100,-37,12,5");
    EXPECT_EQ(saved[C::LSBinp].Text, "4");
    EXPECT_EQ(saved[C::IntInp].Text, "0.25");
    EXPECT_EQ(saved[C::FnInp].Text, "");

    // Reading settings keeps the stored ratio, also with a new coefficient list on the
    // command line; only --internal-strip-ratio changes it.
    Result again = Run({"--settings", "s.ini", "--json"});
    // Reading the settings back alone must reproduce the first run's JSON exactly, stored ratio
    // included.
    EXPECT_EQ(again.Out, first.Out);
    // A new coefficient list on the command line must not reset the stored ratio of 0.25.
    Result resaved = Run({"--settings", "s.ini", "--coefficients", "1,2,3,4,5,6,7,8,9",
                          "--save-settings", "s2.ini", "--json"});
    ASSERT_EQ(resaved.Status, 0) << resaved.Err;
    ControlModel saved2;
    ASSERT_TRUE(ReadSettings((work / "s2.ini").string(), saved2, g));
    EXPECT_EQ(saved2[C::IntInp].Text, "0.25");
    // Only an explicit --internal-strip-ratio replaces the stored ratio.
    Result typed = Run({"--settings", "s.ini", "--internal-strip-ratio", "2", "--save-settings",
                        "s3.ini", "--json"});
    ASSERT_EQ(typed.Status, 0) << typed.Err;
    ControlModel saved3;
    ASSERT_TRUE(ReadSettings((work / "s3.ini").string(), saved3, g));
    EXPECT_EQ(saved3[C::IntInp].Text, "2");
}

// Reads one JSON object from a run's standard output.
std::map<std::string, test::JsonValue> JsonOf(const test::CliResult& r) {
    std::map<std::string, test::JsonValue> obj;
    std::string error;
    EXPECT_TRUE(test::FlatJsonReader().Read(r.Out, obj, error)) << error << "\n" << r.Out;
    return obj;
}

// Renders a value in compact JSON form so one string comparison checks type and value together.
// Strings are quoted without re-escaping, arrays are joined with bare commas, and numbers use
// their raw Text. [3,-1,-1,3] comes out as "[3,-1,-1,3]".
std::string JsonText(const test::JsonValue& v) {
    switch (v.Kind) {
    case test::JsonValue::Type::Null:
        return "null";
    case test::JsonValue::Type::Bool:
        return v.Bool ? "true" : "false";
    case test::JsonValue::Type::String:
        return "\"" + v.Text + "\"";
    case test::JsonValue::Type::Array: {
        std::string s = "[";
        for (size_t i = 0; i < v.Items.size(); ++i) s += (i ? "," : "") + JsonText(v.Items[i]);
        return s + "]";
    }
    // Numbers, and any other kind, fall back to the raw Text.
    default:
        return v.Text;
    }
}

TEST_F(Cli, ReportEchoesWhatWasBuilt) {
    // "3,-1,*" is 3,-1,-1,3: sums 6 and -2, DC gain 4; 0.75 x 4 = 3 is added besides the
    // additive term 5. Inputs -8..7 give -14 - 48 + 8 = -54 up to 16 + 42 + 8 = 66:
    // 8 bits, signed; 2 LSBs and 1 MSB stripped leave 5.
    const std::vector<std::string> args = {"--coefficients",
                                           "3,-1,*",
                                           "--input-min",
                                           "-8",
                                           "--input-max",
                                           "7",
                                           "--additive-term",
                                           "5",
                                           "--dc-gain-factor",
                                           "0.75",
                                           "--decimation",
                                           "2",
                                           "--strip-lsbs",
                                           "2",
                                           "--lsb-mode",
                                           "truncation",
                                           "--strip-msbs",
                                           "1",
                                           "--msb-mode",
                                           "overflow",
                                           "--registered-output",
                                           "yes",
                                           "--module-name",
                                           "lp",
                                           "-o",
                                           "my-filter.v"};
    Result text = Run(args);
    ASSERT_EQ(text.Status, 0) << text.Err;
    ExpectReportHas(ParseReport(text.Out),
                    {{"taps", "4 taps, symmetric"},
                     {"coefficients", "3,-1,-1,3"},
                     {"input", "-8 to 7"},
                     {"decimation", "1:2"},
                     {"dc gain", "4"},
                     {"added constant", "8 (additive term 5 + DC term 3 = 0.75 x DC gain)"},
                     {"strip LSBs", "2 bits, truncation"},
                     {"strip MSBs", "1 bit, overflow"},
                     {"internal strip", "none (error 0 output LSB, ratio 0)"},
                     {"registered output", "yes"},
                     {"output", "5 bits, signed"},
                     {"module", "lp"},
                     {"module file", "my-filter.v"}});
    // The file keeps its given name but declares the module named by --module-name.
    EXPECT_TRUE(Slurp(work / "my-filter.v").starts_with("module lp"))
        << Slurp(work / "my-filter.v");

    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("--json");
    Result json = Run(jsonArgs);
    ASSERT_EQ(json.Status, 0) << json.Err;
    std::map<std::string, test::JsonValue> obj = JsonOf(json);
    const std::map<std::string, std::string> expected = {
        {"taps", "4"},
        {"symmetric", "true"},
        {"coefficients", "[3,-1,-1,3]"},
        {"input_min", "-8"},
        {"input_max", "7"},
        {"decimation", "2"},
        {"dc_gain", "4"},
        {"added_constant", "8"},
        {"additive_term", "5"},
        {"dc_gain_factor", "0.75"},
        {"dc_term", "3"},
        {"strip_lsbs", "2"},
        {"lsb_mode", "\"truncation\""},
        {"strip_msbs", "1"},
        {"msb_mode", "\"overflow\""},
        {"internal_strip_bits", "0"},
        {"internal_strip_ratio", "0"},
        {"registered_output", "true"},
        {"output_width", "5"},
        {"output_signed", "true"},
        {"module_name", "\"lp\""},
        {"module_file", "\"my-filter.v\""},
    };
    // JsonText adds quotes to strings, so "truncation" must come back as a string and "true" as a
    // bool, not as text.
    for (const auto& [key, value] : expected) EXPECT_EQ(JsonText(obj[key]), value) << key;

    // Not symmetric, internal stripping at ratio 1 (error below 8): three columns would
    // drop 1+2+4 and 4 added, 2+4 subtracted (centred: 9); two drop 1+2 and 2 (3).
    Result other = Run({"--coefficients", "5,0,-2", "--strip-lsbs", "3", "--input-max", "255",
                        "--internal-strip-ratio", "1", "--json"});
    ASSERT_EQ(other.Status, 0) << other.Err;
    obj = JsonOf(other);
    EXPECT_EQ(JsonText(obj["taps"]), "3");
    EXPECT_EQ(JsonText(obj["symmetric"]), "false");
    EXPECT_EQ(JsonText(obj["coefficients"]), "[5,0,-2]");
    EXPECT_EQ(JsonText(obj["internal_strip_bits"]), "2");
    EXPECT_EQ(JsonText(obj["module_name"]), "null");
}

TEST_F(Cli, NeutralStartWithoutSettings) {
    // Only coefficients and an input range: no decimation (so no ce_out port), nothing
    // added, stripped or stripped internally; the module computes the exact sum.
    Result r = Run({"--coefficients", "1,2,3,4", "--input-min", "-100", "--input-max", "100", "-o",
                    "f.v", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::map<std::string, test::JsonValue> obj = JsonOf(r);
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"decimation", "1"},
             {"dc_gain_factor", "0"},
             {"dc_term", "0"},
             {"added_constant", "0"},
             {"strip_lsbs", "0"},
             {"strip_msbs", "0"},
             {"internal_strip_ratio", "0"},
             {"internal_strip_bits", "0"},
             // -1000..1000 needs 11 bits, signed
             {"output_width", "11"},
         })
        EXPECT_EQ(JsonText(obj[key]), value) << key;
    // Decimation 1 leaves no output clock-enable, so the module must not mention ce_out.
    EXPECT_EQ(Slurp(work / "f.v").find("ce_out"), std::string::npos);
}

// With --json, every error is also a JSON object on standard output. It has exactly two members,
// "error" and "fields", while stderr keeps its human-readable lines.
TEST_F(Cli, JsonErrors) {
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        int Status;
        std::string Error;
        // Each refused field is expected as an object whose named members are all strings.
        std::vector<std::map<std::string, std::string>> Fields; // option, text, reason
    };
    const Case cases[] = {
        {"fields",
         {"--coefficients", "1,4,6*", "--strip-lsbs", "3", "--strip-msbs", "2", "--clock", "9x",
          "--json"},
         2,
         "3 invalid fields",
         // 1,4,6,4,1 with the default inputs 0..1 gives 0..16, 5 bits: 3 + 2 leave none.
         {{{"option", "--strip-lsbs"}, {"text", "3"}, {"reason", "No bits left after stripping!"}},
          {{"option", "--strip-msbs"}, {"text", "2"}, {"reason", "No bits left after stripping!"}},
          {{"option", "--clock"},
           {"text", "9x"},
           {"reason", "not a Verilog identifier: starts with a digit"}}}},
        {"module name",
         {"--coefficients", "1", "-o", "f.v", "--module-name", "9lp", "--json"},
         2,
         "invalid field",
         {{{"option", "--module-name"},
           {"text", "9lp"},
           {"reason", "not a Verilog identifier: starts with a digit"}}}},
        {"usage", {"--json", "--bogus"}, 2, "unknown option '--bogus'", {}},
        {"no coefficients", {"--json"}, 2, "no coefficients given", {}},
        {"failed run",
         {"--coefficients", "1", "-o", "no/f.v", "--json"},
         1,
         "Cannot write module file 'no/f.v': No such file or directory",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Result r = Run(c.Args);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_NE(r.Err, "");
        std::map<std::string, test::JsonValue> obj = JsonOf(r);
        EXPECT_EQ(obj.size(), 2u);
        EXPECT_EQ(JsonText(obj["error"]), "\"" + c.Error + "\"");
        const test::JsonValue& fields = obj["fields"];
        ASSERT_EQ(fields.Kind, test::JsonValue::Type::Array);
        ASSERT_EQ(fields.Items.size(), c.Fields.size());
        for (size_t i = 0; i < c.Fields.size(); ++i) {
            for (const auto& [key, value] : c.Fields[i])
                EXPECT_EQ(JsonText(fields.Items[i].Members.at(key)), "\"" + value + "\"") << key;
        }
    }
    // No case may leave a file, including the failed run aimed at a missing folder.
    EXPECT_TRUE(WorkEntries().empty());
}

TEST_F(Cli, RefusedInputIsEchoedEscaped) {
    std::string longList;
    // One hundred copies of "7," make 200 characters, so the "q" that follows is coefficient 101.
    for (int i = 0; i < 100; ++i) longList += "7,";
    struct Case {
        std::vector<std::string> Args;
        std::string Err; // the expected stderr line without the program name
    };
    // Control bytes and bytes that are not valid UTF-8 are echoed as \xNN escapes. Valid
    // multi-byte text, as in the clock case, is echoed raw.
    const Case cases[] = {
        {{"--coefficients", "1,\x1b[2J"},
         "--coefficients \"1,\\x1b[2J\": coefficient 2: not an integer: unexpected '\\x1b'"},
        {{"--coefficients", "1", "--input-min", "\xff\n"},
         "--input-min \"\\xff\\n\": not an integer: unexpected '\\xff'"},
        {{"--coefficients", "1", "--clock", "cl\xc3\xa9"},
         "--clock \"cl\xc3\xa9\": not a Verilog identifier: contains '\xc3\xa9'"},
        {{"--coefficients", "1", "--dc-gain-factor", "0.5a"},
         "--dc-gain-factor \"0.5a\": not a number: unexpected 'a'"},
        {{"--coefficients", "0xfg"},
         "--coefficients \"0xfg\": coefficient 1: not an integer: "
         "unexpected 'g'"},
        // Cut after 59 characters with "…".
        {{"--coefficients", longList + "q"},
         "--coefficients \"" + longList.substr(0, 59) +
             "\xE2\x80\xA6\": coefficient 101: not an integer: unexpected 'q'"},
        {{"--coefficients", "1", "-o", "\x1b]0;x.v"},
         "-o \"\\x1b]0;x.v\": module name \"\\x1b]0;x\" is not a Verilog identifier: contains "
         "'\\x1b'"},
        {{"--bogus\x07"}, "unknown option '--bogus\\x07'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Err);
        Result r = Run(c.Args);
        EXPECT_EQ(r.Status, 2);
        // Only the first stderr line is checked; it starts with the program name.
        EXPECT_EQ(Lines(r.Err).at(0), "corvane-cli: " + c.Err);
    }

    // A settings file with binary lines names the line and shows its text escaped.
    std::string settings;
    // Thirty-five CRLF lines. The first holds a coefficient list, and the sixth, the same line
    // that held the input maximum in bad.ini above, holds escape and high bytes. The rest are
    // empty.
    for (int line = 1; line <= 35; ++line)
        settings += line == 1 ? "1,2\r\n" : line == 6 ? "\x1b[31m\x9b\r\n" : "\r\n";
    ControlModel m;
    Spit(work / "s.ini", settings);
    Result r = Run({"--settings", "s.ini"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("'s.ini' line 6 \"\\x1b[31m\\x9b\": not an integer: unexpected '\\x1b'"),
              std::string::npos)
        << r.Err;
    // No raw escape byte may reach stderr: each one must be echoed escaped.
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos);

    // A long value is cut like any quote, given as an option or in the settings extras file.
    const std::string huge(100000, 'x');
    const std::string shown = std::string(59, 'x') + "\xE2\x80\xA6";
    // Every option must cut its quoted text, including options whose values are names, numbers or
    // keywords. The whole message therefore stays under 300 bytes although the value is 100000
    // characters.
    for (const char* option :
         {"--interface", "--target", "--test-samples", "--max-adder-depth", "--lsb-mode", "--scale",
          "--cell-area", "--response", "--fpga-family"}) {
        const Result refused = Run({"--coefficients", "1", option, huge});
        EXPECT_EQ(refused.Status, 2) << option;
        EXPECT_LT(refused.Err.size(), 300u) << option;
        EXPECT_NE(refused.Err.find(shown), std::string::npos) << option << ": " << refused.Err;
    }
    ASSERT_EQ(Run({"--coefficients", "1", "--save-settings", "t.ini"}).Status, 0);
    for (const char* key : {"interface", "target", "test-samples", "max-adder-depth", "lsb-mode",
                            "scale", "fpga-family"}) {
        // The extras file is read beside the settings file under the settings name plus ".extra".
        // Its single line must be named by the key and cut the same way.
        Spit(work / "t.ini.extra", std::string(key) + "=" + huge + "\n");
        const Result refused = Run({"--settings", "t.ini"});
        EXPECT_EQ(refused.Status, 2) << key;
        EXPECT_LT(refused.Err.size(), 300u) << key;
        EXPECT_NE(refused.Err.find(std::string("line 1: ") + key), std::string::npos)
            << refused.Err;
    }
}

TEST_F(Cli, ModuleName) {
    // The module name no longer needs to come from the file name.
    Result r = Run({"--coefficients", "1,2", "-o", "my-filter.v", "--module-name", "fir_2"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    std::string module = Slurp(work / "my-filter.v");
    EXPECT_TRUE(module.starts_with("module fir_2")) << module;
    // Neither the file name nor any part of it may appear in the module.
    EXPECT_EQ(module.find("my"), std::string::npos);

    // An empty name, reserved words (including "logic"), a hyphen, a leading "$" and a leading
    // digit are each refused with their own reason.
    const std::pair<const char*, const char*> refused[] = {
        {"", "a name is needed"},
        {"module", "reserved word in Verilog"},
        {"logic", "reserved word in Verilog"},
        {"a-b", "not a Verilog identifier: contains '-'"},
        {"$x", "not a Verilog identifier: starts with '$'"},
        {"7up", "not a Verilog identifier: starts with a digit"},
    };
    for (const auto& [name, reason] : refused) {
        SCOPED_TRACE(name);
        r = Run({"--coefficients", "1,2", "-o", "f.v", "--module-name", name});
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Err,
                  std::string("corvane-cli: --module-name \"") + name + "\": " + reason + "\n");
        // Each refusal comes before the run, so f.v is never created.
        EXPECT_FALSE(fs::exists(work / "f.v"));
    }
}

TEST_F(Cli, StreamingInterface) {
    // Without a reset there is no zero history to start the beats from.
    Result r = Run({"--coefficients", "1,2", "--reset", "", "--interface", "axis", "-o", "f.v"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "corvane-cli: --interface \"axis\": the AXI4-Stream interface needs a reset "
                     "name (--reset)\n");
    EXPECT_FALSE(fs::exists(work / "f.v"));
    // A clock or reset named like a wrapper signal: an invalid field, refused before the run.
    for (const auto& [option, name] :
         {std::pair{"--reset", "s_axis_tdata"}, std::pair{"--clock", "m_axis_tready"}}) {
        SCOPED_TRACE(option);
        r = Run({"--coefficients", "1,2", "--interface", "axis", option, name, "-o", "f.v"});
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(std::string(option) + " \"" + name + "\": "), std::string::npos)
            << r.Err;
        EXPECT_NE(r.Err.find("is a signal of the AXI4-Stream wrapper"), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(work / "f.v"));
    }
    // An unknown interface value is a usage error that lists the accepted values.
    r = Run({"--coefficients", "1,2", "--interface", "stream"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--interface takes enable or axis, not 'stream'"), std::string::npos)
        << r.Err;

    // The default is the bare module, byte for byte.
    const std::vector<std::string> base = {"--coefficients", "1,2", "--reset", "rst_n", "--json"};
    // Each call adds its options and an -o file. The module takes its name from the file, so the
    // three modules are named plain, enable and axis.
    auto run = [&](std::vector<std::string> extra, const std::string& file) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-o", file});
        Result out = Run(args);
        EXPECT_EQ(out.Status, 0) << out.Err;
        std::map<std::string, test::JsonValue> obj;
        std::string error;
        EXPECT_TRUE(test::FlatJsonReader().Read(out.Out, obj, error)) << error;
        return obj;
    };
    auto plain = run({}, "plain.v");
    auto enable = run({"--interface", "enable"}, "enable.v");
    // "AXIS" in capitals is accepted and reported as "axis".
    auto axis = run({"--interface", "AXIS"}, "axis.v");
    EXPECT_EQ(plain["interface"].Text, "enable");
    EXPECT_EQ(enable["interface"].Text, "enable");
    EXPECT_EQ(axis["interface"].Text, "axis");
    const std::string bare = Slurp(work / "plain.v");
    EXPECT_TRUE(bare.starts_with("module plain(")) << bare;
    std::string renamed = Slurp(work / "enable.v");
    // After the module name in the header is swapped, the enable module must equal the default one
    // exactly.
    renamed.replace(0, std::string("module enable(").size(), "module plain(");
    EXPECT_EQ(renamed, bare);
    const std::string stream = Slurp(work / "axis.v");
    EXPECT_TRUE(stream.starts_with("module axis(")) << stream;
    // The streaming file holds the wrapper under the file's name and the filter as a second module
    // with "_core" appended.
    EXPECT_NE(stream.find("module axis_core("), std::string::npos);

    // The wrapper of a 1:1 filter without latency: one beat flag (a flip-flop), and
    // "~beats | m_axis_tready" and "in_beat | beats & ~out_beat" (two inverters, three
    // gates) besides the two handshake ANDs: five halves.
    auto number = [](std::map<std::string, test::JsonValue>& o, const char* key) {
        // stod rather than an integer parse, because half adders are counted in halves.
        return std::stod(o[key].Text);
    };
    EXPECT_EQ(number(axis, "latency"), 0);
    EXPECT_EQ(number(axis, "flip_flops") - number(plain, "flip_flops"), 1);
    EXPECT_EQ(number(axis, "inverters") - number(plain, "inverters"), 2);
    // Five halves, besides the one extra flip-flop and the two extra inverters.
    EXPECT_EQ(number(axis, "half_adders") - number(plain, "half_adders"), 2.5);
}

} // namespace
