// Reading and writing package files (format in package_format.h). Every
// offset, length and name taken from a package is checked against the bytes
// that are really there before it is used.

#include "store/package_format.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "library/md5.h"
#include "platform/codepage.h"
#include "platform/virtual_path.h"
#include "store/compression_stream.h"

namespace tarnix {

namespace {

constexpr size_t kFileRecordSize = 20;
// A name may not be longer than a virtual path, in UTF-16 units.
constexpr size_t kMaxNameUnits = kMaxVirtualPath + 1;
// Deflate expands at most about 1032:1; files of other writers, whose
// size is not declared, are capped by what their stream could hold.
constexpr size_t kMaxDeflateRatio = 1032;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(uint8_t(v >> (8 * i))));
}

HRESULT Refuse(std::string* error, std::string_view reason) {
    error->assign(reason);
    return REGDB_E_CLASSNOTREG;
}

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

const char* InflateReason(InflateResult result) {
    switch (result) {
        case InflateResult::kOk:
            return "";
        case InflateResult::kDamaged:
            return "is damaged";
        case InflateResult::kTruncated:
            return "is cut short";
        case InflateResult::kTooLarge:
            return "is larger than allowed";
        case InflateResult::kNoMemory:
            return "cannot be read: out of memory";
    }
    return "is damaged";
}

// A stored name -> the store's form: system code page, normalised by the
// virtual path rule, lower case, without a trailing '\'. False for a name
// that names the root or is too long.
bool StoreName(std::u16string_view stored, std::string* name) {
    std::string bytes;
    if (!FromUtf16(CP_ACP, stored, &bytes)) return false;
    if (bytes.find('\0') != std::string::npos) return false;
    std::string normalized;
    if (!NormalizeVirtualPath(bytes, &normalized)) return false;
    while (normalized.size() > 1 && normalized.back() == '\\') normalized.pop_back();
    if (normalized.size() <= 1) return false;
    *name = LowerVirtualPath(normalized);
    return true;
}

// Parses the inflated directory stream.
HRESULT ParseDirectory(const std::string& text, PackageDirectory* dir, std::string* error) {
    if (text.size() < kPackageHeaderSize + 2) return Refuse(error, "its directory is too short");
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    dir->declaredSizes = std::memcmp(p, kPackageMagic, sizeof kPackageMagic) == 0 &&
                         Le32(p + sizeof kPackageMagic) == kPackageVersion;
    const uint32_t declaredCount = Le32(p + sizeof kPackageMagic + 4);
    size_t at = kPackageHeaderSize;
    const size_t end = text.size();
    std::u16string stored;
    for (;;) {
        stored.clear();
        for (;;) {
            if (end - at < 2) return Refuse(error, "its directory ends inside an entry");
            const char16_t unit = char16_t(p[at] | p[at + 1] << 8);
            at += 2;
            if (unit == 0) break;
            if (stored.size() == kMaxNameUnits) return Refuse(error, "a name is too long");
            stored.push_back(unit);
        }
        if (stored.empty()) break;  // the end mark
        PackageEntry entry;
        if (!StoreName(stored, &entry.name)) return Refuse(error, "a name is not a valid path");
        if (end - at < 4) return Refuse(error, "its directory ends inside an entry");
        const uint32_t first = Le32(p + at);
        if (first == kPackageFolderMark) {
            entry.folder = true;
            at += 4;
        } else {
            if (end - at < kFileRecordSize)
                return Refuse(error, "its directory ends inside an entry");
            entry.offset = first;
            entry.size = Le32(p + at + 4);
            entry.streamLength = Le32(p + at + 8);
            std::memcpy(&entry.time, p + at + 12, sizeof entry.time);
            at += kFileRecordSize;
            // File streams lie before the key block.
            if (entry.offset >= dir->keyOffset)
                return Refuse(error, "a file's stream lies outside the package");
            if (dir->declaredSizes && (entry.streamLength > dir->keyOffset - entry.offset ||
                                       entry.size > kMaxPackageFile))
                return Refuse(error, "a file's stream lies outside the package");
        }
        dir->entries.push_back(std::move(entry));
    }
    if (dir->declaredSizes && declaredCount != dir->entries.size())
        return Refuse(error, "its directory lost entries");
    return S_OK;
}

void RandomKey(uint8_t* key) {
    size_t filled = 0;
    while (filled < kPackageKeySize) {
        const ssize_t n = ::getrandom(key + filled, kPackageKeySize - filled, 0);
        if (n > 0) filled += size_t(n);
    }
}

bool Deflate(std::string_view data, const uint8_t* key, std::string* out) {
    CompressionWriter writer(
        [out](const uint8_t* bytes, size_t size) {
            out->append(reinterpret_cast<const char*>(bytes), size);
            return true;
        },
        key, kPackageKeySize);
    return writer.Write(data.data(), data.size()) && writer.Close();
}

void PutName(std::string* out, std::u16string_view name) {
    for (char16_t unit : name) {
        out->push_back(char(uint8_t(unit)));
        out->push_back(char(uint8_t(unit >> 8)));
    }
    out->append(2, '\0');
}

// The directory stream's content for `inputs` with the file offsets,
// sizes and stream lengths already known.
HRESULT DirectoryText(const std::vector<PackageInput>& inputs,
                      const std::vector<PackageEntry>& placed, std::string* text,
                      std::string* error) {
    text->assign(kPackageHeaderSize, '\0');
    std::memcpy(text->data(), kPackageMagic, sizeof kPackageMagic);
    std::string header;
    PutLe32(&header, kPackageVersion);
    PutLe32(&header, uint32_t(inputs.size()));
    text->replace(sizeof kPackageMagic, header.size(), header);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::u16string name;
        ToUtf16(CP_ACP, placed[i].name, &name);
        PutName(text, name);
        if (inputs[i].folder) {
            PutLe32(text, kPackageFolderMark);
            continue;
        }
        PutLe32(text, placed[i].offset);
        PutLe32(text, placed[i].size);
        PutLe32(text, placed[i].streamLength);
        const DATE time = inputs[i].time;
        text->append(reinterpret_cast<const char*>(&time), sizeof time);
    }
    text->append(2, '\0');
    if (text->size() > kMaxPackageDirectory) return Refuse(error, "too many files for one package");
    return S_OK;
}

}  // namespace

bool HasPackageSignature(std::span<const uint8_t> trailer) {
    return trailer.size() >= 4 &&
           std::memcmp(trailer.data() + trailer.size() - 4, kPackageSignature, 4) == 0;
}

bool BuildPackageKey(std::span<const uint8_t> prefix, const uint8_t* block, uint8_t* key) {
    uint8_t digest[kMd5DigestSize];
    Md5::Digest(prefix.data(), prefix.size(), digest);
    for (size_t i = 0; i < kPackageKeySize; ++i) key[i] = uint8_t(block[i] ^ digest[i]);
    return true;
}

HRESULT ReadPackageDirectory(std::span<const uint8_t> image, PackageDirectory* dir,
                             std::string* error) {
    *dir = PackageDirectory{};
    if (image.size() < kPackageTrailerSize || !HasPackageSignature(image.last(kPackageTrailerSize)))
        return Refuse(error, "it has no package trailer");
    if (image.size() > 0xFFFFFFFFull + kPackageTrailerSize)
        return Refuse(error, "it is larger than a package can be");
    const uint8_t* trailer = image.data() + image.size() - kPackageTrailerSize;
    dir->keyOffset = Le32(trailer);
    dir->directoryOffset = Le32(trailer + 4);
    const uint64_t trailerAt = image.size() - kPackageTrailerSize;
    // The key block, then the directory, then the trailer, in this order.
    if (uint64_t(dir->keyOffset) + kPackageKeySize > dir->directoryOffset ||
        dir->directoryOffset >= trailerAt)
        return Refuse(error, "its trailer points outside the package");
    BuildPackageKey(image.first(dir->keyOffset), image.data() + dir->keyOffset, dir->key);
    std::string text;
    const auto stream = image.subspan(dir->directoryOffset, trailerAt - dir->directoryOffset);
    const InflateResult result =
        InflateStream(stream, dir->key, kPackageKeySize, kMaxPackageDirectory, &text);
    if (result != InflateResult::kOk)
        return Refuse(error, std::string("its directory ") + InflateReason(result));
    return ParseDirectory(text, dir, error);
}

HRESULT ReadPackageFile(std::span<const uint8_t> image, const PackageDirectory& dir,
                        const PackageEntry& entry, std::string* out, std::string* error) {
    out->clear();
    if (entry.folder) return Refuse(error, "\"" + entry.name + "\" is a folder");
    // ReadPackageDirectory checked the offsets against K; K against the image.
    if (dir.keyOffset > image.size() || entry.offset >= dir.keyOffset)
        return Refuse(error, "\"" + entry.name + "\" lies outside the package");
    std::span<const uint8_t> stream = image.subspan(entry.offset, dir.keyOffset - entry.offset);
    size_t limit = std::min(kMaxPackageFile, stream.size() * kMaxDeflateRatio);
    if (dir.declaredSizes) {
        stream = stream.first(std::min<size_t>(stream.size(), entry.streamLength));
        limit = entry.size;
    }
    const InflateResult result = InflateStream(stream, dir.key, kPackageKeySize, limit, out);
    if (result != InflateResult::kOk)
        return Refuse(error, "the stream of \"" + entry.name + "\" " + InflateReason(result));
    if (dir.declaredSizes && out->size() != entry.size) {
        out->clear();
        return Refuse(error, "the stream of \"" + entry.name + "\" is cut short");
    }
    return S_OK;
}

HRESULT AppendPackage(const std::vector<PackageInput>& inputs, std::string* image,
                      std::string* error) {
    const size_t start = image->size();
    auto fail = [&](std::string_view reason) {
        image->resize(start);
        error->assign(reason);
        return E_INVALIDARG;
    };
    uint8_t key[kPackageKeySize];
    RandomKey(key);

    std::vector<PackageEntry> placed(inputs.size());
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < inputs.size(); ++i) {
        PackageEntry& entry = placed[i];
        if (!StoreName(Utf8ToUtf16(inputs[i].name), &entry.name) ||
            entry.name.size() > kMaxVirtualPath)
            return fail("\"" + inputs[i].name + "\" is not a valid package path");
        if (!seen.insert(entry.name).second)
            return fail("\"" + inputs[i].name +
                        "\" appears twice (names are compared without case)");
        if (inputs[i].folder) continue;
        if (inputs[i].data.size() > kMaxPackageFile)
            return fail("\"" + inputs[i].name + "\" is larger than a package file may be");
        entry.offset = uint32_t(image->size());
        entry.size = uint32_t(inputs[i].data.size());
        if (!Deflate(inputs[i].data, key, image)) return fail("out of memory");
        if (image->size() > 0xFFFFFFFFull) return fail("the package would exceed 4 GiB");
        entry.streamLength = uint32_t(image->size() - entry.offset);
    }

    const uint32_t keyOffset = uint32_t(image->size());
    uint8_t block[kPackageKeySize];
    // block = key XOR MD5(bytes before it); building the key from it again
    // gives back `key`.
    BuildPackageKey(Bytes(*image), key, block);
    image->append(reinterpret_cast<const char*>(block), sizeof block);

    std::string text;
    if (FAILED(DirectoryText(inputs, placed, &text, error))) return fail(*error);
    const uint64_t directoryOffset = image->size();
    if (!Deflate(text, key, image)) return fail("out of memory");
    if (image->size() + kPackageTrailerSize > 0xFFFFFFFFull)
        return fail("the package would exceed 4 GiB");
    PutLe32(image, keyOffset);
    PutLe32(image, uint32_t(directoryOffset));
    image->append(kPackageSignature, sizeof kPackageSignature);
    return S_OK;
}

}  // namespace tarnix
