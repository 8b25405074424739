/*
 * Holds the one table of libcurl function pointers and the loader that fills it. OxCurlLibrary
 * ties the shared object's name to a routine that looks up each symbol and stores it in the table
 * OxCurlApi returns. The pointers are null until that routine has run, so the library has to be
 * loaded before a call goes through the table.
 */
#include "OxUCurlApi.h"

TOxCurlApi& OxCurlApi()
{
    static TOxCurlApi api;
    return api;
}

TOxLazyLibrary& OxCurlLibrary()
{
    // A member added to TOxCurlApi needs its own line here, or its pointer stays null.
    static TOxLazyLibrary library("libcurl.so.4", [](TOxLazyLibrary& curl) {
        TOxCurlApi& api = OxCurlApi();
        curl.Resolve(api.global_init, "curl_global_init");
        curl.Resolve(api.easy_init, "curl_easy_init");
        curl.Resolve(api.easy_setopt, "curl_easy_setopt");
        curl.Resolve(api.easy_perform, "curl_easy_perform");
        curl.Resolve(api.easy_getinfo, "curl_easy_getinfo");
        curl.Resolve(api.easy_reset, "curl_easy_reset");
        curl.Resolve(api.easy_cleanup, "curl_easy_cleanup");
        curl.Resolve(api.easy_strerror, "curl_easy_strerror");
        curl.Resolve(api.slist_append, "curl_slist_append");
        curl.Resolve(api.slist_free_all, "curl_slist_free_all");
        curl.Resolve(api.multi_init, "curl_multi_init");
        curl.Resolve(api.multi_add_handle, "curl_multi_add_handle");
        curl.Resolve(api.multi_remove_handle, "curl_multi_remove_handle");
        curl.Resolve(api.multi_perform, "curl_multi_perform");
        curl.Resolve(api.multi_poll, "curl_multi_poll");
        curl.Resolve(api.multi_timeout, "curl_multi_timeout");
        curl.Resolve(api.multi_info_read, "curl_multi_info_read");
        curl.Resolve(api.multi_strerror, "curl_multi_strerror");
        curl.Resolve(api.multi_cleanup, "curl_multi_cleanup");
    });
    return library;
}
