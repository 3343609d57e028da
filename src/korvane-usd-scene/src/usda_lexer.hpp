#pragma once
// Tokens of USDA text. Identifiers keep namespace colons and property
// suffixes ("xformOp:translate", "outputs:surface.connect").

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane_usd_scene::usda {

enum class Tok : std::uint8_t { End, Ident, Number, String, Asset, Path, Punct, Bad };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // strings unescaped; assets and paths without delimiters
    char punct = 0;
    std::size_t line = 1;
    std::size_t column = 1;
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}
    Token next();
    std::string_view error() const { return error_; }

private:
    void skip_space_and_comments();
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    void advance(std::size_t n = 1);
    Token bad(Token t, std::string_view why);
    Token lex_string(Token t);
    Token lex_delimited(Token t, char close, Tok kind);
    Token lex_number(Token t);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    std::string error_;
};

}  // namespace korvane_usd_scene::usda
