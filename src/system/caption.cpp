#include "system/caption.h"

#include <cstdio>

#include "platform/codepage.h"
#include "tarnix/version.h"

namespace tarnix {

const std::string& ProgramCaption() {
    static const std::string caption = [] {
        char text[64];
        std::snprintf(text, sizeof text, "Tarnix Version %c.%c Build %d",
                      char('0' + TARNIX_VERSION_MAJOR), char('0' + TARNIX_VERSION_MINOR),
                      int(TARNIX_BUILD_NUMBER));
        return std::string(text);
    }();
    return caption;
}

const std::u16string& ProgramCaption16() {
    static const std::u16string caption = Utf8ToUtf16(ProgramCaption());
    return caption;
}

}  // namespace tarnix
