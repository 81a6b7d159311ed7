/*
 * Opens a shared library at run time and fills a table of function pointers by looking up names in
 * it. load() does this for a given library and either returns a full table or throws. get() runs
 * load() once on libcurl, initialises the library through the new table and keeps that table for
 * the rest of the process.
 */
#include "support/CurlLibrary.h"

#include "support/HttpClient.h"

#include <dlfcn.h>

#include <type_traits>

namespace tamblor {

// Its members are plain pointers: the table outlives every static object that may still call
// through it while the process ends (the library itself is never unloaded).
static_assert(std::is_trivially_destructible_v<CurlLibrary>);

CurlLibrary CurlLibrary::load(const std::string& soname)
{
    // RTLD_NOW resolves the library's functions here, so a broken installation fails at loading
    // and not in the middle of a transfer.
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw HttpError(HttpError::Kind::other, "Couldn't load " + soname + ": " + (reason ? reason : "unknown error"));
    }
    const auto find = [&](auto& function, const char* name) {
        // decltype of the reference parameter is itself a reference type, so it is stripped to get
        // the pointer type to cast to.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        if (!function) {
            ::dlclose(handle);
            throw HttpError(HttpError::Kind::other, "Couldn't load " + soname + ": it has no " + name);
        }
    };
    // Starts with null pointers; a member added to the table needs its own find() line below, or
    // it stays null.
    CurlLibrary library{};
    find(library.globalInit, "curl_global_init");
    find(library.free, "curl_free");
    find(library.url, "curl_url");
    find(library.urlSet, "curl_url_set");
    find(library.urlGet, "curl_url_get");
    find(library.urlCleanup, "curl_url_cleanup");
    find(library.easyInit, "curl_easy_init");
    find(library.easySetopt, "curl_easy_setopt");
    find(library.easyGetinfo, "curl_easy_getinfo");
    find(library.easyStrerror, "curl_easy_strerror");
    find(library.easyCleanup, "curl_easy_cleanup");
    find(library.multiInit, "curl_multi_init");
    find(library.multiAddHandle, "curl_multi_add_handle");
    find(library.multiRemoveHandle, "curl_multi_remove_handle");
    find(library.multiPerform, "curl_multi_perform");
    find(library.multiPoll, "curl_multi_poll");
    find(library.multiInfoRead, "curl_multi_info_read");
    find(library.multiWakeup, "curl_multi_wakeup");
    find(library.multiCleanup, "curl_multi_cleanup");
    find(library.shareInit, "curl_share_init");
    find(library.shareSetopt, "curl_share_setopt");
    find(library.slistAppend, "curl_slist_append");
    find(library.slistFreeAll, "curl_slist_free_all");
    return library;
}

const CurlLibrary& CurlLibrary::get()
{
    // A throwing initialiser leaves the table unset, so a later call tries again.
    static const CurlLibrary library = [] {
        CurlLibrary loaded = load("libcurl.so.4");
        // load() leaves this call out; it runs inside the static's initialiser, so threads that
        // arrive meanwhile wait until it is done.
        loaded.globalInit(CURL_GLOBAL_DEFAULT);
        return loaded;
    }();
    return library;
}

} // namespace tamblor
