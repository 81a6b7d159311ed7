/*
 * Checks how the program loads libcurl at run time: a failed load must surface as an HttpError
 * with a precise message, and a successful one must give a table of working functions.
 */
#include "support/CurlLibrary.h"
#include "support/HttpClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tamblor;

namespace {

// A library that can't be loaded, or isn't libcurl, is an error that names it: never a crash.
TEST(CurlLibrary, ALibraryThatCantServeIsAnErrorNamingIt)
{
    struct Row {
        std::string soname;
        std::string message;
    };
    // The first library doesn't exist, so the loader's own text is passed on. The second loads but
    // lacks libcurl's functions, which shows that opening a library isn't enough.
    for (const Row& row : {
             Row{"libtamblor-absent.so.4",
                 "Couldn't load libtamblor-absent.so.4: libtamblor-absent.so.4: cannot open shared object file: No "
                 "such file or directory"},
             Row{"libz.so.1", "Couldn't load libz.so.1: it has no curl_global_init"},
         }) {
        try {
            CurlLibrary::load(row.soname);
            ADD_FAILURE() << row.soname << " loaded";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::other);
            EXPECT_EQ(error.description(), row.message);
        }
    }
}

// The loaded table calls the real library.
TEST(CurlLibrary, CallsTheLibraryItLoaded)
{
    const CurlLibrary& curl = CurlLibrary::get();
    EXPECT_EQ(&curl, &CurlLibrary::get());
    // The deleter comes from the same table, so the handle goes back to the library that made it.
    std::unique_ptr<CURLU, decltype(CurlLibrary::urlCleanup)> parsed(curl.url(), curl.urlCleanup);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(curl.urlSet(parsed.get(), CURLUPART_URL, "https://Example.org:8443/a?b", 0), CURLUE_OK);
    char* port = nullptr;
    ASSERT_EQ(curl.urlGet(parsed.get(), CURLUPART_PORT, &port, 0), CURLUE_OK);
    EXPECT_STREQ(port, "8443");
    // The string was allocated by libcurl and must be released by its own free function.
    curl.free(port);
    EXPECT_STREQ(curl.easyStrerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
}

} // namespace
