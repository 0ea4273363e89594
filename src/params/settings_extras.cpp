/*
 * Holds, parses and writes the key=value extras that sit beside a settings file. SettingsExtras
 * keeps its entries ordered by their position in kExtraKeys: Set inserts each key at its place,
 * and Text writes the entries in that order after a header comment. Parse rebuilds the entries
 * through Set and records each key's line number. ReadSettingsExtras checks that the file is
 * regular, reads it with ReadBounded and parses it, leaving the object empty on any failure.
 * SettingsPairRead takes shared locks on the real folders of both files, so that a commit cannot
 * land between the two reads.
 */
#include "params/settings_extras.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "params/bounded_read.h"
#include "params/display_text.h"

namespace corvane {
namespace {

constexpr const char* kHeader = "# corvane: the choices the settings file beside this one does "
                                "not hold (key=value, one a line)\n";

// The position of `key` in kExtraKeys; kExtraKeys.size() for an unknown key.
size_t KeyIndex(std::string_view key) {
    // For an unknown key, find returns end, so the difference is kExtraKeys.size(), which callers
    // test for.
    return static_cast<size_t>(std::find(kExtraKeys.begin(), kExtraKeys.end(), key) -
                               kExtraKeys.begin());
}

} // namespace

std::string SettingsExtrasPath(const std::string& settingsPath) {
    return settingsPath + ".extra";
}

const SettingsExtras::Entry* SettingsExtras::Find(std::string_view key) const {
    for (const Entry& e : entries_)
        if (e.Key == key) return &e;
    return nullptr;
}

void SettingsExtras::Set(std::string_view key, std::string value) {
    const size_t index = KeyIndex(key);
    // An unknown key is dropped without any error.
    if (index == kExtraKeys.size()) return;
    std::replace(value.begin(), value.end(), '\r', ' ');
    std::replace(value.begin(), value.end(), '\n', ' ');
    // Erasing first keeps one entry per key. The new entry then goes before the first entry whose
    // key comes later in kExtraKeys: setting "scale" when "interface" and "test-samples" are held
    // puts it between them.
    Erase(key);
    auto at = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return KeyIndex(e.Key) > index; });
    // Key views the constant in kExtraKeys, not the caller's text, so it stays valid after the
    // caller's string is gone.
    entries_.insert(at, Entry{kExtraKeys[index], std::move(value), 0});
}

void SettingsExtras::Erase(std::string_view key) {
    std::erase_if(entries_, [&](const Entry& e) { return e.Key == key; });
}

std::string SettingsExtras::Text() const {
    std::string out = kHeader;
    for (const Entry& e : entries_) {
        out += e.Key;
        out += '=';
        out += e.Value;
        out += '\n';
    }
    return out;
}

bool SettingsExtras::Parse(std::string_view text, std::string& error) {
    entries_.clear();
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // After the last line, pos may pass text.size() by one, which ends the loop.
        pos = end + 1;
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = where + "no key=value: " + QuotedText(line);
            return false;
        }
        const std::string_view key = line.substr(0, eq);
        if (KeyIndex(key) == kExtraKeys.size()) {
            error = where + "unknown key " + QuotedText(key);
            return false;
        }
        // This is checked before Set, because Set would replace the earlier value without a word.
        if (Find(key)) {
            error = where + QuotedText(key) + " given twice";
            return false;
        }
        Set(key, std::string(line.substr(eq + 1)));
        // Set stores Line as 0, so the line number is filled in afterwards.
        for (Entry& e : entries_)
            if (e.Key == key) e.Line = number;
    }
    return true;
}

ExtrasRead ReadSettingsExtras(const std::string& settingsPath, SettingsExtras& extras,
                              std::string& error) {
    extras = SettingsExtras();
    const std::string path = SettingsExtrasPath(settingsPath);
    // Only a regular file: a FIFO or device would block or be used up by one reading.
    struct stat st {};
    // A stat failure other than ENOENT falls through, so that the open in ReadBounded reports the
    // error.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return ExtrasRead::Absent;
    } else if (!S_ISREG(st.st_mode)) {
        error = "Settings extras file '" + path + "' is not a regular file";
        return ExtrasRead::Failed;
    }
    std::string text;
    int err = 0;
    switch (ReadBounded(path, text, err)) {
    case ReadResult::Complete:
        break;
    case ReadResult::OpenFailed:
        // The file may vanish between stat and open; that also counts as absent.
        if (err == ENOENT) return ExtrasRead::Absent;
        error = "Cannot open settings extras file '" + path +
                "': " + std::generic_category().message(err);
        return ExtrasRead::Failed;
    case ReadResult::ReadFailed:
        error = "Cannot read settings extras file '" + path +
                "': " + std::generic_category().message(err);
        return ExtrasRead::Failed;
    case ReadResult::TooLarge:
        error = "Settings extras file '" + path + "' is larger than " + kReadLimitText;
        return ExtrasRead::Failed;
    }
    std::string why;
    if (!extras.Parse(text, why)) {
        error = "Settings extras file '" + path + "' " + why;
        // A partly parsed file is discarded, so the caller never sees half of it.
        extras = SettingsExtras();
        return ExtrasRead::Failed;
    }
    return ExtrasRead::Read;
}

SettingsPairRead::SettingsPairRead(const std::string& settingsPath) {
    struct stat st {};
    // A missing or non-regular settings file gets no lock: lock_ stays null, and Release does
    // nothing.
    if (::stat(settingsPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The folders a commit locks: those of the files behind any links.
    std::vector<std::string> folders;
    for (const std::string& path : {settingsPath, SettingsExtrasPath(settingsPath)}) {
        // realpath resolves links, so the lock falls on the folder that is really written. When it
        // fails, for example for an extras file that does not exist yet, the folder of the given
        // path is used.
        char* real = ::realpath(path.c_str(), nullptr);
        folders.push_back(FolderOfPath(real ? std::string(real) : path));
        std::free(real);
    }
    // A shared lock: readers may hold it together, but it excludes a commit's exclusive lock on
    // the same folder.
    lock_ = std::make_unique<FolderLocks>(folders, false);
}

FileText SettingsExtrasFileText(const std::string& settingsPath, const SettingsExtras& extras) {
    return {{SettingsExtrasPath(settingsPath), "settings extras file"}, extras.Text()};
}

} // namespace corvane
