// The error trace object: timestamped UTF-16 log lines.

#include "library/error_trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "automation/library_ids.h"
#include "platform/datetime.h"
#include "support/dispatch_call.h"

namespace tarnix {
namespace {

using namespace testing_support;

// The clock the traces under test read: a fixed instant that tests move.
SYSTEMTIME g_now;

SYSTEMTIME TestClock() {
    return g_now;
}

void SetNow(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    g_now = SYSTEMTIME{WORD(year),   WORD(month),  0,       WORD(day), WORD(hour),
                       WORD(minute), WORD(second), WORD(ms)};
}

class ErrorTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNow(2026, 3, 7, 9, 5, 3, 250);
        trace_ = NewObject<ErrorTraceObject>(&TestClock);
    }

    std::u16string ReadAll() {
        BSTR text = nullptr;
        EXPECT_EQ(trace_->ReadAll(&text), S_OK);
        // The log is whole UTF-16 code units.
        EXPECT_EQ(SysStringByteLen(text) % 2, 0u);
        std::u16string result(BstrView(text));
        SysFreeString(text);
        return result;
    }

    HRESULT WriteViaDispatch(std::vector<Variant> args) {
        return Call(trace_->dispatch(), IdOf(trace_->dispatch(), u"write"), DISPATCH_METHOD,
                    std::move(args));
    }

    ComPtr<ErrorTraceObject> trace_;
};

TEST_F(ErrorTraceTest, LinePrefixIsMonthDayAndUtcTimeWithoutYear) {
    ASSERT_EQ(trace_->WriteText(u"first"), S_OK);
    SetNow(2027, 12, 31, 23, 59, 58);
    ASSERT_EQ(trace_->WriteText(u"second"), S_OK);
    EXPECT_EQ(ReadAll(), u"03-07 09:05:03 first\r\n12-31 23:59:58 second\r\n");
}

TEST_F(ErrorTraceTest, EmptyNullAndEmbeddedNullTexts) {
    ASSERT_EQ(WriteViaDispatch({Str(u"")}), S_OK);
    VARIANT nullText;
    VariantInit(&nullText);
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    ASSERT_EQ(WriteViaDispatch({Variant(nullText)}), S_OK);
    const std::u16string withNulls(u"a\0b\0", 4);
    ASSERT_EQ(WriteViaDispatch({Str(withNulls)}), S_OK);

    const std::u16string prefix = u"03-07 09:05:03 ";
    EXPECT_EQ(ReadAll(), prefix + u"\r\n" + prefix + u"\r\n" + prefix + withNulls + u"\r\n");
}

TEST_F(ErrorTraceTest, WriteNeedsItsArgument) {
    EXPECT_EQ(WriteViaDispatch({}), DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(WriteViaDispatch({Missing()}), DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(WriteViaDispatch({Str(u"a"), Str(u"b")}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(ReadAll(), u"");
}

TEST_F(ErrorTraceTest, NonTextArgumentIsWrittenAsItsText) {
    ASSERT_EQ(WriteViaDispatch({I4(42)}), S_OK);
    EXPECT_EQ(ReadAll(), u"03-07 09:05:03 42\r\n");
}

TEST_F(ErrorTraceTest, ReadAllLeavesLaterLinesAppending) {
    ASSERT_EQ(trace_->WriteText(u"one"), S_OK);
    EXPECT_EQ(ReadAll(), u"03-07 09:05:03 one\r\n");
    ASSERT_EQ(trace_->WriteText(u"two"), S_OK);
    EXPECT_EQ(ReadAll(), u"03-07 09:05:03 one\r\n03-07 09:05:03 two\r\n");
    EXPECT_EQ(ReadAll(), u"03-07 09:05:03 one\r\n03-07 09:05:03 two\r\n");
}

TEST_F(ErrorTraceTest, ClearLeavesExactlyTheNoticeLine) {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(trace_->WriteText(u"some error text"), S_OK);
    SetNow(2026, 11, 2, 14, 0, 9);
    Variant result;
    ASSERT_EQ(
        Call(trace_->dispatch(), IdOf(trace_->dispatch(), u"CLEAR"), DISPATCH_METHOD, {}, &result),
        S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
    EXPECT_EQ(ReadAll(), u"11-02 14:00:09 The log was cleared.\r\n");
    ASSERT_EQ(trace_->WriteText(u"after"), S_OK);
    EXPECT_EQ(ReadAll(), u"11-02 14:00:09 The log was cleared.\r\n11-02 14:00:09 after\r\n");
}

TEST_F(ErrorTraceTest, ReadAllThroughDispatchIsOneString) {
    ASSERT_EQ(trace_->WriteText(u"x"), S_OK);
    Variant result;
    ASSERT_EQ(Call(trace_->dispatch(), 4, DISPATCH_METHOD, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(TextOf(result), u"03-07 09:05:03 x\r\n");
}

TEST_F(ErrorTraceTest, StartTimeIsTheUtcCreationTimeInWholeSeconds) {
    DATE expected = 0;
    ASSERT_TRUE(DateFromParts(2026, 3, 7, 9, 5, 3, &expected));
    SetNow(2030, 1, 1, 0, 0, 0);  // later clock readings do not move it
    Variant result;
    ASSERT_EQ(Call(trace_->dispatch(), IdOf(trace_->dispatch(), u"StartTime"), DISPATCH_PROPERTYGET,
                   {}, &result),
              S_OK);
    ASSERT_EQ(result.vt, VT_DATE);
    EXPECT_EQ(result.date, expected);
}

TEST_F(ErrorTraceTest, NameIsWhatTheHostSet) {
    const DISPID name = IdOf(trace_->dispatch(), u"name");
    Variant result;
    ASSERT_EQ(Call(trace_->dispatch(), name, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(TextOf(result), u"");
    trace_->SetName(u"/srv/scripts/job.vbs");
    result.Clear();
    ASSERT_EQ(Call(trace_->dispatch(), name, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(TextOf(result), u"/srv/scripts/job.vbs");
    // Scripts cannot rename a trace.
    EXPECT_NE(Put(trace_->dispatch(), name, DISPATCH_PROPERTYPUT, {}, Str(u"x")), S_OK);
}

TEST_F(ErrorTraceTest, AnswersItsInterfaceAndMemberNumbers) {
    ComPtr<IUnknown> own;
    EXPECT_EQ(trace_->QueryInterface(iid::IErrorTrace, own.out_void()), S_OK);
    const std::pair<const char16_t*, DISPID> members[] = {
        {u"Name", 1}, {u"StartTime", 2}, {u"Write", 3}, {u"ReadAll", 4}, {u"Clear", 5}};
    for (const auto& [memberName, id] : members) {
        HRESULT status = E_FAIL;
        EXPECT_EQ(IdOf(trace_->dispatch(), memberName, &status), id) << id;
        EXPECT_EQ(status, S_OK);
    }
}

TEST(ErrorTraceSystemClockTest, PrefixFollowsTheCurrentUtcTime) {
    auto trace = NewObject<ErrorTraceObject>();
    const SYSTEMTIME before = NowUtc();
    ASSERT_EQ(trace->WriteText(u"now"), S_OK);
    const SYSTEMTIME after = NowUtc();
    BSTR text = nullptr;
    ASSERT_EQ(trace->ReadAll(&text), S_OK);
    const std::u16string line(BstrView(text));
    SysFreeString(text);

    auto prefixOf = [](const SYSTEMTIME& t) {
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%02d-%02d %02d:%02d:%02d ", t.wMonth, t.wDay, t.wHour,
                 t.wMinute, t.wSecond);
        return std::u16string(buffer, buffer + 15);
    };
    const std::u16string got = line.substr(0, 15);
    EXPECT_TRUE(got == prefixOf(before) || got == prefixOf(after))
        << std::string(got.begin(), got.end());
    EXPECT_EQ(line.substr(15), u"now\r\n");
}

// Writers on many threads: every line arrives whole, none is lost, and each
// thread's lines keep their order.
TEST(ErrorTraceConcurrencyTest, LinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    auto trace = NewObject<ErrorTraceObject>();
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i) {
                const std::string s = "writer " + std::to_string(t) + " line " + std::to_string(i) +
                                      " " + std::string(t * 7 % 40, 'x');
                const std::u16string text(s.begin(), s.end());
                if (trace->WriteText(text) != S_OK) return;
            }
        });
    }
    go = true;
    for (auto& w : writers) w.join();

    BSTR all = nullptr;
    ASSERT_EQ(trace->ReadAll(&all), S_OK);
    const std::u16string log(BstrView(all));
    SysFreeString(all);

    std::vector<int> next(kThreads, 0);
    int count = 0;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find(u"\r\n", start);
        ASSERT_NE(end, std::u16string::npos) << "unterminated last line";
        const std::u16string line16 = log.substr(start, end - start);
        const std::string line(line16.begin(), line16.end());
        start = end + 2;
        ++count;

        ASSERT_GE(line.size(), 15u) << line;
        ASSERT_EQ(line.substr(2, 1) + line.substr(5, 1) + line.substr(8, 1) + line.substr(11, 1) +
                      line.substr(14, 1),
                  "- :: ")
            << line;
        int t = -1, i = -1;
        char tail[64] = {};
        ASSERT_GE(sscanf(line.c_str() + 15, "writer %d line %d %63s", &t, &i, tail), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]) << line;
        next[t] = i + 1;
        const std::string expected = "writer " + std::to_string(t) + " line " + std::to_string(i) +
                                     " " + std::string(t * 7 % 40, 'x');
        ASSERT_EQ(line.substr(15), expected);
    }
    EXPECT_EQ(count, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << t;
}

}  // namespace
}  // namespace tarnix
