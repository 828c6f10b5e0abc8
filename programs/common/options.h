// The command line shared by the programs: GNU-style options, each given as
// `--name value` or `--name=value`, and the number parsers whose messages
// name the option and the value given. Bad input throws UsageError: the
// program prints its one line and exits with status 2.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace demo::options {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A whole number from `low` to `high`; `what` names it in the message.
long parseInteger(const std::string& word, const std::string& what, long low, long high);
// Any finite decimal number.
double parseNumber(const std::string& word, const std::string& what);

// Walks the words of a command line one at a time:
//     Reader r(words);
//     while (r.next()) { if (r.word() == "--volume") v = parseInteger(r.value(), ...); ... }
// For "--name=value", word() is "--name" and value() is "value"; otherwise
// value() takes the next word. An option that was given "=value" but did not
// take it ("--mute=1") is refused when the reader moves on. "--" ends the
// options: the words after it are plain words, even when they start with '-'.
class Reader {
public:
    explicit Reader(std::vector<std::string> words) : words_(std::move(words)) {}
    Reader(int argc, char** argv, int first = 1) : words_(argv + first, argv + argc) {}

    bool next();  // false after the last word
    const std::string& word() const { return word_; }
    bool isOption() const { return option_; }  // starts with '-' (and is not "-" alone), before any "--"
    const std::string& value();                // this option's value; UsageError when there is none

private:
    std::vector<std::string> words_;
    size_t at_ = 0;
    std::string word_, inline_;
    bool option_ = false, hasInline_ = false, inlineTaken_ = false, ended_ = false;
};

}  // namespace demo::options
