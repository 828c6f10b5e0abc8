// The programs' shared command line: both GNU spellings of an option with a
// value, flags that refuse one, "--" ending the options, and the number
// parsers' messages naming what was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/common/options.h"

namespace {

using demo::options::Reader;
using demo::options::UsageError;

// Reads words as a program would: --window and --volume take values, --mute
// does not; plain words are collected. Returns what was read, or the error.
std::string readAll(std::vector<std::string> words) {
    std::string out;
    try {
        Reader r(std::move(words));
        while (r.next()) {
            if (!r.isOption()) out += "[" + r.word() + "];";
            else if (r.word() == "--window" || r.word() == "--volume") out += r.word() + "=" + r.value() + ";";
            else if (r.word() == "--mute") out += "mute;";
            else throw UsageError("unknown option '" + r.word() + "'");
        }
    } catch (const UsageError& e) {
        out += std::string("error: ") + e.what();
    }
    return out;
}

TEST(OptionsTest, ReadsBothSpellingsAndRefusesWhatDoesNotFit) {
    struct Case {
        std::vector<std::string> words;
        std::string read;
    } cases[] = {
        {{"--window", "640x480", "--mute"}, "--window=640x480;mute;"},
        {{"--window=640x480", "--volume=30"}, "--window=640x480;--volume=30;"},
        {{"--volume="}, "--volume=;"},  // an empty value is the option's to judge
        {{"--window=a=b"}, "--window=a=b;"},
        {{"in.xm", "--volume", "-5", "out"}, "[in.xm];--volume=-5;[out];"},
        {{"--volume"}, "error: --volume needs a value"},
        {{"--mute=1"}, "mute;error: --mute takes no value, not '1'"},
        {{"--frobnicate=2"}, "error: unknown option '--frobnicate'"},
        {{"-", "--", "--mute", "-x"}, "[-];[--mute];[-x];"},
    };
    for (const Case& c : cases) EXPECT_EQ(readAll(c.words), c.read) << c.words[0];
}

TEST(OptionsTest, NumbersNameTheOptionAndTheValue) {
    using demo::options::parseInteger;
    using demo::options::parseNumber;
    EXPECT_EQ(parseInteger("30", "--volume", 0, 100), 30);
    EXPECT_DOUBLE_EQ(parseNumber("70.086", "--fps"), 70.086);
    for (const char* bad : {"", "101", "-1", "3x", "1e2", "99999999999999999999"}) {
        try {
            parseInteger(bad, "--volume", 0, 100);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("--volume must be a whole number from 0 to 100, not '") + bad + "'");
        }
    }
    for (const char* bad : {"", "x", "inf", "nan", "1e999"}) EXPECT_THROW(parseNumber(bad, "--fps"), UsageError) << bad;
}

}  // namespace
