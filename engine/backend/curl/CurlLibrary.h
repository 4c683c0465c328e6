#pragma once
// CurlLibrary: libcurl's entry points, loaded from the shared library by the
// HTTP worker when the first request comes instead of linked into the
// program. libcurl brings some thirty libraries (TLS, HTTP/2, IDN,
// Kerberos, LDAP); loading them at start would delay the first frame, which
// needs none of them.
//
// A library that cannot be loaded, or lacks an entry point, gives one log
// line and null; the client then fails its requests with that reason.
//
// Any thread (the load is serialised; the table never changes once made).

#include <curl/curl.h>

#include <string>

namespace engine::curl {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;

    /// The entry points of `file`, loaded (and curl_global_init run) on the
    /// first call for that file and kept for the process; null when it
    /// cannot be had, with the reason in `error` (logged once per file).
    static const CurlLibrary* load(const std::string& file, std::string& error);
};

}  // namespace engine::curl
