#include "programs/common/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace demo::options {

long parseInteger(const std::string& word, const std::string& what, long low, long high) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end || errno || v < low || v > high)
        throw UsageError(what + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + word + "'");
    return v;
}

double parseNumber(const std::string& word, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(word.c_str(), &end);
    if (word.empty() || *end || errno || !std::isfinite(v))
        throw UsageError(what + " must be a number, not '" + word + "'");
    return v;
}

bool Reader::next() {
    if (hasInline_ && !inlineTaken_) throw UsageError(word_ + " takes no value, not '" + inline_ + "'");
    hasInline_ = inlineTaken_ = false;
    inline_.clear();
    if (at_ >= words_.size()) return false;
    word_ = words_[at_++];
    if (!ended_ && word_ == "--") {
        ended_ = true;
        if (at_ >= words_.size()) return false;
        word_ = words_[at_++];
    }
    option_ = !ended_ && word_.size() > 1 && word_[0] == '-';
    size_t eq = word_.find('=');
    if (option_ && word_.starts_with("--") && eq != std::string::npos) {
        inline_ = word_.substr(eq + 1);
        word_.resize(eq);
        hasInline_ = true;
    }
    return true;
}

const std::string& Reader::value() {
    if (hasInline_) {
        inlineTaken_ = true;
        return inline_;
    }
    if (at_ >= words_.size()) throw UsageError(word_ + " needs a value");
    inline_ = words_[at_++];
    return inline_;
}

}  // namespace demo::options
