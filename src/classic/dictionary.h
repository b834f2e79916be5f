#pragma once
// "Scripting.Dictionary": the classic dictionary, a face over the table of
// "Tarnix.Dictionary" (library/dictionary.h) with the classic key rules.
//
// Keys never address positions. Keys of different subtypes are distinct (1
// and "1"), numbers are one key by value (1, 1& and 1.0), objects are keys
// by identity, and Empty and Null are keys like any other. Strings compare
// by CompareMode: 0 binary (the default), 1 text, 2 database (as text);
// CompareMode changes only while the dictionary is empty. Errors keep the
// classic numbers: Add of a present key 457, Remove of an absent one and
// Key of an absent one 32811, a CompareMode change while not empty 5.

#include "automation/enumerator.h"
#include "automation/object_base.h"
#include "library/dictionary.h"

namespace tarnix {

class ClassicDictionary final : public TableObject<ClassicDictionary> {
public:
    ClassicDictionary();
    static InterfaceTable Table();

    HRESULT GetItem(const VARIANT& key, VARIANT* result);
    HRESULT PutItem(const VARIANT& key, const VARIANT& value);
    HRESULT Add(const VARIANT& key, const VARIANT& value);
    HRESULT GetCount(LONG* count);
    HRESULT Exists(const VARIANT& key, bool* found);
    HRESULT GetItems(VARIANT* result);
    HRESULT PutKey(const VARIANT& key, const VARIANT& newKey);
    HRESULT GetKeys(VARIANT* result);
    HRESULT Remove(const VARIANT& key);
    HRESULT RemoveAll();
    HRESULT GetCompareMode(LONG* mode);
    HRESULT PutCompareMode(LONG mode);
    HRESULT NewEnum(IUnknown** out);
    HRESULT HashVal(const VARIANT& key, VARIANT* result);

    DictionaryObject& core() { return *core_; }

private:
    ~ClassicDictionary() override = default;

    ComPtr<DictionaryObject> core_;
    LONG compareMode_ = 0;
};

}  // namespace tarnix
