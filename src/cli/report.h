#pragma once
// What corvane-cli prints: one list of facts, shown as "label: text" lines or as one
// JSON object. Adding a fact is one Add call.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/design_parameters.h"

namespace corvane::cli {

// One JSON value, kept in its written form.
class Json {
  public:
    static Json Null() { return Json("null"); }
    static Json Bool(bool b) { return Json(b ? "true" : "false"); }
    static Json Int(int64_t v) { return Json(std::to_string(v)); }
    // A number text of the window ("12", "0.0092", "1.5E-5"); quoted if it is no JSON number.
    static Json Number(std::string_view text);
    static Json Real(double v); // in the window's general number format
    static Json String(std::string_view s);
    static Json Array(const std::vector<Json>& items);
    static Json IntArray(const std::vector<int64_t>& items);
    static Json Object(const std::vector<std::pair<std::string, Json>>& members);

    const std::string& Text() const { return text_; }

  private:
    explicit Json(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

class Report {
  public:
    // `label` and `text` make a line of the text report (none when `label` is empty),
    // `key` and `value` a member of the JSON object (none when `key` is empty).
    void Add(std::string label, std::string text, std::string key, Json value);

    std::string Text() const;       // aligned "label: text" lines
    std::string JsonObject() const; // one line

  private:
    struct Entry {
        std::string Label, Text, Key;
        Json Value;
    };
    std::vector<Entry> entries_;
};

// The report's words for the data ports. The usual ranges keep their plain words ("-128
// to 127", "7 bits, signed"); a port whose values are all negative carries no sign bit
// and says how it reads ("-154 to -6 (8-bit port, value = port - 256)", "7 bits,
// negative (value = port - 128)"). JSON names the encoding "unsigned", "twos_complement"
// or "negative"; the input's is null when the module has no input port.
std::string InputRangeText(const DesignParameters& params);
Json InputEncodingJson(const DesignParameters& params);
std::string OutputPortText(int64_t width, const DesignParameters& params);
Json OutputEncodingJson(const DesignParameters& params);

} // namespace corvane::cli
