#pragma once
// MD5 (RFC 1321), for package keys. Written here so that opening a package
// at start-up does not load and initialise libcrypto. MD5 is broken as a
// cryptographic hash; it is used only where a file format requires it.

#include <cstddef>
#include <cstdint>

namespace tarnix {

constexpr size_t kMd5DigestSize = 16;

class Md5 {
public:
    Md5();
    void Update(const void* data, size_t size);
    void Final(uint8_t digest[kMd5DigestSize]);  // the object is spent afterwards

    static void Digest(const void* data, size_t size, uint8_t digest[kMd5DigestSize]);

private:
    void Block(const uint8_t* block);

    uint32_t state_[4];
    uint64_t length_ = 0;  // bytes so far
    uint8_t buffer_[64];
    size_t used_ = 0;
};

}  // namespace tarnix
