// `tarnix pack` and `tarnix unpack` (see pack_command.h).

#include "core/pack_command.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/process_paths.h"
#include "store/package_files.h"
#include "store/package_format.h"

namespace tarnix {

namespace {

constexpr int kUsageError = 2;

int Usage() {
    std::fputs(
        "usage: tarnix pack FOLDER [-o FILE.pkg] [--exe FILE] [--main NAME]\n"
        "       tarnix unpack PACKAGE [-l | -o FOLDER]\n",
        stderr);
    return kUsageError;
}

int Failed(const std::string& text) {
    std::fprintf(stderr, "tarnix: %s\n", text.c_str());
    return 1;
}

struct PackOptions {
    std::string folder, package, executable, mainScript;
};

// Parses the options after the command word; false on a usage error.
bool ParsePack(int argc, char** argv, PackOptions* options) {
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(arg, "-o") && hasValue)
            options->package = argv[++i];
        else if (!std::strcmp(arg, "--exe") && hasValue)
            options->executable = argv[++i];
        else if (!std::strcmp(arg, "--main") && hasValue)
            options->mainScript = argv[++i];
        else if (arg[0] == '-' || !options->folder.empty())
            return false;
        else
            options->folder = arg;
    }
    if (options->folder.empty()) return false;
    if (options->package.empty() && options->executable.empty()) {
        std::string base = options->folder;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        if (base == "." || base == "/" || base == "..") return false;  // no name to take
        options->package = base + ".pkg";
    }
    return true;
}

int Pack(int argc, char** argv) {
    PackOptions options;
    if (!ParsePack(argc, argv, &options)) return Usage();
    std::vector<PackageInput> inputs;
    std::string error;
    std::vector<std::string> outputs;
    if (!options.package.empty()) outputs.push_back(options.package);
    if (!options.executable.empty()) outputs.push_back(options.executable);
    if (FAILED(CollectPackageFolder(options.folder, options.mainScript, outputs, &inputs, &error)))
        return Failed(error);
    if (!options.package.empty()) {
        std::string image;
        if (FAILED(AppendPackage(inputs, &image, &error)) ||
            FAILED(WriteFileAtomically(options.package, image, false, &error)))
            return Failed(error);
    }
    if (!options.executable.empty()) {
        std::string image;
        if (FAILED(ReadWholeFile(ExePath(), &image, &error)) ||
            FAILED(AppendPackage(inputs, &image, &error)) ||
            FAILED(WriteFileAtomically(options.executable, image, true, &error)))
            return Failed(error);
    }
    std::printf("%zu entries, main script %s\n", inputs.size(), inputs.front().name.c_str());
    return 0;
}

std::string DateText(DATE time) {
    SYSTEMTIME st;
    if (time == 0 || !DateToSystemTime(time, &st)) return "                   ";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(st.wYear) % 10000,
                  unsigned(st.wMonth) % 100, unsigned(st.wDay) % 100, unsigned(st.wHour) % 100,
                  unsigned(st.wMinute) % 100, unsigned(st.wSecond) % 100);
    return text;
}

int List(const std::string& image) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(image.data()),
                                         image.size());
    PackageDirectory dir;
    std::string reason;
    if (FAILED(ReadPackageDirectory(bytes, &dir, &reason)))
        return Failed("not a valid package: " + reason);
    for (const PackageEntry& entry : dir.entries) {
        if (entry.folder) {
            std::printf("%10s  %s  %s\\\n", "<folder>", DateText(0).c_str(), entry.name.c_str());
            continue;
        }
        std::string data;
        // Sizes of other writers' packages are known only by reading.
        if (FAILED(ReadPackageFile(bytes, dir, entry, &data, &reason)))
            return Failed("not a valid package: " + reason);
        std::printf("%10zu  %s  %s\n", data.size(), DateText(entry.time).c_str(),
                    entry.name.c_str());
    }
    return 0;
}

int Unpack(int argc, char** argv) {
    std::string package, folder;
    bool list = false;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "-l"))
            list = true;
        else if (!std::strcmp(arg, "-o") && i + 1 < argc)
            folder = argv[++i];
        else if (arg[0] == '-' || !package.empty())
            return Usage();
        else
            package = arg;
    }
    if (package.empty() || list == !folder.empty()) return Usage();
    std::string image, error;
    if (FAILED(ReadWholeFile(package, &image, &error))) return Failed(error);
    if (list) return List(image);
    if (FAILED(ExtractPackage(image, folder, &error))) return Failed(error);
    return 0;
}

}  // namespace

bool IsPackageCommand(const char* command) {
    return command && (!std::strcmp(command, "pack") || !std::strcmp(command, "unpack"));
}

int RunPackageCommand(int argc, char** argv) {
    if (argc < 2 || !IsPackageCommand(argv[1])) return Usage();
    return !std::strcmp(argv[1], "pack") ? Pack(argc, argv) : Unpack(argc, argv);
}

}  // namespace tarnix
