/*
 * Looks up, by ControlId, the caption and drop-down items the window writes, in one constant table
 * that CaptionOf and ItemsOf both search through RowOf. A control with no row gets a null caption
 * and a pair of null items, as does the half of a row left empty: list rows carry items and no
 * caption, all other rows a caption and no items.
 */
#include "app/control_captions.h"

#include <algorithm>

namespace corvane {
namespace {

using C = ControlId;

// Items written as {} hold two null pointers, which is how ItemsOf marks a control that is not a
// list.
struct CaptionRow {
    ControlId Id;
    const char* Caption;
    std::array<const char*, 2> Items;
};

// In the form's order (ControlId).
constexpr CaptionRow kRows[] = {
    {C::Label1, "&Coefficients", {}},
    {C::Label7, "a,b,c* or *c,b,a = a,b,c,b,a", {}},
    {C::Label8, "a,b,c,* or *,c,b,a = a,b,c,c,b,a", {}},
    {C::Label3, "&Input range", {}},
    {C::Label4, "&to", {}},
    {C::Label5, "$ or 0x for hexadecimal", {}},
    {C::Label2, "&Additive term", {}},
    {C::Label6, "+DC&gain*", {}},
    {C::Label20, "&Decimate    1:", {}},
    {C::Label9, "Max #logic l&evels", {}},
    {C::Label10, "For automatic insertion of", {}},
    {C::Label11, "pipelining registers", {}},
    {C::Label13, "Output: strip", {}},
    {C::Label14, "&LSBs", {}},
    {C::ByTxt, "b&y", {}},
    {C::RoundCombo, nullptr, {"Rounding", "Truncation"}},
    {C::Label15, "Strip", {}},
    {C::Label16, "&MSBs", {}},
    {C::SatCombo, nullptr, {"Saturate", "Overflow"}},
    {C::RegChk, "&Registered output", {}},
    {C::Label19, "Internally &strip when <1 output LSB/", {}},
    {C::Label17, "0 = don't strip internally", {}},
    {C::PortChk, "&Port declarations in port list", {}},
    {C::Label33, "empty=no reset/CE ", {}},
    {C::Label21, "Cloc&k", {}},
    {C::Label22, "I&nput", {}},
    {C::Label23, "O&utput", {}},
    {C::Label24, "Rese&t", {}},
    {C::Label31, "CE in", {}},
    {C::CEoutTxt, "CE out", {}},
    {C::Label18, "Signal names", {}},
    {C::Label27, "INV", {}},
    {C::Label28, "HA", {}},
    {C::Label29, "FA", {}},
    {C::Label30, "FF", {}},
    {C::Label34, "overhead", {}},
    {C::ScorTxt, "Score", {}},
    {C::Label25, "s&qum/cell", {}},
    {C::SqmmTxt, "sqmm", {}},
    {C::Label26, "uW/MH&z/cell", {}},
    {C::uWTxt, "uW/", {}},
    {C::MHzTxt, "MHz", {}},
    {C::CntTxt, "#cells", {}},
    {C::CalcBut, "Calc&ulate", {}},
    {C::Label12, "&Output file", {}},
    {C::FormatCombo, nullptr, {"UNIX", "PC"}},
    {C::FnBut, "..", {}},
    {C::GenBut, "Ge&nerate!", {}},
};

// A linear scan, so the table's order does not affect lookup; if an Id appeared twice, the first
// row would win.
const CaptionRow* RowOf(ControlId id) {
    const auto* row = std::find_if(std::begin(kRows), std::end(kRows),
                                   [id](const CaptionRow& r) { return r.Id == id; });
    return row == std::end(kRows) ? nullptr : row;
}

} // namespace

// Null both for a control with no row and for the three lists, whose rows have no caption.
const char* CaptionOf(ControlId id) {
    const CaptionRow* row = RowOf(id);
    return row ? row->Caption : nullptr;
}

// Both possible referents, a row of kRows or kNone, have static storage, so the returned reference
// stays valid for the program's lifetime.
const std::array<const char*, 2>& ItemsOf(ControlId id) {
    static constexpr std::array<const char*, 2> kNone{nullptr, nullptr};
    const CaptionRow* row = RowOf(id);
    return row ? row->Items : kNone;
}

} // namespace corvane
