#include "url_pattern/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovra::url_pattern {
namespace {

// One letter per token type keeps the expected token lists readable.
char letter(TokenType type) {
    switch (type) {
        case TokenType::Open:
            return '{';
        case TokenType::Close:
            return '}';
        case TokenType::Regexp:
            return 'R';
        case TokenType::Name:
            return 'N';
        case TokenType::Char:
            return 'c';
        case TokenType::EscapedChar:
            return 'e';
        case TokenType::OtherModifier:
            return 'm';
        case TokenType::Asterisk:
            return '*';
        case TokenType::End:
            return '$';
        case TokenType::InvalidChar:
            return '!';
    }
    return '?';
}

struct TokenCase {
    const char* name;
    const char* input;
    TokenizePolicy policy;
    const char* types;                // one letter per token
    std::vector<std::string> values;  // value of each token
};

class TokenizeTable : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTable, GivesTheTokensOfTheStandard) {
    const auto& c = GetParam();
    auto tokens = tokenize(decode_pattern_text(c.input), c.policy);
    ASSERT_TRUE(tokens) << tokens.error().message;
    std::string types;
    std::vector<std::string> values;
    for (const auto& token : *tokens) {
        types += letter(token.type);
        values.push_back(token.value);
    }
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(values, c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Tokenizer, TokenizeTable,
    testing::Values(
        TokenCase{"NameModifierAndWildcard",
                  "/:id?/*",
                  TokenizePolicy::Strict,
                  "cNmc*$",
                  {"/", "id", "?", "/", "*", ""}},
        TokenCase{
            "RegexpValueExcludesParens", "(\\d+)", TokenizePolicy::Strict, "R$", {"\\d+", ""}},
        TokenCase{"NestedNonCapturingGroupInRegexp",
                  "((?:a|b)+)",
                  TokenizePolicy::Strict,
                  "R$",
                  {"(?:a|b)+", ""}},
        TokenCase{"EscapedCharKeepsOnlyTheCharacter",
                  "a\\:b",
                  TokenizePolicy::Strict,
                  "cec$",
                  {"a", ":", "b", ""}},
        TokenCase{"GroupBraces", "{x}+", TokenizePolicy::Strict, "{c}m$", {"{", "x", "}", "+", ""}},
        TokenCase{"NameStopsAtNonIdentifierCode",
                  ":café-x",
                  TokenizePolicy::Strict,
                  "Ncc$",
                  {"café", "-", "x", ""}},
        TokenCase{"LenientColonBeforeSlash",
                  "a://",
                  TokenizePolicy::Lenient,
                  "c!cc$",
                  {"a", ":", "/", "/", ""}},
        TokenCase{
            "LenientUnclosedRegexp", "(ab", TokenizePolicy::Lenient, "!cc$", {"(", "a", "b", ""}},
        TokenCase{
            "LenientTrailingBackslash", "a\\", TokenizePolicy::Lenient, "c!$", {"a", "\\", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokenizer, StrictPolicyRefusesWhatLenientMarksInvalid) {
    for (const char* input : {":", "a\\", "(", "()", "(?a)", "(a(b))", "(é)", ":-", "(a\\é)"}) {
        const auto strict = tokenize(decode_pattern_text(input), TokenizePolicy::Strict);
        ASSERT_FALSE(strict) << input;
        EXPECT_EQ(strict.error().kind, PatternErrorKind::Tokenizing) << input;
        EXPECT_TRUE(tokenize(decode_pattern_text(input), TokenizePolicy::Lenient)) << input;
    }
}

TEST(Tokenizer, TokenIndexCountsCodePoints) {
    auto tokens = tokenize(decode_pattern_text("é:x"), TokenizePolicy::Strict);
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->size(), 3u);
    EXPECT_EQ((*tokens)[1].index, 1u);
    EXPECT_EQ((*tokens)[2].index, 3u);
}

}  // namespace
}  // namespace ovra::url_pattern
