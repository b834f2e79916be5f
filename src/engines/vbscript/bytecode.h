#pragma once
// The compiled form of a script: instructions, functions, classes and the
// global table they share. One engine holds one Runtime; every parsed text
// adds functions and global entries to it.

#include <algorithm>
#include <iterator>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/bstr.h"
#include "automation/dispatch.h"
#include "automation/variant.h"
#include "engines/vbscript/ast.h"

namespace tarnix::vbs {

enum class Opc : uint8_t {
    kStmt,          // statement start: interrupt check, resume point
    kConst,         // push constants[a]
    kMissing,       // push the missing-argument marker
    kLoad,          // push value of variable (scope, a)
    kStore,         // pop into variable (scope, a); b = AssignMode
    kRef,           // push a reference to variable (scope, a) for a ByRef argument
    kCallVar,       // variable/procedure (scope, a) with b arguments: call, index, default member
    kRefIndexed,    // as kCallVar, but an array element is pushed as a reference
    kStoreIndexed,  // (scope, a)(args) = value; b = mode << kModeShift | argc
    kGetMember,     // obj.names[a] with b arguments (a is also the call site's cache)
    kPutMember,     // obj.names[a](args) = value; b as for kStoreIndexed
    kCallValue,     // value(b args); a = kAsReference: an element as a reference
    kPutValue,      // value(args) = value; b as for kStoreIndexed
    kBuiltin,       // builtins[a] with b arguments
    kNew,           // New class (global entry a)
    kMe,
    kUnary,      // b = Op
    kBinary,     // b = Op
    kJump,       // to a
    kJumpFalse,  // pop; to a when false (Null counts as false)
    kJumpTrue,   // pop; to a when true
    kPop,
    kReturn,
    kForPrep,      // top: must be numeric (limit or step)
    kForCheck,     // pop counter, limit, step; to a when the loop is over
    kForStep,      // counter (scope, a) += step (slot b + 1); push whether it is within
                   // the limit (slot b)
    kForEachInit,  // pop collection into slots b, b+1
    kForEachNext,  // push next element of slots b, b+1, or jump to a
    kOnError,      // b: 1 Resume Next, 0 GoTo 0
    kErase,        // variable (scope, a)
    kReDim,        // variable (scope, a); b = dims | kPreserveFlag
    kDimArray,     // variable (scope, a); b = dims (fixed size)
    kAppend,       // variable (scope, a) = variable & pop(): grows the string in place;
                   // with b pieces: joins the top b values onto it and goes on to the
                   // kJump that follows, or drops them and skips that jump
    kRaise,        // runtime error a
};

// kOuter: a local of the procedure that called Eval/Execute.
enum class Scope : uint8_t { kNone, kLocal, kGlobal, kMember, kOuter };

enum AssignMode : uint16_t { kLet = 0, kSet = 1, kRaw = 2 };
constexpr uint16_t kPreserveFlag = 0x8000;
constexpr uint16_t kModeShift = 14;     // kPutMember/kPutValue/kStoreIndexed: mode << 14 | argc
constexpr int32_t kAsReference = 1;     // kCallValue a: push an array element as a reference
constexpr int32_t kNumericOperand = 1;  // kBinary a: one side is a numeric literal or Const
constexpr uint16_t kArgMask = 0x3FFF;
// kGetMember b: keep the object under the result and give an element of an
// array field by reference (obj.f(i)(j) = v stores into the field's array).
constexpr uint16_t kMemberElementRef = 0x8000;

struct Instr {
    Opc op;
    Scope scope;
    uint16_t b;
    int32_t a;
};

struct ClassInfo;

// What a member call site learnt last time: the member of a script class,
// or the DISPID a host object's type gave for the name.
struct MemberCache {
    const ClassInfo* cls = nullptr;
    int member = -1;
    ComPtr<ITypeInfo> typeInfo;
    DISPID id = DISPID_UNKNOWN;
};

// The statement position of the instructions from ip on (up to the next mark).
struct PosMark {
    uint32_t ip = 0;
    Pos pos;
};

struct Function {
    std::u16string name;
    ProcKind kind = ProcKind::kSub;
    bool isGlobalCode = false;  // top-level code of one text
    bool isDynamic = false;     // Eval/Execute text: errors point at the caller
    bool isPublic = true;
    bool optionExplicit = false;
    std::vector<bool> byRef;  // per parameter
    int paramCount = 0;
    int slotCount = 0;                      // parameters + locals + temporaries
    int returnSlot = -1;                    // Function / Property Get result
    std::vector<std::u16string> slotNames;  // for Eval inside a procedure
    std::vector<Instr> code;
    std::vector<PosMark> positions;  // ascending ip: where each run of instructions stands
    std::vector<Variant> constants;
    std::vector<Bstr> names;                // member names (BSTRs: hosts may read their length)
    std::vector<MemberCache> memberCaches;  // one per member call site (= names index)
    ClassInfo* cls = nullptr;
    uint32_t startLine = 0;                  // ParseScriptText's starting line
    const std::u16string* source = nullptr;  // the parsed text (for error line texts)

    // The statement position of instruction ip.
    Pos PositionOf(size_t ip) const {
        auto after = std::upper_bound(positions.begin(), positions.end(), ip,
                                      [](size_t i, const PosMark& m) { return i < m.ip; });
        return after == positions.begin() ? Pos{} : std::prev(after)->pos;
    }
};

struct ClassMember {
    enum Kind : uint8_t { kField, kMethod, kProperty };
    std::u16string name;
    Kind kind = kField;
    bool isPublic = true;
    int field = -1;
    std::vector<int32_t> dims;  // array field bounds
    bool isArray = false;
    Function* method = nullptr;
    Function* get = nullptr;
    Function* let = nullptr;
    Function* set = nullptr;
};

struct ClassInfo {
    std::u16string name;
    std::vector<ClassMember> members;
    int defaultMember = -1;
    int fieldCount = 0;
    Function* initialize = nullptr;
    Function* terminate = nullptr;

    int Find(std::u16string_view name) const;
};

enum class GlobalKind : uint8_t {
    kUnresolved,  // referenced before (or without) a declaration
    kVariable,
    kConst,
    kProc,
    kClass,
    kNamedItem,
    kHostMember,  // a member of a named item added with SCRIPTITEM_GLOBALMEMBERS
};

struct GlobalEntry {
    std::u16string name;
    GlobalKind kind = GlobalKind::kUnresolved;
    Variant value;  // variable, constant, or the fetched named item
    Function* proc = nullptr;
    ClassInfo* cls = nullptr;
    bool itemFetched = false;
    bool isPrivate = false;
    int memberSource = -1;  // kHostMember: index in Runtime::memberSources
    DISPID memberId = DISPID_UNKNOWN;
};

// Elements in fixed blocks: they never move once made, and indexing costs
// two loads (the globals are read on every access to a global variable).
template <typename T>
class BlockVector {
public:
    T& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const T& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    size_t size() const { return size_; }
    T& back() { return (*this)[size_ - 1]; }
    T& emplace_back() {
        if ((size_ & kMask) == 0) blocks_.push_back(std::make_unique<T[]>(kMask + 1));
        ++size_;
        return back();
    }

private:
    static constexpr size_t kShift = 6;
    static constexpr size_t kMask = (size_t(1) << kShift) - 1;
    std::vector<std::unique_ptr<T[]>> blocks_;
    size_t size_ = 0;
};

// Global names -> entries; entries never move (references point into them).
class GlobalTable {
public:
    // Index of the entry for name, created unresolved when missing.
    int Intern(std::u16string_view name);
    int Find(std::u16string_view name) const;  // -1 when missing
    GlobalEntry& at(int index) { return entries_[size_t(index)]; }
    size_t size() const { return entries_.size(); }

private:
    BlockVector<GlobalEntry> entries_;
    std::unordered_map<std::u16string, int> index_;  // folded names
};

// Folds a name for table keys.
std::u16string FoldName(std::u16string_view name);

// A readable listing of a function's instructions (for debugging).
std::string Disassemble(const Function& fn);

}  // namespace tarnix::vbs
