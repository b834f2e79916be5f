// RC4 keystream (key schedule and generator).

#include "library/rc4.h"

#include <utility>

namespace tarnix {

void Rc4Init(Rc4State& st, const uint8_t* key, size_t keyLength) {
    if (keyLength > 256) keyLength = 256;
    for (int k = 0; k < 256; ++k) st.s[k] = uint8_t(k);
    st.i = 0;
    st.j = 0;
    if (keyLength == 0) return;
    uint8_t j = 0;
    for (size_t k = 0; k < 256; ++k) {
        j = uint8_t(j + st.s[k] + key[k % keyLength]);
        std::swap(st.s[k], st.s[j]);
    }
}

void Rc4Apply(Rc4State& st, uint8_t* data, size_t length) {
    // Locals, so the compiler keeps the indexes in registers.
    uint8_t i = st.i, j = st.j;
    uint8_t* s = st.s;
    for (size_t n = 0; n < length; ++n) {
        i = uint8_t(i + 1);
        j = uint8_t(j + s[i]);
        const uint8_t a = s[i];
        s[i] = s[j];
        s[j] = a;
        data[n] ^= s[uint8_t(s[i] + s[j])];
    }
    st.i = i;
    st.j = j;
}

}  // namespace tarnix
