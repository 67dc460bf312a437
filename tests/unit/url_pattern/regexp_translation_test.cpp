/*
 * Checks translate_regexp_to_re2, which rewrites an ECMAScript expression written for the "v" flag
 * into RE2 syntax. The main table compiles each translation with RE2, using the row's case flag.
 * It requires the full-match result to equal ECMAScript's on the same input. Rows cover what the
 * pattern generator emits, custom groups, class set operations and folding under "vi". Other tests
 * check how captures are counted, refused syntax, and very deep nesting.
 */
#include "url_pattern/regexp_translation.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace ovra::url_pattern {
namespace {

struct MatchCase {
    const char* regexp;  // ECMAScript, "v" flag
    const char* input;
    bool matches;
    // When true, the translation is asked to fold case and RE2 is compiled case-insensitive, so
    // both sides work under the same flag.
    bool ignore_case = false;  // the "i" flag too
};

class TranslatedMatching : public testing::TestWithParam<MatchCase> {};

// The translation must mean what the ECMAScript expression means on the same text.
TEST_P(TranslatedMatching, AgreesWithEcmascript) {
    const auto& c = GetParam();
    // The flag reaches the translator as well: the "vi" rows need operands folded before set
    // operations, which RE2's own folding of the final class does not give.
    auto translated = translate_regexp_to_re2(c.regexp, c.ignore_case);
    ASSERT_TRUE(translated) << translated.error().message;
    RE2::Options options;
    options.set_case_sensitive(!c.ignore_case);
    RE2 re(translated->pattern, options);
    // A pattern RE2 cannot compile fails the row, showing both the translated text and RE2's
    // message.
    ASSERT_TRUE(re.ok()) << translated->pattern << ": " << re.error();
    // FullMatch anchors at both ends, so the result depends on the whole input, as ECMAScript's
    // "^...$" does.
    EXPECT_EQ(RE2::FullMatch(c.input, re), c.matches) << c.regexp << " -> " << translated->pattern;
}

// Rows are named by index, since regexps hold characters a test name cannot.
INSTANTIATE_TEST_SUITE_P(
    Translation, TranslatedMatching,
    testing::Values(
        // What the generator emits.
        MatchCase{"^(?:\\/([^\\/]+?))?$", "/abc", true},
        MatchCase{"^(?:\\/([^\\/]+?))?$", "/a/b", false},
        MatchCase{"^([^]+?)$", "a\nb", true},  // "[^]" is any code point
        MatchCase{"^(.*)$", "a\nb", false},    // "." stops at line terminators
        MatchCase{"^(.*)$",
                  "a\xE2\x80\xA8"
                  "b",
                  false},  // U+2028 is one
        MatchCase{"^(?:(?s:.)*)$", "a\nb", true},
        // Custom groups.
        MatchCase{"^(\\d+)$", "0123", true}, MatchCase{"^(\\d+)$", "12a", false},
        MatchCase{"^(\\s)$", "\xC2\xA0", true},  // U+00A0 is ECMAScript white space
        MatchCase{"^(\\s)$", "\v", true}, MatchCase{"^(\\S)$", "\xC2\xA0", false},
        MatchCase{"^([\\w\\-]+)$", "a_b-9", true}, MatchCase{"^([^\\d])$", "7", false},
        MatchCase{"^([\\D])$", "x", true}, MatchCase{"^(\\p{L}+)$", "\xC3\xA9t\xC3\xA9", true},
        MatchCase{"^(\\p{Script=Greek})$", "\xCE\xB1", true},
        MatchCase{"^(\\p{ASCII}+)$", "\xC3\xA9", false},
        MatchCase{"^(\\u{1F600}|\\uD83D\\uDE00x)$", "\xF0\x9F\x98\x80", true},
        MatchCase{"^(\\x41\\u0042\\cJ)$", "AB\n", true}, MatchCase{"^(a{2,3})$", "aaaa", false},
        MatchCase{"^(?:a|b(?:c|d))+$", "abdbc", true}, MatchCase{"^(?<word>[a-z]+)$", "abc", true},
        MatchCase{"^(?i:abc)$", "ABC", true}, MatchCase{"^(\\uD800)$", "x", false},
        // Class set operations and nested classes, computed into one plain class.
        MatchCase{"^([\\d&&[0-4]])$", "3", true}, MatchCase{"^([\\d&&[0-4]])$", "7", false},
        MatchCase{"^([\\w--\\d]+)$", "ab_C", true}, MatchCase{"^([\\w--\\d]+)$", "a1", false},
        MatchCase{"^([[a-z]--[aeiou]]+)$", "bcd", true},
        MatchCase{"^([[a-z]--[aeiou]]+)$", "bad", false},
        MatchCase{"^([[a-z]--[aeiou]--[x-z]])$", "y", false},
        MatchCase{"^([[^\\d]&&\\w])$", "q", true}, MatchCase{"^([[^\\d]&&\\w])$", "5", false},
        MatchCase{"^([a&&a])$", "a", true}, MatchCase{"^([a&&b])$", "a", false},
        MatchCase{"^([[a-c][x-z]0])$", "y", true}, MatchCase{"^([[a-c][x-z]0])$", "m", false},
        MatchCase{"^([^[a-z]--m])$", "m", true}, MatchCase{"^([^[a-z]--m])$", "b", false},
        MatchCase{"^([[[a-f]&&[d-z]]x])$", "e", true},
        MatchCase{"^([[[a-f]&&[d-z]]x])$", "c", false},
        MatchCase{"^([\\p{L}--[a-z]])$", "\xC3\xA9", true},
        MatchCase{"^([\\p{L}--[a-z]])$", "a", false},
        MatchCase{"^([\\p{Script=Greek}&&\\p{Ll}])$", "\xCE\xB1", true},
        MatchCase{"^([\\p{Script=Greek}&&\\p{Ll}])$", "\xCE\x91", false},
        MatchCase{"^([\\p{Lu}&&\\p{ASCII}]+)$", "AZ", true},
        MatchCase{"^([[\\P{LC}]&&[a-z0-9]])$", "7", true},
        MatchCase{"^([\\P{LC}&&[a-z0-9]])$", "k", false}, MatchCase{"^([[\\p{Lu}]x])$", "x", true},
        MatchCase{"^([[\\p{Lu}]x])$", "Q", true},
        MatchCase{"^([\\S--[\\0-\\uFFFF]])$", "\xF0\x9F\x98\x80", true},
        // With "vi" ECMAScript folds every operand before it combines them, and complements
        // within the folded code points; RE2 only closes the final class over case.
        MatchCase{"^([[A-Z]&&[a-c]]+)$", "aBc", true, true},
        MatchCase{"^([[A-Z]&&[a-c]])$", "d", false, true},
        MatchCase{"^([\\p{Lu}--[k]])$", "K", false, true},
        MatchCase{"^([\\p{Lu}--[k]])$", "q", true, true},
        // U+212A KELVIN SIGN folds to "k".
        MatchCase{"^([\\p{Lu}--[k]])$", "\xE2\x84\xAA", false, true},
        MatchCase{"^([\\W])$", "s", false, true},
        // U+017F LATIN SMALL LETTER LONG S folds to "s", a word character.
        MatchCase{"^([\\W])$", "\xC5\xBF", false, true}, MatchCase{"^([\\W])$", "-", true, true},
        MatchCase{"^(\\P{Lu})$", "a", false, true}, MatchCase{"^(\\P{Lu})$", "1", true, true},
        MatchCase{"^([^[^a]])$", "A", true, true}, MatchCase{"^([a-z]+)$", "ABC", true, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Translation, NamedGroupIsNotCounted) {
    auto translated = translate_regexp_to_re2("^(a)(?<x>b)(?:c)$");
    ASSERT_TRUE(translated);
    // Only the plain "(a)" counts; the named group and the non-capturing group are left out of
    // capture_count.
    EXPECT_EQ(translated->capture_count, 1u);
}

TEST(Translation, RefusesWhatEcmascriptRejectsOrRe2CannotExpress) {
    // Refused inputs span lookaround and backreferences, class string literals and unsupported
    // property names, and plain syntax errors. They also include class syntax the "v" flag
    // forbids, such as a bare "-" or "(" inside a class and mixed or empty set operands. Identity
    // escapes like "\\-" and "\\a", a bad "\\c" or "\\0" escape, a code point past the Unicode
    // range, bad group names and modifiers, unbalanced parentheses and a trailing backslash round
    // out the list.
    for (const char* regexp : {"a(?=b)",
                               "a(?!b)",
                               "(?<=a)b",
                               "(?<!a)b",  // lookaround
                               "(a)\\1",
                               "(?<n>a)\\k<n>",  // backreferences
                               "[\\q{abc}]",     // class string literals
                               "\\p{RGI_Emoji}",
                               "\\p{Alphabetic}",
                               "\\p{Script_Extensions=Latin}",
                               "a{",
                               "a}",
                               "]",
                               "*a",
                               "a**",
                               "a{3,2}",
                               "^*",  // syntax errors
                               "[a-]",
                               "[-a]",
                               "[(]",
                               "[a-z&&b]",  // a range is no set operand
                               "[a&&b--c]",
                               "[ab--c]",
                               "[a&&&b]",
                               "[a&&]",
                               "[&&a]",
                               "[a--]",
                               "[a-[b]]",
                               "[[a]",
                               "[\\p{Script=greek}&&a]",  // names are not matched loosely
                               "[\\p{Script=Grek}&&a]",
                               "\\-",
                               "\\a",
                               "\\00",
                               "\\c1",
                               "\\u{110000}",
                               "(?<1x>a)",
                               "(?ii:a)",
                               "(?x:a)",
                               "(a",
                               "a)",
                               "\\"}) {
        // Only failure is checked here, not which error each input reports.
        EXPECT_FALSE(translate_regexp_to_re2(regexp)) << regexp;
    }
}

TEST(Translation, DeepNestingIsRefusedNotRecursedInto) {
    std::string deep;
    // 100000 non-capturing groups are opened and none is closed; the only expectation is a failed
    // result rather than a crash.
    for (int i = 0; i < 100000; ++i) deep += "(?:";
    EXPECT_FALSE(translate_regexp_to_re2(deep));
}

}  // namespace
}  // namespace ovra::url_pattern
