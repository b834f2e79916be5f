// Decoding request paths.
#include "http/request_path.h"

#include "platform/codepage.h"
#include "platform/url_decode.h"

namespace tarnix::http {

int DecodeRequestPath(std::string_view url, bool utf8, std::string* path_info) {
    path_info->clear();
    std::u16string wide;
    if (!UrlDecode(url, utf8 ? CP_UTF8 : CP_THREAD_ACP, &wide)) return 400;
    if (wide.find(u'\0') != std::u16string::npos) return 400;
    *path_info = Utf16ToAcp(wide);
    return 0;
}

}  // namespace tarnix::http
