/*
 * Compiles a glob string into a list of elements, one per pattern character or bracket class, and
 * matches a whole label against them. parse decodes the text to code points, folds runs of "*"
 * into one AnyRun element, and rejects bad escapes, reversed ranges and unclosed classes. matches
 * walks the label and the elements together, keeping one saved star position to fall back to.
 * element_matches tests one non-star element against one code point.
 */
#include "url_pattern/glob.hpp"

#include "url_pattern/tokenizer.hpp"

namespace ovra::url_pattern {

Result<GlobPattern, PatternError> GlobPattern::parse(std::string_view text) {
    GlobPattern pattern;
    pattern.text_ = std::string(text);
    const std::u32string in = decode_pattern_text(text);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        Element element;
        if (c == U'*') {
            // Consecutive stars mean no more than one.
            if (!pattern.elements_.empty() && pattern.elements_.back().kind == Kind::AnyRun)
                continue;
            element.kind = Kind::AnyRun;
        } else if (c == U'?') {
            element.kind = Kind::AnyOne;
        } else if (c == U'\\') {
            if (i + 1 >= in.size())
                return fail(PatternError{PatternErrorKind::Glob, "invalid glob: trailing \"\\\""});
            // The escaped code point becomes a Literal element (the default kind), so "\*" matches
            // only "*".
            element.literal = in[++i];
        } else if (c == U'[') {
            element.kind = Kind::Class;
            std::size_t j = i + 1;
            if (j < in.size() && (in[j] == U'!' || in[j] == U'^')) {
                element.negated = true;
                ++j;
            }
            // A "]" right after "[" or "[!" is taken as a member, so "[]a]" holds "]" and "a".
            bool first = true;
            bool closed = false;
            while (j < in.size()) {
                char32_t low = in[j];
                if (low == U']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                if (low == U'\\') {
                    // An escape at the very end leaves closed false, so the input is reported as
                    // an unclosed "[".
                    if (++j >= in.size()) break;
                    low = in[j];
                }
                char32_t high = low;
                // "a-z" is a range; a "-" before the closing "]" is itself.
                if (j + 2 < in.size() && in[j + 1] == U'-' && in[j + 2] != U']') {
                    j += 2;
                    high = in[j];
                    if (high == U'\\') {
                        if (++j >= in.size()) break;
                        high = in[j];
                    }
                    if (high < low)
                        return fail(PatternError{PatternErrorKind::Glob,
                                                 "invalid glob: range out of order"});
                }
                element.ranges.emplace_back(low, high);
                ++j;
            }
            if (!closed)
                return fail(PatternError{PatternErrorKind::Glob, "invalid glob: unclosed \"[\""});
            // This leaves i on the closing "]", and the loop's ++i steps past it.
            i = j;
        } else {
            element.literal = c;
        }
        pattern.elements_.push_back(std::move(element));
    }
    return pattern;
}

bool GlobPattern::element_matches(const Element& element, char32_t c) const {
    switch (element.kind) {
        case Kind::Literal:
            return element.literal == c;
        case Kind::AnyOne:
            return true;
        case Kind::Class: {
            bool in_class = false;
            for (const auto& [low, high] : element.ranges) {
                if (c >= low && c <= high) {
                    in_class = true;
                    break;
                }
            }
            // A negated class matches exactly the code points that fall outside every range.
            return in_class != element.negated;
        }
        case Kind::AnyRun:
            // AnyRun elements are handled by matches itself and never reach this test.
            break;
    }
    return false;
}

bool GlobPattern::matches(std::string_view label) const {
    const std::u32string in = decode_pattern_text(label);
    std::size_t p = 0;  // position in elements_
    std::size_t s = 0;  // position in the label
    // The latest "*" seen and the label position it has been tried up to. A "*" only ever
    // needs to absorb more characters, so earlier stars are never revisited.
    std::size_t star = elements_.size();
    std::size_t star_s = 0;
    while (s < in.size()) {
        if (p < elements_.size() && elements_[p].kind == Kind::AnyRun) {
            // The star first absorbs zero characters; star_s records where that attempt began.
            star = p++;
            star_s = s;
        } else if (p < elements_.size() && element_matches(elements_[p], in[s])) {
            ++p;
            ++s;
        } else if (star != elements_.size()) {
            // On a mismatch, the star absorbs one more character and the elements after it are
            // retried. For "*b" against "ab": 'a' fails to match 'b', so star_s becomes 1, and
            // then 'b' matches, giving p == 2, a full match.
            p = star + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (p < elements_.size() && elements_[p].kind == Kind::AnyRun) ++p;
    return p == elements_.size();
}

Result<GlobPattern, PatternError> parse_window_pattern(std::string_view text) {
    return GlobPattern::parse(text);
}

}  // namespace ovra::url_pattern
