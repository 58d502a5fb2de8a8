// The debug channel against a simulated viewer: packet bytes, the first-use
// search, switching categories, the sections list and the life cycle of
// "General". The same cases pass on Linux and under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "diag/ErrorFixture.h"
#include "diag/uDebug.h"
#include "diag/uDebugPacket.h"
#include "diag/uError.h"

namespace zv {
namespace {

// Reads four bytes as a little-endian 32-bit value: the loop starts at the highest byte and shifts
// each lower one in, so bytes 01 02 00 00 give 0x0201 = 513. It does no bounds check, so at + 4
// must not exceed the packet size.
std::int32_t Int32At(const std::vector<std::uint8_t>& p, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[at + i];
  return static_cast<std::int32_t>(v);
}

// The layout checked below is an int32 zero at 0, sender at 4, type at 8 and text length n at 12.
// The time as a double sits at 16, the 16-byte reference at 24, and the extra length m at 40. Text
// starts at 44, extra data follows it, and five zero bytes close the packet.
TEST(DebugPacket, LayoutOfEveryField) {
  struct Case {
    const char* name;
    std::int32_t sender;
    std::int32_t type;
    std::string text;
    std::vector<std::uint8_t> extra;
  } cases[] = {
      {"empty text", 0, dmtError, "", {}},
      {"text and extra data", 2, 42, "ab\r\nc", {0xFE, 0x00, 0x7F}},
      {"channel packet", kChannelSender, dmtSessionStart, "C:\\P\\prog.exe", {}},
  };
  // A time with milliseconds gives the stored double a fractional part, so a truncated or rounded
  // copy would not compare equal.
  const double time = ZvEncodeOleDate({2026, 12, 15, 7, 31, 17, 500});
  for (const Case& c : cases) {
    TZvDebugMessageDesc desc;
    desc.MsgType = c.type;
    desc.Text = c.text;
    desc.ExtraData = c.extra;
    // Distinct bytes 0xA0, 0xA1 and so on make a shifted or reordered copy of the reference fail
    // the comparison at bytes 24 to 40.
    for (std::size_t i = 0; i < desc.Reference.size(); ++i)
      desc.Reference[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::vector<std::uint8_t> p = ZvBuildDebugPacket(c.sender, desc, time);
    const std::size_t n = c.text.size(), m = c.extra.size();
    // 44 header bytes plus the text, the extra data and the five trailing zeros; for the second
    // case that is 49 + 5 + 3 = 57.
    ASSERT_EQ(p.size(), 49 + n + m) << c.name;
    EXPECT_EQ(Int32At(p, 0), 0) << c.name;
    EXPECT_EQ(Int32At(p, 4), c.sender) << c.name;
    EXPECT_EQ(Int32At(p, 8), c.type) << c.name;
    EXPECT_EQ(Int32At(p, 12), static_cast<std::int32_t>(n)) << c.name;
    double stored;
    std::memcpy(&stored, &p[16], 8); // both builds are little-endian
    EXPECT_EQ(stored, time) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 24, p.begin() + 40),
              std::vector<std::uint8_t>(desc.Reference.begin(), desc.Reference.end()))
        << c.name;
    EXPECT_EQ(Int32At(p, 40), static_cast<std::int32_t>(m)) << c.name;
    EXPECT_EQ(std::string(p.begin() + 44, p.begin() + 44 + n), c.text) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 44 + n, p.begin() + 44 + n + m), c.extra)
        << c.name;
    // For the empty-text case these five zeros are bytes 44 to 48, right after the extra length.
    EXPECT_EQ(std::vector<std::uint8_t>(p.end() - 5, p.end()), std::vector<std::uint8_t>(5, 0))
        << c.name;

    // The reader must give back every field the builder wrote, so the two stay inverse to each
    // other.
    const auto back = ZvParseDebugPacket(p.data(), p.size());
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->Sender, c.sender);
    EXPECT_EQ(back->Time, time);
    EXPECT_EQ(back->Desc.Text, c.text);
    EXPECT_EQ(back->Desc.ExtraData, c.extra);
    EXPECT_EQ(back->Desc.Reference, desc.Reference);
  }
}

// The reader accepts only a packet whose size is exactly 49 plus the two declared lengths. Every
// shorter prefix and one extra byte are rejected.
TEST(DebugPacket, ReaderRejectsEveryTruncationAndEvilLengths) {
  TZvDebugMessageDesc desc;
  desc.MsgType = dmtError;
  desc.Text = "hello";
  desc.ExtraData = {1, 2};
  const std::vector<std::uint8_t> good = ZvBuildDebugPacket(1, desc, 1.0);
  // The good packet is 49 + 5 + 2 = 56 bytes, so prefixes of 0 to 55 bytes are tried.
  for (std::size_t len = 0; len < good.size(); ++len)
    EXPECT_FALSE(ZvParseDebugPacket(good.data(), len)) << len;
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(ZvParseDebugPacket(longer.data(), longer.size()));

  // Overwrites the little-endian text length at 12 and the extra length at 40, leaving the 56-byte
  // body as it is. Only pairs that add up to the 7 payload bytes should parse.
  auto withLengths = [&](std::uint32_t n, std::uint32_t m) {
    std::vector<std::uint8_t> p = good;
    for (int i = 0; i < 4; ++i) {
      p[12 + i] = static_cast<std::uint8_t>(n >> (8 * i));
      p[40 + i] = static_cast<std::uint8_t>(m >> (8 * i));
    }
    return ZvParseDebugPacket(p.data(), p.size());
  };
  EXPECT_TRUE(withLengths(5, 2));
  EXPECT_TRUE(withLengths(7, 0)); // the split between text and extra is free
  // 0xFFFFFFFF + 8 wraps to 7 in 32 bits, so the reader must not check the sum in 32-bit
  // arithmetic.
  EXPECT_FALSE(withLengths(0xFFFFFFFF, 8));
  EXPECT_FALSE(withLengths(8, 0xFFFFFFFF));
  // 0x80000000 + 0x80000007 is 0x100000007, which also wraps to 7. Each half alone is still far
  // beyond the packet.
  EXPECT_FALSE(withLengths(0x80000000u, 0x80000007u));
  EXPECT_FALSE(withLengths(6, 2));
}

// OLE dates count days from 1899-12-30, with the fraction as the time of day. 1900-01-01 is day 2,
// and 18:00 adds 0.75, giving 2.75.
TEST(DebugPacket, OleDates) {
  EXPECT_EQ(ZvEncodeOleDate({1899, 12, 30, 0, 0, 0, 0}), 0.0);
  EXPECT_EQ(ZvEncodeOleDate({1900, 1, 1, 18, 0, 0, 0}), 2.75);
  EXPECT_EQ(ZvEncodeOleDate({2000, 1, 1, 0, 0, 0, 0}), 36526.0);
  // 23:59:59.999 must decode back without rounding up into the next day.
  const TZvDateTimeParts t = ZvDecodeOleDate(ZvEncodeOleDate({2026, 12, 15, 23, 59, 59, 999}));
  EXPECT_EQ(t.Year, 2026);
  EXPECT_EQ(t.Month, 12);
  EXPECT_EQ(t.Day, 15);
  EXPECT_EQ(t.Hour, 23);
  EXPECT_EQ(t.Minute, 59);
  EXPECT_EQ(t.Second, 59);
  EXPECT_EQ(t.Millisecond, 999);
}

// A viewer in the same process: it attaches during the session start (or
// later, when told so), switches categories and records what it receives.
class TFakeViewer : public TZvDebugTransport {
public:
  // kViewer and kOtherViewer both pass IsViewerWindow; kNotAViewer does not. kClient is the
  // channel's own window.
  static constexpr TZvWindowHandle kViewer = 0x1000;
  static constexpr TZvWindowHandle kClient = 0x2000;
  static constexpr TZvWindowHandle kOtherViewer = 0x1001; // a second viewer window
  static constexpr TZvWindowHandle kNotAViewer = 0x6666;

  bool Running = true;          // FindViewer finds it
  bool AttachesInStart = true;  // answers the session start before returning
  TZvWindowHandle AttachAs = kViewer; // the window its attach names
  TZvDebuggerChannel* Channel = nullptr;
  // Counts FindViewer calls, which is how the tests see when a category searched.
  int Searches = 0;
  std::function<void()> OnSessionEnd;
  std::vector<TZvDebugPacket> Packets;
  std::function<void(const TZvDebugPacket&)> OnPacket;

  // Keeps the channel so that SendViewerMessage can answer it synchronously through
  // HandleClientMessage.
  TZvWindowHandle AllocateWindow(TZvDebuggerChannel& channel) override {
    Channel = &channel;
    return kClient;
  }
  void DestroyWindow(TZvWindowHandle) override {}
  TZvWindowHandle FindViewer() override {
    ++Searches;
    return Running ? kViewer : 0;
  }
  bool IsViewerWindow(TZvWindowHandle window) override {
    return window == kViewer || window == kOtherViewer;
  }
  // On a session start the fake attaches from inside this call, as the window in AttachAs, before
  // the channel's send returns. The session end only runs the test's hook.
  void SendViewerMessage(TZvWindowHandle viewer, std::uintptr_t wparam,
                         TZvWindowHandle client) override {
    EXPECT_EQ(viewer, kViewer);
    EXPECT_EQ(client, kClient);
    if (wparam == dvmSessionStart && AttachesInStart) {
      EXPECT_EQ(Channel->HandleClientMessage(dcmAttach, static_cast<std::intptr_t>(AttachAs)), 0);
    }
    if (wparam == dvmSessionEnd && OnSessionEnd) OnSessionEnd();
  }
  // Every sent packet goes through the same reader, so a malformed packet fails the test here.
  // ASSERT_TRUE then returns before recording it.
  void SendPacket(TZvWindowHandle viewer, const std::vector<std::uint8_t>& packet) override {
    EXPECT_EQ(viewer, kViewer);
    auto p = ZvParseDebugPacket(packet.data(), packet.size());
    ASSERT_TRUE(p);
    Packets.push_back(*p);
    if (OnPacket) OnPacket(*p);
  }
  bool StartProgram(const std::string&) override { return false; }
  void ProcessMessages() override {}
  std::string ProgramFileName() override { return "C:\\Apps\\client.exe"; }
  // A fixed clock lets tests compare packet times exactly, as the session-start test does with
  // 46006.5.
  double Now() override { return 46006.5; }

  // The texts of the error packets, as "sender:text".
  std::vector<std::string> Errors() const {
    // For example, an error "a1" sent by category number 1 becomes "1:a1".
    std::vector<std::string> out;
    for (const auto& p : Packets)
      if (p.Desc.MsgType == dmtError) out.push_back(std::to_string(p.Sender) + ":" + p.Desc.Text);
    return out;
  }
};

// Starts the process-wide diagnostics over a fake viewer for one test.
class DebugChannelTest : public ::testing::Test {
protected:
  // The channel is process-wide, so a leftover from another test would break the numbering.
  // Ownership of the fake passes to ZvDebugStartup, and only a raw pointer is kept.
  void SetUp() override {
    ASSERT_EQ(ZvDebuggerChannel(), nullptr) << "diagnostics already started";
    auto viewer = std::make_unique<TFakeViewer>();
    FViewer = viewer.get();
    ZvDebugStartup(std::move(viewer));
    FChannel = ZvDebuggerChannel();
    // This runs while the session start is still in progress, so every category is on before the
    // first message is sent.
    FViewer->OnPacket = [this](const TZvDebugPacket& p) {
      // A viewer that wants everything switches all listed categories on.
      if (p.Desc.MsgType == dmtSections && FEnableAllOnSections)
        for (std::size_t i = 0; i < FChannel->Debuggers().size(); ++i)
          FChannel->HandleClientMessage(dcmEnable, static_cast<std::intptr_t>(i));
    };
  }
  // Some tests shut down themselves, and a second shutdown is avoided by checking the channel
  // first.
  void TearDown() override {
    if (ZvDebuggerChannel()) ZvDebugShutdown();
  }

  TFakeViewer* FViewer = nullptr;
  TZvDebuggerChannel* FChannel = nullptr;
  bool FEnableAllOnSections = true;
};

// "General" is number 0 and Alpha number 1. Channel packets carry sender -1 and come before the
// first error.
TEST_F(DebugChannelTest, SessionStartSendsProgramPathAndSections) {
  TZvDebugger alpha("Alpha", "Alpha things");
  alpha.SendError("a1");
  ASSERT_EQ(FViewer->Packets.size(), 3u);
  EXPECT_EQ(FViewer->Packets[0].Sender, -1);
  EXPECT_EQ(FViewer->Packets[0].Desc.MsgType, dmtSessionStart);
  EXPECT_EQ(FViewer->Packets[0].Desc.Text, "C:\\Apps\\client.exe");
  EXPECT_EQ(FViewer->Packets[1].Sender, -1);
  EXPECT_EQ(FViewer->Packets[1].Desc.MsgType, dmtSections);
  EXPECT_EQ(FViewer->Packets[1].Desc.Text,
            "General=All nonspecific messages\r\nAlpha=Alpha things\r\n");
  EXPECT_EQ(FViewer->Packets[2].Time, 46006.5);
  EXPECT_EQ(FViewer->Errors(), std::vector<std::string>{"1:a1"});
}

// Alpha's first use finds no viewer, and it never searches again, even after the viewer runs.
// Beta's first use searches, starts a session and enables all listed categories, Alpha included.
TEST_F(DebugChannelTest, EachCategorySearchesOnlyAtItsFirstUse) {
  FViewer->Running = false;
  TZvDebugger alpha("Alpha", "A");
  alpha.SendError("early");
  alpha.SendError("early again");
  EXPECT_EQ(FViewer->Searches, 1);
  EXPECT_FALSE(alpha.FirstUse());

  FViewer->Running = true; // the viewer starts now
  alpha.SendError("late");
  EXPECT_EQ(FViewer->Searches, 1);
  EXPECT_TRUE(FViewer->Packets.empty());

  TZvDebugger beta("Beta", "B");
  beta.SendError("b");
  EXPECT_EQ(FViewer->Searches, 2);
  alpha.SendError("now enabled");
  EXPECT_EQ(FViewer->Errors(), (std::vector<std::string>{"2:b", "1:now enabled"}));
}

// The numbers are General 0, Alpha 1 and Beta 2, so disabling 2 silences only Beta.
TEST_F(DebugChannelTest, ViewerSwitchesCategoriesByNumber) {
  TZvDebugger alpha("Alpha", "A"), beta("Beta", "B");
  alpha.SendError("a1");
  beta.SendError("b1");
  EXPECT_EQ(FChannel->HandleClientMessage(dcmDisable, 2), 0);
  alpha.SendError("a2");
  beta.SendError("b2");
  // Numbers outside the list are ignored and still answered with 0.
  EXPECT_EQ(FChannel->HandleClientMessage(dcmEnable, 3), 0);
  EXPECT_EQ(FChannel->HandleClientMessage(dcmEnable, -1), 0);
  // Unknown message codes are answered with 1, unlike the known ones.
  EXPECT_EQ(FChannel->HandleClientMessage(3, 0), 1);
  EXPECT_EQ(FChannel->HandleClientMessage(0, 0), 1);
  EXPECT_EQ(FViewer->Errors(), (std::vector<std::string>{"1:a1", "2:b1", "1:a2"}));
  EXPECT_FALSE(beta.Enabled());

  // After a detach the channel is inactive and errors are dropped without a new search.
  EXPECT_EQ(FChannel->HandleClientMessage(dcmDetach, 0), 0);
  EXPECT_FALSE(FChannel->GetActive());
  alpha.SendError("after detach");
  EXPECT_EQ(FViewer->Errors().size(), 3u);
}

// An attach counts only from the window the session start is being sent to,
// while it handles it; any other attach is ignored but still answered 0.
TEST_F(DebugChannelTest, AttachOnlyFromTheViewerAskedDuringItsStart) {
  struct Case {
    const char* name;
    TZvWindowHandle attachAs;
    bool attached;
  } cases[] = {
      {"the asked viewer", TFakeViewer::kViewer, true},
      {"another viewer window", TFakeViewer::kOtherViewer, false},
      {"a window of another class", TFakeViewer::kNotAViewer, false},
  };
  for (const Case& c : cases) {
    FViewer->AttachAs = c.attachAs;
    // Each case runs a fresh session start, and the detach at its end clears the attach for the
    // next case.
    FChannel->StartDebugSession();
    EXPECT_EQ(FChannel->ViewerWnd(), c.attached ? TFakeViewer::kViewer : 0) << c.name;
    EXPECT_EQ(FChannel->HandleClientMessage(dcmDetach, 0), 0);
  }
  // Outside a session start nobody attaches, not even the viewer itself.
  for (TZvWindowHandle window : {TFakeViewer::kViewer, TFakeViewer::kOtherViewer}) {
    EXPECT_EQ(FChannel->HandleClientMessage(dcmAttach, static_cast<std::intptr_t>(window)), 0);
    EXPECT_FALSE(FChannel->GetActive()) << window;
  }
}

// Releasing Alpha (1) moves Beta from 2 to 1, yet no new sections list is sent, so the viewer's
// list is out of date.
TEST_F(DebugChannelTest, ReleasingACategoryShiftsLaterNumbers) {
  auto alpha = std::make_unique<TZvDebugger>("Alpha", "A");
  TZvDebugger beta("Beta", "B");
  beta.SendError("b1");
  const std::size_t packets = FViewer->Packets.size();
  alpha.reset();
  beta.SendError("b2");
  EXPECT_EQ(FViewer->Packets.size(), packets + 1); // no new sections list
  EXPECT_EQ(FViewer->Errors(), (std::vector<std::string>{"2:b1", "1:b2"}));
}

// A category created while a viewer is attached starts enabled and takes the next number, 2.
TEST_F(DebugChannelTest, CategoryMadeWhileAttachedStartsEnabled) {
  TZvDebugger alpha("Alpha", "A");
  alpha.SendError("a");
  TZvDebugger late("Late", "L");
  EXPECT_TRUE(late.Enabled());
  late.SendError("l");
  EXPECT_EQ(FViewer->Errors().back(), "2:l");
  // The viewer does not learn its name: the one sections list is older.
  std::vector<std::string> sections;
  for (const auto& p : FViewer->Packets)
    if (p.Desc.MsgType == dmtSections) sections.push_back(p.Desc.Text);
  EXPECT_EQ(sections, std::vector<std::string>{"General=All nonspecific messages\r\nAlpha=A\r\n"});
}

// Names compare without case: the latest description wins but the first spelling stays, and an
// empty description removes the entry. "gamma" removes "Gamma", and "Delta" never appears.
TEST_F(DebugChannelTest, SectionsListFollowsNameValueRules) {
  TZvDebugger a("Alpha", "first"), b("Beta", "kept"), c("ALPHA", "second"), d("Gamma", "g"),
      e("gamma", ""), f("Delta", "");
  EXPECT_EQ(FChannel->SectionsText(),
            "General=All nonspecific messages\r\nAlpha=second\r\nBeta=kept\r\n");
}

// With no attach during the start, the session yields nothing, and the later attach is refused.
TEST_F(DebugChannelTest, LateAttachIsIgnoredAndMissesTheStartPackets) {
  FViewer->AttachesInStart = false;
  TZvDebugger alpha("Alpha", "A");
  alpha.SendError("lost");
  EXPECT_TRUE(FViewer->Packets.empty());
  EXPECT_EQ(FChannel->HandleClientMessage(dcmAttach, TFakeViewer::kViewer), 0);
  EXPECT_FALSE(FChannel->GetActive());
  alpha.SendError("still lost");
  EXPECT_TRUE(FViewer->Packets.empty());

  // The next category's first use starts a session that the viewer answers.
  FViewer->AttachesInStart = true;
  // Beta's first use searches again and starts a new session, which the fake now answers.
  TZvDebugger beta("Beta", "B");
  beta.SendError("seen");
  EXPECT_EQ(FViewer->Errors(), std::vector<std::string>{"2:seen"});
}

// Releasing "General" early sends kGeneralFarewell from sender 0 before the global pointer becomes
// null.
TEST_F(DebugChannelTest, GeneralSaysFarewellOnlyWhenReleasedEarly) {
  TZvDebugger* general = ZvGeneralDebugger();
  general->SendError("hello");
  ZvReleaseGeneralDebugger();
  EXPECT_EQ(ZvGeneralDebugger(), nullptr);
  EXPECT_EQ(FViewer->Errors(),
            (std::vector<std::string>{"0:hello", std::string("0:") + kGeneralFarewell}));
}

// The shutdown sends exactly one session end and no farewell. Afterwards a surviving category is
// disabled and sending through it throws.
TEST_F(DebugChannelTest, ShutdownEndsTheSessionWithoutFarewell) {
  ZvGeneralDebugger()->SendError("hello");
  // The fake goes with the channel; what it sees from now on lands here.
  std::vector<std::string> seen;
  int ends = 0;
  // This replaces the enable-all hook; the lambdas capture only locals because the fake is
  // destroyed by the shutdown.
  FViewer->OnPacket = [&](const TZvDebugPacket& p) { seen.push_back(p.Desc.Text); };
  FViewer->OnSessionEnd = [&] { ++ends; };
  TZvDebugger survivor("Survivor", "S");
  // "General" could still say farewell: only the shutting-down flag stops it.
  ASSERT_TRUE(ZvGeneralDebugger()->Enabled());
  ZvDebugShutdown();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(survivor.Enabled());
  EXPECT_THROW(survivor.SendError("x"), Exception);
}

// With no ZvDebugStartup, sending has no channel and raises an Exception with this exact message.
TEST(DebugChannel, CategoryWithoutChannelRaises) {
  ASSERT_EQ(ZvDebuggerChannel(), nullptr);
  TZvDebugger orphan("Orphan", "O");
  try {
    orphan.SendError("x");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "errDebuggerChannelNotAAssigned");
  }
}

// Errors reach the viewer through "General" when the application asks.
class ErrorsToViewerTest : public test::ErrorCatalogueTest {
protected:
  // The global flag is cleared and the channel shut down before the base class restores the error
  // source and trace list.
  void TearDown() override {
    LogErrorsToDebugger = false;
    if (ZvDebuggerChannel()) ZvDebugShutdown();
    test::ErrorCatalogueTest::TearDown();
  }
};

// The catalogue line "7:seven" makes error 7 read "(7) seven". The fake enables only category 0,
// "General".
TEST_F(ErrorsToViewerTest, LoggedErrorsGoThroughGeneral) {
  Catalogue("7:seven");
  auto owned = std::make_unique<TFakeViewer>();
  TFakeViewer* viewer = owned.get();
  ZvDebugStartup(std::move(owned));
  viewer->OnPacket = [](const TZvDebugPacket& p) {
    if (p.Desc.MsgType == dmtSections) ZvDebuggerChannel()->HandleClientMessage(dcmEnable, 0);
  };
  // With LogErrorsToDebugger off, creating an error touches no category, so not even a session
  // start is sent.
  ZvError quiet(7, 2);
  EXPECT_TRUE(viewer->Packets.empty());
  LogErrorsToDebugger = true;
  // With the flag on, creating the error sends its message through "General" (sender 0) and also
  // appends it to the trace list.
  ZvError loud(7, 2);
  EXPECT_EQ(viewer->Errors(), std::vector<std::string>{"0:(7) seven"});
  EXPECT_EQ(ZvError::GetTraceList()->Items().back(), "(7) seven");
}

} // namespace
} // namespace zv
