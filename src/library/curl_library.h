#pragma once
// libcurl, loaded on first use.
//
// Most runs never open a URL, and linking libcurl would make every start of
// the program load its thirty-odd dependent libraries (TLS, LDAP, Kerberos,
// SSH, IDN...): most of the start-up time. The library is opened with
// dlopen when the first URL is read, its global set-up is done once, and
// callers go through this table.

#include <curl/curl.h>

namespace tarnix {

struct CurlLibrary {
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...);
    CURLcode (*easyPerform)(CURL* curl);
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...);
    void (*easyCleanup)(CURL* curl);
};

// The loaded and initialised library, or null when it cannot be loaded
// (libcurl4 missing) or set up; the answer is the same for the whole run.
const CurlLibrary* LoadCurlLibrary();

}  // namespace tarnix
