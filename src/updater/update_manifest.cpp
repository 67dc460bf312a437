/*
 * Turns the text of an update manifest into an UpdateManifest in two stages.
 * `decode_manifest_json` runs the JSON library's event parser through `ManifestBuilder`, which
 * builds the document with a key index per object, limits nesting, and records repeated keys at
 * the manifest and platform-entry levels. `read_update_manifest` then refuses any guarded repeat,
 * walks the top-level fields in document order checking their types, the version, the date and the
 * URLs, and requires a version plus either platforms or both url and signature.
 * `check_rfc3339_date_time` validates `pub_date` by hand with `digits_at` and `is_leap_year`.
 */
#include "updater/update_manifest.hpp"
#include "updater/json_kind.hpp"

#include <set>
#include <unordered_map>

namespace ovra::updater {
namespace {

using Json = nlohmann::ordered_json;

UpdateError manifest_error(std::string text) {
    return UpdateError{UpdateErrorKind::Manifest, std::move(text)};
}

// `field` is the dotted path of the value, such as "platforms.<key>.url", so nested faults say
// where they sit.
UpdateError wrong_type(const std::string& field, std::string_view expected, const Json& found) {
    return manifest_error("invalid type for field `" + field + "`: expected " +
                          std::string(expected) + ", found " + json_kind_name(found));
}

Result<url::Url, UpdateError> read_absolute_url(const std::string& field, const Json& value) {
    // Only strings are accepted; one that url::parse_url refuses fails with the parser's message
    // after the field's path.
    if (!value.is_string()) return fail(wrong_type(field, "a URL string", value));
    auto parsed = url::parse_url(value.get<std::string>());
    if (!parsed)
        return fail(
            manifest_error("invalid value for field `" + field + "`: " + parsed.error().message));
    return std::move(parsed).value();
}

Result<PlatformRelease, UpdateError> read_platform_release(const std::string& key,
                                                           const Json& value) {
    const std::string where = "platforms." + key;
    if (!value.is_object()) return fail(wrong_type(where, "an object", value));
    std::optional<url::Url> address;
    std::optional<std::string> signature;
    // Keys other than `url` and `signature` are ignored. A repeated key has already been reduced
    // by the builder to one member holding its last value.
    for (const auto& [name, item] : value.items()) {
        if (name == "url") {
            auto read = read_absolute_url(where + ".url", item);
            OVRA_RETURN_IF_ERROR(read);
            address = std::move(read).value();
        } else if (name == "signature") {
            if (!item.is_string()) return fail(wrong_type(where + ".signature", "a string", item));
            signature = item.get<std::string>();
        }
    }
    if (!address) return fail(manifest_error("missing field `url` in `" + where + "`"));
    if (!signature) return fail(manifest_error("missing field `signature` in `" + where + "`"));
    return PlatformRelease{std::move(*address), std::move(*signature)};
}

// Repeated keys that the reader refuses: the manifest's own fields, and the two
// fields of one platform entry (the decoder records nothing deeper). Repeats of
// unknown keys are as harmless as the keys themselves.
bool is_guarded_path(const std::string& path) {
    static const std::set<std::string> top = {"version",   "name", "notes",    "pub_date",
                                              "platforms", "url",  "signature"};
    // `name` is listed because it is another key for `version`; its repeats are reported as
    // `version`.
    if (top.count(path)) return true;
    // Below "platforms" only a path ending in `.url` or `.signature` is guarded; the field is
    // taken after the last dot, so a dotted platform key such as "a.b" still yields "url" from
    // "platforms.a.b.url".
    if (path.rfind("platforms.", 0) != 0) return false;
    const std::string field = path.substr(path.rfind('.') + 1);
    return field == "url" || field == "signature";
}

// RFC 3339 helpers.
bool digits_at(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    // Reads exactly `count` decimal digits at `pos`; fails without reading past the end when too
    // few characters remain, and writes `out` only on success, so "07" gives 7.
    if (pos + count > s.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Builds the document from the parser's events. The library's own builder
// looks up each key among the keys before it, which makes an object of n keys
// cost n squared; here every object keeps an index of its keys. A repeated key
// keeps its first place and takes the last value, as the library's builder
// does. Nesting is refused past kMaxManifestNesting, so that a body of nothing
// but brackets costs neither time nor memory beyond its own size.
class ManifestBuilder final : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return place(Json(nullptr)); }
    bool boolean(bool value) override { return place(Json(value)); }
    bool number_integer(number_integer_t value) override { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return place(Json(value)); }
    bool string(string_t& value) override { return place(Json(std::move(value))); }
    bool binary(binary_t& value) override { return place(Json::binary(value)); }  // never from text

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        Frame& frame = stack_.back();
        auto& members = frame.container->get_ref<Json::object_t&>();
        // The index maps each key to its position in the object's underlying vector. A new key
        // appends a null member for the coming value; a repeat reuses the first position, so
        // {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
        const auto [found, inserted] = frame.index.try_emplace(name, members.size());
        if (inserted) {
            // The vector's own append: the map's would search every key again.
            members.Json::object_t::Container::emplace_back(name, nullptr);
            // This pointer into the vector stays valid until the object's next key appends again,
            // and the value is placed before that; a frame's container pointer likewise stays
            // valid because its parent grows only after that frame is closed.
            slot_ = &members.back().second;
        } else {
            slot_ = &(members.begin() + static_cast<std::ptrdiff_t>(found->second))->second;
            *slot_ = nullptr;
            record_repeat(name);
        }
        // Remembered so that `record_repeat` can name the entry a repeat sits in.
        frame.last_key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        // Keeps the library's message; returning false stops the parse, and `decode_manifest_json`
        // reports this text.
        error_ = error.what();
        return false;
    }

    std::string take_error() { return std::move(error_); }
    ManifestJson take_document() { return std::move(document_); }

  private:
    struct Frame {
        Json* container = nullptr;
        std::unordered_map<std::string, std::size_t> index;  // objects only
        std::string last_key;
    };

    // Where the next value goes: the key's slot in an object, the end of an
    // array, or the document itself.
    Json* next_slot() {
        if (stack_.empty()) return &document_.value;
        Json& container = *stack_.back().container;
        if (container.is_array()) {
            auto& elements = container.get_ref<Json::array_t&>();
            elements.emplace_back();
            return &elements.back();
        }
        return slot_;
    }

    bool place(Json value) {
        *next_slot() = std::move(value);
        return true;
    }

    bool open(Json empty) {
        // Checked before anything is written, so a refused container never enters the document.
        // The stack holds one frame per open container: were the limit 2, "[[]]" would be read and
        // "[[[]]]" refused at its third bracket.
        if (stack_.size() >= kMaxManifestNesting) {
            // The parser stops on the false return without calling `parse_error`, so this text is
            // what `take_error` gives.
            error_ =
                "the document nests deeper than " + std::to_string(kMaxManifestNesting) + " levels";
            return false;
        }
        Json* slot = next_slot();
        *slot = std::move(empty);
        stack_.push_back(Frame{slot, {}, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    // Only repeats in the manifest object (depth 1) or directly in one
    // platform entry (depth 3 under "platforms") matter to the reader.
    void record_repeat(const std::string& name) {
        // Depth 1 is a key of the root object itself, recorded by its bare name.
        if (stack_.size() == 1) {
            document_.repeated_keys.push_back(name);
        } else if (stack_.size() == 3 && stack_[0].last_key == "platforms" &&
                   stack_[1].container->is_object()) {
            // Depth 3 under "platforms" is a key inside one entry; the is_object test excludes a
            // "platforms" array, whose frame has no key of its own. The path reads like
            // "platforms.<entry>.url".
            document_.repeated_keys.push_back("platforms." + stack_[1].last_key + "." + name);
        }
    }

    ManifestJson document_;
    std::vector<Frame> stack_;
    Json* slot_ = nullptr;
    std::string error_;
};

}  // namespace

Result<ManifestJson, std::string> decode_manifest_json(std::string_view text) {
    ManifestBuilder builder;
    // A false result means either a syntax fault or too deep nesting; both leave their text in the
    // builder.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return fail(builder.take_error());
    return builder.take_document();
}

Result<void, std::string> check_rfc3339_date_time(std::string_view s) {
    // full-date = date-fullyear "-" date-month "-" date-mday
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Each separator is read only after a length test, and `digits_at` checks its own range, so a
    // short or truncated string fails without reading past its end.
    if (!digits_at(s, 0, 4, year) || s.size() < 5 || s[4] != '-' || !digits_at(s, 5, 2, month) ||
        s.size() < 8 || s[7] != '-' || !digits_at(s, 8, 2, day))
        return fail(std::string("expected a date of the form YYYY-MM-DD at the start"));
    if (month < 1 || month > 12) return fail(std::string("month out of range"));
    static const int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets 29 days only in a leap year; the month was checked first, so the table index
    // stays within 0 to 11.
    const int month_days = days_in_month[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
    if (day < 1 || day > month_days) return fail(std::string("day out of range"));
    // "T" separates date and time; RFC 3339 section 5.6 NOTE allows "t" and a blank.
    if (s.size() < 11 || (s[10] != 'T' && s[10] != 't' && s[10] != ' '))
        return fail(std::string("expected \"T\" between date and time at offset 10"));
    // partial-time = time-hour ":" time-minute ":" time-second [time-secfrac]
    if (!digits_at(s, 11, 2, hour) || s.size() < 14 || s[13] != ':' ||
        !digits_at(s, 14, 2, minute) || s.size() < 17 || s[16] != ':' ||
        !digits_at(s, 17, 2, second))
        return fail(std::string("expected a time of the form HH:MM:SS at offset 11"));
    if (hour > 23) return fail(std::string("hour out of range"));
    if (minute > 59) return fail(std::string("minute out of range"));
    // 60 is accepted in any minute; whether a leap second fell there is not checked.
    if (second > 60) return fail(std::string("second out of range"));  // 60: leap second
    std::size_t pos = 19;
    // A fraction may have any number of digits but at least one, so a point followed directly by
    // the offset fails.
    if (pos < s.size() && s[pos] == '.') {
        const std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == start) return fail(std::string("expected digits after the decimal point"));
    }
    // time-offset = "Z" / time-numoffset
    if (pos >= s.size()) return fail(std::string("missing time zone offset"));
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int off_hour = 0, off_minute = 0;
        // The length test before s[pos + 3] keeps that read in range; `digits_at` guards the two
        // digit pairs.
        if (!digits_at(s, pos + 1, 2, off_hour) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits_at(s, pos + 4, 2, off_minute))
            return fail(std::string("expected a time zone offset of the form +HH:MM"));
        if (off_hour > 23 || off_minute > 59)
            return fail(std::string("time zone offset out of range"));
        pos += 6;
    } else {
        return fail(
            std::string("expected \"Z\" or a time zone offset at offset " + std::to_string(pos)));
    }
    if (pos != s.size()) return fail(std::string("unexpected characters after the date-time"));
    return Ok{};
}

Result<UpdateManifest, UpdateError> read_update_manifest(const ManifestJson& document) {
    // Repeats are refused before any field is read, so a duplicate is reported even when a field
    // earlier in the document is also faulty.
    for (const auto& path : document.repeated_keys)
        if (is_guarded_path(path)) {
            // A repeated `name` is reported as `version`, the field it stands for.
            const std::string field = path == "name" ? "version" : path;
            return fail(manifest_error("duplicate field `" + field + "`"));
        }

    const Json& object = document.value;
    if (!object.is_object())
        return fail(manifest_error("invalid type: expected an update manifest object, found " +
                                   json_kind_name(object)));

    UpdateManifest manifest;
    bool have_version = false;
    bool have_platforms = false;
    // Fields in the order the document gives them, so the first fault found is the first written.
    for (const auto& [key, value] : object.items()) {
        // Because the two keys are one field, a document holding both "version" and "name" fails
        // as a duplicate on the second one met, though neither key repeats.
        if (key == "version" || key == "name") {
            // `name` is the same field under another key.
            if (have_version) return fail(manifest_error("duplicate field `version`"));
            if (!value.is_string()) return fail(wrong_type(key, "a string", value));
            // Any number of leading 'v' characters are dropped before parsing, so "vv1.0.0" is
            // read as "1.0.0"; what remains, even empty, goes to parse_version.
            std::string_view text = value.get_ref<const std::string&>();
            while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
            auto parsed = parse_version(text);
            if (!parsed) return fail(manifest_error(parsed.error().message));
            manifest.version = std::move(parsed).value();
            have_version = true;
        } else if (key == "notes") {
            if (value.is_null()) continue;
            if (!value.is_string()) return fail(wrong_type(key, "a string or null", value));
            manifest.notes = value.get<std::string>();
        } else if (key == "pub_date") {
            if (value.is_null()) continue;
            if (!value.is_string()) return fail(wrong_type(key, "a string or null", value));
            const auto text = value.get<std::string>();
            auto checked = check_rfc3339_date_time(text);
            if (!checked) return fail(manifest_error(kInvalidPubDatePrefix + checked.error()));
            manifest.pub_date = text;
        } else if (key == "platforms") {
            if (!value.is_object()) return fail(wrong_type(key, "an object", value));
            // The map keeps its keys sorted; the builder has already merged repeated platform
            // keys, so each appears once and insert_or_assign never replaces one.
            std::map<std::string, PlatformRelease> platforms;
            for (const auto& [platform, entry] : value.items()) {
                auto release = read_platform_release(platform, entry);
                OVRA_RETURN_IF_ERROR(release);
                platforms.insert_or_assign(platform, std::move(release).value());
            }
            manifest.platforms = std::move(platforms);
            have_platforms = true;
        } else if (key == "url") {
            auto read = read_absolute_url(key, value);
            OVRA_RETURN_IF_ERROR(read);
            manifest.url = std::move(read).value();
        } else if (key == "signature") {
            if (!value.is_string()) return fail(wrong_type(key, "a string", value));
            manifest.signature = value.get<std::string>();
        }
    }
    if (!have_version) return fail(manifest_error("missing field `version`"));
    // With any "platforms" object, even an empty one, no `url` or `signature` is needed; without
    // it both are, `url` checked first.
    if (!have_platforms) {
        if (!manifest.url) return fail(manifest_error(kUrlNotSetText));
        if (!manifest.signature) return fail(manifest_error(kSignatureNotSetText));
    }
    return manifest;
}

}  // namespace ovra::updater
