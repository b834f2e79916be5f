#pragma once
// The package file format, read and written.
//
//   file streams     each file deflated (raw) and enciphered with RC4, the
//                    keystream restarting with every stream
//   key block        16 bytes at offset K; the RC4 key is this block XOR the
//                    MD5 digest of the bytes 0..K
//   directory        at offset D, deflated and enciphered like a file:
//                    a 512-byte header, then per entry the UTF-16 path with a
//                    zero terminator followed by 0xFFFFFFFF (a folder) or a
//                    20-byte record (stream offset, size, stream length, DATE),
//                    then an empty path as the end mark
//   trailer          the last 12 bytes: K (uint32), D (uint32), "9465"
// Integers are little-endian. For a package appended to an executable the
// executable's bytes come first and every offset counts from the start of
// the executable file.
//
// Packages written here carry a header that starts with kPackageMagic; their
// records give each file's size and stream length, and the reader holds the
// file to them. Other packages leave those fields unused: their files are
// read up to the end of their deflate stream, at most kMaxPackageFile bytes.
//
// The key travels with the package: the cipher hides contents from a casual
// look and nothing more.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace tarnix {

constexpr size_t kPackageTrailerSize = 12;
constexpr size_t kPackageKeySize = 16;
constexpr size_t kPackageHeaderSize = 512;
constexpr uint32_t kPackageFolderMark = 0xFFFFFFFFu;
constexpr char kPackageSignature[4] = {'9', '4', '6', '5'};
constexpr char kPackageMagic[16] = "Tarnix package";  // NUL-padded
constexpr uint32_t kPackageVersion = 1;
// The largest file the reader inflates, and the largest directory.
constexpr size_t kMaxPackageFile = size_t(1) << 30;
constexpr size_t kMaxPackageDirectory = size_t(64) << 20;

struct PackageEntry {
    std::string name;  // normalised, lower-case virtual path, e.g. "\lib\util.kem"
    bool folder = false;
    uint32_t offset = 0;        // of the file's stream
    uint32_t size = 0;          // declared size (checked when declaredSizes)
    uint32_t streamLength = 0;  // declared stream length (likewise)
    DATE time = 0;              // the file's last write time (UTC) when written here
};

struct PackageDirectory {
    uint32_t keyOffset = 0;        // K
    uint32_t directoryOffset = 0;  // D
    uint8_t key[kPackageKeySize] = {};
    bool declaredSizes = false;  // the header is ours: sizes are checked
    std::vector<PackageEntry> entries;
};

// True when the last 12 bytes `trailer` end with the package signature.
bool HasPackageSignature(std::span<const uint8_t> trailer);

// Reads and checks the trailer, builds the key and reads the directory of the
// package that `image` (the whole file) holds. On failure returns
// REGDB_E_CLASSNOTREG with the reason in `error`; `dir` is then unspecified.
HRESULT ReadPackageDirectory(std::span<const uint8_t> image, PackageDirectory* dir,
                             std::string* error);

// Deciphers and inflates one file entry of `dir` into `out`. A stream that is
// damaged, cut short, larger than allowed, or (for packages written here) of
// another size than declared gives REGDB_E_CLASSNOTREG with the reason.
HRESULT ReadPackageFile(std::span<const uint8_t> image, const PackageDirectory& dir,
                        const PackageEntry& entry, std::string* out, std::string* error);

// The RC4 key of a package: `block` XOR the MD5 digest of `prefix` (the
// bytes before the key block). Always true.
bool BuildPackageKey(std::span<const uint8_t> prefix, const uint8_t* block, uint8_t* key);

// One file or folder to write. `name` is a virtual path; it is normalised
// and lower-cased.
struct PackageInput {
    std::string name;
    bool folder = false;
    std::string data;
    DATE time = 0;
};

// Appends a package of `inputs` (in their order) to `image`, which may hold
// an executable already. On failure (a name that is not a valid virtual path
// or appears twice, offsets beyond 4 GiB) returns an error
// status with the reason and leaves `image` as it was.
HRESULT AppendPackage(const std::vector<PackageInput>& inputs, std::string* image,
                      std::string* error);

}  // namespace tarnix
