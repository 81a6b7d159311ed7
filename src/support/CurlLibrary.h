#pragma once

#include <curl/curl.h>

#include <string>

namespace tamblor {

// libcurl, loaded the first time the program makes a request or reads an address. The modes
// that make none (a settings check) never load it, nor the TLS, name and compression libraries
// it needs. The program calls libcurl only through this table; the headers still give the types
// and constants.
struct CurlLibrary {
    // The library, loaded and set up (curl_global_init) once for the process. Throws HttpError
    // ("Couldn't load libcurl.so.4: …") when it can't be loaded; the next call tries again.
    static const CurlLibrary& get();

    // Loads `soname` and finds every function of the table in it, without setting it up.
    // Throws HttpError naming the library, and the function it lacks if that is the fault.
    static CurlLibrary load(const std::string& soname);

    decltype(&::curl_global_init) globalInit;
    decltype(&::curl_free) free;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) urlSet;
    decltype(&::curl_url_get) urlGet;
    decltype(&::curl_url_cleanup) urlCleanup;
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_multi_init) multiInit;
    decltype(&::curl_multi_add_handle) multiAddHandle;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle;
    decltype(&::curl_multi_perform) multiPerform;
    decltype(&::curl_multi_poll) multiPoll;
    decltype(&::curl_multi_info_read) multiInfoRead;
    decltype(&::curl_multi_wakeup) multiWakeup;
    decltype(&::curl_multi_cleanup) multiCleanup;
    decltype(&::curl_share_init) shareInit;
    decltype(&::curl_share_setopt) shareSetopt;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
};

} // namespace tamblor
