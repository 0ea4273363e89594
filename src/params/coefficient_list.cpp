/*
 * Turns the coefficient notation into an expanded integer list and a normalised text, and turns
 * pasted columns and coefficient files into that notation. ParseCoefficientText trims spaces and
 * strips a leading or trailing "*", together with any separator beside it that marks an
 * even-length mirror. It then splits the body on "," and ";" and parses each element through a
 * fast plain-decimal path or ParseInteger. Finally it mirrors the list and checks that the
 * positive and negative sums fit 64 bits. CoefficientFileText blanks comments and turns spaces
 * into tabs, and ColumnToList then joins the runs of breaks with commas.
 */
#include "params/coefficient_list.h"

#include <limits>

#include "params/field_parsers.h"

namespace corvane {
namespace {

bool IsSeparator(char c) {
    return c == ',' || c == ';';
}

bool IsListMark(char c) {
    return IsSeparator(c) || c == '*';
}

bool IsBreak(char c) {
    return c == '\r' || c == '\n' || c == '\t';
}

bool IsBlank(char c) {
    return c == ' ' || IsBreak(c);
}

// A plain decimal element ("-" and at most 18 digits, no blanks), which ParseInteger
// takes as it stands: read without the general parser, as a long list holds millions.
// "-0" and the like are left to it, as it drops their sign.
bool PlainDecimal(std::string_view s, int64_t& value) {
    const bool neg = !s.empty() && s[0] == '-';
    const std::string_view digits = s.substr(neg ? 1 : 0);
    // At most 18 digits keeps the magnitude below 10^18, so the accumulation below cannot overflow
    // int64.
    if (digits.empty() || digits.size() > 18) return false;
    int64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
    }
    // "-0" returns false, so that ParseInteger handles it and normalises its text.
    if (neg && magnitude == 0) return false;
    value = neg ? -magnitude : magnitude;
    return true;
}

CoefficientListResult Refused(std::string reason) {
    CoefficientListResult r;
    r.Problem = Diagnostic::Message(std::move(reason), ExitClass::Usage);
    return r;
}

} // namespace

CoefficientListResult ParseCoefficientText(std::string_view s) {
    // Positions count from 1; `at` reads them.
    auto at = [&](size_t pos) { return s[pos - 1]; };
    size_t last = s.size();
    while (last > 0 && at(last) == ' ') --last;
    size_t first = 1;
    while (first < last && at(first) == ' ') ++first;
    // last reaching 0 means the text was empty or all spaces.
    if (last == 0) return Refused("empty; at least one coefficient is needed");

    bool starEnd = false;
    bool starStart = false;
    // A single non-space character cannot hold both a star and a coefficient, so star handling
    // needs at least two.
    bool pair = last > first;
    if (pair) {
        starEnd = at(last) == '*';
        starStart = at(first) == '*';
        if (starEnd) {
            if (starStart) return Refused("\"*\" at both ends");
            --last;
            while (last > first && at(last) == ' ') --last;
            // A separator before the trailing "*" (as in "a,b,*") repeats the last element in an
            // even mirror. Without one (as in "a,b*"), the last element is the centre.
            pair = IsSeparator(at(last));
            if (pair) --last;
        } else if (starStart) {
            ++first;
            while (last > first && at(first) == ' ') ++first;
            pair = IsSeparator(at(first));
            if (pair) ++first;
        }
    }
    if (last < first) return Refused("no coefficient besides \"*\"");

    std::string_view body = s.substr(first - 1, last - first + 1);
    size_t separators = 0;
    for (char c : body) separators += IsSeparator(c) ? 1 : 0;

    CoefficientListResult r;
    std::vector<int64_t>& slots = r.Coefficients;
    // There are at most separators + 1 elements, so one reservation holds them all before the
    // mirroring.
    slots.reserve(separators + 1);
    std::string normalised;
    normalised.reserve(body.size() + 8);
    size_t pos = 0; // from 0 here
    while (pos < body.size()) {
        size_t start = pos;
        while (pos < body.size() && !IsSeparator(body[pos])) ++pos;
        const std::string_view typed = body.substr(start, pos - start);
        int64_t value = 0;
        // The fast path appends the element exactly as typed. The general path appends the element
        // text as ParseInteger left it.
        if (PlainDecimal(typed, value)) {
            normalised += typed;
        } else {
            std::string element(typed);
            Diagnostic why;
            if (!ParseInteger(element, value, IntegerMode::AnyRange, &why)) {
                std::string number = std::to_string(slots.size() + 1);
                if (TrimSpaces(typed).empty())
                    return Refused("coefficient " + number + " is empty");
                return Refused("coefficient " + number + ": " + why.What);
            }
            normalised += element;
        }
        slots.push_back(value);
        if (pos < body.size()) {
            ++pos; // the separator belongs to this element
            // A trailing separator would leave an empty last element, so it is refused here.
            if (pos >= body.size())
                return Refused("a separator must be followed by another coefficient");
            normalised += ',';
        }
    }

    size_t e = slots.size();
    if (starEnd || starStart) {
        // pair doubles the list; otherwise the centre element is shared. For example, "1,2,3*" has
        // e=3 and total=5.
        size_t total = pair ? 2 * e : 2 * e - 1;
        slots.resize(total);
        if (starEnd) {
            normalised += pair ? ",*" : "*";
            // Fills the tail as a mirror, writing only at indices at or above j, so no source is
            // overwritten before it is read. With 1,2,3 and total 5 this writes slots[3]=2 and
            // slots[4]=1, giving 1,2,3,2,1.
            for (size_t j = e; j-- > 0;) slots[total - 1 - j] = slots[j];
        } else {
            normalised.insert(0, pair ? "*," : "*");
            // The typed elements form the second half. They first move to the end, backwards so
            // that none is overwritten before it is copied, and then the front is filled as the
            // mirror of the back. For "*3,2,1" the move gives 3,2,3,2,1, and the mirroring gives
            // 1,2,3,2,1.
            for (size_t k = e; k-- > 0;) slots[total - e + k] = slots[k];
            for (size_t i = 0, j = total - 1; j > i; ++i, --j) slots[i] = slots[j];
        }
    }

    // Sums are checked exactly: a list whose sums leave 64 bits would only wrap.
    __int128 neg = 0;
    __int128 pos128 = 0;
    constexpr __int128 kMin = std::numeric_limits<int64_t>::min();
    constexpr __int128 kMax = std::numeric_limits<int64_t>::max();
    // Negative and non-negative elements are summed apart, so each partial sum moves only one way
    // and is caught as soon as it passes its bound.
    for (int64_t c : slots) {
        if (c < 0) {
            neg += c;
            if (neg < kMin) return Refused("sum of coefficients exceeds 64 bits");
        } else {
            pos128 += c;
            if (pos128 > kMax) return Refused("sum of coefficients exceeds 64 bits");
        }
    }
    r.NegCoefSum = static_cast<int64_t>(neg);
    r.PosCoefSum = static_cast<int64_t>(pos128);
    r.Text = std::move(normalised);
    r.Ok = true;
    return r;
}

std::string ColumnToList(std::string_view text, size_t* position) {
    std::string out;
    out.reserve(text.size());
    const size_t where = position ? *position : text.size();
    size_t moved = 0;
    char last = 0; // the last character kept that is not blank; 0 at the start
    size_t i = 0;
    while (i < text.size()) {
        if (!IsBlank(text[i])) {
            // A position on a kept character maps to that character's new offset.
            if (where == i) moved = out.size();
            out += text[i];
            last = text[i++];
            continue;
        }
        size_t end = i;
        // The run covers all the consecutive blanks. It counts as a break run if any of them is a
        // tab, CR or LF; spaces alone are kept as they are.
        bool run = false;
        while (end < text.size() && IsBlank(text[end])) run |= IsBreak(text[end++]);
        if (!run) {
            // Spaces alone stay: inside an element they still make it invalid.
            if (where >= i && where < end) moved = out.size() + (where - i);
            out.append(text.substr(i, end - i));
        } else {
            if (where >= i && where < end) moved = out.size();
            const char next = end < text.size() ? text[end] : 0;
            // A comma is added only between two non-blank characters, neither of which is ",", ";"
            // or "*". So "1\n2" becomes "1,2", while "1,\n2" and a run at either end add nothing.
            if (last != 0 && next != 0 && !IsListMark(last) && !IsListMark(next)) out += ',';
        }
        i = end;
    }
    // A position at or past the end of the input maps to the end of the output.
    if (where >= text.size()) moved = out.size();
    if (position) *position = moved;
    return out;
}

std::string CoefficientFileText(std::string_view content) {
    // The UTF-8 byte order mark is dropped before anything else is read.
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    std::string text;
    text.reserve(content.size());
    bool comment = false;
    for (char c : content) {
        if (c == '\n' || c == '\r') comment = false;
        if (c == '#') comment = true;
        // Everything from "#" to the end of the line becomes line feeds, so a comment ends an
        // element just as a line break does. Spaces become tabs, so ColumnToList treats them as
        // separators between numbers instead of keeping them inside elements.
        text += comment ? '\n' : c == ' ' ? '\t' : c;
    }
    return ColumnToList(text);
}

} // namespace corvane
