/*
 * Gives each control of the form a fixed rectangle at 96 dpi, drawing flags and an access-key
 * target, from one constant table indexed directly by the ControlId's value. A compile-time check
 * holds each row's Id equal to its index, so PlaceOf needs no search and a row out of order stops
 * the build. Labels beside the 21-pixel edits start 3 pixels below them, centring their 13 pixels
 * to within one: CoefInp at top 8 has its middle at 18.5, Label1 at top 11 at 17.5. Only CoefInp
 * and FnInp stretch; Label7, Label8, CalcBut, FnBut and GenBut keep to the right edge.
 */
#include "app/control_layout.h"

#include <array>

namespace corvane {
namespace {

using C = ControlId;

// In the form's order (ControlId); labels are 13 pixels high, edits and lists 21.
constexpr std::array<ControlPlace, kControlCount> kPlaces{{
    {C::Label1, 8, 11, 57, 13, false, false, false, C::CoefInp},
    {C::CoefInp, 75, 8, 150, 21, false, true, false},
    {C::Label7, 229, 4, 137, 13, false, false, true},
    {C::Label8, 229, 17, 154, 13, false, false, true},
    {C::Label3, 8, 35, 57, 13, false, false, false, C::MinInp},
    {C::MinInp, 75, 32, 65, 21, false, false, false},
    {C::Label4, 145, 35, 10, 13, false, false, false, C::MaxInp},
    {C::MaxInp, 160, 32, 65, 21, false, false, false},
    {C::Label5, 229, 35, 113, 13, false, false, false},
    {C::DCtxt, 229, 52, 6, 13, false, false, false},
    {C::Label2, 8, 59, 64, 13, false, false, false, C::AddInp},
    {C::AddInp, 75, 56, 50, 21, false, false, false},
    {C::Label6, 125, 59, 48, 13, false, false, false, C::MulInp},
    {C::MulInp, 175, 56, 50, 21, false, false, false},
    {C::AddTxt, 229, 63, 6, 13, false, false, false},
    {C::Label20, 8, 83, 66, 13, false, false, false, C::DecInp},
    {C::DecInp, 75, 80, 30, 21, false, false, false},
    {C::Label9, 111, 83, 82, 13, false, false, false, C::LvlInp},
    {C::LvlInp, 195, 80, 30, 21, false, false, false},
    {C::Label10, 229, 76, 123, 13, false, false, false},
    {C::Label11, 229, 87, 89, 13, false, false, false},
    {C::FullTxt, 229, 102, 6, 13, false, false, false},
    {C::Label13, 8, 107, 62, 13, false, false, false},
    {C::LSBinp, 75, 104, 30, 21, false, false, false},
    {C::Label14, 108, 107, 22, 13, false, false, false, C::LSBinp},
    {C::ByTxt, 133, 107, 12, 13, false, false, false, C::RoundCombo},
    {C::RoundCombo, 148, 104, 77, 21, false, false, false},
    {C::StripTxt, 229, 114, 6, 13, false, false, false},
    {C::Label15, 48, 131, 22, 13, false, false, false},
    {C::MSBinp, 75, 128, 30, 21, false, false, false},
    {C::Label16, 108, 131, 25, 13, false, false, false, C::MSBinp},
    {C::SatCombo, 148, 128, 77, 21, false, false, false},
    {C::RegChk, 231, 131, 114, 17, false, false, false},
    {C::Label19, 8, 155, 175, 13, false, false, false, C::IntInp},
    {C::IntInp, 185, 152, 40, 21, false, false, false},
    {C::Label17, 231, 155, 115, 13, false, false, false},
    {C::PortChk, 75, 174, 174, 17, false, false, false},
    {C::Label33, 266, 179, 98, 13, false, false, false},
    {C::Label21, 85, 192, 25, 13, false, false, false},
    {C::Label22, 129, 192, 26, 13, false, false, false},
    {C::Label23, 171, 192, 34, 13, false, false, false},
    {C::Label24, 218, 192, 28, 13, false, false, false},
    {C::Label31, 266, 192, 24, 13, false, false, false},
    {C::CEoutTxt, 306, 192, 32, 13, false, false, false},
    {C::Label18, 8, 211, 62, 13, false, false, false},
    {C::ClkInp, 75, 208, 45, 21, false, false, false},
    {C::InInp, 120, 208, 45, 21, false, false, false},
    {C::OutInp, 165, 208, 45, 21, false, false, false},
    {C::RstInp, 210, 208, 45, 21, false, false, false},
    {C::CEinInp, 255, 208, 45, 21, false, false, false},
    {C::CEoutInp, 300, 208, 45, 21, false, false, false},
    {C::Label27, 90, 232, 17, 13, false, false, false},
    {C::Label28, 135, 232, 14, 13, false, false, false},
    {C::Label29, 180, 232, 13, 13, false, false, false},
    {C::Label30, 226, 232, 12, 13, false, false, false},
    {C::Label34, 255, 232, 46, 13, false, false, false},
    {C::ScorTxt, 308, 232, 32, 13, true, false, false},
    {C::Label25, 8, 251, 44, 13, false, false, false, C::InvAInp},
    {C::InvAInp, 75, 248, 45, 21, false, false, false},
    {C::HaAInp, 120, 248, 45, 21, false, false, false},
    {C::FaAInp, 165, 248, 45, 21, false, false, false},
    {C::FfAInp, 210, 248, 45, 21, false, false, false},
    {C::ARInp, 255, 248, 45, 21, false, false, false},
    {C::ARes, 300, 248, 50, 21, false, false, false},
    {C::SqmmTxt, 353, 251, 27, 13, false, false, false},
    {C::Label26, 8, 275, 59, 13, false, false, false, C::InvPInp},
    {C::InvPInp, 75, 272, 45, 21, false, false, false},
    {C::HaPInp, 120, 272, 45, 21, false, false, false},
    {C::FaPInp, 165, 272, 45, 21, false, false, false},
    {C::FfPInp, 210, 272, 45, 21, false, false, false},
    {C::PRInp, 255, 272, 45, 21, false, false, false},
    {C::PRes, 300, 272, 50, 21, false, false, false},
    {C::uWTxt, 353, 269, 20, 13, false, false, false},
    {C::MHzTxt, 353, 280, 20, 13, false, false, false},
    {C::CntTxt, 8, 297, 34, 13, true, false, false},
    {C::InvCnt, 75, 294, 45, 21, false, false, false},
    {C::HaCnt, 120, 294, 45, 21, false, false, false},
    {C::FaCnt, 165, 294, 45, 21, false, false, false},
    {C::FfCnt, 210, 294, 45, 21, false, false, false},
    {C::CalcBut, 280, 294, 70, 20, false, false, true},
    {C::Label12, 8, 323, 51, 13, false, false, false, C::FnInp},
    {C::FormatCombo, 75, 320, 54, 21, false, false, false},
    {C::FnInp, 128, 320, 127, 21, false, true, false},
    {C::FnBut, 255, 320, 21, 20, false, false, true},
    {C::GenBut, 280, 320, 70, 20, false, false, true},
}};

// Checks every row against its index, e.g. swapping the Label1 and CoefInp rows puts Id 1 at index
// 0 and fails. With fewer rows than kControlCount the trailing value-initialized entries keep Id 0
// at a nonzero index and fail too, while more rows than kControlCount do not compile at all.
constexpr bool InFormOrder() {
    for (size_t i = 0; i < kPlaces.size(); ++i)
        if (static_cast<size_t>(kPlaces[i].Id) != i) return false;
    return true;
}
// A failure names no row; the first index whose Id differs is where the table went wrong, as every
// row before it is in place.
static_assert(InFormOrder(), "one place per control, in the form's order");

} // namespace

// A reference into the static table, valid for the program's lifetime; two calls with one id yield
// the same object.
const ControlPlace& PlaceOf(ControlId id) {
    // The id's value indexes the array with no bounds check, so it must be below kControlCount.
    return kPlaces[static_cast<size_t>(id)];
}

} // namespace corvane
