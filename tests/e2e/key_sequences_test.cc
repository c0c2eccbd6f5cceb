// The real binary reading keys as a terminal sends them: a modified key, or
// any other complete sequence not in the key table, is one unknown key that
// does nothing at all; and the bytes of one key that a slow link spreads out
// are still that key, while Esc alone counts once nothing follows.
#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/tavix_fixture.h"

namespace e2etest {
namespace {

const std::string kName = "ABCDEFGHIJ";  // offered in the input field: no such file

// One sequence a terminal sends for a key that is no key of the table.
struct UnknownKeyCase {
  const char* name;   // test label
  std::string bytes;  // as a terminal sends them
  friend void PrintTo(const UnknownKeyCase& c, std::ostream* os) { *os << c.name; }
};

class UnknownKeyTest : public TavixTest, public testing::WithParamInterface<UnknownKeyCase> {
 protected:
  // The field shows the text from its start, with the cursor on its cell
  // `index` and nothing waiting.
  bool AwaitField(const std::string& text, int index) {
    bool ok = Session().WaitForSettled([&](const VtScreen& s) {
      return s.CursorVisible() && s.CursorColumn() == kNameColumn + index &&
             s.CursorRow() == PromptRow(2) && TextAt(s, kNameColumn, PromptRow(2), text + " ");
    });
    EXPECT_TRUE(ok) << "waiting for the field \"" << text << "\", cursor at " << index << "\n"
                    << Screen().Dump() << "output: " << support::Printable(Session().Output());
    return ok;
  }
};

// Inside the field the key moves nothing, deletes nothing and types nothing:
// the plain key after it acts where the cursor stood. As the first key of a
// field it leaves the first-key rule in force: the plain key after it
// replaces the name.
TEST_P(UnknownKeyTest, DoesNothingInANameField) {
  const UnknownKeyCase& c = GetParam();
  Start({kName});
  ASSERT_TRUE(AwaitField(kName, 0));
  Session().Send(keys::kEnd);
  for (int i = 0; i < 5; ++i) Session().Send(keys::kLeft);
  ASSERT_TRUE(AwaitField(kName, 5));
  Session().Send(c.bytes);
  Session().Send("x");
  ASSERT_TRUE(AwaitField("ABCDExFGHIJ", 6));

  Session().Send(keys::kEnter);  // refused: the field starts again, cursor at its start
  ASSERT_TRUE(AwaitField("ABCDExFGHIJ", 0));
  Session().Send(c.bytes);
  Session().Send("y");
  ASSERT_TRUE(AwaitField("y" + std::string(11, ' '), 1));
  Session().Send(keys::kEscape);
  ASSERT_TRUE(AwaitFatal("User Terminated"));
  ExpectExit(1);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, UnknownKeyTest,
    testing::Values(
        UnknownKeyCase{"AltLeft", "\x1b[1;3D"},
        UnknownKeyCase{"CtrlRight", "\x1b[1;5C"},
        UnknownKeyCase{"ShiftUp", "\x1b[1;2A"},
        UnknownKeyCase{"MetaCtrlAltShiftDown", "\x1b[1;16B"},
        UnknownKeyCase{"AltShiftLeftSs3", "\x1bO4D"},
        UnknownKeyCase{"RxvtShiftLeft", "\x1b[d"},
        UnknownKeyCase{"RxvtCtrlRight", "\x1bOc"},
        UnknownKeyCase{"OldCtrlLeft", "\x1bO5D"},
        UnknownKeyCase{"AltHome", "\x1b[1;3H"},
        UnknownKeyCase{"CtrlEnd", "\x1b[1;5F"},
        UnknownKeyCase{"CtrlHomeVt", "\x1b[1;5~"},
        UnknownKeyCase{"RxvtCtrlHome", "\x1b[7^"},
        UnknownKeyCase{"RxvtCtrlShiftEnd", "\x1b[8@"},
        UnknownKeyCase{"AltDel", "\x1b[3;3~"},
        UnknownKeyCase{"CtrlDel", "\x1b[3;5~"},
        UnknownKeyCase{"ShiftDel", "\x1b[3;2~"},
        UnknownKeyCase{"RxvtCtrlDel", "\x1b[3^"},
        UnknownKeyCase{"RxvtCtrlShiftDel", "\x1b[3@"},
        UnknownKeyCase{"ShiftInsert", "\x1b[2;2~"},
        UnknownKeyCase{"CtrlPageUp", "\x1b[5;5~"},
        UnknownKeyCase{"AltPageDown", "\x1b[6;3~"},
        UnknownKeyCase{"ShiftF1", "\x1b[1;2P"},
        UnknownKeyCase{"CtrlF2Ss3", "\x1bO5Q"},
        UnknownKeyCase{"AltF4", "\x1b[1;3S"},
        UnknownKeyCase{"ShiftF5", "\x1b[15;2~"},
        UnknownKeyCase{"CtrlF8", "\x1b[19;5~"},
        UnknownKeyCase{"AltF12", "\x1b[24;3~"},
        UnknownKeyCase{"ShiftTab", "\x1b[Z"},
        UnknownKeyCase{"PasteStart", "\x1b[200~"},
        UnknownKeyCase{"PasteEnd", "\x1b[201~"},
        UnknownKeyCase{"LeadingZeroDel", "\x1b[03~"},
        UnknownKeyCase{"UnknownLinuxForm", "\x1b[[Z"},
        UnknownKeyCase{"FocusReport", "\x1b[I"},
        UnknownKeyCase{"AltLetter", "\x1b" "b"},
        UnknownKeyCase{"AltLeftAsEscPrefix", "\x1b\x1b[D"}),
    [](const testing::TestParamInfo<UnknownKeyCase>& info) {
      return std::string(info.param.name);
    });

// At the column prompt such keys type nothing: what is typed around them is
// the number.
TEST_F(UnknownKeyTest, TypesNothingAtTheColumnPrompt) {
  Write("in.txt", "b\r\na\r\n");
  Start({"in.txt", "out.txt"});
  ASSERT_TRUE(AwaitCursor(kColumnEntry, PromptRow(4)));
  Session().Send("1");
  for (const char* bytes : {"\x1b[1;3D", "\x1b[3;5~", "\x1b[d", "\x1b[Z", "\x1b[200~", "\x1bO5D",
                            "\x1b[15;2~", "\x1b" "b"}) {
    Session().Send(bytes);
  }
  Session().Send("\r");
  ASSERT_TRUE(AwaitPrompt(11, "Sorted 2 lines"));
  EXPECT_TRUE(PromptLineIs(Screen(), 4, "Starting sort with column: 1"));
  ExpectExit(0);
  EXPECT_EQ(Read("out.txt"), "a\r\nb\r\n\x1a");
}

class SlowLinkTest : public UnknownKeyTest {};

// Left sent as three pieces 50 ms apart is Left, not Esc and two letters.
TEST_F(SlowLinkTest, TheBytesOfOneKeyFiftyMillisecondsApartAreOneKey) {
  Start({kName});
  ASSERT_TRUE(AwaitField(kName, 0));
  Session().Send(keys::kEnd);
  ASSERT_TRUE(AwaitField(kName, 10));
  // On a fixed schedule, so the time a send takes does not widen the gaps.
  auto next = std::chrono::steady_clock::now();
  for (const char* piece : {"\x1b", "[", "D"}) {
    Session().Send(piece);
    next += std::chrono::milliseconds(50);
    std::this_thread::sleep_until(next);
  }
  Session().Send(keys::kBackspace);
  ASSERT_TRUE(AwaitField("ABCDEFGHJ", 8));
  Session().Send(keys::kEscape);
  ASSERT_TRUE(AwaitFatal("User Terminated"));
  ExpectExit(1);
}

// Esc followed by nothing for 150 ms is the Esc key: the letter after it is
// not taken with it as an Alt combination.
TEST_F(SlowLinkTest, EscFollowedByASilenceOfHundredFiftyMillisecondsIsEsc) {
  Start({kName});
  ASSERT_TRUE(AwaitField(kName, 0));
  Session().Send(keys::kEscape);
  Session().WaitForKeysRead();  // the silence counts from when tavix has the Esc
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Session().Send("z");
  ASSERT_TRUE(AwaitFatal("User Terminated"));
  ExpectExit(1);
}

}  // namespace
}  // namespace e2etest
