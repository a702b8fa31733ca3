#pragma once

#include <string_view>

#include "media_unlock/client.hpp"
#include "media_unlock/types.hpp"
#include "runtime/task.hpp"

// One probe per service: a short fixed sequence of requests through the
// check client, classified into one result. Probes never fail; every
// failure is a status text.
namespace media_unlock {

namespace bilibili {
runtime::Task<UnlockItem> check_bilibili(const CheckClient& client, std::string_view name, std::string url);
// The play-URL address of either catalogue.
std::string mainland_url(const ServiceHosts& hosts);
std::string hk_mo_tw_url(const ServiceHosts& hosts);
}  // namespace bilibili

namespace chatgpt {
runtime::Task<UnlockItem> check_chatgpt(const CheckClient& client);
}
namespace claude {
runtime::Task<UnlockItem> check_claude(const CheckClient& client);
}
namespace gemini {
runtime::Task<UnlockItem> check_gemini(const CheckClient& client);
}
namespace muse {
runtime::Task<UnlockItem> check_muse_ai(const CheckClient& client);
}
namespace youtube {
runtime::Task<UnlockItem> check_youtube_premium(const CheckClient& client);
}
namespace bahamut {
runtime::Task<UnlockItem> check_bahamut_anime(const CheckClient& client);
}
namespace netflix {
runtime::Task<UnlockItem> check_netflix(const CheckClient& client);
}
namespace disney_plus {
runtime::Task<UnlockItem> check_disney_plus(const CheckClient& client);
}
namespace prime_video {
runtime::Task<UnlockItem> check_prime_video(const CheckClient& client);
}
namespace spotify {
runtime::Task<UnlockItem> check_spotify(const CheckClient& client);
}
namespace tiktok {
runtime::Task<UnlockItem> check_tiktok(const CheckClient& client);
}

}  // namespace media_unlock
