#pragma once
// RC4, the stream cipher of package files and of the symmetric cipher
// objects. Written here because OpenSSL 3 keeps it in its legacy provider,
// which a default installation does not load.
//
// RC4 is weak: it hides package contents from a casual look and keeps the
// formats compatible, nothing more. Nothing secret should rely on it.

#include <cstddef>
#include <cstdint>

namespace tarnix {

struct Rc4State {
    uint8_t s[256];
    uint8_t i, j;
};

// Key schedule; `keyLength` 1..256 bytes (a longer key uses its first 256,
// an empty key gives the identity permutation).
void Rc4Init(Rc4State& st, const uint8_t* key, size_t keyLength);
// XORs `data` with the next `length` bytes of the keystream, in place:
// enciphering and deciphering are the same operation.
void Rc4Apply(Rc4State& st, uint8_t* data, size_t length);

}  // namespace tarnix
