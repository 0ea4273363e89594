/*
 * Parses a string that must hold exactly one JSON object into a map of JsonValue trees, by
 * recursive descent over a text view and a read offset that every private step shares and
 * advances. Read resets that state, so one reader can parse many texts in turn. Object, Array and
 * Value call each other for nesting, while the leaf steps for words, numbers and strings only
 * report success and leave the message to their caller. Fail records a message with the offset
 * where parsing stopped, and an outer Fail overwrites any inner one, so the outermost message
 * wins.
 */
#pragma once
// A strict reader for one JSON object (values null, true, false, numbers, strings, arrays
// and objects), enough to check corvane-cli's --json output without outside tools.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

// Only the fields that match Kind get filled; the rest keep their defaults, so an array's Members
// and Text stay empty.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } Kind = Type::Null;
    // Numbers are kept as written rather than converted, so a caller picks the conversion, for
    // example std::stod.
    std::string Text; // numbers: as written; strings: decoded
    bool Bool = false;
    std::vector<JsonValue> Items;             // arrays
    std::map<std::string, JsonValue> Members; // objects
};

class FlatJsonReader {
  public:
    // False with `error` set unless `s` is exactly one object plus optional white space.
    bool Read(std::string_view s, std::map<std::string, JsonValue>& out, std::string& error) {
        // Resetting the view and offset here lets the same reader be reused after a failed parse.
        s_ = s;
        p_ = 0;
        out.clear();
        Space();
        if (!Object(out, error)) return false;
        Space();
        // The short-circuit reports trailing text only when the offset has not reached the end.
        return p_ == s_.size() || Fail("text after the object", error);
    }

  private:
    bool Fail(const std::string& what, std::string& error) {
        error = what + " at offset " + std::to_string(p_);
        return false;
    }
    bool Object(std::map<std::string, JsonValue>& out, std::string& error) {
        if (!Eat('{')) return Fail("expected '{'", error);
        Space();
        if (Eat('}')) return true;
        for (;;) {
            // A fresh key each round matters because String appends to its argument instead of
            // replacing it.
            std::string key;
            Space();
            if (!String(key)) return Fail("expected a key string", error);
            Space();
            if (!Eat(':')) return Fail("expected ':'", error);
            Space();
            JsonValue v;
            // Any message set inside the nested value is replaced by this one, at the offset where
            // the inner parse stopped.
            if (!Value(v, error)) return Fail("bad value for key " + key, error);
            // Unlike many parsers, a repeated key is an error here rather than the later value
            // winning.
            if (!out.emplace(key, v).second) return Fail("duplicate key " + key, error);
            Space();
            if (Eat('}')) return true;
            if (!Eat(',')) return Fail("expected ',' or '}'", error);
        }
    }
    bool Array(std::vector<JsonValue>& out, std::string& error) {
        if (!Eat('[')) return Fail("expected '['", error);
        Space();
        if (Eat(']')) return true;
        for (;;) {
            Space();
            JsonValue v;
            if (!Value(v, error)) return Fail("bad array item", error);
            out.push_back(std::move(v));
            Space();
            if (Eat(']')) return true;
            if (!Eat(',')) return Fail("expected ',' or ']'", error);
        }
    }
    void Space() {
        while (p_ < s_.size() &&
               (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
            ++p_;
    }
    bool Eat(char c) {
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool Word(std::string_view w) {
        // When the offset is at the end, substr yields an empty view, so the comparison just
        // fails.
        if (s_.substr(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }
    size_t Digits() {
        size_t start = p_;
        while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
        return p_ - start;
    }
    bool Number(std::string& text) {
        size_t start = p_;
        Eat('-');
        size_t first = p_;
        size_t n = Digits();
        // A leading zero is allowed only alone: "0" and "-0" pass, while "01" fails, as does a
        // lone "-".
        if (n == 0 || (n > 1 && s_[first] == '0')) return false;
        // A dot must be followed by a digit, so "1." is refused; without a dot this step consumes
        // nothing.
        if (Eat('.') && Digits() == 0) return false;
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            ++p_;
            // The exponent sign is optional, and at most one of '+' or '-' is taken.
            if (!Eat('+')) Eat('-');
            if (Digits() == 0) return false;
        }
        text = std::string(s_.substr(start, p_ - start));
        return true;
    }
    // Writes the code point as 1 to 4 UTF-8 bytes, chosen by its size; for example, 0xE9 becomes
    // 0xC3 0xA9.
    static void AppendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool Hex4(uint32_t& v) {
        // Checking for four characters up front means the loop never reads past the end.
        if (p_ + 4 > s_.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[p_++];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        return true;
    }
    bool String(std::string& out) {
        if (!Eat('"')) return false;
        while (p_ < s_.size()) {
            auto c = static_cast<unsigned char>(s_[p_++]);
            if (c == '"') return true;
            // This check also covers a raw newline or tab inside a string, which must be escaped.
            if (c < 0x20) return false; // raw control characters are not allowed
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (p_ >= s_.size()) return false;
            char e = s_[p_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp = 0;
                if (!Hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low = 0;
                    if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    // A high surrogate needs a low one right after it; for example, D83D with DE00
                    // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    // A low surrogate with no high one before it is refused.
                    return false;
                }
                AppendUtf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
        // Reaching the end of the text before the closing quote means the string is unterminated.
        return false;
    }
    bool Value(JsonValue& v, std::string& error) {
        if (p_ < s_.size() && s_[p_] == '{') {
            v.Kind = JsonValue::Type::Object;
            return Object(v.Members, error);
        }
        if (p_ < s_.size() && s_[p_] == '[') {
            v.Kind = JsonValue::Type::Array;
            return Array(v.Items, error);
        }
        if (Word("null")) {
            v.Kind = JsonValue::Type::Null;
            return true;
        }
        if (Word("true") || Word("false")) {
            v.Kind = JsonValue::Type::Bool;
            // After either word is consumed, only "true" ends in "ue", so this tells the two apart
            // without tracking which Word call matched.
            v.Bool = s_[p_ - 1] == 'e' && s_[p_ - 2] == 'u';
            return true;
        }
        if (p_ < s_.size() && s_[p_] == '"') {
            v.Kind = JsonValue::Type::String;
            return String(v.Text);
        }
        // Anything not recognised above is tried as a number, so stray text like "x" fails inside
        // Number.
        v.Kind = JsonValue::Type::Number;
        return Number(v.Text);
    }

    std::string_view s_;
    size_t p_ = 0;
};

} // namespace corvane::test
