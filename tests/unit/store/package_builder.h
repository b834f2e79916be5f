#pragma once
// Packages for store tests: through the program's writer, or assembled by
// hand from pieces a test may damage on the way.

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "store/compression_stream.h"
#include "store/package_format.h"

namespace tarnix::testing {

inline std::span<const uint8_t> ByteSpan(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// `prefix` followed by a package of `inputs` written by AppendPackage.
inline std::string WritePackage(const std::vector<PackageInput>& inputs,
                                const std::string& prefix = "") {
    std::string image = prefix, error;
    EXPECT_EQ(AppendPackage(inputs, &image, &error), S_OK) << error;
    return image;
}

inline PackageInput File(std::string name, std::string data) {
    return PackageInput{std::move(name), false, std::move(data), 46000.5};
}
inline PackageInput Folder(std::string name) {
    return PackageInput{std::move(name), true, {}, 0};
}

// Deflated and enciphered with `key` (nullptr: plain).
inline std::string Encipher(const std::string& plain, const uint8_t* key) {
    std::string out;
    CompressionWriter writer(
        [&out](const uint8_t* bytes, size_t size) {
            out.append(reinterpret_cast<const char*>(bytes), size);
            return true;
        },
        key, key ? kPackageKeySize : 0);
    EXPECT_TRUE(writer.Write(plain.data(), plain.size()));
    EXPECT_TRUE(writer.Close());
    return out;
}

inline void PutLe32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(uint8_t(v >> (8 * i))));
}

inline void PutName(std::string* out, const std::u16string& name) {
    for (char16_t unit : name) {
        out->push_back(char(uint8_t(unit)));
        out->push_back(char(uint8_t(unit >> 8)));
    }
    out->append(2, '\0');
}

// A hand-made package. Each file's content is deflated and enciphered, then
// `stream` may change the stream bytes; `records` may change the directory
// text (header included) before it is enciphered. `ours` writes this
// program's header (sizes declared and checked).
struct RawFile {
    std::u16string name;
    std::string content;
    bool folder = false;
};
struct RawHooks {
    std::function<void(size_t index, std::string* stream)> stream;
    std::function<void(std::string* directory)> directory;
    std::function<void(std::string* directoryStream)> directoryStream;
};

inline std::string AssemblePackage(const std::vector<RawFile>& files, bool ours,
                                   const RawHooks& hooks = {}) {
    uint8_t key[kPackageKeySize];
    for (size_t i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 37 + 11);
    std::string image = "PREFIX";
    std::vector<uint32_t> offsets, lengths;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string stream = files[i].folder ? "" : Encipher(files[i].content, key);
        if (hooks.stream && !files[i].folder) hooks.stream(i, &stream);
        offsets.push_back(uint32_t(image.size()));
        lengths.push_back(uint32_t(stream.size()));
        image += stream;
    }
    const uint32_t keyOffset = uint32_t(image.size());
    uint8_t block[kPackageKeySize];
    EXPECT_TRUE(BuildPackageKey(ByteSpan(image), key, block));
    image.append(reinterpret_cast<const char*>(block), sizeof block);

    std::string directory(kPackageHeaderSize, '\0');
    if (ours) {
        std::memcpy(directory.data(), kPackageMagic, sizeof kPackageMagic);
        std::string header;
        PutLe32(&header, kPackageVersion);
        PutLe32(&header, uint32_t(files.size()));
        directory.replace(sizeof kPackageMagic, header.size(), header);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        PutName(&directory, files[i].name);
        if (files[i].folder) {
            PutLe32(&directory, kPackageFolderMark);
            continue;
        }
        PutLe32(&directory, offsets[i]);
        PutLe32(&directory, uint32_t(files[i].content.size()));
        PutLe32(&directory, lengths[i]);
        directory.append(8, '\0');
    }
    directory.append(2, '\0');
    if (hooks.directory) hooks.directory(&directory);
    const uint32_t directoryOffset = uint32_t(image.size());
    std::string directoryStream = Encipher(directory, key);
    if (hooks.directoryStream) hooks.directoryStream(&directoryStream);
    image += directoryStream;
    PutLe32(&image, keyOffset);
    PutLe32(&image, directoryOffset);
    image += "9465";
    return image;
}

}  // namespace tarnix::testing
