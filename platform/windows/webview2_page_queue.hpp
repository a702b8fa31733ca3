#pragma once

#include <functional>
#include <utility>
#include <vector>

// Work for a window's page (web messages, scripts) held until the app's
// page has loaded: before that it would go to about:blank, the document a
// new webview shows until its first navigation commits, or to the document
// a navigation is replacing.
//   PageWorkQueue<ICoreWebView2> queue;
//   queue.add([](ICoreWebView2* view) { ... });  // held
//   queue.open(view);                            // runs it, then runs work at once
namespace platform::webview2 {

template <class Page>
class PageWorkQueue {
 public:
  using Work = std::function<void(Page*)>;

  // Runs `work` now when the page is open, else keeps it in order.
  void add(Work work) {
    if (page_) {
      work(page_);
      return;
    }
    held_.push_back(std::move(work));
  }
  // The app's page has loaded in `page`: held work runs in order, work the
  // held work adds after it.
  void open(Page* page) {
    while (!held_.empty()) {
      std::vector<Work> batch = std::exchange(held_, {});
      for (Work& work : batch) work(page);
    }
    page_ = page;
  }
  // A navigation starts or the webview is gone: work waits again.
  void close() { page_ = nullptr; }
  // The window is gone: held work is dropped.
  void clear() {
    page_ = nullptr;
    held_.clear();
  }
  std::size_t held() const { return held_.size(); }

 private:
  Page* page_ = nullptr;
  std::vector<Work> held_;
};

}  // namespace platform::webview2
