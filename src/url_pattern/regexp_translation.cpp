#include "url_pattern/regexp_translation.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "url_pattern/identifier.hpp"
#include "url_pattern/tokenizer.hpp"

namespace ovra::url_pattern {
namespace {

using Range = std::pair<char32_t, char32_t>;
using Ranges = std::vector<Range>;

constexpr char32_t kMaxCodePoint = 0x10FFFF;
// Deep nesting is legal ECMAScript but would make this parser (and RE2's) recurse without
// bound on hostile input.
constexpr int kMaxNesting = 200;

// https://tc39.es/ecma262/#sec-compiletocharset: \s is WhiteSpace plus LineTerminator.
const Ranges& whitespace_ranges() {
    static const Ranges ranges = {
        {0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
        {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
    return ranges;
}
const Ranges& digit_ranges() {
    static const Ranges ranges = {{'0', '9'}};
    return ranges;
}
const Ranges& word_ranges() {
    static const Ranges ranges = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    return ranges;
}
// "." without the s flag: everything but LineTerminator.
const Ranges& line_terminator_ranges() {
    static const Ranges ranges = {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};
    return ranges;
}

Ranges complement(const Ranges& sorted) {
    Ranges out;
    char32_t next = 0;
    for (const auto& [first, last] : sorted) {
        if (first > next) out.push_back({next, first - 1});
        next = last + 1;
    }
    if (next <= kMaxCodePoint) out.push_back({next, kMaxCodePoint});
    return out;
}

void append_code_point(std::string& out, char32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        out += static_cast<char>(c);
        return;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
    out += buffer;
}

void append_ranges(std::string& out, const Ranges& ranges) {
    for (const auto& [first, last] : ranges) {
        append_code_point(out, first);
        if (last != first) {
            out += '-';
            append_code_point(out, last);
        }
    }
}

std::string class_of(const Ranges& ranges) {
    std::string out = "[";
    append_ranges(out, ranges);
    out += "]";
    return out;
}

// A class that no code point is in: RE2 accepts this and never matches it.
const std::string kNothing = "[^\\x{0}-\\x{10FFFF}]";
const std::string kAnything = "[\\x{0}-\\x{10FFFF}]";

bool is_syntax_character(char32_t c) {
    switch (c) {
        case '^':
        case '$':
        case '\\':
        case '.':
        case '*':
        case '+':
        case '?':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '|':
            return true;
        default:
            return false;
    }
}

// https://tc39.es/ecma262/#prod-ClassSetSyntaxCharacter
bool is_class_set_syntax_character(char32_t c) {
    switch (c) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '-':
        case '\\':
        case '|':
            return true;
        default:
            return false;
    }
}

// https://tc39.es/ecma262/#prod-ClassSetReservedPunctuator
bool is_class_set_reserved_punctuator(char32_t c) {
    switch (c) {
        case '&':
        case '-':
        case '!':
        case '#':
        case '%':
        case ',':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '@':
        case '`':
        case '~':
            return true;
        default:
            return false;
    }
}

// https://tc39.es/ecma262/#prod-ClassSetReservedDoublePunctuator (the first of the pair)
bool is_reserved_double_punctuator_char(char32_t c) {
    switch (c) {
        case '&':
        case '!':
        case '#':
        case '$':
        case '%':
        case '*':
        case '+':
        case ',':
        case '.':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '?':
        case '@':
        case '^':
        case '`':
        case '~':
            return true;
        default:
            return false;
    }
}

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// General category values, long name to the short name that RE2 knows.
// https://tc39.es/ecma262/#table-nonbinary-unicode-properties
struct CategoryName {
    const char* long_name;
    const char* short_name;
};
constexpr std::array<CategoryName, 38> kCategories = {{
    {"Other", "C"},
    {"Control", "Cc"},
    {"Format", "Cf"},
    {"Unassigned", "Cn"},
    {"Private_Use", "Co"},
    {"Surrogate", "Cs"},
    {"Letter", "L"},
    {"Cased_Letter", "LC"},
    {"Lowercase_Letter", "Ll"},
    {"Modifier_Letter", "Lm"},
    {"Other_Letter", "Lo"},
    {"Titlecase_Letter", "Lt"},
    {"Uppercase_Letter", "Lu"},
    {"Mark", "M"},
    {"Spacing_Mark", "Mc"},
    {"Enclosing_Mark", "Me"},
    {"Nonspacing_Mark", "Mn"},
    {"Number", "N"},
    {"Decimal_Number", "Nd"},
    {"Letter_Number", "Nl"},
    {"Other_Number", "No"},
    {"Punctuation", "P"},
    {"Connector_Punctuation", "Pc"},
    {"Dash_Punctuation", "Pd"},
    {"Close_Punctuation", "Pe"},
    {"Final_Punctuation", "Pf"},
    {"Initial_Punctuation", "Pi"},
    {"Other_Punctuation", "Po"},
    {"Open_Punctuation", "Ps"},
    {"Symbol", "S"},
    {"Currency_Symbol", "Sc"},
    {"Modifier_Symbol", "Sk"},
    {"Math_Symbol", "Sm"},
    {"Other_Symbol", "So"},
    {"Separator", "Z"},
    {"Line_Separator", "Zl"},
    {"Paragraph_Separator", "Zp"},
    {"Space_Separator", "Zs"},
}};
// Aliases the table above does not carry.
constexpr std::array<CategoryName, 5> kCategoryAliases = {{
    {"cntrl", "Cc"},
    {"Combining_Mark", "M"},
    {"digit", "Nd"},
    {"punct", "P"},
    {"LC", "LC"},
}};

const char* category_short_name(std::string_view name) {
    for (const auto& entry : kCategories) {
        if (name == entry.long_name || name == entry.short_name) return entry.short_name;
    }
    for (const auto& entry : kCategoryAliases) {
        if (name == entry.long_name) return entry.short_name;
    }
    return nullptr;
}

// One operand of a class: code point ranges, or a property escape RE2 writes itself.
struct ClassItem {
    Ranges ranges;
    std::string property;  // e.g. "\p{Lu}"; set instead of ranges
};

class Translator {
  public:
    explicit Translator(std::u32string_view input) : in_(input) {}

    Result<TranslatedRegexp, PatternError> run() {
        if (auto ok = disjunction(); !ok) return fail(std::move(ok).error());
        if (pos_ != in_.size()) return error("unbalanced \")\"");
        return TranslatedRegexp{std::move(out_), captures_};
    }

  private:
    std::u32string_view in_;
    std::size_t pos_ = 0;
    std::string out_;
    std::size_t captures_ = 0;
    int depth_ = 0;
    bool dot_all_ = false;

    static Failure<PatternError> error(std::string_view what) {
        return fail(PatternError{"invalid regular expression: " + std::string(what)});
    }
    static Failure<PatternError> unsupported(std::string_view what) {
        return fail(PatternError{"unsupported regular expression: " + std::string(what)});
    }

    bool at_end() const { return pos_ >= in_.size(); }
    char32_t peek(std::size_t ahead = 0) const {
        return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : char32_t(-1);
    }
    bool looking_at(std::u32string_view text) const {
        return in_.substr(pos_, text.size()) == text;
    }

    // Disjunction :: Alternative ( "|" Alternative )*
    Result<void, PatternError> disjunction() {
        while (true) {
            if (auto ok = alternative(); !ok) return ok;
            if (peek() != U'|') return Ok{};
            ++pos_;
            out_ += '|';
        }
    }

    // Alternative :: Term*
    Result<void, PatternError> alternative() {
        while (!at_end() && peek() != U'|' && peek() != U')') {
            if (auto ok = term(); !ok) return ok;
        }
        return Ok{};
    }

    Result<void, PatternError> no_quantifier_after_assertion() {
        const char32_t c = peek();
        if (c == U'*' || c == U'+' || c == U'?' || c == U'{') return error("nothing to repeat");
        return Ok{};
    }

    // Term :: Assertion | Atom Quantifier?
    Result<void, PatternError> term() {
        const char32_t c = peek();
        if (c == U'^' || c == U'$') {
            ++pos_;
            out_ += static_cast<char>(c);
            return no_quantifier_after_assertion();
        }
        if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
            out_ += '\\';
            out_ += static_cast<char>(peek(1));
            pos_ += 2;
            return no_quantifier_after_assertion();
        }
        if (auto ok = atom(); !ok) return ok;
        return quantifier();
    }

    Result<void, PatternError> atom() {
        const char32_t c = peek();
        switch (c) {
            case U'(':
                return group();
            case U'.':
                ++pos_;
                out_ += dot_all_ ? kAnything : "[^" + class_of(line_terminator_ranges()).substr(1);
                return Ok{};
            case U'[':
                return character_class();
            case U'\\':
                return atom_escape();
            case U'*':
            case U'+':
            case U'?':
                return error("nothing to repeat");
            case U'{':
            case U'}':
            case U']':
                return error("lone quantifier bracket");
            default:
                ++pos_;
                append_code_point(out_, c);
                return Ok{};
        }
    }

    Result<void, PatternError> group() {
        if (++depth_ > kMaxNesting) return unsupported("groups nest too deeply");
        ++pos_;  // "("
        const bool saved_dot_all = dot_all_;
        if (peek() == U'?') {
            if (looking_at(U"?:")) {
                pos_ += 2;
                out_ += "(?:";
            } else if (looking_at(U"?=") || looking_at(U"?!") || looking_at(U"?<=") ||
                       looking_at(U"?<!")) {
                return unsupported("lookaround assertions");
            } else if (looking_at(U"?<")) {
                pos_ += 2;
                if (auto ok = group_name(); !ok) return ok;
                // NOTE: kept non-capturing (see the header).
                out_ += "(?:";
            } else {
                if (auto ok = modifiers(); !ok) return ok;
            }
        } else {
            ++captures_;
            out_ += '(';
        }
        if (auto ok = disjunction(); !ok) return ok;
        if (peek() != U')') return error("unterminated group");
        ++pos_;
        out_ += ')';
        dot_all_ = saved_dot_all;
        --depth_;
        return Ok{};
    }

    // GroupName :: "<" RegExpIdentifierName ">", the "<" already consumed.
    Result<void, PatternError> group_name() {
        bool first = true;
        while (!at_end() && peek() != U'>') {
            if (!(first ? is_identifier_start(peek()) : is_identifier_part(peek()))) {
                return error("invalid capture group name");
            }
            first = false;
            ++pos_;
        }
        if (first || at_end()) return error("invalid capture group name");
        ++pos_;  // ">"
        return Ok{};
    }

    // "(?" RegularExpressionModifiers ( "-" RegularExpressionModifiers )? ":"
    // https://tc39.es/proposal-regexp-modifiers/
    Result<void, PatternError> modifiers() {
        ++pos_;  // "?"
        std::string add, remove;
        std::string* target = &add;
        bool seen_dash = false;
        while (!at_end() && peek() != U':') {
            const char32_t c = peek();
            if (c == U'-' && !seen_dash) {
                seen_dash = true;
                target = &remove;
            } else if (c == U'i' || c == U'm' || c == U's') {
                const char flag = static_cast<char>(c);
                if (add.find(flag) != std::string::npos || remove.find(flag) != std::string::npos) {
                    return error("repeated flag in a modifier group");
                }
                *target += flag;
            } else {
                return error("invalid group");
            }
            ++pos_;
        }
        if (at_end() || (add.empty() && remove.empty())) return error("invalid group");
        ++pos_;  // ":"
        // "s" is carried by how "." is written; RE2 takes "i" and "m" itself.
        // NOTE: with "m", RE2's "^" and "$" see only U+000A as a line end, where ECMAScript also
        // sees U+000D, U+2028 and U+2029; URL components never hold any of them.
        if (add.find('s') != std::string::npos) dot_all_ = true;
        if (remove.find('s') != std::string::npos) dot_all_ = false;
        std::string re2_flags;
        for (char f : add) {
            if (f != 's') re2_flags += f;
        }
        std::string re2_removed;
        for (char f : remove) {
            if (f != 's') re2_removed += f;
        }
        if (!re2_removed.empty()) re2_flags += "-" + re2_removed;
        out_ += re2_flags.empty() ? "(?:" : "(?" + re2_flags + ":";
        return Ok{};
    }

    Result<void, PatternError> quantifier() {
        const char32_t c = peek();
        if (c == U'*' || c == U'+' || c == U'?') {
            ++pos_;
            out_ += static_cast<char>(c);
        } else if (c == U'{') {
            ++pos_;
            auto low = decimal();
            if (!low) return error("incomplete quantifier");
            std::string text = "{" + std::to_string(*low);
            if (peek() == U',') {
                ++pos_;
                text += ",";
                if (peek() != U'}') {
                    auto high = decimal();
                    if (!high) return error("incomplete quantifier");
                    if (*high < *low) return error("numbers out of order in a quantifier");
                    text += std::to_string(*high);
                }
            }
            if (peek() != U'}') return error("incomplete quantifier");
            ++pos_;
            out_ += text + "}";
        } else {
            return Ok{};
        }
        if (peek() == U'?') {
            ++pos_;
            out_ += '?';
        }
        return Ok{};
    }

    std::optional<unsigned long> decimal() {
        const std::size_t start = pos_;
        unsigned long value = 0;
        while (!at_end() && peek() >= U'0' && peek() <= U'9') {
            // RE2 refuses counts above 1000 anyway; saturate instead of overflowing.
            value = std::min<unsigned long>(value * 10 + (peek() - U'0'), 100000);
            ++pos_;
        }
        if (pos_ == start) return std::nullopt;
        return value;
    }

    // Reads the escape after a backslash as a single code point, or fails. Used for the
    // CharacterEscape productions shared by atoms and classes.
    Result<char32_t, PatternError> character_escape(bool in_class) {
        const char32_t c = peek();
        switch (c) {
            case U'f':
                ++pos_;
                return char32_t(0x0C);
            case U'n':
                ++pos_;
                return char32_t(0x0A);
            case U'r':
                ++pos_;
                return char32_t(0x0D);
            case U't':
                ++pos_;
                return char32_t(0x09);
            case U'v':
                ++pos_;
                return char32_t(0x0B);
            case U'c': {
                const char32_t letter = peek(1);
                if (!((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z'))) {
                    return error("invalid unicode escape");
                }
                pos_ += 2;
                return char32_t(letter % 32);
            }
            case U'0':
                if (peek(1) >= U'0' && peek(1) <= U'9') return error("invalid decimal escape");
                ++pos_;
                return char32_t(0);
            case U'x': {
                const int high = hex_value(peek(1));
                const int low = hex_value(peek(2));
                if (high < 0 || low < 0) return error("invalid escape");
                pos_ += 3;
                return char32_t(high * 16 + low);
            }
            case U'u':
                return unicode_escape();
            default:
                break;
        }
        if (is_syntax_character(c) || c == U'/') {
            ++pos_;
            return c;
        }
        if (in_class && (is_class_set_reserved_punctuator(c))) {
            ++pos_;
            return c;
        }
        return error("invalid escape");
    }

    // RegExpUnicodeEscapeSequence[+UnicodeMode], the "u" at pos_.
    Result<char32_t, PatternError> unicode_escape() {
        ++pos_;  // "u"
        if (peek() == U'{') {
            ++pos_;
            char32_t value = 0;
            std::size_t digits = 0;
            while (!at_end() && hex_value(peek()) >= 0) {
                value = value * 16 + static_cast<char32_t>(hex_value(peek()));
                if (value > kMaxCodePoint) return error("invalid unicode escape");
                ++digits;
                ++pos_;
            }
            if (digits == 0 || peek() != U'}') return error("invalid unicode escape");
            ++pos_;
            return value;
        }
        auto four = [&](std::size_t at) -> int {
            int value = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                const int digit = hex_value(peek(at + i));
                if (digit < 0) return -1;
                value = value * 16 + digit;
            }
            return value;
        };
        const int unit = four(0);
        if (unit < 0) return error("invalid unicode escape");
        pos_ += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
            const int trail = four(2);
            if (trail >= 0xDC00 && trail <= 0xDFFF) {
                pos_ += 6;
                return char32_t(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
            }
        }
        return char32_t(unit);
    }

    // "\p{…}" or "\P{…}", the letter at pos_. Gives the RE2 class operand; `negated` from the
    // letter.
    Result<ClassItem, PatternError> property_escape() {
        const bool negated = peek() == U'P';
        ++pos_;
        if (peek() != U'{') return error("invalid property name");
        ++pos_;
        std::string name, value;
        std::string* target = &name;
        while (!at_end() && peek() != U'}') {
            const char32_t c = peek();
            if (c == U'=' && target == &name) {
                target = &value;
            } else if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                       (c >= U'0' && c <= U'9') || c == U'_') {
                *target += static_cast<char>(c);
            } else {
                return error("invalid property name");
            }
            ++pos_;
        }
        if (at_end() || name.empty() || (target == &value && value.empty())) {
            return error("invalid property name");
        }
        ++pos_;  // "}"
        ClassItem item;
        const char* p = negated ? "\\P{" : "\\p{";
        const char* category = nullptr;
        if (target == &value) {
            if (name == "General_Category" || name == "gc") {
                category = category_short_name(value);
                if (category == nullptr) return error("invalid property name");
            } else if (name == "Script" || name == "sc") {
                // RE2 knows scripts by their long names only; RE2 refuses anything else.
                item.property = std::string(p) + value + "}";
                return item;
            } else if (name == "Script_Extensions" || name == "scx") {
                return unsupported("the Script_Extensions property");
            } else {
                return error("invalid property name");
            }
        } else {
            category = category_short_name(name);
            if (category == nullptr) {
                if (name == "Any") {
                    item.ranges = negated ? Ranges{} : Ranges{{0, kMaxCodePoint}};
                    return item;
                }
                if (name == "ASCII") {
                    item.ranges = negated ? complement({{0, 0x7F}}) : Ranges{{0, 0x7F}};
                    return item;
                }
                return unsupported("the Unicode property \"" + name + "\"");
            }
        }
        if (std::string_view(category) == "Cn") return unsupported("the Unassigned category");
        if (std::string_view(category) == "LC") {
            if (negated) return unsupported("a negated Cased_Letter class");
            item.property = "\\p{Lu}\\p{Ll}\\p{Lt}";
            return item;
        }
        item.property = std::string(p) + category + "}";
        return item;
    }

    // AtomEscape[+UnicodeMode], the backslash at pos_.
    Result<void, PatternError> atom_escape() {
        ++pos_;  // "\"
        if (at_end()) return error("\\ at end of pattern");
        const char32_t c = peek();
        if (c >= U'1' && c <= U'9') return unsupported("backreferences");
        if (c == U'k') return unsupported("backreferences");
        if (c == U'd' || c == U'D' || c == U'w' || c == U'W' || c == U's' || c == U'S') {
            ++pos_;
            const Ranges& base = (c == U'd' || c == U'D')   ? digit_ranges()
                                 : (c == U'w' || c == U'W') ? word_ranges()
                                                            : whitespace_ranges();
            const bool negated = c == U'D' || c == U'W' || c == U'S';
            out_ += negated ? "[^" + class_of(base).substr(1) : class_of(base);
            return Ok{};
        }
        if (c == U'p' || c == U'P') {
            auto item = property_escape();
            if (!item) return fail(std::move(item).error());
            out_ += class_text(*item);
            return Ok{};
        }
        auto code_point = character_escape(false);
        if (!code_point) return fail(std::move(code_point).error());
        append_literal(*code_point);
        return Ok{};
    }

    static std::string class_text(const ClassItem& item) {
        if (!item.property.empty()) return "[" + item.property + "]";
        if (item.ranges.empty()) return kNothing;
        return class_of(item.ranges);
    }

    void append_literal(char32_t c) {
        // A lone surrogate cannot occur in the UTF-8 text being matched.
        if (c >= 0xD800 && c <= 0xDFFF) {
            out_ += kNothing;
            return;
        }
        append_code_point(out_, c);
    }

    // ClassSetCharacter: one code point of a class, or a class escape operand.
    Result<ClassItem, PatternError> class_operand(bool& is_single, char32_t& single) {
        is_single = false;
        const char32_t c = peek();
        if (c == U'\\') {
            ++pos_;
            if (at_end()) return error("\\ at end of pattern");
            const char32_t e = peek();
            if (e == U'q' && peek(1) == U'{') return unsupported("class string literals");
            if (e == U'd' || e == U'D' || e == U'w' || e == U'W' || e == U's' || e == U'S') {
                ++pos_;
                const Ranges& base = (e == U'd' || e == U'D')   ? digit_ranges()
                                     : (e == U'w' || e == U'W') ? word_ranges()
                                                                : whitespace_ranges();
                const bool negated = e == U'D' || e == U'W' || e == U'S';
                return ClassItem{negated ? complement(base) : base, ""};
            }
            if (e == U'p' || e == U'P') return property_escape();
            if (e == U'b') {
                ++pos_;
                is_single = true;
                single = 0x08;
                return ClassItem{};
            }
            if (e >= U'1' && e <= U'9') return error("invalid class escape");
            auto code_point = character_escape(true);
            if (!code_point) return fail(std::move(code_point).error());
            is_single = true;
            single = *code_point;
            return ClassItem{};
        }
        if (c == U'[') return unsupported("nested classes");
        if (is_class_set_syntax_character(c)) return error("invalid character in character class");
        if (is_reserved_double_punctuator_char(c) && peek(1) == c) {
            return error("invalid set operation in character class");
        }
        ++pos_;
        is_single = true;
        single = c;
        return ClassItem{};
    }

    // CharacterClass[+UnicodeSetsMode]: "[" "^"? ClassContents "]", restricted to a union of
    // characters, ranges and class escapes.
    Result<void, PatternError> character_class() {
        ++pos_;  // "["
        bool negated = false;
        if (peek() == U'^') {
            negated = true;
            ++pos_;
        }
        Ranges ranges;
        std::string properties;
        while (true) {
            if (at_end()) return error("missing /]/");
            if (peek() == U']') {
                ++pos_;
                break;
            }
            if (looking_at(U"--") || looking_at(U"&&")) return unsupported("class set operations");
            bool is_single = false;
            char32_t first = 0;
            auto item = class_operand(is_single, first);
            if (!item) return fail(std::move(item).error());
            if (!is_single) {
                ranges.insert(ranges.end(), item->ranges.begin(), item->ranges.end());
                properties += item->property;
                continue;
            }
            // ClassSetRange :: ClassSetCharacter "-" ClassSetCharacter
            if (peek() == U'-' && peek(1) != U'-') {
                ++pos_;
                bool last_single = false;
                char32_t last = 0;
                auto end_item = class_operand(last_single, last);
                if (!end_item) return fail(std::move(end_item).error());
                if (!last_single) return error("invalid character class range");
                if (last < first) return error("range out of order in character class");
                ranges.push_back({first, last});
                continue;
            }
            ranges.push_back({first, first});
        }
        // Lone surrogates cannot occur in the UTF-8 text being matched.
        Ranges usable;
        for (auto [first, last] : ranges) {
            if (last < 0xD800 || first > 0xDFFF) {
                usable.push_back({first, last});
                continue;
            }
            if (first < 0xD800) usable.push_back({first, 0xD7FF});
            if (last > 0xDFFF) usable.push_back({0xE000, last});
        }
        if (usable.empty() && properties.empty()) {
            out_ += negated ? kAnything : kNothing;
            return Ok{};
        }
        out_ += negated ? "[^" : "[";
        append_ranges(out_, usable);
        out_ += properties;
        out_ += "]";
        return Ok{};
    }
};

}  // namespace

Result<TranslatedRegexp, PatternError> translate_regexp_to_re2(std::string_view ecmascript) {
    const std::u32string input = decode_pattern_text(ecmascript);
    return Translator(input).run();
}

}  // namespace ovra::url_pattern
