#pragma once
// Text that came from the user or from a file, made safe to show in a terminal or a
// tool tip: every message that echoes input passes through here.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Control characters (C0, DEL, C1) and bytes that are not UTF-8 written as escapes
// ("\n", "\t", "\r", "\x1b", "\xff", "\u009b"); everything else, a backslash included,
// as it is. Applying it twice changes nothing more.
std::string EscapedText(std::string_view text);

// `text` escaped; longer than `maxChars` characters, it is cut to maxChars - 1 characters
// and "…". For messages that quote in their own way ("not 'x'").
std::string CutText(std::string_view text, size_t maxChars = 60);

// CutText in double quotes.
std::string QuotedText(std::string_view text, size_t maxChars = 60);

// One character at `pos` (a whole UTF-8 sequence when one starts there) in single quotes,
// escaped as above, e.g. "'a'", "'é'", "'\x1b'"; a space is "a space".
std::string DescribeCharAt(std::string_view text, size_t pos);

} // namespace corvane
