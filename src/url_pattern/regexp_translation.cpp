/*
 * Translates an ECMAScript regular expression, including the class set syntax with "&&", "--" and
 * nested classes, into RE2 syntax, or fails with a PatternError. Translator is a recursive-descent
 * parser with one method per grammar production. Each method reads code points from pos_, appends
 * RE2 text to out_ as it goes and returns on the first error; syntax errors are reported as
 * "invalid" and constructs it refuses (lookaround, backreferences, class strings, some properties)
 * as "unsupported". Class contents become ClassLeaf operands: set operations, nested complements
 * and, with ignore case, complemented operands are computed into code point ranges from ICU case
 * folding and property data, while plain properties stay RE2 escapes. The range helpers expect
 * sorted lists without overlapping or adjacent ranges, which normalised produces.
 */
#include "url_pattern/regexp_translation.hpp"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/ascii.hpp"
#include "url_pattern/identifier.hpp"
#include "url_pattern/tokenizer.hpp"

namespace ovra::url_pattern {
namespace {

using Range = std::pair<char32_t, char32_t>;
using Ranges = std::vector<Range>;

// The largest Unicode code point and the upper bound of every range here; complement, the
// "anything" classes and the folding scan all stop at it.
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
// Only ASCII letters, digits and underscore, in ascending order like the other tables here.
const Ranges& word_ranges() {
    static const Ranges ranges = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    return ranges;
}
// "." without the s flag: everything but LineTerminator.
const Ranges& line_terminator_ranges() {
    static const Ranges ranges = {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};
    return ranges;
}

// Returns the gaps of a sorted, non-overlapping list within [0, kMaxCodePoint]; next is the first
// code point not yet covered. E.g. {0x0A,0x0A},{0x0D,0x0D} gives
// {0,0x09},{0x0B,0x0C},{0x0E,0x10FFFF}. An empty list gives the whole range, and a list ending at
// 0x10FFFF leaves next at 0x110000, so no tail is added.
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

// ASCII letters and digits are written as they are and everything else as \x{HEX}, so punctuation
// such as "-" (\x{2D}) or "]" (\x{5D}) is always a literal to RE2, inside or outside a class.
void append_code_point(std::string& out, char32_t c) {
    if (is_ascii_alphanumeric(c)) {
        out += static_cast<char>(c);
        return;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
    out += buffer;
}

// Writes the ranges without brackets, so callers can add property escapes to the same class; a
// one-code-point range is written once, without "-".
void append_ranges(std::string& out, const Ranges& ranges) {
    for (const auto& [first, last] : ranges) {
        append_code_point(out, first);
        if (last != first) {
            out += '-';
            append_code_point(out, last);
        }
    }
}

// Callers build a negated class by replacing this "[" with "[^" through substr(1).
std::string class_of(const Ranges& ranges) {
    std::string out = "[";
    append_ranges(out, ranges);
    out += "]";
    return out;
}

// A class that no code point is in: RE2 accepts this and never matches it.
const std::string kNothing = "[^\\x{0}-\\x{10FFFF}]";
const std::string kAnything = "[\\x{0}-\\x{10FFFF}]";

// Used by character_escape: a backslash followed by one of these, or by "/", stands for the
// character itself.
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
    // Unescaped, any of these makes class_operand fail; "-" reaches class_operand only when
    // class_union_member has not taken it as a range operator.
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
    // character_escape accepts these after a backslash only inside a class, so "\-" or "\&" is
    // valid in a class but an invalid escape outside one.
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
    // class_operand refuses one of these when the same character follows it, as in "!!" or "&&",
    // unless it is escaped.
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

// General category values, long name to the short name that RE2 knows.
// https://tc39.es/ecma262/#table-nonbinary-unicode-properties
struct CategoryName {
    const char* long_name;
    const char* short_name;
};
// Both the long and the short name of each entry map to the short name; category_short_name scans
// the table linearly.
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

// Looks in kCategories by either name, then in kCategoryAliases by long name only; e.g. "Letter"
// and "L" both give "L", "digit" gives "Nd", and a binary property such as "Alphabetic" gives
// nullptr.
const char* category_short_name(std::string_view name) {
    for (const auto& entry : kCategories) {
        if (name == entry.long_name || name == entry.short_name) return entry.short_name;
    }
    for (const auto& entry : kCategoryAliases) {
        if (name == entry.long_name) return entry.short_name;
    }
    return nullptr;
}

// Sorted, with overlapping and adjacent ranges merged.
Ranges normalised(Ranges ranges) {
    // After sorting, a range merges into the previous one when it starts no more than one past its
    // end: {'d','f'},{'a','c'} becomes {'a','f'}. The +1 cannot overflow, since char32_t holds
    // 0x110000.
    std::sort(ranges.begin(), ranges.end());
    Ranges out;
    for (const auto& range : ranges) {
        if (!out.empty() && range.first <= out.back().second + 1) {
            out.back().second = std::max(out.back().second, range.second);
        } else {
            out.push_back(range);
        }
    }
    return out;
}

// Both normalised.
Ranges intersected(const Ranges& a, const Ranges& b) {
    // Two-pointer walk: each step keeps the overlap of the current pair and moves past whichever
    // range ends first, because it can meet no later range of the other list. E.g. a={0,10},
    // b={5,7},{9,20} gives {5,7},{9,10}.
    Ranges out;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t first = std::max(a[i].first, b[j].first);
        const char32_t last = std::min(a[i].second, b[j].second);
        if (first <= last) out.push_back({first, last});
        if (a[i].second < b[j].second) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

// a minus b is a intersected with the gaps of b; b must be sorted and merged for complement to be
// right.
Ranges subtracted(const Ranges& a, const Ranges& b) {
    return intersected(a, complement(b));
}

// Finds the last range that starts at or before c by binary search, then checks that it reaches c;
// the list must be sorted and non-overlapping.
bool contains(const Ranges& sorted, char32_t c) {
    auto it = std::upper_bound(sorted.begin(), sorted.end(), c,
                               [](char32_t value, const Range& r) { return value < r.first; });
    return it != sorted.begin() && std::prev(it)->second >= c;
}

// Simple case folding (scf), which ECMAScript's Canonicalize uses with the "v" and "i" flags:
// every code point it changes, with its folding, in code point order.
const std::vector<std::pair<char32_t, char32_t>>& simple_case_foldings() {
    // Built once, on the first call, by asking ICU for the folding of each of the 0x110000 code
    // points; later calls reuse it. The loop runs in code point order, so the list is sorted by
    // its first member.
    static const auto foldings = [] {
        std::vector<std::pair<char32_t, char32_t>> out;
        for (UChar32 c = 0; c <= static_cast<UChar32>(kMaxCodePoint); ++c) {
            const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (folded != c)
                out.emplace_back(static_cast<char32_t>(c), static_cast<char32_t>(folded));
        }
        return out;
    }();
    return foldings;
}

// The code points that simple case folding keeps: with "vi", every set is one of these.
const Ranges& case_fold_fixed_points() {
    // The code points that folding changes, as one-point ranges, normalised and complemented; the
    // same one-time cost as simple_case_foldings.
    static const Ranges fixed = [] {
        Ranges changed;
        for (const auto& [c, folded] : simple_case_foldings()) changed.push_back({c, c});
        return complement(normalised(std::move(changed)));
    }();
    return fixed;
}

// https://tc39.es/ecma262/#sec-maybesimplecasefolding, `set` normalised.
Ranges simple_case_folded(const Ranges& set) {
    // Members that folding keeps pass through; each member that folding changes is replaced by its
    // folding. E.g. {'A','C'} becomes {'a','c'} and {'a','a'} stays as it is. Every entry of the
    // folding table is checked against the set by binary search.
    Ranges out = intersected(set, case_fold_fixed_points());
    for (const auto& [c, folded] : simple_case_foldings()) {
        if (contains(set, c)) out.push_back({folded, folded});
    }
    return normalised(std::move(out));
}

// The code points of a general category (by its short name) or a script, from ICU's Unicode
// data; only for set operations, which need the members rather than an RE2 escape.
Result<Ranges, PatternError> unicode_property_ranges(const std::string& name, bool script) {
    // A script is looked up as UCHAR_SCRIPT; otherwise the general category mask, whose values
    // also cover grouped categories such as "L".
    const UProperty property = script ? UCHAR_SCRIPT : UCHAR_GENERAL_CATEGORY_MASK;
    const int32_t value = u_getPropertyValueEnum(property, name.c_str());
    // ICU matches value names loosely; take only the names that RE2 takes outside set
    // operations (a category by its short name, a script by its long name), exactly.
    const char* known =
        value == UCHAR_INVALID_CODE
            ? nullptr
            : u_getPropertyValueName(property, value,
                                     script ? U_LONG_PROPERTY_NAME : U_SHORT_PROPERTY_NAME);
    // Only the exact ICU name of the kind RE2 takes counts: a category must be its short name, so
    // "Letter" fails here while "L" passes, and a script must be its long name.
    if (known == nullptr || name != known) {
        return fail(PatternError{PatternErrorKind::RegularExpression,
                                 "invalid regular expression: invalid property name"});
    }
    UErrorCode status = U_ZERO_ERROR;
    // The unique_ptr closes the ICU set on every return path, including the failure right below.
    std::unique_ptr<USet, void (*)(USet*)> set(uset_openEmpty(), uset_close);
    uset_applyIntPropertyValue(set.get(), property, value, &status);
    if (U_FAILURE(status)) {
        return fail(
            PatternError{PatternErrorKind::RegularExpression,
                         "unsupported regular expression: the Unicode property \"" + name + "\""});
    }
    Ranges out;
    const int32_t count = uset_getItemCount(set.get());
    // uset_getItem returns 0 for a code point range; an item that returns a string length is
    // skipped, as only ranges are wanted.
    for (int32_t i = 0; i < count; ++i) {
        UChar32 first = 0, last = 0;
        status = U_ZERO_ERROR;
        if (uset_getItem(set.get(), i, &first, &last, nullptr, 0, &status) == 0) {
            out.push_back({static_cast<char32_t>(first), static_cast<char32_t>(last)});
        }
    }
    return normalised(std::move(out));
}

// One operand of a class: code points or a property (RE2 writes those itself), before case
// folding and, for "\D", "\W", "\S" and "\P{…}", the complement.
struct ClassLeaf {
    Ranges ranges;         // when `property` is empty
    std::string property;  // a general category's short name, or a script's name
    // script picks the script lookup in unicode_property_ranges; negated marks "\D", "\W", "\S"
    // and "\P{…}".
    bool script = false;
    bool negated = false;
    // `ranges` is the operand's final set (the result of a set operation or a complement).
    bool resolved = false;
};
// A class's contents: the union of its operands.
using ClassLeaves = std::vector<ClassLeaf>;

// Holds the parse state shared by all the methods: pos_ into in_, the RE2 text built so far,
// captures_ for plain "(" groups, depth_ for open groups and classes together, and dot_all_ for
// the current "s" state.
class Translator {
  public:
    // in_ is only a view; the text must outlive the Translator, which translate_regexp_to_re2
    // ensures.
    Translator(std::u32string_view input, bool ignore_case)
        : in_(input), ignore_case_(ignore_case) {}

    Result<TranslatedRegexp, PatternError> run() {
        OVRA_RETURN_IF_ERROR(disjunction());
        // disjunction stops at a ")" that no group opened, e.g. "a)b" leaves pos_ at ")", so the
        // leftover input is reported here.
        if (pos_ != in_.size()) return error("unbalanced \")\"");
        // captures_ counts only plain "(" groups; named groups are written non-capturing and are
        // not counted.
        return TranslatedRegexp{std::move(out_), captures_};
    }

  private:
    std::u32string_view in_;
    bool ignore_case_;
    std::size_t pos_ = 0;
    std::string out_;
    std::size_t captures_ = 0;
    int depth_ = 0;
    bool dot_all_ = false;

    static Failure<PatternError> error(std::string_view what) {
        return fail(PatternError{PatternErrorKind::RegularExpression,
                                 "invalid regular expression: " + std::string(what)});
    }
    static Failure<PatternError> unsupported(std::string_view what) {
        return fail(PatternError{PatternErrorKind::RegularExpression,
                                 "unsupported regular expression: " + std::string(what)});
    }

    bool at_end() const { return pos_ >= in_.size(); }
    // Past the end this yields char32_t(-1), which equals none of the characters tested here, so
    // look-ahead needs no separate bound check.
    char32_t peek(std::size_t ahead = 0) const {
        return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : char32_t(-1);
    }
    // substr clamps at the end of input, so text running past the end never matches.
    bool looking_at(std::u32string_view text) const {
        return in_.substr(pos_, text.size()) == text;
    }

    // Disjunction :: Alternative ( "|" Alternative )*
    Result<void, PatternError> disjunction() {
        // Alternatives may be empty: "a|" and "|" are written with an empty branch.
        while (true) {
            if (auto ok = alternative(); !ok) return ok;
            if (peek() != U'|') return Ok{};
            ++pos_;
            out_ += '|';
        }
    }

    // Alternative :: Term*
    Result<void, PatternError> alternative() {
        // Stops at "|" and ")" so disjunction and group decide what they mean.
        while (!at_end() && peek() != U'|' && peek() != U')') {
            if (auto ok = term(); !ok) return ok;
        }
        return Ok{};
    }

    // Runs right after an assertion has been written, so "^*" or "\b{2}" fails instead of passing
    // a repeated assertion to RE2.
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
        // "\b" and "\B" are word-boundary assertions only here; inside a class, class_operand
        // reads "\b" as U+0008.
        if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
            out_ += '\\';
            out_ += static_cast<char>(peek(1));
            pos_ += 2;
            return no_quantifier_after_assertion();
        }
        // Anything that is not an assertion is an atom, which may take one quantifier.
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
                // Without "s", "." becomes "[^\x{A}\x{D}\x{2028}-\x{2029}]": the line terminator
                // class with its "[" swapped for "[^". With "s" it is kAnything.
                out_ += dot_all_ ? kAnything : "[^" + class_of(line_terminator_ranges()).substr(1);
                return Ok{};
            case U'[':
                return character_class();
            case U'\\':
                return atom_escape();
            case U'*':
            case U'+':
            case U'?':
                // A quantifier with nothing before it, e.g. "*a" or "a|+", lands here.
                return error("nothing to repeat");
            case U'{':
            case U'}':
            case U']':
                // Unescaped "{", "}" and "]" are not literals in this syntax, so "a{" or "]"
                // fails.
                return error("lone quantifier bracket");
            default:
                // Any other code point is a literal, written through append_code_point.
                ++pos_;
                append_code_point(out_, c);
                return Ok{};
        }
    }

    Result<void, PatternError> group() {
        // depth_ is shared with bracketed_class, so groups and classes together count towards
        // kMaxNesting. The error returns leave depth_ raised, which does not matter because the
        // whole translation stops.
        if (++depth_ > kMaxNesting) return unsupported("groups nest too deeply");
        ++pos_;  // "("
        // Saved so that a modifier group's "s" covers only its own contents; it is restored after
        // the closing ")".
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
            // Only a plain "(" is counted and written as an RE2 capturing group.
            ++captures_;
            out_ += '(';
        }
        // The contents are a full disjunction, which returns at the matching ")" or at end of
        // input.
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
        // first stays true until one name character has been read, so "(?<>" and an unterminated
        // "(?<ab" both fail the check below.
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
        // E.g. "(?i-s:" gives add "i" and remove "s": dot_all_ becomes false and the output is
        // "(?i:". A second "-", or any letter other than i, m and s, fails as "invalid group";
        // "(?ii:" and "(?i-i:" fail as repeated flags.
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
        // The ":" must be there and at least one flag given, so "(?-:" fails.
        if (at_end() || (add.empty() && remove.empty())) return error("invalid group");
        ++pos_;  // ":"
        // "s" is carried by how "." is written; RE2 takes "i" and "m" itself.
        // NOTE: with "m", RE2's "^" and "$" see only U+000A as a line end, where ECMAScript also
        // sees U+000D, U+2028 and U+2029; URL components never hold any of them.
        if (add.find('s') != std::string::npos) dot_all_ = true;
        if (remove.find('s') != std::string::npos) dot_all_ = false;
        // Only "i" and "m" reach RE2; with only "s", as in "(?s:", the output is a plain "(?:".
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
            // "{n}", "{n,}" and "{n,m}" are rebuilt from the parsed numbers, so "{007}" becomes
            // "{7}"; a "{" that forms none of them is an error rather than a literal.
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
        // A trailing "?" makes any quantifier lazy and is written as it is.
        if (peek() == U'?') {
            ++pos_;
            out_ += '?';
        }
        return Ok{};
    }

    // Reads one or more ASCII digits; with none it returns nullopt and pos_ has not moved.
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
        // Each branch consumes exactly the escape it recognises, leaving pos_ on the next code
        // point.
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
                // The letter's value modulo 32: "\cJ" (0x4A) and "\cj" (0x6A) both give 0x0A.
                const char32_t letter = peek(1);
                if (!is_ascii_alpha(letter)) {
                    return error("invalid unicode escape");
                }
                pos_ += 2;
                return char32_t(letter % 32);
            }
            case U'0':
                // "\0" only when no digit follows, so "\01" is an error rather than an octal
                // escape.
                if (peek(1) >= U'0' && peek(1) <= U'9') return error("invalid decimal escape");
                ++pos_;
                return char32_t(0);
            case U'x': {
                const int high = ascii_hex_value(peek(1));
                const int low = ascii_hex_value(peek(2));
                if (high < 0 || low < 0) return error("invalid escape");
                pos_ += 3;
                // Exactly two hex digits: "\x41" gives 0x41, while "\x4" fails.
                return char32_t(high * 16 + low);
            }
            case U'u':
                return unicode_escape();
            default:
                break;
        }
        // Identity escapes: "\." or "\/" stands for the character itself; a letter without a
        // meaning, such as "\a", fails below.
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
            while (!at_end() && ascii_hex_value(peek()) >= 0) {
                value = value * 16 + static_cast<char32_t>(ascii_hex_value(peek()));
                if (value > kMaxCodePoint) return error("invalid unicode escape");
                ++digits;
                ++pos_;
            }
            if (digits == 0 || peek() != U'}') return error("invalid unicode escape");
            ++pos_;
            return value;
        }
        // Reads four hex digits at an offset from pos_ without consuming them; -1 when any is not
        // hex.
        auto four = [&](std::size_t at) -> int {
            int value = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                const int digit = ascii_hex_value(peek(at + i));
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

    // "\p{…}" or "\P{…}", the letter at pos_, as a class operand.
    Result<ClassLeaf, PatternError> property_escape() {
        ClassLeaf leaf;
        // Only recorded here; the complement is taken in resolve or written as "\P{" by
        // class_text.
        leaf.negated = peek() == U'P';
        ++pos_;
        if (peek() != U'{') return error("invalid property name");
        ++pos_;
        std::string name, value;
        std::string* target = &name;
        while (!at_end() && peek() != U'}') {
            const char32_t c = peek();
            // Only the first "=" splits name from value; a second "=" fails as an invalid
            // character.
            if (c == U'=' && target == &name) {
                target = &value;
            } else if (is_ascii_alphanumeric(c) || c == U'_') {
                *target += static_cast<char>(c);
            } else {
                return error("invalid property name");
            }
            ++pos_;
        }
        // Needs the closing "}", a non-empty name and, after "=", a non-empty value, so "\p{}" and
        // "\p{gc=}" fail.
        if (at_end() || name.empty() || (target == &value && value.empty())) {
            return error("invalid property name");
        }
        ++pos_;  // "}"
        const char* category = nullptr;
        if (target == &value) {
            if (name == "General_Category" || name == "gc") {
                category = category_short_name(value);
                if (category == nullptr) return error("invalid property name");
            } else if (name == "Script" || name == "sc") {
                // RE2 knows scripts by their long names only; RE2 refuses anything else.
                leaf.property = value;
                // The script name is not checked here; unicode_property_ranges checks it only when
                // the set has to be computed.
                leaf.script = true;
                return leaf;
            } else if (name == "Script_Extensions" || name == "scx") {
                return unsupported("the Script_Extensions property");
            } else {
                return error("invalid property name");
            }
        } else {
            // A lone name must be a general category, "Any" or "ASCII"; any other name, such as a
            // binary property, is refused as unsupported.
            category = category_short_name(name);
            if (category == nullptr) {
                if (name == "Any") {
                    leaf.ranges = {{0, kMaxCodePoint}};
                    return leaf;
                }
                if (name == "ASCII") {
                    leaf.ranges = {{0, 0x7F}};
                    return leaf;
                }
                return unsupported("the Unicode property \"" + name + "\"");
            }
        }
        // Refused for both "\p{Cn}" and "\p{gc=Unassigned}".
        if (std::string_view(category) == "Cn") return unsupported("the Unassigned category");
        leaf.property = category;
        return leaf;
    }

    // AtomEscape[+UnicodeMode], the backslash at pos_.
    Result<void, PatternError> atom_escape() {
        // "\1" to "\9" and "\k" are refused before any other escape is tried.
        ++pos_;  // "\"
        if (at_end()) return error("\\ at end of pattern");
        const char32_t c = peek();
        if (c >= U'1' && c <= U'9') return unsupported("backreferences");
        if (c == U'k') return unsupported("backreferences");
        // Outside a class these are written as a class directly: "\d" becomes "[0-9]" and "\D"
        // "[^0-9]".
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
            // A property becomes a one-operand class, so class_text decides between an RE2 escape
            // and computed ranges; e.g. "\p{Lu}" becomes "[\p{Lu}]".
            return property_escape()
                .and_then([&](ClassLeaf leaf) { return class_text({std::move(leaf)}, false); })
                .transform([&](const std::string& text) { out_ += text; });
        }
        // Any other escape is one code point, written as a literal.
        return character_escape(false).transform(
            [&](char32_t code_point) { append_literal(code_point); });
    }

    void append_literal(char32_t c) {
        // A lone surrogate cannot occur in the UTF-8 text being matched.
        if (c >= 0xD800 && c <= 0xDFFF) {
            out_ += kNothing;
            return;
        }
        append_code_point(out_, c);
    }

    // The set that RE2 may treat as every code point: with ignore case, the code points that
    // simple case folding keeps (https://tc39.es/ecma262/#sec-allcharacters).
    const Ranges& all_characters() const {
        static const Ranges all = {{0, kMaxCodePoint}};
        // Under ignore case, complements are taken within the fixed points, so a negated set holds
        // only code points that folding keeps, as do the sets from simple_case_folded.
        return ignore_case_ ? case_fold_fixed_points() : all;
    }

    // The operand's code points as ECMAScript's CompileToCharSet gives them: folded with ignore
    // case, then complemented when negated.
    Result<Ranges, PatternError> resolve(const ClassLeaf& leaf) const {
        // A resolved leaf already holds its final set, so folding and complement are never applied
        // twice.
        if (leaf.resolved) return leaf.ranges;
        Ranges set;
        if (leaf.property.empty()) {
            set = normalised(leaf.ranges);
        } else {
            auto property = unicode_property_ranges(leaf.property, leaf.script);
            OVRA_RETURN_IF_ERROR(property);
            set = std::move(*property);
        }
        // Fold first, then complement: under ignore case "\W" becomes the fixed points minus the
        // folded word set {'0','9'}, {'_','_'}, {'a','z'}.
        if (ignore_case_) set = simple_case_folded(set);
        if (leaf.negated) set = subtracted(all_characters(), set);
        return set;
    }

    Result<Ranges, PatternError> resolve(const ClassLeaves& leaves) const {
        // The union of all operands' sets; the first failure, such as an unknown script name, ends
        // it.
        Ranges set;
        for (const ClassLeaf& leaf : leaves) {
            auto part = resolve(leaf);
            if (!part) return part;
            set.insert(set.end(), part->begin(), part->end());
        }
        return normalised(std::move(set));
    }

    // Marks a computed set so that resolve later returns it unchanged.
    static ClassLeaf resolved_leaf(Ranges set) {
        ClassLeaf leaf;
        leaf.ranges = std::move(set);
        leaf.resolved = true;
        return leaf;
    }

    // RE2 text for a class whose contents are the union of `leaves`. Plain properties stay RE2
    // escapes; RE2 applies its own case closure, which agrees with ECMAScript's folding for a
    // union and for one outer complement. A complement inside the union cannot be left to RE2
    // with ignore case (the closure of a complement is not the complement of the closure), so
    // those operands are computed here.
    Result<std::string, PatternError> class_text(const ClassLeaves& leaves, bool negated) const {
        Ranges ranges;
        std::string properties;
        for (const ClassLeaf& leaf : leaves) {
            // Computed here when already resolved, when a complement meets ignore case, or for a
            // negated "LC", which is written as three escapes whose complements would form a union
            // of complements rather than the complement of their union.
            const bool computed = leaf.resolved || (leaf.negated && ignore_case_) ||
                                  (leaf.negated && leaf.property == "LC" && !leaf.script);
            if (computed) {
                auto set = resolve(leaf);
                OVRA_RETURN_IF_ERROR(set);
                ranges.insert(ranges.end(), set->begin(), set->end());
            } else if (leaf.property.empty()) {
                // Plain ranges, complemented here when negated: "\D" inside a class becomes
                // 0x0-0x2F and 0x3A-0x10FFFF before the surrogates are cut out below.
                const Ranges set = normalised(leaf.ranges);
                const Ranges used = leaf.negated ? complement(set) : set;
                ranges.insert(ranges.end(), used.begin(), used.end());
            } else if (leaf.property == "LC" && !leaf.script) {
                // "LC" is written as the union of the Lu, Ll and Lt escapes.
                properties += "\\p{Lu}\\p{Ll}\\p{Lt}";
            } else {
                properties += (leaf.negated ? "\\P{" : "\\p{") + leaf.property + "}";
            }
        }
        // Lone surrogates cannot occur in the UTF-8 text being matched.
        Ranges usable;
        // A range crossing the surrogates is cut: {0xD000,0xE100} becomes {0xD000,0xD7FF} and
        // {0xE000,0xE100}; a range lying wholly inside them is dropped.
        for (auto [first, last] : normalised(std::move(ranges))) {
            if (last < 0xD800 || first > 0xDFFF) {
                usable.push_back({first, last});
                continue;
            }
            if (first < 0xD800) usable.push_back({first, 0xD7FF});
            if (last > 0xDFFF) usable.push_back({0xE000, last});
        }
        // An empty class is not written as "[]": "[]" becomes kNothing and "[^]" kAnything.
        if (usable.empty() && properties.empty()) return negated ? kAnything : kNothing;
        std::string out = negated ? "[^" : "[";
        append_ranges(out, usable);
        out += properties;
        out += "]";
        return out;
    }

    // ClassSetCharacter: one code point of a class, or a class escape operand.
    Result<ClassLeaf, PatternError> class_operand(bool& is_single, char32_t& single) {
        is_single = false;
        const char32_t c = peek();
        if (c == U'\\') {
            ++pos_;
            if (at_end()) return error("\\ at end of pattern");
            const char32_t e = peek();
            // "\q{…}" class strings are refused before the other escapes are tried.
            if (e == U'q' && peek(1) == U'{') return unsupported("class string literals");
            if (e == U'd' || e == U'D' || e == U'w' || e == U'W' || e == U's' || e == U'S') {
                ++pos_;
                ClassLeaf leaf;
                leaf.ranges = (e == U'd' || e == U'D')   ? digit_ranges()
                              : (e == U'w' || e == U'W') ? word_ranges()
                                                         : whitespace_ranges();
                leaf.negated = e == U'D' || e == U'W' || e == U'S';
                return leaf;
            }
            if (e == U'p' || e == U'P') return property_escape();
            if (e == U'b') {
                ++pos_;
                is_single = true;
                single = 0x08;
                return ClassLeaf{};
            }
            // Backreference digits are not accepted inside a class.
            if (e >= U'1' && e <= U'9') return error("invalid class escape");
            auto code_point = character_escape(true);
            OVRA_RETURN_IF_ERROR(code_point);
            is_single = true;
            single = *code_point;
            return ClassLeaf{};
        }
        // Unescaped class syntax characters fail, e.g. "[(]" or "[a|b]".
        if (is_class_set_syntax_character(c)) return error("invalid character in character class");
        if (is_reserved_double_punctuator_char(c) && peek(1) == c) {
            return error("invalid set operation in character class");
        }
        ++pos_;
        is_single = true;
        single = c;
        return ClassLeaf{};
    }

    static ClassLeaves single_leaf(char32_t first, char32_t last) {
        ClassLeaf leaf;
        leaf.ranges = {{first, last}};
        return ClassLeaves{std::move(leaf)};
    }

    // ClassSetOperand :: NestedClass | ClassSetCharacter (string disjunctions are refused).
    Result<ClassLeaves, PatternError> class_set_operand() {
        // A ClassSetOperand cannot be a range, so only a nested class or one class operand is
        // read.
        if (peek() == U'[') return nested_class();
        bool is_single = false;
        char32_t single = 0;
        auto leaf = class_operand(is_single, single);
        OVRA_RETURN_IF_ERROR(leaf);
        if (is_single) return single_leaf(single, single);
        return ClassLeaves{std::move(*leaf)};
    }

    // ClassSetRange or ClassSetOperand, the members of a ClassUnion.
    Result<ClassLeaves, PatternError> class_union_member(bool& is_range) {
        is_range = false;
        if (peek() == U'[') return nested_class();
        bool is_single = false;
        char32_t first = 0;
        auto leaf = class_operand(is_single, first);
        OVRA_RETURN_IF_ERROR(leaf);
        if (!is_single) return ClassLeaves{std::move(*leaf)};
        // ClassSetRange :: ClassSetCharacter "-" ClassSetCharacter
        if (peek() == U'-' && peek(1) != U'-') {
            ++pos_;
            bool last_single = false;
            char32_t last = 0;
            if (at_end()) return error("missing /]/");
            auto end_leaf = class_operand(last_single, last);
            OVRA_RETURN_IF_ERROR(end_leaf);
            // Both ends must be single code points, so "[a-\d]" fails while "[\x41-\x5A]" works.
            if (!last_single) return error("invalid character class range");
            // "[z-a]" fails here.
            if (last < first) return error("range out of order in character class");
            is_range = true;
            return single_leaf(first, last);
        }
        return single_leaf(first, first);
    }

    // ClassContents[+UnicodeSetsMode]: nothing, a ClassUnion, a ClassIntersection or a
    // ClassSubtraction; stops before the closing "]". An intersection or subtraction is
    // computed here into one set of code points, so RE2 gets a plain class.
    Result<ClassLeaves, PatternError> class_contents() {
        if (at_end()) return error("missing /]/");
        if (peek() == U']') return ClassLeaves{};
        bool is_range = false;
        auto first = class_union_member(is_range);
        if (!first) return first;
        // The operator after the first member decides whether the class is a union, an
        // intersection or a subtraction.
        const bool intersection = looking_at(U"&&");
        if (intersection || looking_at(U"--")) {
            // A range is no ClassSetOperand: "[a-z&&b]" is a syntax error.
            if (is_range) return error("invalid set operation in character class");
            // E.g. "[\w--\d]" resolves "\w", then subtracts the resolved "\d", leaving {'A','Z'},
            // {'_','_'}, {'a','z'} without ignore case, returned as one resolved leaf.
            auto set = resolve(*first);
            OVRA_RETURN_IF_ERROR(set);
            const std::u32string_view op = intersection ? U"&&" : U"--";
            // Only the same operator may repeat: "[a&&b&&c]" is accepted, while "[a&&b--c]" leaves
            // the loop at "--" and fails the "]" check below.
            while (looking_at(op)) {
                pos_ += 2;
                // ClassIntersection :: ... "&&" [lookahead ≠ &] ClassSetOperand
                if (intersection && peek() == U'&') {
                    return error("invalid set operation in character class");
                }
                if (at_end()) return error("missing /]/");
                auto operand = class_set_operand();
                if (!operand) return operand;
                auto other = resolve(*operand);
                OVRA_RETURN_IF_ERROR(other);
                *set = intersection ? intersected(*set, *other) : subtracted(*set, *other);
            }
            if (at_end()) return error("missing /]/");
            // Operators cannot be mixed, nor follow a union member, without a nested class.
            if (peek() != U']') return error("invalid set operation in character class");
            return ClassLeaves{resolved_leaf(std::move(*set))};
        }
        // A union: members are appended as separate operands and combined only in class_text.
        ClassLeaves leaves = std::move(*first);
        while (true) {
            if (at_end()) return error("missing /]/");
            if (peek() == U']') return leaves;
            // An operator after a second union member, as in "[ab&&c]", fails.
            if (looking_at(U"&&") || looking_at(U"--")) {
                return error("invalid set operation in character class");
            }
            auto member = class_union_member(is_range);
            if (!member) return member;
            // A nested class that is not negated gives its operands to this union, so "[a[bc]]"
            // becomes three operands.
            for (ClassLeaf& leaf : *member) leaves.push_back(std::move(leaf));
        }
    }

    // "[" "^"? ClassContents "]", the "[" at pos_.
    Result<ClassLeaves, PatternError> bracketed_class(bool& negated) {
        // Shares depth_ with group; the error returns leave depth_ raised, as the translation
        // stops anyway.
        if (++depth_ > kMaxNesting) return unsupported("classes nest too deeply");
        ++pos_;  // "["
        negated = false;
        if (peek() == U'^') {
            negated = true;
            ++pos_;
        }
        auto contents = class_contents();
        if (!contents) return contents;
        // class_contents succeeds only with pos_ at "]", so this always consumes it.
        ++pos_;  // "]"
        --depth_;
        return contents;
    }

    // NestedClass: a class inside a class. Its union stays a union of operands; its
    // complement is computed here.
    Result<ClassLeaves, PatternError> nested_class() {
        bool negated = false;
        auto leaves = bracketed_class(negated);
        // A negated nested class is resolved and complemented within all_characters into one
        // resolved leaf, since the enclosing class can hold only a union of operands.
        if (!leaves || !negated) return leaves;
        return resolve(*leaves).transform([this](const Ranges& set) {
            return ClassLeaves{resolved_leaf(subtracted(all_characters(), set))};
        });
    }

    // CharacterClass[+UnicodeSetsMode], as one RE2 class.
    Result<void, PatternError> character_class() {
        bool negated = false;
        // The outer negation is not computed here; class_text writes it as "[^".
        return bracketed_class(negated)
            .and_then([&](const ClassLeaves& leaves) { return class_text(leaves, negated); })
            .transform([&](const std::string& text) { out_ += text; });
    }
};

}  // namespace

Result<TranslatedRegexp, PatternError> translate_regexp_to_re2(std::string_view ecmascript,
                                                               bool ignore_case) {
    // input owns the decoded code points for as long as run takes, since Translator keeps only a
    // view of them.
    const std::u32string input = decode_pattern_text(ecmascript);
    return Translator(input, ignore_case).run();
}

}  // namespace ovra::url_pattern
