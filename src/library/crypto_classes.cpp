// The cryptography classes in the class registry.
#include "library/crypto_classes.h"

#include <mutex>

#include "automation/library_ids.h"
#include "library/cipher.h"
#include "library/class_registration.h"
#include "library/hash.h"
#include "library/identity.h"
#include "library/random.h"
#include "library/rsa.h"

namespace tarnix {

namespace {

void RegisterAll() {
    const LibraryClass classes[] = {
        {u"Tarnix.Hash", clsid::Hash, &CreateObjectInstance<HashObject>},
        {u"Tarnix.RSA", clsid::RSA, &CreateObjectInstance<RsaObject>},
        {u"Tarnix.Cipher", clsid::Cipher, &CreateObjectInstance<CipherObject>},
        {u"Tarnix.Random", clsid::Random, &CreateObjectInstance<RandomObject>},
        {u"Tarnix.Identity", clsid::Identity, &CreateObjectInstance<IdentityObject>},
    };
    RegisterLibraryClasses(classes);
}

}  // namespace

void RegisterCryptoClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace tarnix
