/*
 * Cuts USDA text into tokens, one per call of next(), which skips blanks and comments, records the
 * position and picks a reader by the first character. The cursor moves through advance() alone,
 * which keeps line and column in step with it. A malformed token comes back as Bad with its reason
 * in error(), and the end of the text gives End on each further call.
 */
#include "usda_lexer.hpp"

namespace korvane_usd_scene::usda {

namespace {

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Stops at the end of the text, so callers may skip more characters than remain. Columns count
// bytes, so a two-byte UTF-8 character moves the column by two.
void Lexer::advance(std::size_t n) {
    for (std::size_t i = 0; i < n && pos_ < text_.size(); ++i) {
        if (text_[pos_] == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        ++pos_;
    }
}

void Lexer::skip_space_and_comments() {
    while (pos_ < text_.size()) {
        const char c = peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Line breaks are plain blanks here and produce no token. The "#usda" header line is
            // skipped as an ordinary comment by the branch below.
            advance();
        } else if (c == '#' || (c == '/' && peek(1) == '/')) {
            while (pos_ < text_.size() && peek() != '\n') advance();
        } else if (c == '/' && peek(1) == '*') {
            advance(2);
            while (pos_ < text_.size() && !(peek() == '*' && peek(1) == '/')) advance();
            advance(2);
        } else {
            return;
        }
    }
}

Token Lexer::bad(Token t, std::string_view why) {
    t.kind = Tok::Bad;
    error_ = std::string(why);
    return t;
}

Token Lexer::next() {
    skip_space_and_comments();
    Token t;
    t.line = line_;
    t.column = column_;
    if (pos_ >= text_.size()) return t;
    const char c = peek();
    if (c == '"' || c == '\'') return lex_string(std::move(t));
    if (c == '@') return lex_delimited(std::move(t), '@', Tok::Asset);
    if (c == '<') return lex_delimited(std::move(t), '>', Tok::Path);
    // This comes before the punctuation test because a dot can start a number: ".5" is a Number,
    // while a dot followed by a space is Punct. The letters i and n let "-inf" and "-nan" through.
    if (digit(c) || ((c == '-' || c == '+' || c == '.') && (digit(peek(1)) || peek(1) == '.' || peek(1) == 'i' ||
                                                            peek(1) == 'n'))) {
        return lex_number(std::move(t));
    }
    if (ident_start(c)) {
        t.kind = Tok::Ident;
        while (pos_ < text_.size()) {
            const char d = peek();
            // A colon or dot joins the name just when a letter or underscore follows, so "a:b" is
            // one token, while "a: b" gives the name and then a Punct.
            if (ident_char(d) || ((d == ':' || d == '.') && ident_start(peek(1)))) {
                t.text.push_back(d);
                advance();
            } else {
                break;
            }
        }
        // Unsigned inf and nan look like names and arrive here; the signed forms go through
        // lex_number.
        if (t.text == "inf" || t.text == "nan") t.kind = Tok::Number;
        return t;
    }
    if (std::string_view("=()[]{},:;.").find(c) != std::string_view::npos) {
        t.kind = Tok::Punct;
        t.punct = c;
        advance();
        return t;
    }
    return bad(std::move(t), "unexpected character");
}

Token Lexer::lex_string(Token t) {
    const char quote = peek();
    // Two quotes followed by something else are an empty string, since the third quote is missing
    // and the first loop pass finds the closing one.
    const bool triple = peek(1) == quote && peek(2) == quote;
    advance(triple ? 3 : 1);
    t.kind = Tok::String;
    while (true) {
        if (pos_ >= text_.size()) return bad(std::move(t), "unterminated string");
        const char c = peek();
        if (triple ? (c == quote && peek(1) == quote && peek(2) == quote) : c == quote) {
            advance(triple ? 3 : 1);
            return t;
        }
        // Line breaks are allowed in triple-quoted strings alone.
        if (!triple && c == '\n') return bad(std::move(t), "line break inside a string");
        if (c == '\\') {
            const char e = peek(1);
            advance(2);
            switch (e) {
                case 'n': t.text.push_back('\n'); break;
                case 't': t.text.push_back('\t'); break;
                case 'r': t.text.push_back('\r'); break;
                case '0': t.text.push_back('\0'); break;
                // Another escaped character stands for itself, which covers quotes and the
                // backslash.
                default: t.text.push_back(e); break;
            }
            continue;
        }
        t.text.push_back(c);
        advance();
    }
}

// Assets "@path@" (or "@@@path@@@") and paths "<path>".
Token Lexer::lex_delimited(Token t, char close, Tok kind) {
    t.kind = kind;
    // The triple form lets a path contain a single "@". Backslashes get no special treatment in
    // either form.
    const bool triple = close == '@' && peek(1) == '@' && peek(2) == '@';
    advance(triple ? 3 : 1);
    while (true) {
        if (pos_ >= text_.size() || peek() == '\n') return bad(std::move(t), "unterminated asset path or path");
        if (triple ? (peek() == '@' && peek(1) == '@' && peek(2) == '@') : peek() == close) {
            advance(triple ? 3 : 1);
            return t;
        }
        t.text.push_back(peek());
        advance();
    }
}

Token Lexer::lex_number(Token t) {
    t.kind = Tok::Number;
    if (peek() == '-' || peek() == '+') {
        t.text.push_back(peek());
        advance();
    }
    if (ident_start(peek())) {  // inf, nan
        while (ident_char(peek())) {
            t.text.push_back(peek());
            advance();
        }
        if (t.text.ends_with("inf") || t.text.ends_with("nan")) return t;
        return bad(std::move(t), "malformed number");
    }
    // A sign continues the number just after an exponent letter: "1e-5" is one token, but "1-5"
    // splits into "1" and "-5". No end check is needed, as peek() gives a NUL past the end.
    while (digit(peek()) || peek() == '.' || peek() == 'e' || peek() == 'E' ||
           ((peek() == '-' || peek() == '+') && (t.text.ends_with('e') || t.text.ends_with('E')))) {
        t.text.push_back(peek());
        advance();
    }
    return t;
}

}  // namespace korvane_usd_scene::usda
