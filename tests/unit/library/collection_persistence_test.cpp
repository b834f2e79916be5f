// Save and Load of the collections: files, byte arrays, streams, the
// serialization flags, and save -> load -> save stability.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "collection_test_util.h"
#include "library/collection_classes.h"
#include "library/dictionary.h"
#include "library/memory_stream.h"
#include "library/queue.h"
#include "library/struct_type.h"
#include "library/value_format.h"
#include "library/variant_list.h"

namespace tarnix {
namespace {

using namespace collection_test;

// Loading creates nested collections through the class registry.
class CollectionPersistenceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterCollectionClasses(); }
};

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/tarnix-coll-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    std::u16string File(const char* name) const { return Utf8ToUtf16(path_ + "/" + name); }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

std::vector<uint8_t> BytesOf(const VARIANT& array) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(array.vt, VT_ARRAY | VT_UI1);
    if (array.vt == (VT_ARRAY | VT_UI1)) SafeArrayBytes(array.parray, &data, &size);
    return std::vector<uint8_t>(data, data + size);
}

Variant BytesValue(const std::vector<uint8_t>& bytes) {
    Variant v;
    VariantFromBytes(bytes.data(), bytes.size(), &v);
    return v;
}

// The body a Save member writes into a fresh memory stream.
std::vector<uint8_t> SavedBytes(IDispatch* object, SHORT flags = 7) {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(stream.out()), S_OK);
    Variant target;
    target.vt = VT_UNKNOWN;
    target.punkVal = stream.get();
    stream->AddRef();
    EXPECT_EQ(CallName(object, u"Save", kMethod, {target, I2(flags)}), S_OK);
    Variant bytes;
    EXPECT_EQ(MemoryStreamBytes(stream.get(), &bytes), S_OK);
    return BytesOf(bytes);
}

Variant DateValue(double d) {
    return Variant(VariantFromDate(d));
}

void FillDictionary(IDispatch* d) {
    ComPtr<ListObject> inner = NewObject<ListObject>();
    Variant one = Str(u"in list");
    inner->Add(one);
    ASSERT_EQ(PutName(d, u"ArrayMode", kPut, {}, Bool(false)), S_OK);
    Do(d, u"Add", {Str(u"Name"), Str(u"value")});
    Do(d, u"Add", {I4(0), R8(2.5)});
    Do(d, u"Add", {Bool(true), DateValue(45000.25)});
    Do(d, u"Add", {R8(-1), Variant(VariantNull())});
    Do(d, u"Add", {Str(u"list"), Obj(inner->dispatch())});
    Do(d, u"Add", {Str(u"empty"), Variant()});
}

void ExpectFilledDictionary(IDispatch* d) {
    EXPECT_FALSE(Get(d, u"ArrayMode").boolVal);
    EXPECT_EQ(
        ShowArray(Get(d, u"Keys")),
        (std::vector<std::string>{"\"Name\"", "3:0", "11:True", "5:-1", "\"list\"", "\"empty\""}));
    const std::vector<std::string> items = ShowArray(Get(d, u"Items"));
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0], "\"value\"");
    EXPECT_EQ(items[1], "5:2.5");
    EXPECT_EQ(items[2].substr(0, 2), "7:");
    EXPECT_EQ(items[3], "Null");
    EXPECT_EQ(items[4], "Object");
    EXPECT_EQ(items[5], "Empty");
    Variant list = Get(d, u"Item", {Str(u"list")});
    ASSERT_EQ(list.vt, VT_DISPATCH);
    EXPECT_EQ(Show(Get(list.pdispVal, u"Item", {I4(0)})), "\"in list\"");
}

TEST_F(CollectionPersistenceTest, DictionaryThroughAFileAndThroughItsByteArray) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    ComPtr<DictionaryObject> saved = NewObject<DictionaryObject>();
    FillDictionary(saved->dispatch());
    const Variant path = Str(folder.File("dict.bin"));
    Do(saved->dispatch(), u"Save", {path});

    ComPtr<DictionaryObject> fromFile = NewObject<DictionaryObject>();
    Do(fromFile->dispatch(), u"Load", {path});
    ExpectFilledDictionary(fromFile->dispatch());

    Variant body = Get(saved->dispatch(), u"Item");
    ASSERT_EQ(body.vt, VT_ARRAY | VT_UI1);
    ComPtr<DictionaryObject> fromBytes = NewObject<DictionaryObject>();
    Do(fromBytes->dispatch(), u"Load", {body});
    ExpectFilledDictionary(fromBytes->dispatch());
}

TEST_F(CollectionPersistenceTest, SaveLoadSaveGivesIdenticalBytes) {
    ComPtr<IClassFactory> factory;
    CLSID clsid;
    ASSERT_EQ(DefineStructType(u"Point", u"x, y, label", &factory, &clsid), S_OK);

    auto dictionary = [] {
        ComPtr<DictionaryObject> d = NewObject<DictionaryObject>();
        FillDictionary(d->dispatch());
        return ComPtr<IDispatch>(d->dispatch());
    };
    auto queue = [] {
        ComPtr<QueueObject> q = NewObject<QueueObject>();
        Do(q->dispatch(), u"Split", {Str(u"a,b,,c")});
        Do(q->dispatch(), u"AddHead", {I4(-5)});
        return ComPtr<IDispatch>(q->dispatch());
    };
    auto list = [] {
        ComPtr<ListObject> l = NewObject<ListObject>();
        Do(l->dispatch(), u"Add", {R8(1.25)});
        Do(l->dispatch(), u"Add", {Obj(NewObject<QueueObject>()->dispatch())});
        Do(l->dispatch(), u"Add", {Str(u"")});
        return ComPtr<IDispatch>(l->dispatch());
    };
    auto point = [&factory] {
        ComPtr<IDispatch> p;
        EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, p.out_void()), S_OK);
        EXPECT_EQ(PutName(p.get(), u"x", kPut, {}, I4(3)), S_OK);
        EXPECT_EQ(PutName(p.get(), u"Label", kPut, {}, Str(u"here")), S_OK);
        return p;
    };
    auto fresh = [&factory](const CLSID& id) {
        ComPtr<IDispatch> object;
        if (id == clsid::Dictionary)
            object = ComPtr<IDispatch>(NewObject<DictionaryObject>()->dispatch());
        if (id == clsid::Queue) object = ComPtr<IDispatch>(NewObject<QueueObject>()->dispatch());
        if (id == clsid::List) object = ComPtr<IDispatch>(NewObject<ListObject>()->dispatch());
        if (!object) {
            EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, object.out_void()), S_OK);
        }
        return object;
    };
    struct Case {
        const char* what;
        std::function<ComPtr<IDispatch>()> make;
        CLSID clsid;
    } cases[] = {
        {"dictionary", dictionary, clsid::Dictionary},
        {"queue", queue, clsid::Queue},
        {"list", list, clsid::List},
        {"struct", point, clsid},
    };
    for (const Case& c : cases) {
        ComPtr<IDispatch> original = c.make();
        const std::vector<uint8_t> first = SavedBytes(original.get());
        ASSERT_FALSE(first.empty()) << c.what;
        ComPtr<IDispatch> copy = fresh(c.clsid);
        Do(copy.get(), u"Load", {BytesValue(first)});
        EXPECT_EQ(SavedBytes(copy.get()), first) << c.what;

        // GetClassID names the class the record will carry.
        ComPtr<IPersistStream> persist;
        ASSERT_EQ(original->QueryInterface(IPersistStream::iid, persist.out_void()), S_OK);
        CLSID id;
        ASSERT_EQ(persist->GetClassID(&id), S_OK);
        EXPECT_EQ(id, c.clsid) << c.what;
    }
}

TEST_F(CollectionPersistenceTest, BodiesHaveTheDocumentedShape) {
    // Queue: values then the end marker; the serialized form is the same body.
    ComPtr<QueueObject> q = NewObject<QueueObject>();
    Do(q->dispatch(), u"AddTail", {I2(7)});
    const std::vector<uint8_t> queueBody = BytesOf(Get(q->dispatch(), u"Item"));
    EXPECT_EQ(queueBody, (std::vector<uint8_t>{VT_I2, 0, 7, 0, 0xFF, 0xFF}));
    EXPECT_EQ(SavedBytes(q->dispatch()), queueBody);

    // Dictionary: the ArrayMode byte first.
    ComPtr<DictionaryObject> d = NewObject<DictionaryObject>();
    EXPECT_EQ(BytesOf(Get(d->dispatch(), u"Item")), (std::vector<uint8_t>{1, 0xFF, 0xFF}));

    // Struct: exactly one value per slot, no end marker; Item(-1) is the body.
    ComPtr<IClassFactory> factory;
    CLSID clsid;
    ASSERT_EQ(DefineStructType(u"Pair", u"a,b", &factory, &clsid), S_OK);
    ComPtr<IDispatch> pair;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, pair.out_void()), S_OK);
    ASSERT_EQ(PutName(pair.get(), u"b", kPut, {}, I2(1)), S_OK);
    EXPECT_EQ(BytesOf(Get(pair.get(), u"Item")),
              (std::vector<uint8_t>{VT_EMPTY, 0, VT_I2, 0, 1, 0}));

    // Loading overwrites every slot; data for fewer slots fails after the
    // slots it did hold.
    ComPtr<IDispatch> other;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, other.out_void()), S_OK);
    ASSERT_EQ(PutName(other.get(), u"a", kPut, {}, Str(u"old")), S_OK);
    Do(other.get(), u"Load", {Get(pair.get(), u"Item")});
    EXPECT_EQ(Show(Get(other.get(), u"a")), "Empty");
    EXPECT_EQ(Show(Get(other.get(), u"b")), "2:1");
    EXPECT_TRUE(FAILED(
        CallName(other.get(), u"Load", kMethod, {BytesValue({VT_I2, 0, 9, 0, 0xFF, 0xFF})})));
    EXPECT_EQ(Show(Get(other.get(), u"a")), "2:9");
}

TEST_F(CollectionPersistenceTest, LoadingAddsToTheCollection) {
    ComPtr<QueueObject> q = NewObject<QueueObject>();
    Do(q->dispatch(), u"Split", {Str(u"a,b")});
    Variant body = Get(q->dispatch(), u"Item");
    Do(q->dispatch(), u"Load", {body});
    EXPECT_EQ(TextOf(Get(q->dispatch(), u"Join")), u"a,b,a,b");

    ComPtr<ListObject> l = NewObject<ListObject>();
    Do(l->dispatch(), u"Add", {I4(1)});
    Do(l->dispatch(), u"Load", {BytesValue(SavedBytes(l->dispatch()))});
    EXPECT_EQ(TextOf(Get(l->dispatch(), u"Join")), u"1,1");

    // The dictionary overwrites equal keys and takes ArrayMode from the data.
    ComPtr<DictionaryObject> source = NewObject<DictionaryObject>();
    Do(source->dispatch(), u"Add", {Str(u"K"), I4(2)});
    ASSERT_EQ(PutName(source->dispatch(), u"ArrayMode", kPut, {}, Bool(false)), S_OK);
    ComPtr<DictionaryObject> target = NewObject<DictionaryObject>();
    Do(target->dispatch(), u"Add", {Str(u"k"), I4(1)});
    Do(target->dispatch(), u"Add", {Str(u"other"), I4(0)});
    Do(target->dispatch(), u"Load", {Get(source->dispatch(), u"Item")});
    EXPECT_EQ(TextOf(Get(target->dispatch(), u"Join")), u"k=2,other=0");
    EXPECT_FALSE(Get(target->dispatch(), u"ArrayMode").boolVal);
}

TEST_F(CollectionPersistenceTest, BadKeysInTheDataFailTheLoadAndKeepWhatWasRead) {
    Variant error;
    error.vt = VT_ERROR;
    Variant array;
    VariantFromBytes("ab", 2, &array);
    for (const Variant& badKey : {error, array}) {
        ComPtr<IStream> stream;
        ASSERT_EQ(CreateMemoryStream(stream.out()), S_OK);
        const uint8_t mode = 1;
        ASSERT_EQ(stream->Write(&mode, 1, nullptr), S_OK);
        ASSERT_EQ(WriteValue(stream.get(), Str(u"good")), S_OK);
        ASSERT_EQ(WriteValue(stream.get(), I4(1)), S_OK);
        ASSERT_EQ(WriteValue(stream.get(), badKey), S_OK);
        ASSERT_EQ(WriteValue(stream.get(), I4(2)), S_OK);
        ASSERT_EQ(WriteEndMarker(stream.get()), S_OK);
        Variant bytes;
        ASSERT_EQ(MemoryStreamBytes(stream.get(), &bytes), S_OK);

        ComPtr<DictionaryObject> d = NewObject<DictionaryObject>();
        EXPECT_EQ(CallName(d->dispatch(), u"Load", kMethod, {bytes}), E_INVALIDARG);
        EXPECT_EQ(TextOf(Get(d->dispatch(), u"Join")), u"good=1");
    }

    // Truncated data: the entries before the cut stay.
    ComPtr<QueueObject> q = NewObject<QueueObject>();
    Do(q->dispatch(), u"Split", {Str(u"x,y")});
    std::vector<uint8_t> body = BytesOf(Get(q->dispatch(), u"Item"));
    body.resize(body.size() - 4);
    ComPtr<QueueObject> partial = NewObject<QueueObject>();
    EXPECT_TRUE(FAILED(CallName(partial->dispatch(), u"Load", kMethod, {BytesValue(body)})));
    EXPECT_EQ(TextOf(Get(partial->dispatch(), u"Join")), u"x");
}

TEST_F(CollectionPersistenceTest, RepeatedObjectsNeedBackReferences) {
    ComPtr<DictionaryObject> d = NewObject<DictionaryObject>();
    IDispatch* dd = d->dispatch();
    Do(dd, u"Add", {Str(u"self"), Obj(dd)});
    ComPtr<ListObject> shared = NewObject<ListObject>();
    Do(dd, u"Add", {Str(u"one"), Obj(shared->dispatch())});
    Do(dd, u"Add", {Str(u"two"), Obj(shared->dispatch())});

    ExcepRecord excep;
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(stream.out()), S_OK);
    Variant target;
    target.vt = VT_UNKNOWN;
    target.punkVal = stream.get();
    stream->AddRef();
    EXPECT_EQ(CallName(dd, u"Save", kMethod, {target, I2(3)}, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.description(), u"Duplicate object.");

    const std::vector<uint8_t> body = SavedBytes(dd, 7);
    ComPtr<DictionaryObject> loaded = NewObject<DictionaryObject>();
    IDispatch* ld = loaded->dispatch();
    Do(ld, u"Load", {BytesValue(body)});
    Variant one = Get(ld, u"Item", {Str(u"one")});
    Variant two = Get(ld, u"Item", {Str(u"two")});
    ASSERT_EQ(one.vt, VT_DISPATCH);
    EXPECT_EQ(one.pdispVal, two.pdispVal);  // one object, referenced twice
    Variant self = Get(ld, u"Item", {Str(u"self")});
    ASSERT_EQ(self.vt, VT_DISPATCH);
    Variant inner = Get(self.pdispVal, u"Item", {Str(u"self")});
    EXPECT_EQ(inner.pdispVal, self.pdispVal);  // the saved dictionary refers to itself
    // Break the cycles so that the objects go.
    Do(self.pdispVal, u"RemoveAll");
    Do(dd, u"RemoveAll");
}

TEST_F(CollectionPersistenceTest, ObjectsNeedTheObjectFlag) {
    ComPtr<ListObject> l = NewObject<ListObject>();
    Do(l->dispatch(), u"Add", {I4(1)});
    Do(l->dispatch(), u"Add", {Str(u"plain")});
    EXPECT_FALSE(SavedBytes(l->dispatch(), 0).empty());  // plain values save under flags 0

    Do(l->dispatch(), u"Add", {Obj(NewObject<QueueObject>()->dispatch())});
    ExcepRecord excep;
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(stream.out()), S_OK);
    Variant target;
    target.vt = VT_UNKNOWN;
    target.punkVal = stream.get();
    stream->AddRef();
    const HRESULT hr = CallName(l->dispatch(), u"Save", kMethod, {target, I2(0)}, nullptr, &excep);
    // A Windows status reaches the script as an exception carrying it.
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_ACCESSDENIED);
}

// Two collections that hold each other, saved from two threads at once:
// each writes the other from a copy, never holding its own lock while the
// other's is wanted, so neither thread waits for the other for ever.
TEST_F(CollectionPersistenceTest, CollectionsHoldingEachOtherSaveFromTwoThreads) {
    ComPtr<DictionaryObject> dictionary = NewObject<DictionaryObject>();
    ComPtr<ListObject> list = NewObject<ListObject>();
    ComPtr<QueueObject> queue = NewObject<QueueObject>();
    ASSERT_EQ(dictionary->SetString(u"list", Variant(VariantFromDispatch(list->dispatch()))), S_OK);
    ASSERT_EQ(list->Add(Variant(VariantFromDispatch(queue->dispatch()))), S_OK);
    ASSERT_EQ(queue->AddTail(Variant(VariantFromDispatch(dictionary->dispatch()))), S_OK);

    auto saveRepeatedly = [](IPersistStream* object, size_t* sizes) {
        for (int i = 0; i < 200; ++i) {
            Variant bytes;
            if (SUCCEEDED(SaveObjectBodyToBytes(object, &bytes))) *sizes += BytesOf(bytes).size();
        }
    };
    size_t sizes[3] = {0, 0, 0};
    std::thread first(saveRepeatedly, static_cast<IPersistStream*>(dictionary.get()), &sizes[0]);
    std::thread second(saveRepeatedly, static_cast<IPersistStream*>(list.get()), &sizes[1]);
    std::thread third(saveRepeatedly, static_cast<IPersistStream*>(queue.get()), &sizes[2]);
    first.join();
    second.join();
    third.join();
    for (size_t size : sizes) EXPECT_GT(size, 0u);

    // The ring is broken by hand: the objects hold each other.
    queue->RemoveAll();
}

}  // namespace
}  // namespace tarnix
