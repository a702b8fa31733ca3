#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool curl_is_loaded() {
  // RTLD_NOLOAD returns a handle only if the library is already resident, so the check itself
  // never loads it. A successful call still raises the reference count, which dlclose gives back.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) ::dlclose(library);
  return library != nullptr;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // Any count other than the bytes received would make curl abort the transfer with a write error.
  return size * count;
}

class CurlLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from sharing a file.
    file_ = std::filesystem::temp_directory_path() / ("curl-loader-" + std::to_string(::getpid()));
    std::ofstream(file_) << std::string(1000, 'q');
  }
  void TearDown() override { std::filesystem::remove(file_); }

  // A file:// transfer passes through every kind of option argument: a long,
  // a string, a callback, a data pointer and a 64-bit size.
  CURLcode fetch(curl_off_t resume_from, std::string& body, curl_off_t& downloaded) {
    CURL* easy = curl_easy_init();
    EXPECT_NE(easy, nullptr);
    std::string url = "file://" + file_.string();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, resume_from);
    CURLcode result = curl_easy_perform(easy);
    // The size has to be read before cleanup, which frees the handle.
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    curl_easy_cleanup(easy);
    return result;
  }

  std::filesystem::path file_;
};

TEST_F(CurlLoaderTest, LibraryLoadsOnFirstCallAndForwardsEveryArgumentKind) {
  // Holds only while nothing in this process has loaded libcurl, so no test that calls curl may
  // run before this one.
  EXPECT_FALSE(curl_is_loaded());
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  EXPECT_TRUE(curl_is_loaded());

  std::string body;
  curl_off_t downloaded = -1;
  EXPECT_EQ(fetch(0, body, downloaded), CURLE_OK);
  EXPECT_EQ(body, std::string(1000, 'q'));
  EXPECT_EQ(downloaded, 1000);

  // collect appends, so without the clear the body would hold 1010 bytes. Resuming at 990 of 1000
  // leaves 10.
  body.clear();
  EXPECT_EQ(fetch(990, body, downloaded), CURLE_OK);
  EXPECT_EQ(body, std::string(10, 'q'));
  EXPECT_EQ(downloaded, 10);

  // The offset lies far past the end of the file. Cut to 32 bits it would become 0 and the
  // transfer would succeed, so the error also shows that all 64 bits arrive.
  EXPECT_EQ(fetch(curl_off_t{1} << 40, body, downloaded), CURLE_BAD_DOWNLOAD_RESUME);
  EXPECT_STREQ(curl_easy_strerror(CURLE_BAD_DOWNLOAD_RESUME), "Couldn't resume download");
}

TEST_F(CurlLoaderTest, ShareAndUrlCallsReachTheLibrary) {
  CURLSH* share = curl_share_init();
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS), CURLSHE_OK);
  EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_USERDATA, this), CURLSHE_OK);
  EXPECT_EQ(curl_share_setopt(share, CURLSHOPT_SHARE, static_cast<curl_lock_data>(999)), CURLSHE_BAD_OPTION);
  EXPECT_STREQ(curl_share_strerror(CURLSHE_BAD_OPTION), "Unknown share option");
  EXPECT_EQ(curl_share_cleanup(share), CURLSHE_OK);

  CURLU* url = curl_url();
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(curl_url_set(url, CURLUPART_URL, "http://127.0.0.1:7890", 0), CURLUE_OK);
  EXPECT_EQ(curl_url_set(url, CURLUPART_URL, "http://[::1", 0), CURLUE_BAD_IPV6);
  EXPECT_STRNE(curl_url_strerror(CURLUE_BAD_IPV6), "");
  curl_url_cleanup(url);

  curl_slist* list = curl_slist_append(nullptr, "Accept: */*");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->data, "Accept: */*");
  curl_slist_free_all(list);
}

// Whether the connection's socket is close-on-exec, seen before it connects;
// the transfer stops there.
int record_close_on_exec(void* seen, curl_socket_t socket, curlsocktype) {
  const int flags = ::fcntl(socket, F_GETFD);
  *static_cast<int*>(seen) = flags < 0 ? -1 : (flags & FD_CLOEXEC);
  return CURL_SOCKOPT_ERROR;
}

TEST_F(CurlLoaderTest, ConnectionsAreOpenedCloseOnExec) {
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  // A value the callback cannot write, so a callback that never ran is told apart from a failed
  // fcntl (-1) and a cleared flag (0).
  int seen = -2;
  curl_easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:9/");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &record_close_on_exec);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &seen);
  EXPECT_NE(curl_easy_perform(easy), CURLE_OK);
  curl_easy_cleanup(easy);
  EXPECT_EQ(seen, FD_CLOEXEC);
}

}  // namespace
