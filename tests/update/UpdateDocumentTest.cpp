// The version comparison and both readings of the version document.
#include "update/AppUpdater.h"
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tamblor;

namespace {

// Checks with tables of cases, without any network, how versions are ordered and how the version
// document is read. UpdateChecker::parse needs only a version and puts the service's own page in
// place of a download address it can't accept. AppUpdater::parsePackage reads the same document
// more strictly and gives nothing unless version, file and digest are all usable. Both take the
// accepted hosts from the service's domain: the domain itself and its www host.
const UpdateService service{"example.invalid", {}, {}};
// 64 hexadecimal digits, the length of a SHA-256, in the lower case in which parsePackage returns
// them.
const std::string digest(64, 'a');

TEST(UpdateVersionTest, IsNewerComparesDottedNumbersFromTheLeft)
{
    // Pieces are compared as numbers, so 1.10 is newer than 1.9, and missing pieces count as 0, so
    // 1.2 and 1.2.0 are equal and neither is newer. A piece that isn't wholly a number counts as
    // 0: 1.3-beta becomes 1.0 and loses to 1.2. The same happens above 9223372036854775807, the
    // largest signed 64-bit number, so one more than that is no longer newer than 1.
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.1", "1.2.0", true},
        {"2.0", "1.99.7", true},
        {"1.3-beta", "1.2", false}, // reads as 1.0
        {"1.2", "1.3-beta", true},
        {"1..3", "1.2", true}, // empty pieces are dropped
        {"1..2", "1.2", false},
        {".1.", "0.1", true}, // reads as 1
        {"+1", "1", false},
        {"+1", "0", true},
        {"0", "-1", true},
        {"1.+-2", "1.0", false}, // not a number: 0
        {"1. 2", "1.0", false},
        {"1.99999999999999999999", "1.1", false}, // 20 digits overflow: 0
        {"1.1", "1.99999999999999999999", true},
        {"9223372036854775807", "9223372036854775806", true},
        {"9223372036854775808", "1", false},
        {"", "0", false},
        {"0.0.1", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateVersionTest, CheckerReadsVersionAndDownloadPage)
{
    const std::string page = service.downloadPage();
    const struct {
        const char* what;
        std::string document;
        std::optional<UpdateChecker::Release> release;
    } cases[] = {
        {"v and spaces go, plain http falls back", R"({"version":" v2.1 ","download":"http://www.example.invalid/d"})",
            UpdateChecker::Release{"2.1", page}},
        {"tabs and Unicode spaces go", "{\"version\":\"\\t\\u00a0v3\\u3000\"}", UpdateChecker::Release{"3", page}},
        {"line breaks stay", R"({"version":"\n2.1"})", UpdateChecker::Release{"\n2.1", page}},
        {"one v only", R"({"version":"vv1"})", UpdateChecker::Release{"v1", page}},
        {"an upper-case V stays", R"({"version":"V1.0"})", UpdateChecker::Release{"V1.0", page}},
        {"web host page kept", R"({"version":"2","download":"https://www.example.invalid/get?x=1"})",
            UpdateChecker::Release{"2", "https://www.example.invalid/get?x=1"}},
        {"bare domain page kept", R"({"version":"2","download":"https://example.invalid/get"})",
            UpdateChecker::Release{"2", "https://example.invalid/get"}},
        {"further subdomain falls back", R"({"version":"2","download":"https://a.www.example.invalid/get"})",
            UpdateChecker::Release{"2", page}},
        {"other host falls back", R"({"version":"2","download":"https://www.example.invalid.evil.test/"})",
            UpdateChecker::Release{"2", page}},
        {"user part naming our host falls back",
            R"({"version":"2","download":"https://www.example.invalid@evil.test/"})",
            UpdateChecker::Release{"2", page}},
        {"host compared case-sensitively", R"({"version":"2","download":"https://WWW.example.invalid/"})",
            UpdateChecker::Release{"2", page}},
        {"page not a text", R"({"version":"2","download":7})", UpdateChecker::Release{"2", page}},
        {"page not an address", R"({"version":"2","download":"not an address"})", UpdateChecker::Release{"2", page}},
        {"other keys ignored", R"({"version":"2","file":3,"sha256":false,"x":[1]})", UpdateChecker::Release{"2", page}},
        {"no version", R"({"download":"https://www.example.invalid/"})", std::nullopt},
        {"version not a text", R"({"version":2})", std::nullopt},
        {"only white space", R"({"version":" \t "})", std::nullopt},
        {"empty", R"({"version":""})", std::nullopt},
        {"a lone v", R"({"version":"v"})", std::nullopt},
        {"a lone v in spaces", R"({"version":" v\t"})", std::nullopt},
        {"an array", R"([{"version":"2"}])", std::nullopt},
        {"not JSON", "version: 2", std::nullopt},
    };
    // A bad address never costs the release, only its page; a missing or unusable version does.
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::parse(c.document, service), c.release) << c.what;
}

TEST(UpdateVersionTest, UpdaterNeedsVersionFileAndDigest)
{
    const std::string file = "https://www.example.invalid/downloads/Tamblor-2.tar.xz";
    // Puts the values in as they are, so a row can pass a bare number where a text belongs; texts
    // go through quoted().
    const auto document = [](const std::string& version, const std::string& address, const std::string& sha256) {
        return R"({"version":)" + version + R"(,"file":)" + address + R"(,"sha256":)" + sha256 + "}";
    };
    const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    // There is no fallback for the file as there is for the page: a wrong host or plain http makes
    // the whole package unusable. The digest is compared without regard to case but returned in
    // lower case, so 64 times A gives 64 times a. In the row with the g, one digit is cut off
    // before it is added, so the length is right and only the letter is wrong.
    const struct {
        const char* what;
        std::string document;
        std::optional<AppUpdater::Package> package;
    } cases[] = {
        {"usual", document(quoted(" v2 "), quoted(file), quoted(digest)), AppUpdater::Package{"2", file, digest}},
        {"upper-case digest", document(quoted("2"), quoted(file), quoted(std::string(64, 'A'))),
            AppUpdater::Package{"2", file, digest}},
        {"bare domain", document(quoted("2"), quoted("https://example.invalid/f"), quoted(digest)),
            AppUpdater::Package{"2", "https://example.invalid/f", digest}},
        {"file on another host", document(quoted("2"), quoted("https://cdn.example.invalid/f"), quoted(digest)),
            std::nullopt},
        {"file over http", document(quoted("2"), quoted("http://www.example.invalid/f"), quoted(digest)), std::nullopt},
        {"file not a text", document(quoted("2"), "5", quoted(digest)), std::nullopt},
        {"no file", R"({"version":"2","sha256":")" + digest + "\"}", std::nullopt},
        {"63 digits", document(quoted("2"), quoted(file), quoted(digest.substr(1))), std::nullopt},
        {"65 digits", document(quoted("2"), quoted(file), quoted(digest + "a")), std::nullopt},
        {"not hexadecimal", document(quoted("2"), quoted(file), quoted(digest.substr(1) + "g")), std::nullopt},
        {"digest not a text", document(quoted("2"), quoted(file), "1"), std::nullopt},
        {"no version", R"({"file":")" + file + R"(","sha256":")" + digest + "\"}", std::nullopt},
        {"empty version", document(quoted(" "), quoted(file), quoted(digest)), std::nullopt},
        {"a lone v", document(quoted("v"), quoted(file), quoted(digest)), std::nullopt},
        {"an array", "[" + document(quoted("2"), quoted(file), quoted(digest)) + "]", std::nullopt},
    };
    // EXPECT lets the remaining rows run after a failure, and the row's text names the one that
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdater::parsePackage(c.document, service), c.package) << c.what;
}

} // namespace
