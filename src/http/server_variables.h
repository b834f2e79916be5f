#pragma once
// The CGI-style server variables scripts read through
// Request.ServerVariables, built once per request from the request record
// and what the connection and host know.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.h"

namespace tarnix::http {

// What the record itself does not hold.
struct ServerVariableSources {
    std::string_view appl_physical_path;  // the serving host's root
    std::string_view path_info;           // the decoded path
    std::string_view physical_path;       // the file chosen for the request
    std::string_view remote_addr;
    int32_t remote_port = 0;
    std::string_view local_addr;
    int32_t local_port = 0;
    std::string_view server_software;  // the product caption
};

using ServerVariable = std::pair<std::string, std::string>;

// The header's name as a variable: upper case, '-' as '_', "HTTP_" before.
std::string HeaderVariableName(std::string_view header_name);

// Replaces `out` with the variables in the order scripts enumerate them:
// ALL_HTTP, ALL_RAW, the fixed variables, then one HTTP_ variable per
// stored header in arrival order.
void BuildServerVariables(const Request& request, const ServerVariableSources& sources,
                          std::vector<ServerVariable>* out);

}  // namespace tarnix::http
