#include "OxUCurlApi.h"

TOxCurlApi& OxCurlApi()
{
    static TOxCurlApi api;
    return api;
}

TOxLazyLibrary& OxCurlLibrary()
{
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
    });
    return library;
}
