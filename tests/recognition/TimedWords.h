#pragma once

// Words with their times written as a table holds them: "going@0.3-1.1 home@1.2-1.6", each word
// "text@start-end" in seconds.
#include "recognition/LiveTextTracker.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor::test {

inline std::vector<LiveTextTracker::Word> timedWords(std::string_view line)
{
    const auto number = [](std::string_view text) {
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            ADD_FAILURE() << "not a time: " << text;
        return value;
    };
    std::vector<LiveTextTracker::Word> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(line.find(' ', start), line.size());
        const std::string_view piece = line.substr(start, end - start);
        at = end;
        const auto sign = piece.rfind('@');
        const auto dash = sign == std::string_view::npos ? sign : piece.find('-', sign);
        if (dash == std::string_view::npos) {
            ADD_FAILURE() << "no time: " << piece;
            continue;
        }
        words.push_back({std::string(piece.substr(0, sign)), number(piece.substr(sign + 1, dash - sign - 1)),
            number(piece.substr(dash + 1))});
    }
    return words;
}

} // namespace tamblor::test
