#pragma once
// The coefficient list notation: integers separated by "," or ";", with a leading or
// trailing "*" for symmetric filters ("a,b,c*" = a,b,c,b,a; "a,b,c,*" = a,b,c,c,b,a).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "params/diagnostic.h"

namespace corvane {

struct CoefficientListResult {
    bool Ok = false;
    std::string Text;                  // normalised text, in the form typed (when Ok)
    std::vector<int64_t> Coefficients; // expanded sequence, first tap first (when Ok)
    int64_t NegCoefSum = 0;            // sum of the negative elements
    int64_t PosCoefSum = 0;            // sum of the elements that are 0 or positive
    Diagnostic Problem;                // why the list is refused (when not Ok)
};

// Parses and expands a list. Sums that leave the signed 64-bit range refuse the list.
// Linear in the length of the text.
CoefficientListResult ParseCoefficientText(std::string_view text);

// A column or row of numbers as a spreadsheet or a numeric tool copies it, put into the
// notation: every run of line breaks and tabs (with any spaces among them) between two
// numbers becomes ","; a run beside ",", ";" or "*" or at either end is dropped. Anything
// else is kept as it is. `position`, when given, is a byte offset into `text` and is moved
// to the same place in the result (inside a run: before its replacement). Linear.
std::string ColumnToList(std::string_view text, size_t* position = nullptr);

// A coefficient file's text in the notation: as a pasted column, where blanks between two
// numbers separate them too and "#" starts a comment that runs to the end of its line; a
// UTF-8 byte order mark is skipped. Linear.
std::string CoefficientFileText(std::string_view content);

} // namespace corvane
