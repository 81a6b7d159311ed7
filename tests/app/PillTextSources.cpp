/*
 * Reads C++ source as plain text and collects the expressions that give the pill a text, sorting
 * their literals by whether they are shown as written or joined to something else. A scan strips
 * the comments from a file, finds the known calls by name, cuts out the wanted argument and passes
 * it to read, which splits conditionals into branches and sorts each branch's literals. Comments
 * have to go first, because the later steps don't recognise them. The walkers step over quoted
 * text as a unit, so that brackets, commas and colons inside a literal don't count. No state is
 * kept between calls except two constant tables.
 */
#include "app/PillTextSources.h"

#include "support/Files.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace tamblor::testing::PillTextSources {

namespace {

// Whether a quote opens a literal at `at`: a ' after a digit separates digits (1'000).
bool opensLiteral(const std::string& text, std::size_t at)
{
    return text[at] == '"'
        || (text[at] == '\'' && (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]))));
}

// The index after the literal (or character literal) that opens at `at`.
std::size_t afterQuoted(const std::string& text, std::size_t at)
{
    const char quote = text[at];
    std::size_t i = at + 1;
    // A backslash takes the next character with it, so an escaped quote doesn't end the literal:
    // in "a\"b" the index goes 1, 2, 4, 5 and the result is 6. The step of two can overshoot the
    // end of the text, hence the limit on the returned index.
    while (i < text.size() && text[i] != quote)
        i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text.size());
}

// Three bytes are enough, because the code comes from four hex digits and is at most FFFF. For
// 00b7 the second branch gives C2 B7; for 2026 the last one gives E2 80 A6.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text of the string literal between `from` (its opening quote) and `to` (after its closing one).
std::string literalText(const std::string& text, std::size_t from, std::size_t to)
{
    std::string out;
    // The bound stops before the closing quote, which lies at to - 1.
    for (std::size_t i = from + 1; i + 1 < to; ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char escaped = text[++i];
        if (escaped == 'u' && i + 4 < to) {
            appendUtf8(out, static_cast<unsigned>(std::stoul(text.substr(i + 1, 4), nullptr, 16)));
            // Moves to the last hex digit; the loop's own step then leaves it.
            i += 4;
        } else if (escaped == 'n') {
            out += '\n';
        } else {
            // The remaining escapes stand for the character itself, which is right for an escaped
            // quote or backslash.
            out += escaped;
        }
    }
    return out;
}

// The top-level pieces of `text` between `open` (a bracket) and its match, split at commas.
std::optional<std::vector<std::string>> argumentsAt(const std::string& text, std::size_t open)
{
    // Brackets of the three kinds share one depth. For (a, g(b, c), "x,y") the pieces are a, g(b,
    // c) and "x,y", still with the spaces before them. An empty pair of brackets gives one empty
    // piece, not none.
    std::vector<std::string> pieces;
    std::string piece;
    int depth = 0;
    for (std::size_t i = open; i < text.size();) {
        const char c = text[i];
        if (opensLiteral(text, i)) {
            const std::size_t end = afterQuoted(text, i);
            piece += text.substr(i, end - i);
            i = end;
            continue;
        }
        if (c == '(' || c == '{' || c == '[') {
            // The outermost bracket is stepped over and is not part of the first piece; inner ones
            // are kept.
            if (++depth == 1) {
                ++i;
                continue;
            }
        } else if (c == ')' || c == '}' || c == ']') {
            if (--depth == 0) {
                pieces.push_back(piece);
                return pieces;
            }
        } else if (c == ',' && depth == 1) {
            // Hands over the finished piece and leaves an empty one for the next argument.
            pieces.push_back(std::exchange(piece, {}));
            ++i;
            continue;
        }
        piece += c;
        ++i;
    }
    // The text ended before the bracket was closed; scan records such a place as unreadable.
    return std::nullopt;
}

std::string folded(const std::string& text)
{
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // A space is only remembered here and is written before the next visible character, so
            // runs shrink to one and none is left at either end. The result serves as a lookup
            // key, which must not change when a line is wrapped differently.
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Where the first top-level `?` of a conditional is, and its `:`; none for no conditional.
std::optional<std::pair<std::size_t, std::size_t>> conditional(const std::string& text)
{
    // Only marks outside brackets count. In a ? b ? c : d : e the second question mark raises
    // nested to 1, the first colon lowers it again, and the last colon is the one returned.
    int depth = 0;
    std::optional<std::size_t> question;
    int nested = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (opensLiteral(text, i)) {
            // One short of the end, because the loop's step adds it back.
            i = afterQuoted(text, i) - 1;
        } else if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '}' || c == ']') {
            --depth;
        } else if (depth == 0 && c == '?') {
            if (question)
                ++nested;
            else
                question = i;
        } else if (depth == 0 && c == ':' && question) {
            if ((i + 1 < text.size() && text[i + 1] == ':') || (i > 0 && text[i - 1] == ':'))
                continue; // a scope, not the conditional's
            if (nested > 0)
                --nested;
            else
                return std::pair{*question, i};
        }
    }
    return std::nullopt;
}

// One branch: literals, joined with `+` to one another or to something computed.
void readBranch(const std::string& branch, Site& site)
{
    std::vector<std::string> literals;
    std::string rest;
    for (std::size_t i = 0; i < branch.size();) {
        if (branch[i] == '"') {
            const std::size_t end = afterQuoted(branch, i);
            literals.push_back(literalText(branch, i, end));
            // A space takes the literal's place, so that rest holds just the code around the
            // literals.
            rest += ' ';
            i = end;
            continue;
        }
        rest += branch[i++];
    }
    // Wrapping a literal changes nothing: std::string("…"), QStringLiteral("…").
    std::string computedPart;
    for (const char c : rest) {
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '(' && c != ')' && c != '+')
            computedPart += c;
    }
    // The longer name comes first: removing std::string from std::string_view would leave _view
    // behind and make a plain literal look computed.
    for (const std::string wrapper : {"std::string_view", "std::string", "QStringLiteral"}) {
        for (std::size_t at = computedPart.find(wrapper); at != std::string::npos; at = computedPart.find(wrapper))
            computedPart.erase(at, wrapper.size());
    }
    if (!computedPart.empty())
        site.computed = true;
    // Literals joined to each other, as in "a" + "b", are parts although nothing is computed,
    // since neither is shown by itself.
    const bool alone = literals.size() == 1 && computedPart.empty() && folded(rest).find('+') == std::string::npos;
    for (std::string& literal : literals)
        (alone ? site.whole : site.parts).push_back(std::move(literal));
}

// The condition before the question mark is dropped, so literals in it are not taken for pill
// texts. Each branch is read again in turn, which handles conditionals nested in either one.
void readInto(const std::string& expression, Site& site)
{
    if (const auto branches = conditional(expression)) {
        readInto(expression.substr(branches->first + 1, branches->second - branches->first - 1), site);
        readInto(expression.substr(branches->second + 1), site);
        return;
    }
    readBranch(expression, site);
}

// The literals of a file that read as words (a capital, or a space: not an icon's name or an
// included header): the pill's own captions, ShortFailure's texts.
Site wholeFile(const std::string& file, const std::string& source)
{
    // Not marked as computed, so these files need no entry in a list of computed places; their
    // literals are still checked as parts.
    Site site{file, "(the file's literals)", {}, {}, false};
    for (std::size_t i = 0; i < source.size();) {
        if (source.compare(i, 8, "#include") == 0) {
            i = std::min(source.find('\n', i), source.size());
            continue;
        }
        if (source[i] == '"') {
            const std::size_t end = afterQuoted(source, i);
            std::string literal = literalText(source, i, end);
            // Keeps "Listening" and "no speech" but drops "note.text", which has neither a capital
            // at the front nor a space.
            if (!literal.empty()
                && (std::isupper(static_cast<unsigned char>(literal.front()))
                    || literal.find(' ') != std::string::npos))
                site.parts.push_back(std::move(literal));
            i = end;
            continue;
        }
        ++i;
    }
    return site;
}

} // namespace

std::string withoutComments(const std::string& source)
{
    std::string out;
    for (std::size_t i = 0; i < source.size();) {
        if (source.compare(i, 2, "//") == 0) {
            // Stops at the line break without consuming it, so lines stay apart. A block comment
            // that isn't closed takes the rest of the source with it.
            i = std::min(source.find('\n', i), source.size());
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? source.size() : end + 2;
            continue;
        }
        // Copies a literal in one go, so that a // inside it isn't mistaken for a comment.
        if (opensLiteral(source, i)) {
            const std::size_t end = afterQuoted(source, i);
            out += source.substr(i, end - i);
            i = end;
            continue;
        }
        out += source[i++];
    }
    return out;
}

Site read(const std::string& expression)
{
    Site site;
    // The file stays empty here; scan fills it in, since an expression alone doesn't tell where it
    // stands.
    site.expression = folded(expression);
    readInto(expression, site);
    return site;
}

std::vector<Site> scan(const std::filesystem::path& sources)
{
    struct Call {
        std::string name; // followed by its opening bracket
        char bracket;
        // Counted from 0, so finishJob's text is its second argument.
        std::size_t argument;
        bool detail = false; // shown after a caption: its literals are parts
    };
    static const std::vector<Call> calls = {
        {"finishJob", '(', 1},
        {"showMessage", '(', 0},
        {"setDetail", '(', 0, true},
        {"PillModel::Message", '{', 0},
        {"PillModel::Notice", '{', 0},
    };
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h"))
            files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the sites and any failures come out
    // the same each time.
    std::sort(files.begin(), files.end());
    const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<Site> sites;
    for (const auto& path : files) {
        const std::string name = std::filesystem::relative(path, sources).string();
        const std::string source = withoutComments(Files::read(path));
        if (name == "dictation/ShortFailure.cpp" || name == "dictation/ShortFailure.h" || name == "pill/PillView.cpp") {
            sites.push_back(wholeFile(name, source));
            continue;
        }
        const auto add = [&](Site site) {
            site.file = name;
            sites.push_back(std::move(site));
        };
        for (const Call& call : calls) {
            for (std::size_t at = source.find(call.name); at != std::string::npos;
                 at = source.find(call.name, at + 1)) {
                std::size_t open = at + call.name.size();
                // The name has to stand by itself: a letter, digit or underscore on either side
                // means a longer name that merely contains it.
                if ((at > 0 && isNamePart(source[at - 1])) || (open < source.size() && isNamePart(source[open])))
                    continue;
                while (open < source.size() && std::isspace(static_cast<unsigned char>(source[open])))
                    ++open;
                if (open >= source.size() || source[open] != call.bracket)
                    continue;
                // Declarations match as well as calls, since both have the name followed by its
                // bracket. Their parameter then comes out as a computed expression.
                const auto arguments = argumentsAt(source, open);
                // A place that can't be read, or has too few arguments, becomes a computed site
                // named <unreadable>, so it shows up in the result and isn't lost silently.
                Site site = arguments && arguments->size() > call.argument ? read((*arguments)[call.argument])
                                                                           : read("<unreadable>");
                if (call.detail) {
                    site.parts.insert(site.parts.end(), site.whole.begin(), site.whole.end());
                    site.whole.clear();
                }
                add(std::move(site));
            }
        }
        // What a finished job's message is made of before it goes to finishJob.
        static const std::string assigned = "message.text";
        for (std::size_t at = source.find(assigned); at != std::string::npos; at = source.find(assigned, at + 1)) {
            std::size_t equals = at + assigned.size();
            while (equals < source.size() && source[equals] == ' ')
                ++equals;
            // Accepts an assignment and passes over a comparison with ==, as well as uses where
            // something other than = follows.
            if (equals + 1 >= source.size() || source[equals] != '=' || source[equals + 1] == '=')
                continue;
            const std::size_t end = source.find(';', equals);
            add(read(source.substr(equals + 1, end - equals - 1)));
        }
    }
    return sites;
}

} // namespace tamblor::testing::PillTextSources
