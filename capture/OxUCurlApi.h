#pragma once

#include "OxLazyLibrary.h"

#include <curl/curl.h>

// The libcurl calls the program makes. libcurl and the many libraries it
// brings are opened on the first transfer: most processes never make one.
struct TOxCurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Filled once the library is loaded.
TOxCurlApi& OxCurlApi();
TOxLazyLibrary& OxCurlLibrary();
