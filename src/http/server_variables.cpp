// Building the server variables from the request record.
#include "http/server_variables.h"

namespace tarnix::http {

std::string HeaderVariableName(std::string_view header_name) {
    std::string name = "HTTP_";
    name.reserve(5 + header_name.size());
    for (char c : header_name) {
        if (c == '-')
            c = '_';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        name.push_back(c);
    }
    return name;
}

void BuildServerVariables(const Request& request, const ServerVariableSources& sources,
                          std::vector<ServerVariable>* out) {
    out->clear();
    std::vector<std::string> header_names;
    header_names.reserve(request.headers.size());
    std::string all_raw;
    std::string all_http;
    for (const HeaderField& h : request.headers) {
        header_names.push_back(HeaderVariableName(h.name));
        all_raw.append(h.name).append(": ").append(h.value).append("\r\n");
        all_http.append(header_names.back()).append(": ").append(h.value).append("\n");
    }
    auto add = [out](const char* name, std::string value) {
        out->emplace_back(name, std::move(value));
    };
    auto text = [](std::string_view v) { return std::string(v); };
    add("ALL_HTTP", std::move(all_http));
    add("ALL_RAW", std::move(all_raw));
    add("APPL_PHYSICAL_PATH", text(sources.appl_physical_path));
    add("CONTENT_LENGTH", std::to_string(request.content_length));
    add("CONTENT_TYPE", text(request.content_type));
    add("GATEWAY_INTERFACE", "CGI/1.1");
    add("PATH_INFO", text(sources.path_info));
    add("PATH_TRANSLATED", text(sources.physical_path));
    add("QUERY_STRING", text(request.query));
    add("REQUEST_METHOD", text(request.method_text));
    add("REMOTE_ADDR", text(sources.remote_addr));
    add("REMOTE_PORT", std::to_string(sources.remote_port));
    add("REMOTE_HOST", text(sources.remote_addr));  // no name look-up
    add("LOCAL_ADDR", text(sources.local_addr));
    add("LOCAL_PORT", std::to_string(sources.local_port));
    add("SCRIPT_NAME", text(sources.path_info));
    add("SERVER_NAME", text(request.host_name));
    add("SERVER_PORT", std::to_string(request.port));  // from Host, not the listener
    add("SERVER_PROTOCOL", text(request.protocol));
    add("SERVER_SOFTWARE", text(sources.server_software));
    add("URL", text(sources.path_info));
    for (size_t i = 0; i < request.headers.size(); ++i)
        out->emplace_back(std::move(header_names[i]), text(request.headers[i].value));
}

}  // namespace tarnix::http
