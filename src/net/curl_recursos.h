#pragma once
// libcurl's handles owned: `std::unique_ptr<CURL, CurlFree>` ends an easy handle,
// `std::unique_ptr<curl_slist, CurlFree>` frees a header list. Only the net layer's units
// include it.

#include <curl/curl.h>

namespace velkor {

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace velkor
