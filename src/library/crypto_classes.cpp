// The cryptography classes in the class registry.
#include "library/crypto_classes.h"

#include <mutex>

#include "automation/class_registry.h"
#include "automation/library_ids.h"
#include "library/cipher.h"
#include "library/hash.h"
#include "library/identity.h"
#include "library/random.h"
#include "library/rsa.h"
#include "library/value_format.h"

namespace tarnix {

namespace {

struct CryptoClass {
    const char16_t* progId;
    CLSID clsid;
    CreateInstanceFunction create;
};

void RegisterAll() {
    const CryptoClass classes[] = {
        {u"Tarnix.Hash", clsid::Hash, &CreateObjectInstance<HashObject>},
        {u"Tarnix.RSA", clsid::RSA, &CreateObjectInstance<RsaObject>},
        {u"Tarnix.Cipher", clsid::Cipher, &CreateObjectInstance<CipherObject>},
        {u"Tarnix.Random", clsid::Random, &CreateObjectInstance<RandomObject>},
        {u"Tarnix.Identity", clsid::Identity, &CreateObjectInstance<IdentityObject>},
    };
    ClassRegistry& registry = ClassRegistry::Instance();
    for (const CryptoClass& c : classes) {
        registry.RegisterClass(c.clsid, c.create);
        registry.RegisterProgId(c.progId, c.clsid);
        MarkSystemClass(c.clsid);
    }
}

}  // namespace

void RegisterCryptoClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace tarnix
