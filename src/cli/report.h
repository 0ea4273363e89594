#pragma once
// What corvane-cli prints: one list of facts, shown as "label: text" lines or as one
// JSON object. Adding a fact is one Add call.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

} // namespace corvane::cli
