#pragma once
// Where the program's source hands a text to the pill, read from the source itself: what the
// pill-text test lays out must cover every one of them, so a text added to the program can't be
// left out of the test.

#include <filesystem>
#include <string>
#include <vector>

namespace tamblor::testing::PillTextSources {

// One place that hands the pill a text: the file, the expression as written (spaces folded), and
// what can be read from it. `whole` are texts the pill shows as they are (a literal, or a
// conditional's literal branches); `parts` are literals joined to something else ("Updated to
// Tamblor " + version). `computed` when part of it comes from elsewhere (a variable, a call).
struct Site {
    std::string file;
    std::string expression;
    std::vector<std::string> whole;
    std::vector<std::string> parts;
    bool computed = false;
};

// Every site under `sources` (the program's src folder): the text argument of finishJob,
// showMessage, setDetail, PillModel::Message and PillModel::Notice, and what is assigned to a
// finished job's message.text; the texts ShortFailure builds and the captions PillView writes
// come as parts of their files' one site each.
std::vector<Site> scan(const std::filesystem::path& sources);

// The source with its comments blanked out (string literals kept as they are).
std::string withoutComments(const std::string& source);
// What an expression gives the pill (the fields of Site but the file).
Site read(const std::string& expression);

} // namespace tamblor::testing::PillTextSources
