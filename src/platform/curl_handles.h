#pragma once
// Owning handles for libcurl's objects, and its one-time global set-up.

#include <curl/curl.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace vantrel::platform::curl {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// libcurl's global initialisation, done once for the process; false when it failed.
inline bool init_once() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// A share handle with one lock per kind of data, so that easy handles on
// several threads can share what it holds. Set up in place: libcurl keeps
// its address.
struct Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share() = default;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() {
        if (handle != nullptr) curl_share_cleanup(handle);
    }

    // Shares `kinds` between the easy handles given this share; false when
    // libcurl refuses.
    bool set_up(std::initializer_list<curl_lock_data> kinds) {
        handle = curl_share_init();
        if (handle == nullptr) return false;
        bool ok = curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock) == CURLSHE_OK &&
                  curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock) == CURLSHE_OK &&
                  curl_share_setopt(handle, CURLSHOPT_USERDATA, this) == CURLSHE_OK;
        for (const curl_lock_data kind : kinds)
            ok = ok && curl_share_setopt(handle, CURLSHOPT_SHARE, kind) == CURLSHE_OK;
        return ok;
    }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
        static_cast<Share*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) noexcept {
        static_cast<Share*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

}  // namespace vantrel::platform::curl
